#pragma once
// What the user sees on the test's display, read from the window manager (openbox): the top-level windows in their
// stacking order with their titles and states; and real input through xdotool, as a person at the keyboard and the
// mouse makes it.

#include <QList>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

struct XWindow {
    QString id; // "0x..." as xprop and xdotool take it
    QString title;
    QString wmClass;
    qint64 pid = 0;
    bool hidden = false; // minimised
    // WM_CLASS is "<instance>", "<class>"; Firefox ESR's class is firefox-esr (the tests' own program has
    // "firefox" in its name too).
    bool isFirefox() const { return wmClass.endsWith(QLatin1String("\"firefox-esr\""), Qt::CaseInsensitive); }
    bool isChromium() const { return wmClass.endsWith(QLatin1String("\"chromium\""), Qt::CaseInsensitive); }
};

inline QString RunTool(const QString& program, const QStringList& args, int timeoutMs = 10000) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// One xdotool call; what it printed.
inline QString Xdo(const QStringList& args) {
    return RunTool(QStringLiteral("xdotool"), args).trimmed();
}

// A key or key combination, to the window that has the focus.
inline void XKey(const QString& combo) {
    Xdo({"key", "--clearmodifiers", combo});
}
inline void XType(const QString& text) {
    Xdo({"type", "--delay", "20", text});
}
// Brings a window to the front as a click on the task list does, and waits until it has the focus.
inline void XActivate(const QString& id) {
    Xdo({"windowactivate", "--sync", id});
}
// Clicks at a point of the screen. The server takes the motion before the click, so no --sync (which waits for a
// motion that never comes when the pointer is there already).
inline void XClick(QPoint at, int button = 1, int times = 1) {
    Xdo({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "--repeat", QString::number(times),
         "--delay", "80", QString::number(button)});
}

inline std::optional<XWindow> ReadXWindow(const QString& id) {
    const QString out =
        RunTool(QStringLiteral("xprop"), {"-id", id, "WM_CLASS", "_NET_WM_NAME", "_NET_WM_STATE", "_NET_WM_PID"});
    if (out.isEmpty())
        return std::nullopt;
    XWindow w;
    w.id = id;
    static const QRegularExpression name(QStringLiteral("^_NET_WM_NAME\\(UTF8_STRING\\) = \"(.*)\"$"),
                                         QRegularExpression::MultilineOption);
    static const QRegularExpression cls(QStringLiteral("^WM_CLASS\\(STRING\\) = (.*)$"),
                                        QRegularExpression::MultilineOption);
    static const QRegularExpression state(QStringLiteral("^_NET_WM_STATE\\(ATOM\\) = (.*)$"),
                                          QRegularExpression::MultilineOption);
    static const QRegularExpression pid(QStringLiteral("^_NET_WM_PID\\(CARDINAL\\) = (\\d+)$"),
                                        QRegularExpression::MultilineOption);
    w.title = name.match(out).captured(1).replace(QLatin1String("\\\""), QLatin1String("\""));
    w.wmClass = cls.match(out).captured(1);
    w.hidden = state.match(out).captured(1).contains(QLatin1String("_NET_WM_STATE_HIDDEN"));
    w.pid = pid.match(out).captured(1).toLongLong();
    return w;
}

// The managed windows, bottom first.
inline QList<XWindow> StackedWindows() {
    const QString out = RunTool(QStringLiteral("xprop"), {"-root", "_NET_CLIENT_LIST_STACKING"});
    QList<XWindow> windows;
    static const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    for (auto it = hex.globalMatch(out.section(QLatin1Char('#'), 1)); it.hasNext();) {
        if (const auto w = ReadXWindow(it.next().captured(0)))
            windows << *w;
    }
    return windows;
}

inline QList<XWindow> FirefoxWindows() {
    QList<XWindow> all;
    for (const XWindow& w : StackedWindows()) {
        if (w.isFirefox())
            all << w;
    }
    return all;
}

// Chromium's windows on screen, bottom to top (minimised ones left out).
inline QStringList ChromiumWindows() {
    QStringList shown;
    for (const XWindow& w : StackedWindows()) {
        if (w.isChromium() && !w.hidden)
            shown << w.id;
    }
    return shown;
}

// The Firefox window the user sees: the highest in the stack that is not minimised.
inline std::optional<XWindow> FirefoxOnTop() {
    const QList<XWindow> all = FirefoxWindows();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (!it->hidden)
            return *it;
    }
    return std::nullopt;
}

inline std::optional<XWindow> ActiveWindow() {
    const QString id = RunTool(QStringLiteral("xdotool"), {"getactivewindow"}).trimmed();
    if (id.isEmpty())
        return std::nullopt;
    return ReadXWindow(QStringLiteral("0x%1").arg(id.toULongLong(), 0, 16));
}
