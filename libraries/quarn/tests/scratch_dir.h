#pragma once

// A scratch directory for one test: made with mkdtemp under $TMPDIR (else /tmp) and removed with
// everything in it (without following links) when the test ends.

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace QuarnTest {

class ScratchDir {
public:
    ScratchDir() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarn_test_XXXXXX";
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~ScratchDir() {
        if (!m_path.empty()) {
            ::nftw(m_path.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS);
        }
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    /// The directory's path (UTF-8).
    const std::string& Path() const { return m_path; }
    /// The path of `name` inside the directory.
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    /// The same path as a wide string (ASCII paths only).
    std::wstring Wide(const std::string& name = "") const {
        const std::string path = name.empty() ? m_path : *this / name;
        return std::wstring(path.begin(), path.end());
    }

private:
    static int Remove(const char* path, const struct stat*, int, struct FTW*) {
        std::remove(path);
        return 0;
    }
    std::string m_path;
};

/// Writes `content` into the file `path`, replacing it.
inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

/// The whole content of the file `path` (empty when it cannot be read).
inline std::string ReadFile(const std::string& path) {
    std::string content;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, file)) > 0)
            content.append(buf, n);
        std::fclose(file);
    }
    return content;
}

}  // namespace QuarnTest
