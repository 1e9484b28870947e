#pragma once
// "About Roamling": logo, version, home page and contact. OK hides it.

#include <QDialog>

class QPushButton;

// The release as the screen shows it; `roamling --version` prints the part after "Version: ".
inline constexpr const char* VersionText = "Version: 0.9 Beta 2";
inline constexpr const char* ContactAddress = "agent@roamling.example";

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
