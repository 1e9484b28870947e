#pragma once
// A fresh directory that stands for the Windows directory for the life of one test ($ROAMLING_WINDIR).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TempWinDir {
public:
    TempWinDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "roamling-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            std::abort();
        m_path = tmpl;
        const char* old = std::getenv("ROAMLING_WINDIR");
        m_hadOld = old != nullptr;
        if (old)
            m_old = old;
        setenv("ROAMLING_WINDIR", m_path.c_str(), 1);
    }
    ~TempWinDir() {
        if (m_hadOld)
            setenv("ROAMLING_WINDIR", m_old.c_str(), 1);
        else
            unsetenv("ROAMLING_WINDIR");
        std::error_code ec;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TempWinDir(const TempWinDir&) = delete;
    TempWinDir& operator=(const TempWinDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name = "roamling.ini") const { return m_path + "/" + name; }

    void write(const std::string& bytes, const std::string& name = "roamling.ini") const {
        std::ofstream(file(name), std::ios::binary) << bytes;
    }
    std::string read(const std::string& name = "roamling.ini") const {
        std::ifstream in(file(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool exists(const std::string& name = "roamling.ini") const { return std::filesystem::exists(file(name)); }

private:
    std::string m_path;
    std::string m_old;
    bool m_hadOld = false;
};
