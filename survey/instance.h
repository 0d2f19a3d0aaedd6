#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "cameraquery.h"
#include "httpget.h"
#include "quarn/thread.h"
#include "resulttable.h"

namespace Corvane {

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
    const std::wstring& GetIP() const { return m_query.strIP; }
    /// The device's Port text.
    const std::wstring& GetPort() const { return m_query.strPort; }
    /// The result line; complete once the worker has reported.
    const std::wstring& GetResult() const { return m_strResult; }
    /// True once the worker has reported a camera that asked for Basic credentials over plain
    /// HTTP, which the options did not allow.
    bool BasicWithheld() const { return m_outcome.bBasicWithheld; }
    /// Why the result is what it is; complete once the worker has reported.
    const ResultReason& GetReason() const { return m_outcome.reason; }
    /// When the answer arrived and how long the exchange took; complete once the worker has
    /// reported.
    const RowTiming& GetTiming() const { return m_outcome.timing; }
    /// The result text, reason, timing and Basic refusal; complete once the worker has reported.
    const QueryOutcome& GetOutcome() const { return m_outcome; }

    /// Number of workers that exist at the moment.
    static int GetLiveCount() { return s_nLive.load(); }

private:
    /// The exchange, tried again while it finds no descriptor (see ExchangeCount), and its
    /// classification into the outcome.
    void Query();

    Quarn::Thread m_thread;
    VCAResultObserver* m_pObserver = nullptr;
    CameraQuery m_query;
    QueryOptions m_options;
    ConnectInfo m_connect;
    std::wstring m_strResult;
    QueryOutcome m_outcome;

    static std::atomic<int> s_nLive;
};

}  // namespace Corvane
