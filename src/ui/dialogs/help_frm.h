#pragma once
// "Roamling Help": a legend of the toolbar. OK hides it.

#include <QDialog>

class QPushButton;

class HelpFrm : public QDialog {
    Q_OBJECT
public:
    explicit HelpFrm(QWidget* parent = nullptr);

    // The "OK" button: hides the screen; the next opening shows it unchanged.
    void Command1_Click();

    // Escape does nothing.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLegend(QWidget* frame);

    QPushButton* m_command1 = nullptr;
};
