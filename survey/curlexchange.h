#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "httpget.h"

namespace Corvane {

/// Sets libcurl up once for the process: its allocator overwrites what it frees (it keeps the
/// login in blocks that it frees without clearing them).
void InitCurlOnce();

/// Looks strHost up (fnResolve, or the system's look-up when empty) on a thread of its own and
/// hands fnDone the addresses once it answers (none when it found none); nothing waits for it.
/// False when no thread could be started (fnDone is then never called).
bool StartLookup(const HostResolver& fnResolve, const std::string& strHost,
                 std::function<void(std::vector<std::string>)> fnDone);

/// The stall rule over the bytes that arrive on an exchange's connections, in the head as in the
/// body (libcurl's own low-speed limit counts only the body's): it has stalled once, over the
/// last limit's seconds, fewer bytes than those seconds arrived, less than one a second.
class StallWatch {
public:
    using Clock = std::chrono::steady_clock;

    explicit StallWatch(unsigned nSeconds) : m_limit(nSeconds) {}

    /// Whether it has stalled, given the bytes received so far (fnReceived, asked only when a
    /// sample is due or the window is full); watching begins with the first call. A limit of 0
    /// never stalls.
    bool Stalled(Clock::time_point now, const std::function<uint64_t()>& fnReceived);

private:
    /// Samples are kept at most this often, so that a window holds a bounded number of them.
    static constexpr std::chrono::milliseconds kSpacing{100};
    std::chrono::seconds m_limit;
    std::deque<std::pair<Clock::time_point, uint64_t>> m_samples;
};

/// One camera exchange on a libcurl easy handle, from its URL to its classified end, whichever
/// engine drives the handle: HttpGet performs it on the calling thread, the event engine in its
/// multi handle. The exchange owns the state that the handle's callbacks use; it must outlive
/// every connection that the handle opened for it (libcurl closes a connection through the
/// callback data of the exchange that opened it), so an engine keeps one exchange object per
/// handle and Begins it again for the next camera.
class CurlExchange {
public:
    using Clock = std::chrono::steady_clock;

    CurlExchange() = default;
    CurlExchange(const CurlExchange&) = delete;
    CurlExchange& operator=(const CurlExchange&) = delete;

    /// Begins an exchange for info (its results cleared, its reason InvalidAddress) with the
    /// deadlines counted from now; the last request's answer body goes into strBody, at most
    /// nCapacity bytes of it. Builds the URL: false when the host or port text is not valid.
    bool Begin(ConnectInfo& info, std::string& strBody, size_t nCapacity,
               const std::string& strObject, const std::string& strQuery);
    /// Whether the host is a name that must be looked up (HostLookedUp) before Configure.
    bool NeedsLookup() const;
    /// When the connect time runs out: a look-up must answer before then.
    Clock::time_point ConnectDeadline() const { return m_answer.connectDeadline; }
    /// The look-up's answer, nullptr when it did not answer within the connect time. False when
    /// the exchange ends here (its reason NameNotResolved, or LocalResources); a name without
    /// addresses from the system's look-up is left to libcurl, for a proxy to reach.
    bool HostLookedUp(const std::vector<std::string>* pAddresses);
    /// Sets the request's options on a new handle: no cookies, no TLS session and no connection
    /// of another exchange. The handle must end, and with it its connections, before the
    /// exchange is reported: libcurl keeps copies of the login in both until then.
    void Configure(CURL* hRequest);
    /// Whether the exchange has stalled by now (see StallWatch), from its first request on and
    /// before its total limit; an engine that does not call the progress callback while the
    /// connection is silent asks this itself, then ends the transfer as aborted.
    bool CheckStall(Clock::time_point now);
    /// Classifies the transfer's end (nCode from libcurl) into the info that Begin was given:
    /// status, reason, Basic withheld, unchecked TLS. Returns 1 when the last request got an
    /// answer (its complete header block), else 0; the body stands in strBody.
    int Finish(CURLcode nCode);

    /// What the handle's callbacks keep of the exchange.
    struct Answer {
        std::string* pBody = nullptr;
        size_t nCapacity = 0;  // bytes of the body that may be kept
        CURL* hRequest = nullptr;
        long nStatus = 0;        // the last request's status once its header block is complete
        long nBlockStatus = 0;   // the status line's code of the header block that is coming
        bool bCut = false;       // the last request's body was longer than the capacity
        bool bHeard = false;     // a header line came on some connection of the exchange
        bool bNoSocket = false;  // a socket could not be made here (descriptors or memory)
        Clock::time_point connectDeadline{};
        Clock::time_point exchangeDeadline{};
        long nAuth = 0;              // the authentication methods that the login may answer
        int nChallenges = 0;         // 401 answers on the exchange so far
        bool bLoginRefused = false;  // a login beyond the bound was not sent
        bool bRequested = false;     // a request has gone out
        bool bStalled = false;       // the stall watch ended the exchange
        StallWatch stall{0};
        std::vector<curl_socket_t> sockets{};  // the exchange's open sockets
        uint64_t nClosedBytes = 0;             // bytes received on its closed ones
    };

private:
    struct UrlFree {
        void operator()(CURLU* p) const { curl_url_cleanup(p); }
    };
    struct SlistFree {
        void operator()(curl_slist* p) const { curl_slist_free_all(p); }
    };

    ConnectInfo* m_pInfo = nullptr;
    Answer m_answer;
    std::unique_ptr<CURLU, UrlFree> m_pUrl;
    std::unique_ptr<curl_slist, SlistFree> m_pResolve;
};

}  // namespace Corvane
