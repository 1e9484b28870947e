// Page icons decoded in a process of their own: the decoder's answers, its limits, decoders that hang, spin, crash
// or answer wrongly, and the cache's end while decoders run.
#include "encoded_image.h"
#include "event_loop.h"
#include "process_table.h"
#include "scoped_env.h"
#include "ui/platform/page_icon_cache.h"
#include "ui/platform/page_icon_decode.h"
#include "ui/platform/page_icon_worker.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A JPEG whose frame header claims side × side pixels: only a decoder reads that far.
QByteArray jpegClaiming(int side) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes = encoded(image, "jpg");
    const qsizetype frame = bytes.indexOf("\xFF\xC0");
    if (frame > 0) {
        qToBigEndian<quint16>(quint16(side), bytes.data() + frame + 5);
        qToBigEndian<quint16>(quint16(side), bytes.data() + frame + 7);
    }
    return bytes;
}

// The decoders the cache started, seen from here: its own children, alive or not yet reaped.
QList<ProcessStat> decoders() {
    return ChildProcesses();
}

// One decoder running a program called name (asleep: waiting in it, past the loading of its libraries); 0 when
// there is none.
pid_t decoderRunning(const char* name, bool asleep = false) {
    for (const ProcessStat& process : decoders())
        if (process.name == name && (asleep ? process.state == 'S' : process.state != 'Z'))
            return process.pid;
    return 0;
}

bool landlocked() {
    return syscall(SYS_landlock_create_ruleset, nullptr, 0, 1 /* LANDLOCK_CREATE_RULESET_VERSION */) >= 1;
}

class PageIconDecoderTest : public ::testing::Test {
protected:
    // A shell script in the decoder's place; "$1" names a file in the test's folder.
    PageIconWorker::Command script(const QString& text, int timeLimitMs = 1000) const {
        return {
            QStringLiteral("/bin/sh"), {QStringLiteral("-c"), text, QStringLiteral("decoder"), note()}, timeLimitMs};
    }
    QString note() const { return dir.filePath(QStringLiteral("note")); }
    QStringList files() const { return QDir(dir.filePath(QStringLiteral("icons"))).entryList(QDir::Files); }
    PageIconCache* cache() {
        if (!m_cache)
            m_cache = std::make_unique<PageIconCache>(dir.filePath(QStringLiteral("icons")));
        return m_cache.get();
    }
    void endCache() { m_cache.reset(); }
    // Far longer than any time limit here: only a decoder left running fails it.
    bool settled() {
        return spinUntil([this] { return cache()->decoding() == 0 && cache()->waiting() == 0; }, 20000);
    }

    QTemporaryDir dir;

private:
    std::unique_ptr<PageIconCache> m_cache;
};

// The installed decoder gives the picture the bytes hold, at the size the cache keeps; an SVG's text needs the
// fonts of a GUI application, which the decoder has without any display.
TEST_F(PageIconDecoderTest, decoder_answersWithThePicture) {
    const QByteArray svgWithText = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">"
                                   "<rect width=\"64\" height=\"64\" fill=\"#0000ff\"/>"
                                   "<text x=\"2\" y=\"60\" font-size=\"8\">ab</text></svg>";
    QImage ico(20, 20, QImage::Format_ARGB32);
    ico.fill(Qt::green);
    const struct {
        const char* site;
        QByteArray bytes;
        QSize size;
        QColor centre;
    } cases[] = {
        {"https://png.example/", png(Qt::red), {16, 16}, Qt::red},
        {"https://big.example/", png(Qt::red, 200), {32, 32}, Qt::red},
        {"https://svg.example/", svgWithText, {32, 32}, Qt::blue},
        {"https://ico.example/", encoded(ico, "ico"), {20, 20}, Qt::green},
    };
    for (const auto& c : cases) {
        const QString site = QString::fromLatin1(c.site);
        cache()->storeInBackground(site, QString(), c.bytes);
        EXPECT_EQ(cache()->decoding(), 1) << c.site << ": decoded off the caller's thread";
        ASSERT_TRUE(settled()) << c.site;
        const QImage icon = cache()->icon(site);
        ASSERT_FALSE(icon.isNull()) << c.site;
        EXPECT_EQ(icon.size(), c.size) << c.site;
        EXPECT_EQ(icon.pixelColor(icon.width() / 2, icon.height() / 3), c.centre) << c.site;
    }
    EXPECT_EQ(files().size(), 4);
}

