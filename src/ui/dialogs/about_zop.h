#pragma once
// "About Roamling": logo, version, home page and contact. OK hides it.

#include <QDialog>

class QPushButton;

class AboutZop : public QDialog {
    Q_OBJECT
public:
    explicit AboutZop(const QString& homeUrl, QWidget* parent = nullptr);

    // The "OK" button: hides the screen; the next opening shows it unchanged.
    void Command1_Click();

    // Escape does nothing.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPushButton* m_command1 = nullptr;
};
