// FileFind over a directory of 100 000 entries next to a bare opendir/readdir + fnmatch loop,
// measured in the same run. Both count the names that match "*.txt" (90 000 of the entries) and
// touch each matching name. Counters: filefind_ns_per_entry and readdir_ns_per_entry, and ratio =
// FileFind's time over the reference's (the target is at most 1.3).

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "quarn/filefind.h"
#include "scratch_dir.h"

namespace {

constexpr int kEntries = 100000;

// The directory of 100 000 empty files (every tenth a ".dat"), made once for the run.
class EntryDir {
public:
    EntryDir() {
        char name[64];
        for (int i = 0; i < kEntries; ++i) {
            std::snprintf(name, sizeof name, "/entry_%06d.%s", i, i % 10 == 9 ? "dat" : "txt");
            const int fd =
                ::open((m_dir.Path() + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::close(fd);
            }
        }
        m_wide = m_dir.Wide();
    }
    const std::string& Path() const { return m_dir.Path(); }
    const std::wstring& Wide() const { return m_wide; }

private:
    QuarnTest::ScratchDir m_dir;
    std::wstring m_wide;
};

const EntryDir& Dir() {
    static const EntryDir dir;
    return dir;
}

long ReaddirFnmatch(const std::string& path) {
    long matched = 0;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        return 0;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (::fnmatch("*.txt", entry->d_name, 0) == 0) {
            benchmark::DoNotOptimize(entry->d_name[0]);
            ++matched;
        }
    }
    ::closedir(dir);
    return matched;
}

long FindAll(const std::wstring& path) {
    long matched = 0;
    Quarn::FileFind find;
    if (!find.FindFirst(path, L"*.txt")) {
        return 0;
    }
    do {
        benchmark::DoNotOptimize(find.GetFileName()[0]);
        ++matched;
    } while (find.FindNext());
    return matched;
}

template <class F>
double Seconds(F work, long& matched) {
    const auto start = std::chrono::steady_clock::now();
    matched = work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_FileFindVsReaddirFnmatch(benchmark::State& state) {
    const EntryDir& dir = Dir();
    double findSeconds = 0;
    double bareSeconds = 0;
    long found = 0;
    long bare = 0;
    for (auto _ : state) {
        bareSeconds += Seconds([&] { return ReaddirFnmatch(dir.Path()); }, bare);
        findSeconds += Seconds([&] { return FindAll(dir.Wide()); }, found);
    }
    if (found != bare) {
        state.SkipWithError("the two loops matched different counts");
    }
    const double entries = static_cast<double>(state.iterations()) * kEntries;
    state.counters["matched"] = static_cast<double>(found);
    state.counters["filefind_ns_per_entry"] = findSeconds / entries * 1e9;
    state.counters["readdir_ns_per_entry"] = bareSeconds / entries * 1e9;
    state.counters["ratio"] = findSeconds / bareSeconds;
}

BENCHMARK(BM_FileFindVsReaddirFnmatch)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
BENCHMARK_MAIN();