// What the bytes alone cannot tell (a JPEG's size sits in its frame header) the decoder still refuses.
TEST_F(PageIconDecoderTest, aBoundOnlyADecoderSees_isKeptThere) {
    const QByteArray bytes = jpegClaiming(30000);
    ASSERT_TRUE(PageIconDecode::refusal(bytes).isEmpty());
    cache()->storeInBackground("https://jpeg.example/", "image/jpeg", bytes);
    EXPECT_EQ(cache()->decoding(), 1);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(cache()->icon("https://jpeg.example/").isNull());
    cache()->storeInBackground("https://jpeg.example/", "image/jpeg", bytes);
    EXPECT_EQ(cache()->decoding(), 0) << "remembered as no icon";
}

// However a decoder fails, the site has no icon, nothing reaches the disk, the process is killed and reaped, and
// the same bytes start no decoder again. One that hangs or spins is stopped at the time limit while the event loop
// goes on; what it started is stopped with it.
TEST_F(PageIconDecoderTest, decoderThatFails_givesNoIcon_andIsGone) {
    const struct {
        const char* name;
        const char* script;
        const char* runsOn; // the program it runs until the time limit stops it
        bool startsAnother = false;
    } cases[] = {
        {"hangs", "exec sleep 600", "sleep"},
        {"spins", "while :; do :; done", "sh"},
        {"closes its input unread", "exec sleep 600 <&-", "sleep"},
        {"starts a program of its own", "sleep 600 & wait", "sh", true},
        {"crashes", "kill -SEGV $$", nullptr},
        {"answers garbage", "cat > /dev/null; echo not-a-picture", nullptr},
        {"answers more than an icon", "cat > /dev/null; head -c 100000 /dev/zero", nullptr},
        {"answers a header without its pixels", "printf 'RPI1\\000\\020\\000\\020'", nullptr},
        {"answers a picture too large", "printf 'RPI1\\000\\100\\000\\001'; head -c 256 /dev/zero", nullptr},
        {"answers and fails", "cat > /dev/null; exit 1", nullptr},
    };
    // The most an icon may be, so a decoder that never reads fills the pipe.
    const QByteArray bytes = png(Qt::red) + QByteArray(PageIconCache::MaxIconBytes - png(Qt::red).size(), '\0');
    for (const auto& c : cases) {
        cache()->setDecoder(script(QString::fromLatin1(c.script)));
        cache()->storeInBackground("https://bad.example/", "image/png", bytes);
        ASSERT_EQ(cache()->decoding(), 1) << c.name;
        pid_t decoder = 0;
        if (c.runsOn) {
            bool turned = false;
            QTimer::singleShot(0, [&] { turned = cache()->decoding() == 1; });
            ASSERT_TRUE(spinUntil([&] { return turned; }, 20000)) << c.name << ": the event loop waits on it";
            // Seen before the limit stops it (a second at least): the test waits on nothing but the process.
            spinUntil(
                [&] {
                    decoder = decoderRunning(c.runsOn);
                    return cache()->decoding() == 0 ||
                           (decoder && (!c.startsAnother || RunningInGroup(decoder).size() > 1));
                },
                20000);
            EXPECT_GT(decoder, 0) << c.name;
        }
        ASSERT_TRUE(settled()) << c.name;
        EXPECT_TRUE(cache()->icon("https://bad.example/").isNull()) << c.name;
        EXPECT_TRUE(decoders().isEmpty()) << c.name << ": a decoder is left, or not reaped";
        if (decoder) {
            EXPECT_TRUE(spinUntil([&] { return RunningInGroup(decoder).isEmpty(); }, 20000)) << c.name;
        }
        cache()->storeInBackground("https://bad.example/", "image/png", bytes);
        EXPECT_EQ(cache()->decoding(), 0) << c.name << ": remembered as no icon";
        endCache();
    }
    EXPECT_TRUE(files().isEmpty());
}

