/*
 * Makes a uniquely named directory, points the environment variable at it and removes it with
 * everything inside at the end. The file helpers work in that directory.
 */
#pragma once
// A fresh directory that stands for the Windows directory for the life of one test ($ROAMLING_WINDIR).

#include "scoped_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TempWinDir {
public:
    TempWinDir() : m_path(makeDir()), m_env("ROAMLING_WINDIR", m_path) {}
    ~TempWinDir() {
        std::error_code ec;
        // A test may have taken rights away from the directory, and remove_all could not empty it
        // then. The error code keeps both calls from throwing out of the destructor.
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
        // A missing file reads as an empty string; exists() tells the two apart.
        std::ifstream in(file(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool exists(const std::string& name = "roamling.ini") const { return std::filesystem::exists(file(name)); }

private:
    static std::string makeDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "roamling-test-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place.
        if (!mkdtemp(tmpl.data()))
            std::abort();
        return tmpl;
    }

    // Declared before m_env, whose initializer reads it.
    std::string m_path;
    ScopedEnv m_env;
};
