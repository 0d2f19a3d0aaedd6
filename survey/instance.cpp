// The query worker: one camera's exchange on a thread of its own, and the gate that holds back an
// exchange that found no descriptor for its socket until another one ends.

#include "instance.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <locale>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "login.h"
#include "quarn/convert.h"
#include "results.h"

namespace Corvane {
namespace {

/// The exchanges of the process in flight. An exchange that found no descriptor for its socket
/// has not asked its camera: it tries again once another exchange has ended and given its
/// descriptors back, and gives up only when none is left in flight to free any.
class ExchangeGate {
public:
    /// An exchange begins; the count of ended exchanges, for Retry.
    uint64_t Begin() {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nRunning;
        return m_nEnded;
    }
    /// An exchange ends; bReleased when it had its descriptors (it did not fail for want of them).
    void End(bool bReleased) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_nRunning;
            m_nEnded += bReleased ? 1 : 0;
        }
        m_cv.notify_all();
    }
    /// For an exchange that began at nEnded and failed for want of descriptors (and has ended):
    /// waits until another exchange has ended since (true: try again) or none is in flight
    /// (false: nothing will free a descriptor).
    bool Retry(uint64_t nEnded) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return m_nEnded != nEnded || m_nRunning == 0; });
        return m_nEnded != nEnded;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_nRunning = 0;
    uint64_t m_nEnded = 0;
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
    m_nSecure = nSecure;
    m_strIP = strIP;
    m_strPort = strPort;
    m_strID = strID;
    m_strPW = strPW;
    m_strQuery = strQuery;
    m_options = options;
    m_thread.SetThreadHandler(this);
    return m_thread.StartThread(0) ? 1 : 0;
}

unsigned Instance::OnThreadHandlerEntry(Quarn::Thread&) {
    const auto start = std::chrono::steady_clock::now();
    std::wstring strText;
    if (HasControlCharacter(m_strID) || HasControlCharacter(m_strPW)) {
        // A CR or LF would end a header line of the request early.
        strText = kUnsupportedLogin;
        m_reason.reason = Reason::LoginUnsupported;
    } else {
        strText = Query();
    }
    WipeText(m_strID);
    WipeText(m_strPW);
    m_timing.nDurationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
    m_timing.nArrivedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    m_strResult = m_strIP + L"," + m_strPort + L"," + strText;
    m_pObserver->OnResult(m_strResult);
    return 0;
}

std::wstring Instance::Query() {
    // The login is converted straight into the exchange's parameters and wiped there once the
    // exchange is done, on every way out.
    TextWiper wipeUser(m_connect.strUser);
    TextWiper wipePassword(m_connect.strPassword);
    try {
        m_connect.strUser = Quarn::tcs_to_mbs(m_strID, std::locale());
        m_connect.strPassword = Quarn::tcs_to_mbs(m_strPW, std::locale());
        m_connect.strHost = Quarn::tcs_to_mbs(m_strIP, std::locale());
        m_connect.strPort = Quarn::tcs_to_mbs(m_strPort, std::locale());
        m_connect.nSecure = m_nSecure == 1 ? 1 : 0;
        m_connect.options = m_options;
        std::string strQuery = Quarn::tcs_to_mbs(m_strQuery, std::locale());
        std::vector<char> answer(kAnswerCapacity, '\0');
        int nExchanged = 0;
        for (;;) {
            uint64_t nEnded = Gate().Begin();
            unsigned nLength = kAnswerCapacity;
            nExchanged = HttpGet(nLength, m_connect, kObjectPath, strQuery, answer.data());
            bool bNoDescriptor = m_connect.reason == Reason::LocalResources;
            Gate().End(!bNoDescriptor);
            if (!bNoDescriptor || !Gate().Retry(nEnded)) {
                break;
            }
        }
        std::wstring strResult = ClassifyAnswer(nExchanged, answer.data(), m_connect.nStatus);
        m_reason = {ClassifiedReason(m_connect.reason, strResult), m_connect.nStatus,
                    m_connect.bUnverifiedTls};
        return strResult;
    } catch (const std::runtime_error&) {
        // A login character that the narrow encoding cannot hold: nothing can be sent.
        m_reason.reason = Reason::LoginUnsupported;
        return kUnsupportedLogin;
    }
}

}  // namespace Corvane
