// corvane-cli's share of descriptors: how many exchanges the open-file limit lets run at once.

#include "filelimit.h"

#include <dirent.h>

#include <algorithm>

namespace Corvane::Cli {

rlim_t RaiseFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return RLIM_INFINITY;
    }
    rlimit raised{limit.rlim_max, limit.rlim_max};
    return setrlimit(RLIMIT_NOFILE, &raised) == 0 ? raised.rlim_cur : limit.rlim_cur;
}

size_t OpenFiles() {
    DIR* pDir = opendir("/proc/self/fd");
    if (pDir == nullptr) {
        return 0;
    }
    size_t nOpen = 0;
    while (const dirent* pEntry = readdir(pDir)) {
        nOpen += pEntry->d_name[0] != '.' ? 1 : 0;
    }
    closedir(pDir);
    return nOpen - std::min<size_t>(nOpen, 1);  // the directory's own descriptor
}

size_t ParallelWithin(size_t nWanted, rlim_t nLimit, size_t nOpen, size_t nPerExchange) {
    if (nLimit == RLIM_INFINITY) {
        return nWanted;
    }
    size_t nKept = nOpen + kReservedFiles;
    size_t nFree = nLimit > nKept ? static_cast<size_t>(nLimit) - nKept : 0;
    return std::clamp<size_t>(nFree / nPerExchange, 1, std::max<size_t>(nWanted, 1));
}

}  // namespace Corvane::Cli
