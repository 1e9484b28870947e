#pragma once
// The first start's one question: drive the browser the user already uses, through Roamling's extension (set up for
// this user by the code `roamling --browser-extension install` runs), or a separate window on a profile of its own.
// "OK" sets the choice up, stores it in "BrowserLink" and says what happened; a failed setup falls back to the
// separate window.

#include "browser/extension_install.h"

#include <QDialog>
#include <functional>

class QCloseEvent;
class QPushButton;
class QRadioButton;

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

    // "OK": sets the chosen link up, stores it and ends exec() with Accepted.
    void OKBtn_Click();
    // The link in force after OK ("extension" or "window"); empty while none was chosen.
    QString choice() const { return m_choice; }

    // Escape does nothing: the question wants an answer.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Installer m_installer;
    QString m_choice;
    QRadioButton* m_ownBrowser = nullptr;
    QRadioButton* m_ownWindow = nullptr;
    QPushButton* m_okBtn = nullptr;
};
