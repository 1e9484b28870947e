// The per-user install as a user runs it: `roamling --browser-extension install` from this build tree, then the
// user's Chromium started plainly (its default profile under $XDG_CONFIG_HOME): it must install the packed extension
// by itself and start the native host for it, by the manifest the command wrote.
#include "browser_flags.h"
#include "browser_home.h"
#include "browser_processes.h"
#include "built_app.h"
#include "event_loop.h"
#include "x_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

const QString Id = QStringLiteral("dnljkdeijkcbfgaicjbhciflbgnicnmf");

// The native host processes started for this test's home, with their arguments.
QStringList hostsOf(const QString& home) {
    QStringList found;
    for (const qint64 pid : processesOfHome(home)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = cmdline.readAll().split('\0');
        if (!args.isEmpty() && args.first().endsWith("roamling-browser-host"))
            found << QString::fromUtf8(args.value(1));
    }
    return found;
}

class ExtensionInstallE2E : public XServerTest {};

TEST_F(ExtensionInstallE2E, chromiumInstallsTheExtensionAtItsNextStartAndStartsTheHost) {
    if (!QFileInfo::exists(BuiltAppDir + "/roamling-browser-host") ||
        !QFileInfo::exists(BuiltAppDir + "/browser-extension/roamling.crx"))
        GTEST_SKIP() << "this tree has not built the native host and the extension";
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty() || !XServer::available())
        GTEST_SKIP() << "needs Chromium and an X server";

    BrowserHome home;
    ASSERT_TRUE(home.isValid());
    ASSERT_FALSE(home.useOwnRuntimeDir().isEmpty());
    // The user has run Chromium before: its profile folder exists.
    ASSERT_TRUE(QDir().mkpath(home.filePath("config/chromium")));

    const ProgramRun install = RunRoamling({"--browser-extension", "install"});
    ASSERT_EQ(install.status, 0) << install.said.toStdString();
    ASSERT_TRUE(install.said.contains("External Extensions/" + Id + ".json")) << install.said.toStdString();

    QProcess browser;
    browser.start(chromium, WithChromiumSandboxRule({"--no-first-run"}) << "about:blank");
    ASSERT_TRUE(browser.waitForStarted(10000));
    const QString installed = home.filePath("config/chromium/Default/Extensions/" + Id);
    EXPECT_TRUE(spinUntil([&] { return QFileInfo(installed).isDir(); }, 60000)) << "no " << installed.toStdString();
    // The extension connects at once; Chromium starts the host with the extension's origin.
    EXPECT_TRUE(spinUntil([&] { return hostsOf(home.path()).contains("chrome-extension://" + Id + "/"); }, 60000))
        << "hosts: " << hostsOf(home.path()).join(' ').toStdString();

    browser.terminate();
    EXPECT_TRUE(browser.waitForFinished(20000));
    // Ending the browser closes the host's stdin: it ends too.
    EXPECT_TRUE(spinUntil([&] { return hostsOf(home.path()).isEmpty(); }, 20000));

    EXPECT_EQ(RunRoamling({"--browser-extension", "remove"}).status, 0);
    EXPECT_FALSE(QFileInfo::exists(home.filePath("config/chromium/External Extensions/" + Id + ".json")));
}

} // namespace
