#pragma once

// A scratch directory for one test or benchmark run: made with mkdtemp under $TMPDIR (else /tmp)
// and removed with everything in it (without following links) when it goes. The tests, the
// survey's tests and the benchmarks take it through the INTERFACE target quarn_testsupport.

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "quarn/convert.h"

namespace QuarnTest {

class ScratchDir {
public:
    /// Throws std::runtime_error when the directory cannot be made: paths inside it would name
    /// places outside any scratch directory.
    ScratchDir() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarn_test_XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error(
                "cannot make a scratch "
                "directory under " +
                pattern);
        }
        m_path = pattern;
    }
    ~ScratchDir() { ::nftw(m_path.c_str(), Remove, 16, FTW_DEPTH | FTW_PHYS); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    /// The directory's path (UTF-8).
    const std::string& Path() const { return m_path; }
    /// The path of `name` inside the directory.
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    /// The directory's path, or the path of `name` inside it, as a wide string.
    std::wstring Wide(const std::string& name = "") const {
        return Quarn::utf8_to_tcs(name.empty() ? m_path : *this / name);
    }
    /// Writes `content` into the file `name` of the directory, replacing it; returns its path.
    std::string Write(const std::string& name, const std::string& content) const;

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

inline std::string ScratchDir::Write(const std::string& name, const std::string& content) const {
    const std::string path = *this / name;
    WriteFile(path, content);
    return path;
}

/// The whole content of the file `path` (empty when it cannot be read).
inline std::string ReadFile(const std::string& path) {
    std::string content;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) {
            content.append(buf, n);
        }
        std::fclose(file);
    }
    return content;
}

}  // namespace QuarnTest
