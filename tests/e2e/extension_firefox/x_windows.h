#pragma once
// What the user sees on the test's display, read from the window manager (openbox): the top-level windows in their
// stacking order with their titles and states, and real input through xdotool.

#include <QList>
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

// Real input: a key, a click, typing, as a person at the keyboard makes them.
inline void Xdo(const QStringList& args) {
    RunTool(QStringLiteral("xdotool"), args);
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
