// A first start: the starter file installed with the browser found, the fatal paths naming the file, and the
// browser detection against a fake desktop (xdg-settings, x-www-browser and browsers on PATH).
#include "zop_form_fixture.h"

#include "browser/browser_detect.h"
#include "scoped_env.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "ui/dialogs/conf_zop.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <sys/stat.h>

namespace {

const QString kFatalText = "Please make sure ROAMLING.INI is in the Windows directory!";

std::string zop(const char* key) {
    return ReadIniString(SettingsFile, "ZOP", key);
}

class FirstStartTest : public ZopFormTest {
protected:
    bool startWithDetector(QString found) {
        form = std::make_unique<ZopForm>(factory());
        form->setBrowserDetector([this, found] {
            ++detections;
            return found;
        });
        form->setExtensionInstaller([this] {
            ++installs;
            ExtensionInstallResult result;
            result.browsers.push_back({QStringLiteral("Chromium"), {}, {}, {}});
            return result;
        });
        return form->Form_Load();
    }
    // Answers the first start's browser question with button (its objectName) when it comes.
    void answerLinkChoice(const char* button) {
        closeNextModal([this, button](QWidget* modal) {
            linkChoiceShown = modal->objectName() == "LinkChoice";
            QTest::mouseClick(modal->findChild<QPushButton*>(QLatin1String(button)), Qt::LeftButton);
        });
    }
    int detections = 0;
    int installs = 0;
    bool linkChoiceShown = false;
};

TEST_F(FirstStartTest, noSettingsFile_installsTheStarterWithTheBrowserFoundAndStartsNormally) {
    answerLinkChoice("OwnWindowBtn");
    ASSERT_TRUE(startWithDetector("/usr/bin"));
    EXPECT_TRUE(linkChoiceShown);
    ASSERT_TRUE(dir.exists());
    EXPECT_EQ(zop("MyName"), "Zop");
    EXPECT_EQ(zop("Netscape"), "/usr/bin");
    EXPECT_EQ(zop("NewURL"), "https://news.ycombinator.com/shownew");
    EXPECT_EQ(zop("NewsURL"), "https://www.bbc.com/news/world");
    EXPECT_EQ(zop("SearchURL"), "https://duckduckgo.com/?q=");
    EXPECT_EQ(form->searchUrlPrefix(), "https://duckduckgo.com/?q=");
    press("NewsBtn");
    EXPECT_EQ(fake->openedUrls, QStringList{"https://www.bbc.com/news/world"});
    EXPECT_EQ(form->windowTitle(), "Agent Zop");
    EXPECT_TRUE(messages.informed.isEmpty()) << "no first-run dialog when a browser was found";
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(startedDir, "/usr/bin");
    EXPECT_EQ(startedLinkMode, "window");
    EXPECT_EQ(zop("BrowserLink"), "window");
    EXPECT_EQ(installs, 0);

    // Asked once: the next start finds the file and asks nothing.
    linkChoiceShown = false;
    ASSERT_TRUE(startWithDetector("/elsewhere"));
    EXPECT_FALSE(linkChoiceShown);
    EXPECT_TRUE(messages.informed.isEmpty());
    EXPECT_EQ(zop("Netscape"), "/usr/bin");
    EXPECT_EQ(detections, 1) << "an existing file is not looked at for a browser";
}

TEST_F(FirstStartTest, noBrowserFound_leavesNetscapeOutAndAsksForIt) {
    QString first;
    closeNextModal([&](QWidget* modal) {
        first = modal->objectName();
        answerLinkChoice("OwnWindowBtn");
    });
    ASSERT_TRUE(startWithDetector(QString()));
    EXPECT_EQ(first, "ConfZop");
    EXPECT_TRUE(linkChoiceShown) << "asked after the browser's path";
    EXPECT_TRUE(dir.exists());
    EXPECT_EQ(dir.read().find("@BROWSER_DIR@"), std::string::npos);
    EXPECT_EQ(dir.read().find("Netscape="), std::string::npos);
    EXPECT_EQ(messages.informed, QStringList{"The first step in using Roamling is to configure the path to Netscape"});
}

// The browser the user already uses: set up with the install code, stored, and the link the browser starts with.
TEST_F(FirstStartTest, ownBrowserChosen_setsTheExtensionUpAndStartsWithIt) {
    answerLinkChoice("OwnBrowserBtn");
    ASSERT_TRUE(startWithDetector("/usr/bin"));
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(zop("BrowserLink"), "extension");
    EXPECT_EQ(startedLinkMode, "extension");
    EXPECT_EQ(messages.informed.size(), 1) << "what was set up";
}

// A quit while the question is open: the question goes, the start ends, nothing is set up, stored or started.
TEST_F(FirstStartTest, quitDuringTheBrowserQuestion_endsTheStartQuietly) {
    closeNextModal([&](QWidget* modal) {
        linkChoiceShown = modal->objectName() == "LinkChoice";
        form->closeForQuit();
    });
    EXPECT_FALSE(startWithDetector("/usr/bin"));
    EXPECT_TRUE(linkChoiceShown);
    EXPECT_TRUE(form->quitRequested());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(installs, 0);
    EXPECT_EQ(zop("BrowserLink"), "");
}

TEST_F(FirstStartTest, existingFileWithoutName_isFatalAndLeftAlone) {
    dir.write("[ZOP]\nNetscape=/usr/bin\n");
    EXPECT_FALSE(startWithDetector("/usr/bin"));
    EXPECT_EQ(messages.informed, QStringList{kFatalText});
    EXPECT_EQ(dir.read(), "[ZOP]\nNetscape=/usr/bin\n");
    EXPECT_EQ(detections, 0);
    EXPECT_EQ(starts, 0);
}

TEST_F(FirstStartTest, directoryThatCannotBeCreated_isFatalAndCreatesNothing) {
    // The Windows directory would lie below a plain file.
    dir.write("not a directory", "blocker");
    ScopedEnv windir("ROAMLING_WINDIR", dir.file("blocker") + "/sub");
    EXPECT_FALSE(startWithDetector("/usr/bin"));
    EXPECT_EQ(messages.informed, QStringList{kFatalText});
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(starts, 0);
    form.reset();
    EXPECT_EQ(dir.read("blocker"), "not a directory");
}

// A quit signal while the first-run dialog is up: the dialog goes, the start ends, nothing is started or saved.
TEST_F(FirstStartTest, quitDuringTheFirstRunDialog_endsTheStartQuietly) {
    dir.write("[ZOP]\nMyName=Bob\n");
    QString seen;
    closeNextModal([&](QWidget* modal) {
        seen = modal->objectName();
        form->closeForQuit();
    });
    EXPECT_FALSE(startWithDetector(QString()));
    EXPECT_EQ(seen, "ConfZop");
    EXPECT_TRUE(form->quitRequested());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(dir.read(), "[ZOP]\nMyName=Bob\n");
}

const QString kConfigureText = "The first step in using Roamling is to configure the path to Netscape";

// Hands the next modal dialog to act once its loop runs.
void actOnNextModal(std::function<void(QWidget*)> act) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act)] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            poll->deleteLater();
            act(modal);
        }
    });
    poll->start(5);
}

