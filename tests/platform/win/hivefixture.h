// Every test gets a configuration folder of its own (XDG_CONFIG_HOME in a
// fresh temporary folder), so the hive it reads and writes is a real file
// that no other test touches.
#pragma once

#include "platform/win/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

class HiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/meshport-hive-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        useConfigFolder(m_root);
    }

    void TearDown() override {
        namespace fs = std::filesystem;
        std::error_code ec;
        // Tests take write permission away; give it back so the tree can go.
        fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(m_root, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_root, ec);
        unsetenv("XDG_CONFIG_HOME");
    }

    void useConfigFolder(const std::string& folder) {
        m_config = folder;
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }

    std::string folder() const { return m_config + "/cadhost"; }
    std::string hiveFile() const { return folder() + "/registry.reg"; }

    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void writeHive(const std::string& text) const {
        std::filesystem::create_directories(folder());
        std::ofstream(hiveFile(), std::ios::binary) << text;
    }

    // Files in the hive folder whose names start with prefix.
    std::vector<std::string> filesStartingWith(const std::string& prefix) const {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder(), ec)) {
            std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0)
                found.push_back(entry.path().string());
        }
        return found;
    }

    std::vector<std::string> damagedCopies() const {
        return filesStartingWith("registry.reg.damaged-");
    }

    std::string m_root;
    std::string m_config;
};

inline const std::string kHiveHeader = "Windows Registry Editor Version 5.00\n";

inline std::vector<BYTE> utf16Bytes(std::u16string_view text, bool withNul = true) {
    std::vector<BYTE> out;
    for (char16_t c : text) {
        out.push_back(BYTE(c & 0xFF));
        out.push_back(BYTE(c >> 8));
    }
    if (withNul) {
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

inline LONG createKey(const std::u16string& path, HKEY& key, REGSAM access = KEY_ALL_ACCESS,
                      DWORD* disposition = nullptr) {
    return RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, access, nullptr, &key,
                           disposition);
}

inline LONG setRaw(HKEY key, const std::u16string& name, DWORD type,
                   const std::vector<BYTE>& data) {
    return RegSetValueExW(key, name.c_str(), 0, type, data.data(), DWORD(data.size()));
}

// Queries the size first, then the data, as careful callers do.
inline LONG queryRaw(HKEY key, const std::u16string& name, DWORD& type, std::vector<BYTE>& data) {
    DWORD size = 0;
    LONG status = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS)
        return status;
    data.assign(size, 0);
    return RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
}

// Runs body in a child process and answers its exit status (-1 when it did
// not exit normally). The child never returns into the test framework.
inline int inChild(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
