#pragma once
// "ZopMail": an address for a new mail message. Create hides it; Cancel discards it.

#include <QDialog>

class AgentWindow;
class QLabel;
class QLineEdit;
class QPushButton;
class StretchedPicture;

// What the browser is asked for ahead of the typed address.
inline constexpr const char* MailPrefix = "mailto:";

class ZopMail : public QDialog {
    Q_OBJECT
public:
    explicit ZopMail(AgentWindow& agent, QWidget* parent = nullptr);

    // The "Create" button (itself named ZopMail): asks the browser for "mailto:" + the address, hides the dialog.
    void ZopMail_Click();
    // The "Cancel" button: discards the dialog without sending.
    void Command1_Click();

    // Escape does nothing.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    AgentWindow& m_agent;
    QLineEdit* m_mailText = nullptr;
    QPushButton* m_create = nullptr;
    QLabel* m_label1 = nullptr;
    QPushButton* m_command1 = nullptr;
    StretchedPicture* m_image1 = nullptr;
};
