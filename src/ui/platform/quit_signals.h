#pragma once
// SIGTERM, SIGINT and SIGHUP (a session's end, systemd, Ctrl-C, a closed terminal) become a Qt signal, so the
// agent closes as when its window is closed. The handler only writes the signal's number to a pipe; the Qt side
// reads it in the event loop.

#include <QObject>

class QSocketNotifier;

class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // False when the pipe or a handler could not be set up (the signals then end the process as before).
    bool isActive() const { return m_notifier != nullptr; }

signals:
    void quitRequested(int signalNumber);

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
};
