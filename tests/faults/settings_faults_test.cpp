// The settings file turned hostile while the agent runs: read-only, deleted, replaced by noise, locked by another
// process. Every write that cannot happen says so, nothing hangs, and what can be stored still is.
#include "fake_transport.h"
#include "folders/folder_store.h"
#include "message_recorder.h"
#include "settings/settings_file.h"
#include "settings/settings_keys.h"
#include "stub_agent.h"
#include "temp_windir.h"
#include "ui/dialogs/conf_zop.h"
#include "ui/main/zop_form.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <random>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* Ini = "[ZOP]\r\nMyName=Bob\r\nNetscape=/opt/browser\r\nGrabTime=0\r\n"
                            "[Room 1]\r\nLinks= 1\r\nLink 1=Old,http://old.example/\r\n";
const QString Added = QStringLiteral("Sorry, the entry could not be stored.");
const QString NotStored = QStringLiteral("Sorry, these settings could not be stored:");

// Holds an exclusive lock on the settings file's lock file from another process until destroyed.
class ForeignLock {
public:
    explicit ForeignLock(const std::string& target) {
        int ready[2];
        if (pipe(ready) != 0)
            std::abort();
        m_pid = fork();
        if (m_pid == 0) {
            const int fd = open((target + ".lock").c_str(), O_RDWR | O_CREAT, 0600);
            if (fd < 0 || flock(fd, LOCK_EX) != 0)
                _exit(1);
            const char byte = 1;
            if (write(ready[1], &byte, 1) != 1)
                _exit(1);
            for (;;)
                pause();
        }
        close(ready[1]);
        char byte = 0;
        m_locked = read(ready[0], &byte, 1) == 1;
        close(ready[0]);
    }
    ~ForeignLock() {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    bool locked() const { return m_locked; }

private:
    pid_t m_pid = -1;
    bool m_locked = false;
};

class SettingsFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write(Ini);
        form = std::make_unique<ZopForm>([this](const QString&, const QString&, QObject* parent) {
            auto transport = std::make_unique<FakeTransport>(parent);
            fake = transport.get();
            return std::unique_ptr<BrowserTransport>(std::move(transport));
        });
        form->setBrowserDetector([] { return QString(); }); // "/opt/browser" holds none
        ASSERT_TRUE(form->Form_Load());
        form->show();
        // A page on show in the session list, selected, ready for the add button.
        fake->queuePage(PageInfo{"http://new.example/", "New"});
        QMetaObject::invokeMethod(form->findChild<QTimer*>("GrabTimer"), "timeout");
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        ASSERT_EQ(form->findChild<QListWidget*>("GrabList")->currentRow(), 0);
        messages.informed.clear();
        loaded = dir.read();
    }

    // Presses AddBtn(0); returns how long the press took.
    qint64 add() {
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(form->findChild<QPushButton*>("AddBtn(0)"), Qt::LeftButton);
        return clock.elapsed();
    }
    int entries() const { return form->findChild<QListWidget*>("EntryList(0)")->count(); }

    // A configuration dialog on the same file, loaded, with its name and browser path set; Save pressed.
    std::unique_ptr<ConfZop> saveConfiguration(qint64* tookMs = nullptr) {
        auto conf = std::make_unique<ConfZop>(agent);
        conf->show();
        conf->findChild<QLineEdit*>("NamIn")->setText(QStringLiteral("Carol"));
        conf->findChild<QLineEdit*>("NSPath")->setText(QStringLiteral("/opt/browser"));
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(conf->findChild<QPushButton*>("SaveBtn"), Qt::LeftButton);
        if (tookMs)
            *tookMs = clock.elapsed();
        return conf;
    }

    TempWinDir dir;
    MessageRecorder messages;
    StubAgent agent;
    FakeTransport* fake = nullptr;
    std::unique_ptr<ZopForm> form;
    std::string loaded; // the file as start-up left it
};

TEST_F(SettingsFaultTest, readOnlyFile_everyWriteFailsAndSaysSo_fileUntouched) {
    chmod(dir.file().c_str(), 0444);
    add();
    EXPECT_EQ(messages.informed, QStringList{Added});
    EXPECT_EQ(entries(), 1);

    messages.informed.clear();
    const auto conf = saveConfiguration();
    ASSERT_FALSE(messages.informed.isEmpty());
    EXPECT_TRUE(messages.informed.front().startsWith(NotStored + '\r')) << messages.informed.front().toStdString();
    EXPECT_TRUE(conf->isVisible()) << "the dialog stays open after a failed Save";

    form->close();
    EXPECT_EQ(dir.read(), loaded);
}

