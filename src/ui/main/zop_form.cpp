#include "zop_form.h"
ZopForm::ZopForm(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("ZopForm")); }
bool ZopForm::Form_Load() { return false; }
