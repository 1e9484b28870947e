#pragma once
// A browser we cannot talk to: it is started once, and each URL is handed to it by running it again with the URL
// (the browser passes it to its running instance). It never reports a page.

#include "browser_transport.h"

#include <QStringList>
#include <memory>

class LaunchOnlyTransport : public BrowserTransport {
    Q_OBJECT
public:
    // Runs program with args from the event loop, so a window shown meanwhile is on the screen first; nullptr when
    // it is no executable file.
    static std::unique_ptr<LaunchOnlyTransport> start(const QString& program, const QStringList& args,
                                                      QObject* parent = nullptr);

    void openUrl(const QString& url) override;
    // One run of the browser per URL, in order: the running instance adds each as a tab.
    void openInBackground(const QStringList& urls) override;
    void requestCurrentPage(PageCallback done) override;
    // It cannot see the browser's tabs: never found, so the page is opened instead.
    void showPage(const QString& url, std::function<void(bool found)> done) override;
    bool isAlive() const override { return true; }

    // Hands each URL over with this instead of running the program, so tests need no browser.
    using Launcher = std::function<bool(const QString& program, const QStringList& args)>;
    void setLauncher(Launcher launcher) { m_launcher = std::move(launcher); }

private:
    LaunchOnlyTransport(const QString& program, const QStringList& args, QObject* parent);

    QString m_program;
    QStringList m_args;
    Launcher m_launcher;
};
