// The query worker: one camera's exchange on a thread of its own, and the gate that holds back an
// exchange that found no descriptor for its socket until another one ends.

#include "instance.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "exchangegate.h"

namespace Corvane {
namespace {

/// The exchanges of the process in flight (see ExchangeCount), for the workers' threads.
class ExchangeGate {
public:
    /// An exchange begins; the count of ended exchanges, for Retry.
    uint64_t Begin() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count.Begin();
    }
    /// An exchange ends; bReleased when it had its descriptors (it did not fail for want of them).
    void End(bool bReleased) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_count.End(bReleased);
        }
        m_cv.notify_all();
    }
    /// For an exchange that began at nEnded and failed for want of descriptors (and has ended):
    /// waits until another exchange has ended since (true: try again) or none is in flight
    /// (false: nothing will free a descriptor).
    bool Retry(uint64_t nEnded) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return m_count.After(nEnded) != ExchangeCount::Next::Wait; });
        return m_count.After(nEnded) == ExchangeCount::Next::Retry;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    ExchangeCount m_count;
};

ExchangeGate& Gate() {
    static ExchangeGate s_gate;
    return s_gate;
}

}  // namespace

std::atomic<int> Instance::s_nLive{0};

Instance::Instance() {
    ++s_nLive;
}

Instance::~Instance() {
    // Wait for the body before the members that it uses are destroyed.
    m_thread.StopThread(Quarn::kInfinite, 0);
    --s_nLive;
}

int Instance::Start(VCAResultObserver* pObserver, uint32_t nSecure, const std::wstring& strIP,
                    const std::wstring& strPort, const std::wstring& strID,
                    const std::wstring& strPW, const std::wstring& strQuery,
                    const QueryOptions& options) {
    if (pObserver == nullptr || strIP.empty() || strPort.empty() || strQuery.empty()) {
        return 0;
    }
    m_pObserver = pObserver;
    m_query = {nSecure, strIP, strPort, strID, strPW, strQuery};
    m_options = options;
    m_thread.SetThreadHandler(this);
    return m_thread.StartThread(0) ? 1 : 0;
}

unsigned Instance::OnThreadHandlerEntry(Quarn::Thread&) {
    const auto start = std::chrono::steady_clock::now();
    Query();
    WipeLogins(m_query, m_connect);
    StampTiming(start, m_outcome);
    m_strResult = m_query.strIP + L"," + m_query.strPort + L"," + m_outcome.strResult;
    m_pObserver->OnResult(m_strResult);
    return 0;
}

void Instance::Query() {
    std::string strQuery;
    if (!PrepareExchange(m_query, m_options, m_connect, strQuery, m_outcome)) {
        return;
    }
    std::string strAnswer;
    int nExchanged = 0;
    for (;;) {
        uint64_t nEnded = Gate().Begin();
        nExchanged = HttpGet(strAnswer, kAnswerCapacity - 1, m_connect, kObjectPath, strQuery);
        bool bNoDescriptor = m_connect.reason == Reason::LocalResources;
        Gate().End(!bNoDescriptor);
        if (!bNoDescriptor || !Gate().Retry(nEnded)) {
            break;
        }
    }
    ClassifyExchange(nExchanged, strAnswer, m_connect, m_outcome);
}

}  // namespace Corvane