// The way out while no browser is set: a quit during the box ends the start before the dialog, and the window
// manager's close of the dialog is a quit, not a Cancel the dialog refuses.
TEST_F(FirstStartTest, quitDuringTheFirstRunBox_endsTheStartWithoutTheDialog) {
    dir.write("[ZOP]\nMyName=Bob\n");
    messages.onInform = [this](const QString& text) {
        if (text == kConfigureText)
            form->closeForQuit();
    };
    EXPECT_FALSE(startWithDetector(QString()));
    EXPECT_TRUE(form->quitRequested());
    EXPECT_EQ(form->findChild<ConfZop*>(), nullptr) << "the dialog never opened";
    EXPECT_EQ(messages.informed, QStringList{kConfigureText});
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(dir.read(), "[ZOP]\nMyName=Bob\n");
}

TEST_F(FirstStartTest, windowManagersCloseOfTheFirstRunDialog_endsTheStart) {
    dir.write("[ZOP]\nMyName=Bob\n");
    QString closed;
    actOnNextModal([&](QWidget* modal) {
        closed = modal->objectName();
        modal->close();
    });
    EXPECT_FALSE(startWithDetector(QString()));
    EXPECT_EQ(closed, "ConfZop");
    EXPECT_TRUE(form->quitRequested());
    EXPECT_EQ(messages.informed, QStringList{kConfigureText}) << "no \"configure a path\" refusal";
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(dir.read(), "[ZOP]\nMyName=Bob\n");
}

// Once running, the same close of the configuration dialog with its path emptied ends the agent as its own close.
TEST_F(FirstStartTest, windowManagersCloseOfAnEmptiedDialog_closesTheAgent) {
    dir.write("[ZOP]\nMyName=Bob\nNetscape=/usr/bin\n");
    ASSERT_TRUE(startWithDetector(QString()));
    form->show();
    actOnNextModal([](QWidget* modal) {
        modal->findChild<QLineEdit*>("NSPath")->clear();
        modal->close();
    });
    press("SSCommand2");
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(zop("Left").empty()) << "closed as by its title bar: position saved";
}

struct RedetectCase {
    const char* name;
    const char* netscape; // nullptr: no such line; "@BROWSER@": a directory that holds one
    const char* found;    // what the detection finds
    bool detects;
    const char* stored; // "Netscape" afterwards
    bool asks;
};

void PrintTo(const RedetectCase& c, std::ostream* os) {
    *os << c.name;
}

class RedetectTest : public FirstStartTest, public testing::WithParamInterface<RedetectCase> {};

