#pragma once
// A fresh private $XDG_RUNTIME_DIR for one test, so its agents' locks and sockets meet no other test's.

#include <cstdlib>
#include <filesystem>
#include <string>

class TempRuntimeDir {
public:
    TempRuntimeDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "roamling-run-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) // mode 0700, as the runtime directory must be
            std::abort();
        m_path = tmpl;
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        m_hadOld = old != nullptr;
        if (old)
            m_old = old;
        setenv("XDG_RUNTIME_DIR", m_path.c_str(), 1);
    }
    ~TempRuntimeDir() {
        if (m_hadOld)
            setenv("XDG_RUNTIME_DIR", m_old.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempRuntimeDir(const TempRuntimeDir&) = delete;
    TempRuntimeDir& operator=(const TempRuntimeDir&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    std::string m_old;
    bool m_hadOld = false;
};
