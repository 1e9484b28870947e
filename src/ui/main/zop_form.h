#pragma once
// Placeholder until the main window lands.
#include <QWidget>
class ZopForm : public QWidget {
    Q_OBJECT
public:
    explicit ZopForm(QWidget* parent = nullptr);
    bool Form_Load();
};
