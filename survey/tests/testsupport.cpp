#include "testsupport.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "quarn/convert.h"
#include "vcadevice.h"

namespace Corvane::Test {
namespace {

/// The tests talk to their own loopback cameras only, never through a proxy of the environment.
struct NoProxy {
    NoProxy() {
        for (const char* pszName :
             {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
            unsetenv(pszName);
        }
    }
} s_noProxy;

}  // namespace

TempDir::TempDir() {
    const char* pszBase = getenv("TMPDIR");
    std::string strTemplate =
        std::string(pszBase && *pszBase ? pszBase : "/tmp") + "/corvane.XXXXXX";
    if (mkdtemp(strTemplate.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary directory");
    }
    m_strPath = strTemplate;
}

TempDir::~TempDir() {
    std::error_code error;
    std::filesystem::remove_all(m_strPath, error);
}

std::wstring TempDir::WidePath() const {
    return Quarn::utf8_to_tcs(m_strPath);
}

std::string TempDir::Write(const std::string& strName, const std::string& strContent) const {
    std::string strPath = m_strPath + "/" + strName;
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out << strContent;
    return strPath;
}

std::string ReadFileBytes(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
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

}  // namespace Corvane::Test
