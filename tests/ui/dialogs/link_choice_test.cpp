// The first start's browser question, and the configuration dialog's control for the same choice: what each stores,
// what it sets up for this user (the real install, into a scratch home), and what it says when that fails.
#include "conf_zop_fixture.h"
#include "extension_pieces.h"
#include "ui/dialogs/dialog_result.h"
#include "ui/dialogs/link_choice.h"

#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>
#include <filesystem>

namespace {

// Relative to the scratch root, and inside the home/.config folder that installer() passes as
// configHome. The tests look for this file after a setup and check that it is absent after a
// fallback.
const QString ChromiumEntry =
    QStringLiteral("home/.config/chromium/External Extensions/dnljkdeijkcbfgaicjbhciflbgnicnmf.json");

// This user's browsers in a scratch folder: Chromium's profile folder, Firefox's program on the search path, and
// the extension's pieces as a build tree holds them.
class ScratchBrowsers {
public:
    // The pieces go into app because installer() has FindExtensionFiles look there. The folder bin
    // is the whole search path installer() passes, so programs on the machine running the tests
    // play no part.
    ScratchBrowsers() {
        EXPECT_TRUE(LayOutExtensionPieces(root.filePath("app"), false));
        QDir().mkpath(root.filePath("home/.config/chromium"));
        EXPECT_TRUE(WriteTestFile(root.filePath("bin/firefox-esr"), "#!/bin/sh\n", true));
    }
    // The returned function keeps a pointer to this object, so it must not be called once the
    // object is gone. Each place it passes lies below root, which keeps the real install code out
    // of the user's own home.
    LinkChoice::Installer installer() {
        return [this] {
            // Counted before the install runs, so a failed attempt counts too and a total of 0
            // proves that no setup was tried.
            ++runs;
            ExtensionInstallPlaces places;
            places.home = root.filePath("home");
            places.configHome = root.filePath("home/.config");
            places.searchPath = {root.filePath("bin")};
            // Nothing in this class creates the system folder, and the successful setup below is
            // expected to report that Firefox's part is not installed.
            places.firefoxSystemExtensions = {root.filePath("system")};
            return InstallBrowserExtension(FindExtensionFiles(root.filePath("app")), places);
        };
    }
    // An install that cannot find a single browser.
    LinkChoice::Installer failing() {
        return [this] {
            ++runs;
            ExtensionInstallResult result;
            result.error = QStringLiteral("no browser found");
            return result;
        };
    }
    // Tests only that the path exists, not what the file holds.
    bool wrote(const QString& file) const { return QFileInfo::exists(root.filePath(file)); }

    QTemporaryDir root;
    int runs = 0;
};

// Members are destroyed in reverse order, so dlg goes first, while the browsers its installer
// points to still exist.
class LinkChoiceTest : public ::testing::Test {
protected:
    // Leaves out BrowserLink, so stored() begins as "" and a later value can only come from the
    // dialog.
    void SetUp() override { dir.write("[ZOP]\nMyName=Zop\n"); }
    // Replaces the dialog of an earlier call. The dialog is shown without a modal loop and the
    // click is handled before mouseClick returns, so setup, storing and messages are over when
    // this returns; dlg stays alive for the checks.
    void choose(LinkChoice::Installer installer, const char* button) {
        dlg = std::make_unique<LinkChoice>(std::move(installer));
        dlg->show();
        QTest::mouseClick(dlg->findChild<QPushButton*>(QLatin1String(button)), Qt::LeftButton);
    }
    // Reads the file rather than asking the dialog, so it can differ from choice(). A missing key
    // reads as "".
    std::string stored() const { return ReadIniString(SettingsFile, "ZOP", "BrowserLink"); }

    TempWinDir dir;
    MessageRecorder boxes;
    ScratchBrowsers browsers;
    std::unique_ptr<LinkChoice> dlg;
};

TEST_F(LinkChoiceTest, offersBothWaysAndSaysWhatTheOwnBrowserInvolves) {
    LinkChoice choice(browsers.installer());
    EXPECT_EQ(choice.objectName(), "LinkChoice");
    auto* own = choice.findChild<QPushButton*>(QStringLiteral("OwnBrowserBtn"));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->text(), "The browser you already use");
    EXPECT_TRUE(own->isDefault());
    EXPECT_EQ(choice.findChild<QPushButton*>(QStringLiteral("OwnWindowBtn"))->text(), "A separate Roamling window");
    const QString text = choice.findChild<QLabel*>(QStringLiteral("OwnBrowserText"))->text();
    for (const char* says : {"can't verify", "Restart the browser once", "Private windows stay hidden"})
        EXPECT_TRUE(text.contains(QLatin1String(says))) << says;

