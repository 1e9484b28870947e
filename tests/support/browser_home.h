#pragma once
// A fresh home for a browser that a test starts: its profile is new, nothing of the machine's user is touched, and
// the environment is as it was once the home is gone.

#include "scoped_env.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>
#include <memory>
#include <vector>

class BrowserHome {
public:
    // Points HOME and the XDG data, config and cache homes into a new directory. defaultFlags, when given, become
    // ROAMLING_BROWSER_FLAGS unless the caller's environment sets some (so a run can ask for other flags).
    explicit BrowserHome(const QStringList& defaultFlags = {}) {
        if (!m_dir.isValid())
            return;
        setEnv("HOME", path());
        setEnv("XDG_DATA_HOME", filePath("data"));
        setEnv("XDG_CONFIG_HOME", filePath("config"));
        setEnv("XDG_CACHE_HOME", filePath("cache"));
        if (!defaultFlags.isEmpty() && qEnvironmentVariableIsEmpty("ROAMLING_BROWSER_FLAGS"))
            setEnv("ROAMLING_BROWSER_FLAGS", defaultFlags.join(QLatin1Char(' ')));
    }
    ~BrowserHome() {
        // Chromium leaves read-only files that would keep the home from going.
        if (m_dir.isValid()) {
            QDirIterator files(path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                               QDirIterator::Subdirectories);
            while (files.hasNext())
                QFile::setPermissions(files.next(), OwnerOnly);
        }
        // Latest first, so a variable set twice ends as it was before the first.
        while (!m_env.empty())
            m_env.pop_back();
    }
    BrowserHome(const BrowserHome&) = delete;
    BrowserHome& operator=(const BrowserHome&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // A runtime folder in the home that only this user can enter, as a login session's is, named by XDG_RUNTIME_DIR
    // for as long as the home lives; "" when it could not be made.
    QString useOwnRuntimeDir() {
        const QString dir = filePath(QStringLiteral("run"));
        if (!isValid() || !QDir().mkpath(dir) || !QFile::setPermissions(dir, OwnerOnly))
            return {};
        setEnv("XDG_RUNTIME_DIR", dir);
        return dir;
    }

    // Sets a variable of the test's own for as long as the home lives.
    void setEnv(const char* name, const QString& value) {
        m_env.push_back(std::make_unique<ScopedEnv>(name, value.toStdString()));
    }

private:
    static constexpr QFileDevice::Permissions OwnerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
};
