#include "testsupport.h"

#include <poll.h>
#include <unistd.h>

#include "camsim.h"
#include "vcadevice.h"

namespace Corvane::Test {
namespace {

/// The tests talk to their own loopback cameras only, never through a proxy of the environment.
const bool s_bNoProxy = (CamSim::ClearProxyEnvironment(), true);

}  // namespace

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

}  // namespace Corvane::Test
