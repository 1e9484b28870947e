#pragma once
// Turns the roamling logging rules on for one scope and keeps what reaches Qt's message handler, so a test can say
// what a bug report would carry (and that nothing is said while the rules are off).

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <vector>

struct LoggedLine {
    QString category;
    QString text;
};

class LogRecorder {
public:
    explicit LogRecorder(bool rulesOn = true) : m_previous(qInstallMessageHandler(record)) {
        current() = &m_lines;
        QLoggingCategory::setFilterRules(rulesOn ? QStringLiteral("roamling.*=true") : QString());
    }
    ~LogRecorder() {
        QLoggingCategory::setFilterRules(QString());
        current() = nullptr;
        qInstallMessageHandler(m_previous);
    }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    const std::vector<LoggedLine>& lines() const { return m_lines; }
    // The texts logged under category, in order.
    QStringList texts(const char* category) const {
        QStringList out;
        for (const LoggedLine& line : m_lines) {
            if (line.category == QLatin1String(category))
                out << line.text;
        }
        return out;
    }

private:
    static std::vector<LoggedLine>*& current() {
        static std::vector<LoggedLine>* lines = nullptr;
        return lines;
    }
    static void record(QtMsgType, const QMessageLogContext& context, const QString& text) {
        if (current())
            current()->push_back({QString::fromLatin1(context.category), text});
    }

    QtMessageHandler m_previous;
    std::vector<LoggedLine> m_lines;
};