// A later start without a usable browser directory looks again as the first start did, before it asks.
TEST_P(RedetectTest, laterStart_looksForTheBrowserAgainBeforeAsking) {
    const RedetectCase& c = GetParam();
    QTemporaryDir browserDir;
    ASSERT_TRUE(browserDir.isValid());
    QFile browser(browserDir.filePath("chromium"));
    ASSERT_TRUE(browser.open(QIODevice::WriteOnly));
    browser.write("#!/bin/sh\n");
    browser.close();
    browser.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const auto expand = [&](const char* value) {
        return std::string(value) == "@BROWSER@" ? browserDir.path().toStdString() : std::string(value);
    };

    std::string ini = "[ZOP]\nMyName=Bob\n";
    if (c.netscape)
        ini += "Netscape=" + expand(c.netscape) + "\n";
    dir.write(ini);
    if (c.asks)
        closeNextModal([](QWidget*) {});
    ASSERT_TRUE(startWithDetector(QString::fromStdString(expand(c.found))));
    EXPECT_EQ(detections, c.detects ? 1 : 0);
    EXPECT_EQ(zop("Netscape"), expand(c.stored));
    EXPECT_EQ(messages.informed.contains(kConfigureText), c.asks);
    EXPECT_EQ(starts, expand(c.stored).empty() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    FirstStart, RedetectTest,
    testing::Values(RedetectCase{"noLine_installedSince", nullptr, "@BROWSER@", true, "@BROWSER@", false},
                    RedetectCase{"emptyValue_installedSince", "", "@BROWSER@", true, "@BROWSER@", false},
                    RedetectCase{"browserGone_foundElsewhere", "/nowhere/bin", "@BROWSER@", true, "@BROWSER@", false},
                    RedetectCase{"browserThere_notLookedFor", "@BROWSER@", "/elsewhere", false, "@BROWSER@", false},
                    RedetectCase{"noneFound_asks", nullptr, "", true, "", true}),
    [](const testing::TestParamInfo<RedetectCase>& info) { return std::string(info.param.name); });

// A fake desktop: an empty PATH but for our scripts, an applications folder of our own, no fixed browser dirs.
class BrowserDetectTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    QString bin(const QString& name) const { return root.filePath("bin/" + name); }

    void script(const QString& path, const QByteArray& body) const {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    void defaultBrowser(const QString& desktopId, const QString& exec) const {
        script(bin("xdg-settings"), "[ \"$1 $2\" = 'get default-web-browser' ] && echo " + desktopId.toUtf8());
        QDir().mkpath(root.filePath("data/applications"));
        QFile entry(root.filePath("data/applications/" + desktopId));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nName=Web\n[Desktop Action new-window]\nExec=/nowhere\n");
        entry.write("[Desktop Entry]\nExec=" + exec.toUtf8() + "\n");
    }
    QString detect() const { return DetectBrowserSetting({root.filePath("lib/chromium")}); }

    QTemporaryDir root;
    ScopedEnv path{"PATH", root.filePath("bin").toStdString()};
    ScopedEnv dataHome{"XDG_DATA_HOME", root.filePath("data").toStdString()};
    ScopedEnv dataDirs{"XDG_DATA_DIRS", root.filePath("none").toStdString()};
};

TEST_F(BrowserDetectTest, desktopDefaultComesFirstAndNamesItsOwnExecutable) {
    script(bin("chromium"), "exit 0");
    script(bin("firefox-esr"), "exit 0");
    defaultBrowser("firefox-esr.desktop", "firefox-esr %u");
    // The directory would pick chromium first: the executable itself is stored.
    EXPECT_EQ(detect(), bin("firefox-esr"));

    defaultBrowser("chromium.desktop", "env GDK_BACKEND=x11 \"" + bin("chromium") + "\" %U");
    EXPECT_EQ(detect(), root.filePath("bin")) << "its directory finds it first";
}

TEST_F(BrowserDetectTest, undrivableOrMissingDefault_fallsBackToTheAlternativeThenTheList) {
    script(bin("dillo"), "exit 0");
    defaultBrowser("dillo.desktop", "dillo %u");
    script(root.filePath("opt/firefox/firefox"), "exit 0");
    QFile::link(root.filePath("opt/firefox/firefox"), bin("x-www-browser"));
    EXPECT_EQ(detect(), root.filePath("opt/firefox")) << "the alternative's target, not the link";

    QFile::remove(bin("x-www-browser"));
    EXPECT_TRUE(detect().isEmpty()) << "a launch-only browser is not taken";

    script(root.filePath("lib/chromium/chromium"), "exit 0");
    EXPECT_EQ(detect(), root.filePath("lib/chromium"));
    script(bin("google-chrome"), "exit 0");
    EXPECT_EQ(detect(), root.filePath("bin")) << "PATH before the fixed directories";
}

TEST_F(BrowserDetectTest, failingOrSilentXdgSettings_isPassedOver) {
    script(bin("chromium"), "exit 0");
    for (const QByteArray& body : {QByteArray("exit 3"), QByteArray("echo"), QByteArray("echo ../../etc/passwd")}) {
        script(bin("xdg-settings"), body);
        EXPECT_EQ(detect(), root.filePath("bin")) << body.constData();
    }
}

} // namespace