    // Escape is no answer; the title bar's close is none either, and stores nothing.
    choice.show();
    QTest::keyClick(&choice, Qt::Key_Escape);
    EXPECT_TRUE(choice.isVisible());
    choice.close();
    EXPECT_FALSE(choice.isVisible());
    EXPECT_TRUE(choice.choice().isEmpty());
    // Opening and dismissing the question must not touch the browsers; only a click on an answer
    // may.
    EXPECT_EQ(browsers.runs, 0);
    EXPECT_EQ(stored(), "");
}

TEST_F(LinkChoiceTest, ownBrowser_setsTheExtensionUpAndStoresIt) {
    choose(browsers.installer(), "OwnBrowserBtn");
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(dlg->choice(), "extension");
    EXPECT_EQ(stored(), "extension");
    EXPECT_TRUE(browsers.wrote(ChromiumEntry));
    EXPECT_TRUE(browsers.wrote("home/.mozilla/native-messaging-hosts/roamling_browser_host.json"));
    // The whole report comes in a single box, with \r between what was set up and the note about
    // Firefox's part.
    EXPECT_EQ(boxes.informed, QStringList{"Roamling's extension is set up for Chromium and Firefox. Restart the "
                                          "browser once if it is running.\rFirefox's part of it comes with the "
                                          "roamling package, which is not installed here."});
}

TEST_F(LinkChoiceTest, failedSetup_saysWhyAndFallsBackToTheSeparateWindow) {
    choose(browsers.failing(), "OwnBrowserBtn");
    // The button clicked was the own browser's, yet choice() gives what really applies after the
    // failure, so a caller has to read it instead of assuming the answer clicked.
    EXPECT_EQ(dlg->choice(), "window");
    EXPECT_EQ(stored(), "window");
    EXPECT_EQ(boxes.informed, QStringList{"Roamling could not set up its extension: no browser found.\rIt uses a "
                                          "separate window instead; the configuration dialog can try again."});

    // Set up for one browser but not the other: the fallback leaves neither half set up.
    boxes.informed.clear();
    // A plain file stands where Firefox's part needs a folder, so that half fails while nothing
    // stands in the way of Chromium's.
    ASSERT_TRUE(WriteTestFile(browsers.root.filePath("home/.mozilla/native-messaging-hosts"), "in the way"));
    choose(browsers.installer(), "OwnBrowserBtn");
    EXPECT_EQ(stored(), "window");
    EXPECT_FALSE(browsers.wrote(ChromiumEntry));
    // An ASSERT, since the next check reads element 0 and must not run on an empty list.
    ASSERT_EQ(boxes.informed.size(), 1);
    // Compares only up to the folder's slash, which leaves the name of the file that failed open.
    EXPECT_TRUE(boxes.informed[0].startsWith("Roamling could not set up its extension: Firefox: cannot write " +
                                             browsers.root.filePath("home/.mozilla/native-messaging-hosts/")))
        << boxes.informed[0].toStdString();
}

TEST_F(LinkChoiceTest, separateWindow_installsNothing) {
    choose(browsers.installer(), "OwnWindowBtn");
    EXPECT_EQ(dlg->choice(), "window");
    EXPECT_EQ(stored(), "window");
    EXPECT_EQ(browsers.runs, 0);
    EXPECT_FALSE(browsers.wrote(ChromiumEntry));
    EXPECT_TRUE(boxes.informed.isEmpty());
}

TEST_F(LinkChoiceTest, choiceThatCannotBeStored_isSaidAndStillApplies) {
    // Takes away write permission before the dialog opens. The file can still be read, so stored()
    // can show afterwards that nothing was added.
    std::filesystem::permissions(dir.file(), std::filesystem::perms::owner_read);
    choose(browsers.installer(), "OwnBrowserBtn");
    EXPECT_EQ(dlg->choice(), "extension");
    // One box reports the setup and a second the failed storing, in that order. Storing can fail
    // without undoing the setup, which is why choice() still says "extension".
    ASSERT_EQ(boxes.informed.size(), 2);
    EXPECT_EQ(boxes.informed[1], "Sorry, these settings could not be stored:\rWhich browser");
    EXPECT_EQ(stored(), "");
}

