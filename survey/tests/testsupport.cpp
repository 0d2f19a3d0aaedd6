#include "testsupport.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "quarn/convert.h"
#include "surveylogic.h"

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
    if (nRow < 0 || nRow >= GetItemCount()) {
        return;
    }
    rows[static_cast<size_t>(nRow)][static_cast<size_t>(nColumn)] = strText;
    if (nColumn == 4) {
        resultWrites.push_back({nRow, strText});
    }
}

std::wstring TestWindow::GetItemText(int nRow, int nColumn) {
    if (nRow < 0 || nRow >= GetItemCount()) {
        return std::wstring();
    }
    return rows[static_cast<size_t>(nRow)][static_cast<size_t>(nColumn)];
}

void TestWindow::PostDialogCall(std::function<void()> fnCall) {
    m_queue.Post(std::move(fnCall));
    postedCalls.Add();
}

void TestWindow::PostDialogMessage(unsigned nMsg, uintptr_t wParam, intptr_t lParam) {
    m_queue.Post([this, nMsg, wParam, lParam] {
        if (m_pLogic != nullptr) {
            m_pLogic->OnDialogMessage(nMsg, wParam, lParam);
        }
    });
}

}  // namespace Corvane::Test