// Where the agent finds its decoder: beside it in a build tree, in <prefix>/lib/roamling once installed.
TEST_F(PageIconDecoderTest, decoder_isFoundBesideTheProgramOrInItsLibDirectory) {
    const auto place = [this](const QString& path, QFile::Permissions permissions) {
        QDir().mkpath(QFileInfo(dir.filePath(path)).path());
        QFile file(dir.filePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.setPermissions(permissions);
    };
    const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    place("build/roamling-icon-decoder", executable);
    place("usr/lib/roamling/roamling-icon-decoder", executable);
    place("plain/roamling-icon-decoder", QFile::ReadOwner | QFile::WriteOwner);
    QDir().mkpath(dir.filePath("usr/bin"));
    QDir().mkpath(dir.filePath("none/bin"));
    EXPECT_EQ(PageIconWorker::decoderBeside(dir.filePath("build")), dir.filePath("build/roamling-icon-decoder"));
    EXPECT_EQ(PageIconWorker::decoderBeside(dir.filePath("usr/bin")),
              dir.filePath("usr/lib/roamling/roamling-icon-decoder"));
    EXPECT_EQ(PageIconWorker::decoderBeside(dir.filePath("plain")), "") << "not executable";
    EXPECT_EQ(PageIconWorker::decoderBeside(dir.filePath("none/bin")), "");
}

TEST_F(PageIconDecoderTest, missingDecoder_givesNoIcon) {
    for (const QString& program : {QStringLiteral("/nonexistent/roamling-icon-decoder"), QString()}) {
        cache()->setDecoder({program, {QStringLiteral("32")}, PageIconWorker::TimeLimitMs});
        cache()->storeInBackground("https://site.example/", "image/png", png(Qt::red));
        ASSERT_TRUE(settled()) << program.toStdString();
        EXPECT_TRUE(cache()->icon("https://site.example/").isNull()) << program.toStdString();
        endCache();
    }
}

// The decoder runs with bounded processor time and memory, none of the agent's open files, no core file, no way
// to gain privileges, and none of the session's environment (display, bus, home).
TEST_F(PageIconDecoderTest, decoder_runsConfined) {
    const int open = ::open("/dev/null", O_RDONLY); // inheritable, as a library's careless descriptor would be
    ASSERT_GE(open, 3);
    const ScopedEnv display("DISPLAY", ":77");
    const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nowhere");
    const ScopedEnv home("HOME", dir.path().toStdString());
    // Looked at from here once it sleeps, past the loading of its libraries: what the decoder itself was given.
    cache()->setDecoder(script(QStringLiteral("(echo changed > \"$1\") 2>/dev/null; exec sleep 600"), 600000));
    cache()->storeInBackground("https://site.example/", "image/png", png(Qt::red));
    pid_t decoder = 0;
    ASSERT_TRUE(spinUntil([&] { return (decoder = decoderRunning("sleep", true)) > 0; }, 20000));
    const QString proc = QStringLiteral("/proc/%1/").arg(decoder);
    const auto read = [&](const char* name) {
        QFile file(proc + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    const QStringList fds = QDir(proc + QStringLiteral("fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    const QString limits = read("limits");
    const QString status = read("status");
    const QStringList env = read("environ").split(QLatin1Char('\0'), Qt::SkipEmptyParts);
    endCache();
    ::close(open);
    const auto limitOf = [&](const char* name) {
        const QRegularExpression line(QStringLiteral("^%1\\s+(\\S+)\\s+(\\S+)").arg(QLatin1String(name)),
                                      QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = line.match(limits);
        return match.captured(1) + QLatin1Char('/') + match.captured(2);
    };
    EXPECT_EQ(limitOf("Max cpu time"),
              QStringLiteral("%1/%2").arg(PageIconWorker::CpuSeconds).arg(PageIconWorker::CpuSeconds + 1));
    EXPECT_EQ(limitOf("Max core file size"), "0/0");
#if !defined(__SANITIZE_ADDRESS__) && !(defined(__has_feature) && __has_feature(address_sanitizer))
    EXPECT_EQ(limitOf("Max address space"), QStringLiteral("%1/%1").arg(PageIconWorker::MaxAddressSpace));
#endif
    EXPECT_EQ(fds, QStringList({"0", "1", "2"}));
    EXPECT_TRUE(status.contains(QRegularExpression(QStringLiteral("NoNewPrivs:\\s+1")))) << status.toStdString();
    // Landlock (a kernel since 5.13 that has it on) forbids it every change to a file.
    if (landlocked()) {
        EXPECT_FALSE(QFileInfo::exists(note())) << "the decoder wrote a file";
    }
    EXPECT_TRUE(env.contains("QT_QPA_PLATFORM=offscreen")) << env.join(QLatin1Char(' ')).toStdString();
    for (const char* name : {"DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=", "HOME="})
        EXPECT_TRUE(env.filter(QRegularExpression(QStringLiteral("^") + QLatin1String(name))).isEmpty()) << name;
}

// The agent's quit destroys the cache: its decoders are killed and reaped, whatever they do, and only a few run at
// once, however many sites come in.
TEST_F(PageIconDecoderTest, cachesEnd_killsItsDecoders_andLeavesNoProcess) {
    cache()->setDecoder(script(QStringLiteral("exec sleep 600"), 600000));
    for (int i = 0; i < PageIconCache::MaxDecoding + 2; ++i)
        cache()->storeInBackground(QStringLiteral("https://s%1.example/").arg(i), "image/png",
                                   png(QColor(i * 20, 0, 0)));
    EXPECT_EQ(cache()->decoding(), PageIconCache::MaxDecoding);
    EXPECT_EQ(cache()->waiting(), 2);
    ASSERT_TRUE(spinUntil([] { return decoders().size() == PageIconCache::MaxDecoding; }, 20000));
    endCache();
    EXPECT_TRUE(decoders().isEmpty()) << "a decoder is left, or not reaped";
    spinFor(100);
    EXPECT_TRUE(decoders().isEmpty()) << "a waiting icon started a decoder after the end";
}

// A burst of new sites (the browser reads each one's icon once) is decoded a few at a time, none of it lost while
// the queue has room; beyond it an icon is dropped, not remembered, and comes in again on a later visit.
TEST_F(PageIconDecoderTest, aBurstOfSites_isDecodedAFewAtATime) {
    const int burst = PageIconCache::MaxDecoding + PageIconCache::MaxWaiting;
    const auto site = [](int i) { return QStringLiteral("https://s%1.example/").arg(i); };
    for (int i = 0; i <= burst; ++i) {
        cache()->storeInBackground(site(i), "image/png", png(QColor(i * 10, 0, 0)));
        EXPECT_LE(cache()->decoding(), PageIconCache::MaxDecoding);
    }
    EXPECT_EQ(cache()->waiting(), PageIconCache::MaxWaiting);
    ASSERT_TRUE(settled());
    EXPECT_EQ(cache()->waiting(), 0);
    for (int i = 0; i < burst; ++i)
        EXPECT_EQ(cache()->icon(site(i)).pixelColor(1, 1), QColor(i * 10, 0, 0)) << i;
    EXPECT_TRUE(cache()->icon(site(burst)).isNull());
    cache()->storeInBackground(site(burst), "image/png", png(QColor(burst * 10, 0, 0)));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(cache()->icon(site(burst)).isNull());
}

} // namespace
