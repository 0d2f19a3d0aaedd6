// The running module's paths and process queries.

#include "quarn/module.h"

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cwchar>
#include <string>

#include "quarn/convert.h"

namespace Quarn {

namespace {

constexpr std::uint32_t kStringFormCapacity = 256;

/// The path of the executable as UTF-8 bytes; empty if the system cannot deliver it.
std::string ReadExecutablePath() {
    std::string path(PATH_MAX, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) {
            return std::string();
        }
        if (static_cast<std::size_t>(n) < path.size()) {
            path.resize(static_cast<std::size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);  // possibly cut: try again with more room
    }
}

/// Cuts the NUL-terminated text in `pszPath` at its last '/'.
void CutAtLastSeparator(wchar_t* pszPath) {
    wchar_t* pSeparator = std::wcsrchr(pszPath, L'/');
    if (pSeparator) {
        *pSeparator = L'\0';
    }
}

}  // namespace

void GetModulePath(wchar_t* pszPath, std::uint32_t nSize) {
    if (!pszPath || nSize == 0) {
        return;
    }
    std::wstring path;
    try {
        path = utf8_to_wcs(ReadExecutablePath());
    } catch (const std::exception&) {
        path.clear();  // memory exhausted: deliver nothing rather than throw
    }
    const std::size_t n = path.size() < nSize ? path.size() : nSize - 1;
    std::wmemcpy(pszPath, path.data(), n);
    pszPath[n] = L'\0';
}

void GetModulePath(std::wstring& strPath) {
    wchar_t szPath[260] = {};
    GetModulePath(szPath, kStringFormCapacity);
    strPath = szPath;
}

void GetModuleDir(wchar_t* pszPath, std::uint32_t nSize) {
    if (!pszPath || nSize == 0) {
        return;
    }
    GetModulePath(pszPath, nSize);
    CutAtLastSeparator(pszPath);
}

void GetModuleDir(std::wstring& strPath) {
    wchar_t szPath[260] = {};
    GetModuleDir(szPath, kStringFormCapacity);
    strPath = szPath;
}

std::uint32_t GetProcessId() {
    return static_cast<std::uint32_t>(getpid());
}

int IsExistProcess(std::uint32_t nPid) {
    // Identifiers above INT_MAX would become negative pid_t values, which kill() reads as process
    // groups (or, for -1, every process).
    if (nPid == 0 || nPid > static_cast<std::uint32_t>(INT_MAX)) {
        return 0;
    }
    // kill() would also accept the identifier of any thread; tgkill() only a process's own.
    const auto pid = static_cast<pid_t>(nPid);
    return tgkill(pid, pid, 0) == 0 ? 1 : 0;
}

}  // namespace Quarn
