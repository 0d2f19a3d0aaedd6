#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "httpget.h"
#include "quarn/thread.h"
#include "resulttable.h"

namespace Corvane {

/// The CGI that answers the licence query, and the query.
inline constexpr const char* kObjectPath = "/jat-cgi/vca.cgi";
inline constexpr const wchar_t* kLicenceQuery = L"action=list&group=VCA.Lc0.licenseinfo";
/// Size of the answer buffer; at most one byte less of an answer is kept.
constexpr unsigned kAnswerCapacity = 102400;

/// Receives the result line of a worker: IP, ',', Port, ',', result text.
class VCAResultObserver {
public:
    /// Called once on the worker's thread; strResult stays valid until the worker is deleted.
    /// The worker ignores the answer.
    virtual int OnResult(const std::wstring& strResult) = 0;

protected:
    ~VCAResultObserver() = default;
};

/// A query worker: asks one camera for its licence on its own thread and reports the result
/// line once to its observer. Deleting a worker waits for its thread to end. The login is wiped
/// once the exchange is done. An exchange that found no descriptor for its socket is tried
/// again once another exchange of the process has ended; only when none was left in flight is
/// it reported with Reason::LocalResources.
class Instance final : public Quarn::ThreadHandler {
public:
    Instance();
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    /// Starts the query when pObserver is not null and IP, Port and query are not empty; returns
    /// 1 when the worker's thread started, else 0 (the worker then never runs nor reports).
    int Start(VCAResultObserver* pObserver, uint32_t nSecure, const std::wstring& strIP,
              const std::wstring& strPort, const std::wstring& strID, const std::wstring& strPW,
              const std::wstring& strQuery, const QueryOptions& options = QueryOptions());

    /// The query, on the worker's thread; returns 0.
    unsigned OnThreadHandlerEntry(Quarn::Thread& thread) override;

    /// The device's IP text.
    const std::wstring& GetIP() const { return m_strIP; }
    /// The device's Port text.
    const std::wstring& GetPort() const { return m_strPort; }
    /// The result line; complete once the worker has reported.
    const std::wstring& GetResult() const { return m_strResult; }
    /// True once the worker has reported a camera that asked for Basic credentials over plain
    /// HTTP, which the options did not allow.
    bool BasicWithheld() const { return m_connect.bBasicWithheld; }
    /// Why the result is what it is; complete once the worker has reported.
    const ResultReason& GetReason() const { return m_reason; }
    /// When the answer arrived and how long the exchange took; complete once the worker has
    /// reported.
    const RowTiming& GetTiming() const { return m_timing; }

    /// Number of workers that exist at the moment.
    static int GetLiveCount() { return s_nLive.load(); }

private:
    /// The exchange and its classification: the result text.
    std::wstring Query();

    Quarn::Thread m_thread;
    VCAResultObserver* m_pObserver = nullptr;
    uint32_t m_nSecure = 0;
    std::wstring m_strIP;
    std::wstring m_strPort;
    std::wstring m_strID;
    std::wstring m_strPW;
    std::wstring m_strQuery;
    QueryOptions m_options;
    ConnectInfo m_connect;
    std::wstring m_strResult;
    ResultReason m_reason;
    RowTiming m_timing;

    static std::atomic<int> s_nLive;
};

}  // namespace Corvane
