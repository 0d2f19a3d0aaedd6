#pragma once

// A private temporary directory for one benchmark run: made with mkdtemp under $TMPDIR (else
// /tmp) and removed with everything in it (without following links) at the end.

#include <ftw.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

namespace QuarnBench {

class BenchDir {
public:
    BenchDir() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarn_bench_XXXXXX";
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~BenchDir() {
        if (m_path.empty())
            return;
        ::nftw(
            m_path.c_str(),
            [](const char* p, const struct stat*, int, struct FTW*) { return std::remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    BenchDir(const BenchDir&) = delete;
    BenchDir& operator=(const BenchDir&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace QuarnBench
