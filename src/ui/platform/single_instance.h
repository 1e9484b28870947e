#pragma once
// One agent per settings file. The first start holds a lock beside the settings file ("roamling.ini.agent", the
// kernel's flock, so a dead agent's lock is free at once) and listens on a per-user local socket in the runtime
// directory, whose path it writes into the lock file. A later start with the same file finds the lock whatever its
// own environment (no XDG_RUNTIME_DIR, another terminal or desktop session), hands the socket named there a
// "raise" and leaves, before it reads any setting, so there is never a second browser or a second writer of the
// window position.

#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,   // this process is the agent for the file
        Secondary, // another live agent holds the file
        Unguarded, // neither beside the settings file nor in a private runtime directory can a lock be made
    };

    // settingsPath: the settings file the agent would use (it need not exist).
    explicit SingleInstance(const QString& settingsPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock (clearing what a crashed agent left behind) and listens; returns at once.
    Role claim();

    // Secondary only: asks the running agent to come to the front. Waits on a local event loop for at most
    // timeoutMs, retrying while the agent is between taking the lock and listening. True once it confirmed.
    bool askToRaise(int timeoutMs = 3000);

    // Without claiming anything: tells the agent running for the file, if there is one, that its folders changed
    // in the file, so it shows them at once. Waits on a local event loop for at most timeoutMs; false when no agent
    // answered (none runs, or it is still starting and reads the file anyway).
    bool tellFoldersChanged(int timeoutMs = 2000);

    // Where the lock of the agent for settingsPath lives: beside the settings file (its canonical path plus
    // ".agent"), or in the runtime directory when that directory does not exist; empty when neither can be used.
    static QString lockPath(const QString& settingsPath);
    // Where this process would listen for settingsPath; empty without a runtime directory.
    static QString socketPath(const QString& settingsPath);

signals:
    // A later start asked for the window.
    void raiseRequested();
    // Another process changed the folders in the settings file.
    void foldersChanged();

private:
    bool listen();
    void acceptConnections();
    void serve(int peer);
    bool ask(const QByteArray& request, int timeoutMs, bool retryUntilListening);

    // The socket the agent holding the lock named in it; "" when it named none.
    QString socketOfRunningAgent() const;
    bool claimBeside();

    QString m_lockPath;
    QString m_socketPath;
    bool m_lockBeside = false;
    int m_lockFd = -1;
    std::unique_ptr<QLockFile> m_lock;
    int m_listenFd = -1;
    QSocketNotifier* m_listening = nullptr;
};
