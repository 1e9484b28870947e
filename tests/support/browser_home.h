#pragma once
// A fresh home for a browser that a test starts: its profile is new, nothing of the machine's user is touched, and
// the environment is as it was once the home is gone.

#include "scoped_env.h"

#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>
#include <memory>
#include <vector>

// Keeps a test's Chromium windowless and quiet: no first-run pages, no background traffic, no sync.
inline constexpr const char* ChromiumHeadlessFlags = "--headless --disable-gpu --no-first-run "
                                                     "--disable-background-networking --disable-component-update "
                                                     "--disable-sync";

class BrowserHome {
public:
    // Points HOME and the XDG data, config and cache homes into a new directory. defaultFlags, when given, become
    // ROAMLING_BROWSER_FLAGS unless the caller's environment sets some (so a run can ask for other flags).
    explicit BrowserHome(const char* defaultFlags = nullptr) {
        if (!m_dir.isValid())
            return;
        setEnv("HOME", path());
        setEnv("XDG_DATA_HOME", filePath("data"));
        setEnv("XDG_CONFIG_HOME", filePath("config"));
        setEnv("XDG_CACHE_HOME", filePath("cache"));
        if (defaultFlags && qEnvironmentVariableIsEmpty("ROAMLING_BROWSER_FLAGS"))
            setEnv("ROAMLING_BROWSER_FLAGS", QString::fromUtf8(defaultFlags));
    }
    ~BrowserHome() {
        // Latest first, so a variable set twice ends as it was before the first.
        while (!m_env.empty())
            m_env.pop_back();
    }
    BrowserHome(const BrowserHome&) = delete;
    BrowserHome& operator=(const BrowserHome&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // Sets a variable of the test's own for as long as the home lives.
    void setEnv(const char* name, const QString& value) {
        m_env.push_back(std::make_unique<ScopedEnv>(name, value.toStdString()));
    }

private:
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
};
