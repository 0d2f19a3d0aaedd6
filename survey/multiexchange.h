#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "cameraquery.h"
#include "httpget.h"

namespace Corvane {

/// The event engine: camera queries driven by libcurl's multi interface from a few event threads
/// (one for up to 64 queries at once, at most four), each query on an easy handle and a
/// connection cache of its own, both ended before its result is handed over: nothing of one
/// camera's login, cookies, authentication state or connections reaches the next, and no copy
/// of its login is left.
/// Every exchange is the one that HttpGet makes (see CurlExchange): the same limits, reasons,
/// look-ups (off the event thread, within the connect time), the same rule for an exchange
/// that found no descriptor (tried again once another one has ended; LocalResources only when
/// none was left in flight). Results are handed over in batches.
class MultiExchange {
public:
    /// A query that has ended, with the tag that it was started with.
    struct Finished {
        uint64_t nTag = 0;
        QueryOutcome outcome;
    };

    /// options: every exchange's; nParallel: the most queries that the caller keeps in flight
    /// (tells how many event threads share them). fnReady is called on the event thread when
    /// results wait to be taken and none waited before: once per batch, not per result.
    MultiExchange(const QueryOptions& options, size_t nParallel, std::function<void()> fnReady);
    /// Ends the event thread and with it the exchanges still running, unreported; wipes the
    /// logins of the queries not yet reported.
    ~MultiExchange();
    MultiExchange(const MultiExchange&) = delete;
    MultiExchange& operator=(const MultiExchange&) = delete;

    /// Starts the event threads; false when they or their descriptors could not be made (then
    /// no query starts).
    bool Open();
    /// Queues queries, from any thread; each is reported once through Take. The logins are
    /// wiped once their exchanges are done. False, and nothing queued, when not open.
    bool Start(std::vector<std::pair<uint64_t, CameraQuery>> queries);
    /// The results that have come since the last call, from any thread.
    std::vector<Finished> Take();

    /// An event thread's state (multiexchange.cpp).
    struct Loop;
    /// What other threads hand to an event thread (multiexchange.cpp).
    struct Inbox;
    /// What the event threads share (multiexchange.cpp).
    struct Shared;

private:
    /// One event thread and its inbox.
    struct Lane {
        std::shared_ptr<Inbox> pInbox;
        std::thread thread;
    };

    QueryOptions m_options;
    std::function<void()> m_fnReady;
    std::shared_ptr<Shared> m_pShared;
    std::vector<Lane> m_lanes;
    size_t m_nNextLane = 0;  // the lane of the next query; under the first lane's inbox lock
    std::mutex m_readyMutex;
    std::vector<Finished> m_ready;

    void Run(const std::shared_ptr<Inbox>& pInbox);
    void Hand(std::vector<Finished>& finished);
};

}  // namespace Corvane
