// The logging categories stay silent until QT_LOGGING_RULES (or a filter rule) turns them on, so the user sees only
// the program's own messages and a bug report can carry all of them.
#include "browser/browser_log.h"
#include "folders/folder_store.h"
#include "folders/folders_log.h"
#include "log_recorder.h"
#include "runtime_dir.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "settings/settings_log.h"
#include "temp_windir.h"
#include "ui/platform/logging.h"
#include "ui/platform/single_instance.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct Logged {
    QString category;
    QString text;
};
std::vector<Logged>* logged = nullptr;

void record(QtMsgType, const QMessageLogContext& context, const QString& text) {
    if (logged)
        logged->push_back({QString::fromLatin1(context.category), text});
}

// Turns the roamling rules on for one scope and records what reaches the message handler.
class LoggingOn {
public:
    explicit LoggingOn(std::vector<Logged>& into) : m_previous(qInstallMessageHandler(record)) {
        logged = &into;
        QLoggingCategory::setFilterRules(QStringLiteral("roamling.*=true"));
    }
    ~LoggingOn() {
        QLoggingCategory::setFilterRules(QString());
        logged = nullptr;
        qInstallMessageHandler(m_previous);
    }

private:
    QtMessageHandler m_previous;
};

TEST(Logging, categoriesAreOffUnlessTheRoamlingRulesTurnThemOn) {
    for (const QLoggingCategory* category : {&lcUi(), &lcBrowser(), &lcFolders(), &lcSettings()}) {
        EXPECT_FALSE(category->isWarningEnabled()) << category->categoryName();
        EXPECT_FALSE(category->isDebugEnabled()) << category->categoryName();
    }
    std::vector<Logged> seen;
    const LoggingOn on(seen);
    EXPECT_STREQ(lcUi().categoryName(), "roamling.ui");
    EXPECT_STREQ(lcBrowser().categoryName(), "roamling.browser");
    EXPECT_STREQ(lcFolders().categoryName(), "roamling.folders");
    EXPECT_STREQ(lcSettings().categoryName(), "roamling.settings");
    for (const QLoggingCategory* category : {&lcUi(), &lcBrowser(), &lcFolders(), &lcSettings()}) {
        EXPECT_TRUE(category->isWarningEnabled()) << category->categoryName();
        EXPECT_TRUE(category->isDebugEnabled()) << category->categoryName();
    }
}

TEST(Logging, guardThatCannotListen_saysWhyUnderRoamlingUiOnlyWhenEnabled) {
    TempRuntimeDir run;
    TempWinDir win;
    const QString settings = QString::fromStdString(win.file());
    // A directory where the socket should be: the guard holds the lock but cannot listen.
    ASSERT_TRUE(QDir().mkpath(SingleInstance::socketPath(settings) + QStringLiteral("/in-the-way")));

    std::vector<Logged> seen;
    {
        // The handler is in place but the rules are back to the defaults: nothing may reach it.
        const LoggingOn on(seen);
        QLoggingCategory::setFilterRules(QString());
        SingleInstance quiet(settings);
        EXPECT_EQ(quiet.claim(), SingleInstance::Role::Primary);
    }
    {
        const LoggingOn on(seen);
        SingleInstance loud(settings);
        EXPECT_EQ(loud.claim(), SingleInstance::Role::Primary);
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].category, "roamling.ui");
    EXPECT_TRUE(seen[0].text.startsWith("cannot listen on")) << seen[0].text.toStdString();
}

// The settings file parsed and parsed again, a folder read, a write refused: what a bug report about lost or stale
// links needs, under roamling.settings and roamling.folders.
TEST(Logging, settingsAndFolders_sayWhatWasReadAndWhatWasNotStored) {
    TempWinDir win;
    win.write("[Rooms]\r\nRoom 1=Work\r\n[Room 1]\r\nLinks=2\r\nLink 1=a,http://a/\r\nLink 2=b,http://b/\r\n");
    InstallSettingsLog();
    {
        const LogRecorder quiet(false);
        EXPECT_EQ(ReadFolderRecords(1).size(), 2u);
        EXPECT_TRUE(quiet.lines().empty());
    }
    const LogRecorder log;
    EXPECT_EQ(ReadFolderRecords(1).size(), 2u);
    {
        const SettingsReadScope reads(SettingsFile);
        EXPECT_EQ(ReadSetting({Key::Room, 1}), "Work");
        ASSERT_TRUE(WriteSetting({Key::Room, 1}, "Home"));
        EXPECT_EQ(ReadSetting({Key::Room, 1}), "Home");
    }
    QFile::setPermissions(QString::fromStdString(win.file()), QFileDevice::ReadOwner);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(AppendLink(1, "c,http://c/"));
    testing::internal::GetCapturedStderr();
    SetSettingsLogSink(nullptr);

    const QStringList settings = log.texts("roamling.settings");
    const QString path = QString::fromStdString(ResolveIniPath(SettingsFile));
    EXPECT_TRUE(settings.contains("parsed: " + path)) << settings.join('\n').toStdString();
    EXPECT_TRUE(settings.contains("parsed again, changed: " + path)) << settings.join('\n').toStdString();
    EXPECT_TRUE(settings.join('\n').contains("settings not stored: " + path + " [Room 1]"))
        << settings.join('\n').toStdString();
    const QStringList folders = log.texts("roamling.folders");
    EXPECT_TRUE(folders.contains("folder 1 read: 2 places, stored count 2")) << folders.join('\n').toStdString();
    EXPECT_TRUE(folders.join('\n').contains("folder 1 : links not added")) << folders.join('\n').toStdString();
}

} // namespace
