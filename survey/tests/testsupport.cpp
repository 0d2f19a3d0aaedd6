#include "testsupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <future>

#include "camsim.h"
#include "vcadevice.h"

namespace Corvane::Test {
namespace {

/// The tests talk to their own loopback cameras only, never through a proxy of the environment.
const bool s_bNoProxy = (CamSim::ClearProxyEnvironment(), true);

}  // namespace

std::vector<std::string> Names(const std::string& strDir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(strDir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool SawBasic(const CamSim::Fleet& fleet, size_t nCamera) {
    for (const std::string& strAuthorization : fleet.Stats(nCamera).authorizations) {
        if (strAuthorization.rfind("Basic ", 0) == 0) {
            return true;
        }
    }
    return false;
}

ResultTable MakeTable(const std::vector<std::array<std::wstring, kColumnCount>>& rows) {
    ResultTable table;
    for (const auto& row : rows) {
        VCADevice device;
        device.strIP = row[0];
        device.strPort = row[1];
        device.strMac = row[2];
        device.strUSN = row[3];
        table.SetResult(table.AddRow(device), row[kResultColumn]);
    }
    return table;
}

void EventCounter::Add() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nCount;
    }
    m_cv.notify_all();
}

bool EventCounter::WaitFor(size_t nCount, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [&] { return m_nCount >= nCount; });
}

bool TestWindow::PumpUntil(const std::function<bool()>& fnDone, std::chrono::milliseconds timeout) {
    return m_queue.RunUntil(fnDone, DialogQueue::Clock::now() + timeout);
}

void TestWindow::InsertItem(int nRow, const std::wstring& strText) {
    Row row;
    row[0] = strText;
    rows.insert(rows.begin() + nRow, row);
}

void TestWindow::SetItemText(int nRow, int nColumn, const std::wstring& strText) {
    if (nRow < 0 || static_cast<size_t>(nRow) >= rows.size()) {
        return;
    }
    rows[static_cast<size_t>(nRow)][static_cast<size_t>(nColumn)] = strText;
    if (nColumn == kResultColumn) {
        resultWrites.push_back({nRow, strText});
    }
}

void TestWindow::PostDialogCall(std::function<void()> fnCall) {
    m_queue.Post(std::move(fnCall));
    postedCalls.Add();
}

bool ReadUntil(int fd, std::string& strOutput, const std::string& strWanted,
               std::chrono::milliseconds timeout, size_t nFrom) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (strOutput.find(strWanted, nFrom) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd pfd{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        strOutput.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

int WaitExit(pid_t pid) {
    std::future<int> ended = std::async(std::launch::async, [pid] {
        int nStatus = 0;
        while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
        }
        return nStatus;
    });
    if (ended.wait_for(std::chrono::minutes(1)) == std::future_status::timeout) {
        kill(pid, SIGKILL);
        ADD_FAILURE() << "the program did not end";
    }
    int nStatus = ended.get();
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

ProgramRun RunProgram(const ScratchDir& dir, const std::string& strProgram,
                      const std::vector<std::string>& args, const std::string& strIn, bool bInDir,
                      bool bDetach) {
    std::string strInFile = dir.Write("stdin", strIn);
    std::string strOut = dir.Path() + "/stdout";
    std::string strErr = dir.Path() + "/stderr";
    std::vector<char*> argv = {const_cast<char*>(strProgram.c_str())};
    for (const std::string& strArg : args) {
        argv.push_back(const_cast<char*>(strArg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (bDetach) {
            setsid();
        }
        if (bInDir && chdir(dir.Path().c_str()) != 0) {
            _exit(126);
        }
        dup2(open(strInFile.c_str(), O_RDONLY), 0);
        dup2(open(strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        dup2(open(strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ProgramRun run;
    run.nExit = WaitExit(pid);
    run.strOut = ReadFile(strOut);
    run.strErr = ReadFile(strErr);
    return run;
}

}  // namespace Corvane::Test
