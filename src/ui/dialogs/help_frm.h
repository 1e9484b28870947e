#pragma once
// "Roamling Help": a legend of the toolbar. OK hides it.

#include <QDialog>

class HelpFrm : public QDialog {
    Q_OBJECT
public:
    explicit HelpFrm(QWidget* parent = nullptr);
};