TEST_F(SettingsFaultTest, readOnlyFile_eachRefusedKeyLeavesOneLineWithItsReason) {
    chmod(dir.file().c_str(), 0444);
    testing::internal::CaptureStderr();
    add();
    const auto conf = saveConfiguration();
    const std::string log = testing::internal::GetCapturedStderr();

    const std::string prefix = "roamling: settings not stored: " + dir.file() + " ";
    const std::string reason = ": the file is read-only\n";
    for (const std::string key : {"[Room 1] Links", "[ZOP] MyName", "[ZOP] GrabTime", "[ZOP] Netscape",
                                  "[ZOP] Favorite", "[Rooms] Room 1", "[Room 2] Link 20"})
        EXPECT_NE(log.find(prefix + key + reason), std::string::npos) << key << " in\n" << log;
    // One line per refused write: the add button stops at its first, Save tries four keys of its own and 22 per
    // folder (caption, count, twenty links).
    int lines = 0;
    for (auto at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1))
        ++lines;
    EXPECT_EQ(lines, 1 + 4 + 2 * 22) << log;
}

TEST_F(SettingsFaultTest, fileDeletedWhileRunning_writesStartAFreshFile) {
    std::remove(dir.file().c_str());
    add();
    EXPECT_EQ(messages.informed, QStringList{QStringLiteral("OK. Entry added to list!")});
    EXPECT_EQ(ReadLinkUrl(1, 1), "http://new.example/") << "the folder as the file holds it: empty";

    std::remove(dir.file().c_str());
    const auto conf = saveConfiguration();
    EXPECT_FALSE(conf->isVisible());
    EXPECT_EQ(ReadIniString(SettingsFile, "ZOP", "MyName"), "Carol");
    form->close();
    EXPECT_NE(ReadIniInt(SettingsFile, "ZOP", "Left"), 0);
}

TEST_F(SettingsFaultTest, fileReplacedByTenMegabytesOfNoise_keepsTheNoiseAndStoresTheLink) {
    std::mt19937 random(7);
    std::string noise(10 * 1024 * 1024, '\0');
    for (char& c : noise)
        c = char(random() & 0xFF);
    noise.replace(0, 1, "x"); // not a section header by chance
    dir.write(noise);

    add();
    ASSERT_EQ(messages.informed, QStringList{QStringLiteral("OK. Entry added to list!")});
    EXPECT_EQ(ReadLinkUrl(1, entries()), "http://new.example/");
    const std::string after = dir.read();
    EXPECT_EQ(after.compare(0, noise.size() / 2, noise, 0, noise.size() / 2), 0) << "the noise is kept byte for byte";

    // The dialog loads from the noise and stores over it.
    const auto conf = saveConfiguration();
    EXPECT_FALSE(conf->isVisible());
    EXPECT_EQ(ReadIniString(SettingsFile, "ZOP", "MyName"), "Carol");
}

TEST_F(SettingsFaultTest, lockHeldLongerThanAWriteWaits_writesFailPromptlyThenRecover) {
    {
        const ForeignLock lock(dir.file());
        ASSERT_TRUE(lock.locked());
        EXPECT_LT(add(), 5000) << "a write waits for the lock only briefly";
        EXPECT_EQ(messages.informed, QStringList{Added});
        EXPECT_EQ(entries(), 1);

        messages.informed.clear();
        qint64 saveMs = 0;
        const auto conf = saveConfiguration(&saveMs);
        // Dozens of keys, each refused: the dialog must not wait for the lock once per key.
        EXPECT_LT(saveMs, 5000);
        ASSERT_FALSE(messages.informed.isEmpty());
        EXPECT_TRUE(messages.informed.front().startsWith(NotStored + '\r'));
        EXPECT_TRUE(messages.informed.front().contains("Agent Name"));
        EXPECT_TRUE(conf->isVisible());
        EXPECT_EQ(dir.read(), loaded);
    }
    messages.informed.clear();
    add();
    EXPECT_EQ(messages.informed, QStringList{QStringLiteral("OK. Entry added to list!")});
    EXPECT_EQ(ReadLinkUrl(1, 2), "http://new.example/");
}

} // namespace
