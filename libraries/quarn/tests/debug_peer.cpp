// Helper process of the debug-log tests. The test points TMPDIR at its own scratch directory.
// Commands, one per line on standard input; each is answered by "ok" on standard output:
//
//   w3                   the wide line (3, "a.cpp", 12, "x=%d\n", 5)
//   a3                   the narrow line (3, "a.cpp", 12, "x=%d\n", 5)
//   a TEXT               a narrow line (1, "peer.cpp", 7) with the message TEXT ("\n" in TEXT
//                        stands for a line feed)
//   burst N TAG THREADS  THREADS threads each log N narrow lines "TAG t<k> <i> " padded with
//                        '#' to 120 characters, then a line feed
//   abandon              takes the log's named mutex itself, answers and exits holding it
//   fork N               forks; parent and child each log N narrow lines "parent <i>" or
//                        "child <i>" (line feed at the end) at the same time
//   delete PATH          deletes the file PATH with FileSys::DeleteFileW
//   cut N                the next line stops after its first N bytes: the process kills itself
//                        (SIGKILL) in the middle of the write, holding the log's mutex
//   shared-tmp DIR       DIR stands for the temporary directory of all users (for a process
//                        without TMPDIR)
//   stderr PATH          standard error goes to the file PATH from now on

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "debug_seam.h"
#include "quarn/debug.h"
#include "quarn/filesys.h"
#include "quarn/lock.h"

namespace {

size_t cutAfter = 0;

bool WriteAndDie(int fd, const char* bytes, size_t size) {
    Quarn::Impl::WriteAll(fd, bytes, std::min(size, cutAfter));
    ::kill(::getpid(), SIGKILL);
    return false;
}

bool RedirectStandardError(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    return fd >= 0 && ::dup2(fd, STDERR_FILENO) == STDERR_FILENO && ::close(fd) == 0;
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out.push_back('\n');
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

void Burst(int count, const std::string& tag, int threads) {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([=] {
            for (int i = 0; i < count; ++i) {
                std::string text = tag + " t" + std::to_string(t) + " " + std::to_string(i) + " ";
                text.resize(120, '#');
                Quarn::OutputDebugLogA(1, "peer.cpp", 7, "%s\n", text.c_str());
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
}

void LogLines(int count, const char* who) {
    for (int i = 0; i < count; ++i) {
        Quarn::OutputDebugLogA(1, "peer.cpp", 7, "%s %d\n", who, i);
    }
}

bool ForkAndLog(int count) {
    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        LogLines(count, "child");
        ::_exit(0);
    }
    LogLines(count, "parent");
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "w3") {
            Quarn::OutputDebugLogW(3, L"a.cpp", 12, L"x=%d\n", 5);
        } else if (command == "a3") {
            Quarn::OutputDebugLogA(3, "a.cpp", 12, "x=%d\n", 5);
        } else if (command == "a") {
            const std::string text = line.size() > 2 ? Unescape(line.substr(2)) : "";
            Quarn::OutputDebugLogA(1, "peer.cpp", 7, "%s", text.c_str());
        } else if (command == "abandon") {
            static Quarn::Mutex mutex(L"## Quarn Debug Log ##");
            mutex.Lock();
            std::cout << "ok" << std::endl;
            std::_Exit(0);
        } else if (command == "fork") {
            int count = 0;
            in >> count;
            if (!ForkAndLog(count)) {
                return 101;
            }
        } else if (command == "burst") {
            int count = 0;
            int threads = 1;
            std::string tag;
            in >> count >> tag >> threads;
            Burst(count, tag, threads);
        } else if (command == "delete") {
            const std::string path = line.size() > 7 ? line.substr(7) : "";
            if (!Quarn::FileSys::DeleteFileW(std::wstring(path.begin(), path.end()))) {
                return 102;
            }
        } else if (command == "cut") {
            in >> cutAfter;
            Quarn::Impl::DebugSeam::writeLine = WriteAndDie;
        } else if (command == "shared-tmp") {
            static std::string dir;
            in >> dir;
            Quarn::Impl::DebugSeam::sharedTempDir = dir.c_str();
        } else if (command == "stderr") {
            std::string path;
            in >> path;
            if (!RedirectStandardError(path)) {
                return 103;
            }
        } else {
            return 100;
        }
        std::cout << "ok" << std::endl;
    }
    return 0;
}
