#pragma once
// The first start's one question: drive the browser the user already uses, through Roamling's extension (set up for
// this user by the code `roamling --browser-extension install` runs), or a separate window on a profile of its own.
// Each answer is a button: it sets its choice up, stores it in "BrowserLink" and says what happened; a failed setup
// falls back to the separate window.

#include "browser/extension_install.h"

#include <QDialog>
#include <functional>

class QCloseEvent;
class QPushButton;

// The stored values of "BrowserLink". Anything else (none, the retired "port") is the separate window.
inline constexpr const char* BrowserLinkExtension = "extension";
inline constexpr const char* BrowserLinkWindow = "window";

// Sets the extension up for this user's browsers, with the pieces found beside the running program.
ExtensionInstallResult InstallExtensionForThisUser();
// Why a setup failed, in one line for a message.
QString ExtensionInstallFailure(const ExtensionInstallResult& result);

class LinkChoice : public QDialog {
    Q_OBJECT
public:
    using Installer = std::function<ExtensionInstallResult()>;
    explicit LinkChoice(Installer installer = InstallExtensionForThisUser, QWidget* parent = nullptr);

    // The two answers: each sets its link up, stores it and ends exec() with Accepted.
    void OwnBrowserBtn_Click();
    void OwnWindowBtn_Click();
    // The link in force after an answer ("extension" or "window"); empty while none was given.
    QString choice() const { return m_choice; }

    // Escape does nothing: the question wants an answer.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Stores link and ends the question.
    void answer(const QString& link);

    Installer m_installer;
    QString m_choice;
    QPushButton* m_ownBrowser = nullptr;
    QPushButton* m_ownWindow = nullptr;
};
