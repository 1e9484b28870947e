// The logging categories stay silent until QT_LOGGING_RULES (or a filter rule) turns them on, so the user sees only
// the program's own messages and a bug report can carry all of them.
#include "browser/browser_log.h"
#include "runtime_dir.h"
#include "temp_windir.h"
#include "ui/platform/logging.h"
#include "ui/platform/single_instance.h"

#include <QDir>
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
    for (const QLoggingCategory* category : {&lcUi(), &lcBrowser()}) {
        EXPECT_FALSE(category->isWarningEnabled()) << category->categoryName();
        EXPECT_FALSE(category->isDebugEnabled()) << category->categoryName();
    }
    std::vector<Logged> seen;
    const LoggingOn on(seen);
    EXPECT_STREQ(lcUi().categoryName(), "roamling.ui");
    EXPECT_STREQ(lcBrowser().categoryName(), "roamling.browser");
    for (const QLoggingCategory* category : {&lcUi(), &lcBrowser()}) {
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

} // namespace
