#pragma once
// A fresh private $XDG_RUNTIME_DIR for one test, so its agents' locks and sockets meet no other test's.

#include "scoped_env.h"

#include <cstdlib>
#include <filesystem>
#include <string>

class TempRuntimeDir {
public:
    TempRuntimeDir() : m_path(makeDir()), m_env("XDG_RUNTIME_DIR", m_path) {}
    ~TempRuntimeDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempRuntimeDir(const TempRuntimeDir&) = delete;
    TempRuntimeDir& operator=(const TempRuntimeDir&) = delete;

    const std::string& path() const { return m_path; }

private:
    static std::string makeDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "roamling-run-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) // mode 0700, as the runtime directory must be
            std::abort();
        return tmpl;
    }

    std::string m_path;
    ScopedEnv m_env;
};