// Runs the configuration dialog against the same scratch browsers, so both dialogs are checked
// with the same install code.
class ConfZopLinkTest : public ConfZopTest {
protected:
    // Looked up on each call and not kept, because openWith replaces the dialog and a stored
    // pointer would dangle.
    QComboBox* combo() const { return w<QComboBox>(QStringLiteral("BrowserLink")); }
    // The installer has to be in place before the dialog is used, or saving could reach the real
    // one. The extra text follows BaseIni directly, so its line belongs to whichever section
    // BaseIni ends with; the tests count on [ZOP].
    void openWith(const std::string& extra, LinkChoice::Installer installer) {
        dlg = std::make_unique<ConfZop>(agent);
        dlg->setExtensionInstaller(std::move(installer));
        open(std::string(BaseIni) + extra);
    }
    // The text must match an entry: findText gives -1 otherwise, and setCurrentIndex(-1) would
    // clear the selection.
    void pick(const QString& text) const { combo()->setCurrentIndex(combo()->findText(text)); }
    std::string stored() const { return ini("ZOP", "BrowserLink"); }

    ScratchBrowsers browsers;
};

TEST_F(ConfZopLinkTest, showsTheStoredChoice_anythingButExtensionAsTheSeparateWindow) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "A separate one"},
        {"BrowserLink=port\n", "A separate one"},
        {"BrowserLink=window\n", "A separate one"},
        {"BrowserLink=extension\n", "The one you use"},
    };
    // Each round builds a new dialog on a newly written file, so no round sees what another one
    // saved.
    for (const auto& [line, shown] : cases) {
        openWith(line, browsers.installer());
        EXPECT_EQ(combo()->currentText(), shown) << line;
        // Saved unchanged, the file keeps its value (or its lack of one) and nothing is set up.
        const std::string before = stored();
        click("SaveBtn");
        EXPECT_FALSE(dlg->isVisible()) << line;
        // Guards against writing back what is merely shown: "port" appears as "A separate one",
        // but after Save the file must still say "port" and not "window".
        EXPECT_EQ(stored(), before) << line;
        EXPECT_TRUE(boxes.informed.isEmpty()) << line;
    }
    // One counter runs through the four rounds, including the one with "extension" already stored:
    // only a change to it calls for a setup.
    EXPECT_EQ(browsers.runs, 0);
}

TEST_F(ConfZopLinkTest, changedToTheOwnBrowser_setsItUpStoresItAndTellsWhenItApplies) {
    openWith("", browsers.installer());
    pick("The one you use");
    click("SaveBtn");
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), DialogHidden);
    EXPECT_EQ(stored(), "extension");
    EXPECT_TRUE(browsers.wrote(ChromiumEntry));
    // Unlike the first start's question, this dialog gives no report of the browsers set up, only
    // when the choice takes effect.
    EXPECT_EQ(boxes.informed, QStringList{"Roamling works with the browser you chose from its next start."});

    // Back to the separate window: stored, nothing set up again.
    boxes.informed.clear();
    openAgain();
    pick("A separate one");
    click("SaveBtn");
    EXPECT_EQ(stored(), "window");
    // The count is not reset, so this 1 is the setup of the first save and the second save added
    // none.
    EXPECT_EQ(browsers.runs, 1);
    EXPECT_EQ(boxes.informed, QStringList{"Roamling works with the browser you chose from its next start."});
}

TEST_F(ConfZopLinkTest, failedSetup_isNamedWithTheOtherFailuresAndTheDialogStays) {
    openWith("", browsers.failing());
    pick("The one you use");
    // A second, unrelated change shows that a failed setup does not hold back the rest of the
    // save.
    edit("NamIn")->setText("Moritz");
    click("SaveBtn");
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(ini("ZOP", "MyName"), "Moritz") << "the other settings are stored";
    // No fallback here: the first start's question would store "window" after such a failure,
    // while this dialog leaves the old value and stays open for another try.
    EXPECT_EQ(stored(), "");
    EXPECT_EQ(boxes.informed, QStringList{"Sorry, these settings could not be stored:\rWhich browser (the extension "
                                          "could not be set up: no browser found)"});

    // A read-only file: the setup ran, the choice is named among the settings not stored.
    boxes.informed.clear();
    // The dialog is still open with "The one you use" picked, so the next Save tries again, now
    // with an installer that works.
    dlg->setExtensionInstaller(browsers.installer());
    std::filesystem::permissions(dir.file(), std::filesystem::perms::owner_read);
    click("SaveBtn");
    EXPECT_TRUE(dlg->isVisible());
    ASSERT_EQ(boxes.informed.size(), 1);
    // Only the end is compared, as other settings may be named before it. No reason in brackets
    // follows this time, because the setup succeeded and just the storing failed.
    EXPECT_TRUE(boxes.informed[0].endsWith("\rWhich browser")) << boxes.informed[0].toStdString();
}

} // namespace
