// The event engine: one thread waits in epoll for every exchange's sockets and libcurl's timer
// and drives the transfers with curl_multi_socket_action, each on an easy handle and a connection
// cache of its own that end with it.

#include "multiexchange.h"

#include <curl/curl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "curlexchange.h"
#include "exchangegate.h"

namespace Corvane {

using Clock = std::chrono::steady_clock;

/// A look-up's answer for the exchange of a slot.
struct LookupAnswer {
    size_t nSlot;
    uint64_t nGeneration;
    std::vector<std::string> addresses;
};

struct MultiExchange::Inbox {
    std::mutex mutex;
    int fdWake = -1;  // eventfd that wakes the event thread
    bool bWoken = false;
    bool bClosed = false;  // the event thread has ended: nothing more is taken
    bool bStop = false;
    bool bRecheck = false;  // another lane's exchange has ended: the waiting ones go on
    std::vector<std::pair<uint64_t, CameraQuery>> queries;
    std::vector<LookupAnswer> lookups;

    ~Inbox() {
        if (fdWake >= 0) {
            close(fdWake);
        }
    }
    /// Wakes the event thread, once until it has drained the inbox; under the lock.
    void Wake() {
        if (!bWoken) {
            uint64_t nOne = 1;
            bWoken = write(fdWake, &nOne, sizeof nOne) == static_cast<ssize_t>(sizeof nOne);
        }
    }
};

/// The exchange count of every lane (see ExchangeCount): an exchange that waits for a descriptor
/// goes on when an exchange of any lane ends, and gives up only when none runs in any.
struct MultiExchange::Shared {
    std::mutex mutex;
    ExchangeCount count;
    std::vector<std::shared_ptr<Inbox>> inboxes;
    std::atomic<int> nWaiting{0};  // exchanges of all lanes that wait for a descriptor

    uint64_t Begin() {
        std::lock_guard<std::mutex> lock(mutex);
        return count.Begin();
    }
    ExchangeCount::Next After(uint64_t nEnded) {
        std::lock_guard<std::mutex> lock(mutex);
        return count.After(nEnded);
    }
    /// An exchange of pFrom's lane ends; the other lanes with waiting exchanges look again.
    void End(bool bReleased, const Inbox* pFrom) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            count.End(bReleased);
        }
        if (nWaiting.load() == 0) {
            return;
        }
        for (const auto& pInbox : inboxes) {
            if (pInbox.get() != pFrom) {
                std::lock_guard<std::mutex> lock(pInbox->mutex);
                pInbox->bRecheck = true;
                pInbox->Wake();
            }
        }
    }
};

namespace {

/// How often the event thread checks for stalls: libcurl calls the progress callback only when
/// a transfer has something to do, and a stalled one has nothing.
constexpr auto kStallCheckSpacing = std::chrono::milliseconds(250);

/// One exchange and, while it transfers, its easy handle and connection cache.
struct Slot {
    enum class State { Free, LookingUp, Transferring, Waiting };

    CurlExchange exchange;  // outlives the connections of the handle (see CurlExchange)
    CURL* hRequest = nullptr;
    CURLSH* hConnections = nullptr;  // the exchange's own connection cache
    State state = State::Free;
    uint64_t nTag = 0;
    CameraQuery query;
    ConnectInfo info;
    std::string strQuery;
    std::string strAnswer;
    QueryOutcome outcome;
    Clock::time_point start{};
    size_t nIndex = 0;         // in Loop::slots
    uint64_t nEnded = 0;       // the exchange count's ticket (ExchangeCount::Begin)
    uint64_t nGeneration = 0;  // tells a late look-up's answer from the current exchange's
};

int ToMs(Clock::duration d) {
    auto nMs = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    return static_cast<int>(std::clamp<int64_t>(nMs, 0, 60000));
}

}  // namespace

struct MultiExchange::Loop {
    Loop(const QueryOptions& queryOptions, std::shared_ptr<Inbox> pTheInbox, Shared& theShared)
        : options(queryOptions), pInbox(std::move(pTheInbox)), shared(theShared) {}

    const QueryOptions& options;
    std::shared_ptr<Inbox> pInbox;
    Shared& shared;
    int fdEpoll = -1;
    CURLM* hMulti = nullptr;
    std::optional<Clock::time_point> timer;  // libcurl's timer
    std::vector<bool> watched;               // by descriptor: in the epoll set
    size_t nLookingUp = 0;                   // slots whose host is being looked up
    Clock::time_point nextStallCheck{};
    std::vector<std::unique_ptr<Slot>> slots;
    std::vector<size_t> freeSlots;
    std::vector<std::pair<uint64_t, CameraQuery>> queued;
    std::vector<Finished> finished;

    bool Open();
    void Close();
    void Step();
    bool Stopping();

private:
    void Drain();
    void Answered(LookupAnswer& answer);
    void StartQueued();
    void Begin(size_t nSlot);
    void Transfer(Slot& slot);
    bool MakeHandle(Slot& slot);
    static void Release(Slot& slot);
    void Ended(Slot& slot, int nExchanged);
    void Retried();
    void Report(Slot& slot, int nExchanged);
    void Deliver(Slot& slot);
    void Done(Slot& slot, CURLcode nCode);
    void Reap();
    void CheckDeadlines(Clock::time_point now);
    int Timeout(Clock::time_point now) const;

    static int OnSocket(CURL*, curl_socket_t fd, int nWhat, void* pContext, void*);
    static int OnTimer(CURLM*, long nTimeoutMs, void* pContext);
};

bool MultiExchange::Loop::Open() {
    InitCurlOnce();
    fdEpoll = epoll_create1(EPOLL_CLOEXEC);
    hMulti = curl_multi_init();
    if (fdEpoll < 0 || hMulti == nullptr) {
        return false;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = pInbox->fdWake;
    if (epoll_ctl(fdEpoll, EPOLL_CTL_ADD, pInbox->fdWake, &event) != 0) {
        return false;
    }
    curl_multi_setopt(hMulti, CURLMOPT_SOCKETFUNCTION, OnSocket);
    curl_multi_setopt(hMulti, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(hMulti, CURLMOPT_TIMERFUNCTION, OnTimer);
    curl_multi_setopt(hMulti, CURLMOPT_TIMERDATA, this);
    return true;
}

void MultiExchange::Loop::Close() {
    for (const auto& pSlot : slots) {
        if (pSlot->state == Slot::State::Transferring) {
            curl_multi_remove_handle(hMulti, pSlot->hRequest);
        }
        Release(*pSlot);
        WipeLogins(pSlot->query, pSlot->info);
    }
    ConnectInfo none;
    for (auto& [nTag, query] : queued) {
        WipeLogins(query, none);
    }
    if (hMulti != nullptr) {
        curl_multi_cleanup(hMulti);
    }
    if (fdEpoll >= 0) {
        close(fdEpoll);
    }
}

int MultiExchange::Loop::OnSocket(CURL*, curl_socket_t fd, int nWhat, void* pContext, void*) {
    Loop& loop = *static_cast<Loop*>(pContext);
    auto nAt = static_cast<size_t>(fd);
    if (nAt >= loop.watched.size()) {
        loop.watched.resize(nAt + 1);
    }
    if (nWhat == CURL_POLL_REMOVE) {
        epoll_ctl(loop.fdEpoll, EPOLL_CTL_DEL, fd, nullptr);
        loop.watched[nAt] = false;
        return 0;
    }
    epoll_event event{};
    event.events = (nWhat & CURL_POLL_IN ? EPOLLIN : 0u) | (nWhat & CURL_POLL_OUT ? EPOLLOUT : 0u);
    event.data.fd = fd;
    // A descriptor that closed without a removal left epoll by itself; its number may come again.
    bool bWatched = loop.watched[nAt];
    if (epoll_ctl(loop.fdEpoll, bWatched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event) != 0 &&
        (errno == ENOENT || errno == EEXIST)) {
        epoll_ctl(loop.fdEpoll, bWatched ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &event);
    }
    loop.watched[nAt] = true;
    return 0;
}

int MultiExchange::Loop::OnTimer(CURLM*, long nTimeoutMs, void* pContext) {
    Loop& loop = *static_cast<Loop*>(pContext);
    if (nTimeoutMs < 0) {
        loop.timer.reset();
    } else {
        loop.timer = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    }
    return 0;
}

bool MultiExchange::Loop::Stopping() {
    std::lock_guard<std::mutex> lock(pInbox->mutex);
    return pInbox->bStop;
}

int MultiExchange::Loop::Timeout(Clock::time_point now) const {
    Clock::time_point wake = now + std::chrono::seconds(60);
    if (timer) {
        wake = std::min(wake, *timer);
    }
    if (slots.size() > freeSlots.size()) {
        wake = std::min(wake, nextStallCheck);
    }
    for (size_t i = 0; nLookingUp > 0 && i < slots.size(); ++i) {
        if (slots[i]->state == Slot::State::LookingUp) {
            wake = std::min(wake, slots[i]->exchange.ConnectDeadline());
        }
    }
    return ToMs(wake - now + std::chrono::microseconds(999));
}

void MultiExchange::Loop::Step() {
    constexpr int kEvents = 256;
    epoll_event events[kEvents];
    int nReady = epoll_wait(fdEpoll, events, kEvents, Timeout(Clock::now()));
    int nRunning = 0;
    for (int i = 0; i < nReady; ++i) {
        int fd = events[i].data.fd;
        if (fd == pInbox->fdWake) {
            Drain();
            continue;
        }
        int nFlags = (events[i].events & EPOLLIN ? CURL_CSELECT_IN : 0) |
                     (events[i].events & EPOLLOUT ? CURL_CSELECT_OUT : 0) |
                     (events[i].events & (EPOLLERR | EPOLLHUP) ? CURL_CSELECT_ERR : 0);
        curl_multi_socket_action(hMulti, fd, nFlags, &nRunning);
        // Ended exchanges give up their connections before another transfer runs.
        Reap();
    }
    if (timer && *timer <= Clock::now()) {
        timer.reset();
        curl_multi_socket_action(hMulti, CURL_SOCKET_TIMEOUT, 0, &nRunning);
        Reap();
    }
    CheckDeadlines(Clock::now());
    StartQueued();
}

void MultiExchange::Loop::Drain() {
    std::vector<std::pair<uint64_t, CameraQuery>> queries;
    std::vector<LookupAnswer> lookups;
    bool bRecheck = false;
    {
        std::lock_guard<std::mutex> lock(pInbox->mutex);
        uint64_t nCount = 0;
        ssize_t nRead = read(pInbox->fdWake, &nCount, sizeof nCount);
        static_cast<void>(nRead);  // the count does not matter, only that it is reset
        pInbox->bWoken = false;
        queries.swap(pInbox->queries);
        lookups.swap(pInbox->lookups);
        bRecheck = std::exchange(pInbox->bRecheck, false);
    }
    if (bRecheck) {
        Retried();
    }
    for (auto& query : queries) {
        queued.push_back(std::move(query));
    }
    for (LookupAnswer& answer : lookups) {
        Answered(answer);
    }
}

void MultiExchange::Loop::Answered(LookupAnswer& answer) {
    Slot& slot = *slots[answer.nSlot];
    if (slot.state != Slot::State::LookingUp || slot.nGeneration != answer.nGeneration) {
        return;  // the connect time ran out first
    }
    --nLookingUp;
    if (slot.exchange.HostLookedUp(&answer.addresses)) {
        Transfer(slot);
    } else {
        Ended(slot, 0);
    }
}

void MultiExchange::Loop::StartQueued() {
    for (auto& [nTag, query] : queued) {
        if (freeSlots.empty()) {
            slots.push_back(std::make_unique<Slot>());
            slots.back()->nIndex = slots.size() - 1;
            freeSlots.push_back(slots.size() - 1);
        }
        size_t nSlot = freeSlots.back();
        freeSlots.pop_back();
        Slot& slot = *slots[nSlot];
        slot.nTag = nTag;
        slot.query = std::move(query);
        slot.outcome = QueryOutcome();
        slot.start = Clock::now();
        if (PrepareExchange(slot.query, options, slot.info, slot.strQuery, slot.outcome)) {
            Begin(nSlot);
        } else {
            Deliver(slot);  // a login that cannot be sent: no exchange
        }
    }
    queued.clear();
}

void MultiExchange::Loop::Begin(size_t nSlot) {
    Slot& slot = *slots[nSlot];
    slot.nEnded = shared.Begin();
    ++slot.nGeneration;
    if (!slot.exchange.Begin(slot.info, slot.strAnswer, kAnswerCapacity - 1, kObjectPath,
                             slot.strQuery)) {
        Ended(slot, 0);
        return;
    }
    if (!slot.exchange.NeedsLookup()) {
        Transfer(slot);
        return;
    }
    slot.state = Slot::State::LookingUp;
    ++nLookingUp;
    std::weak_ptr<Inbox> pWeak = pInbox;
    uint64_t nGeneration = slot.nGeneration;
    bool bStarted =
        StartLookup(options.fnResolve, slot.info.strHost,
                    [pWeak, nSlot, nGeneration](std::vector<std::string> addresses) {
                        auto pBox = pWeak.lock();
                        if (!pBox) {
                            return;
                        }
                        std::lock_guard<std::mutex> lock(pBox->mutex);
                        if (!pBox->bClosed) {
                            pBox->lookups.push_back({nSlot, nGeneration, std::move(addresses)});
                            pBox->Wake();
                        }
                    });
    if (!bStarted) {
        --nLookingUp;
        slot.exchange.HostLookedUp(nullptr);
        Ended(slot, 0);
    }
}

void MultiExchange::Loop::Transfer(Slot& slot) {
    if (!MakeHandle(slot) || curl_multi_add_handle(hMulti, slot.hRequest) != CURLM_OK) {
        Release(slot);
        slot.info.reason = Reason::LocalResources;
        Ended(slot, 0);
        return;
    }
    slot.state = Slot::State::Transferring;
}

bool MultiExchange::Loop::MakeHandle(Slot& slot) {
    // The exchange's connections stay in a cache of its own, which no other exchange looks in:
    // the login after a challenge goes on the challenge's connection while the camera keeps it,
    // and every connection closes when the cache ends with the exchange.
    slot.hRequest = curl_easy_init();
    slot.hConnections = curl_share_init();
    if (slot.hRequest == nullptr || slot.hConnections == nullptr ||
        curl_share_setopt(slot.hConnections, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) !=
            CURLSHE_OK) {
        return false;
    }
    slot.exchange.Configure(slot.hRequest);
    curl_easy_setopt(slot.hRequest, CURLOPT_PRIVATE, &slot);
    return curl_easy_setopt(slot.hRequest, CURLOPT_SHARE, slot.hConnections) == CURLE_OK;
}

void MultiExchange::Loop::Release(Slot& slot) {
    // The handle keeps its copy of the login until it ends (libcurl's transfer state holds the
    // user name and password from one transfer to the next), the cache its connections and
    // theirs: both end before the exchange is reported, and libcurl's free wipes the copies.
    if (slot.hRequest != nullptr) {
        curl_easy_cleanup(slot.hRequest);
        slot.hRequest = nullptr;
    }
    if (slot.hConnections != nullptr) {
        curl_share_cleanup(slot.hConnections);
        slot.hConnections = nullptr;
    }
}

void MultiExchange::Loop::Done(Slot& slot, CURLcode nCode) {
    int nExchanged = slot.exchange.Finish(nCode);
    curl_multi_remove_handle(hMulti, slot.hRequest);
    Release(slot);
    Ended(slot, nExchanged);
}

void MultiExchange::Loop::Ended(Slot& slot, int nExchanged) {
    bool bNoDescriptor = slot.info.reason == Reason::LocalResources;
    slot.state = Slot::State::Waiting;
    if (bNoDescriptor) {
        ++shared.nWaiting;
    }
    shared.End(!bNoDescriptor, pInbox.get());
    if (!bNoDescriptor) {
        Report(slot, nExchanged);
    }
    Retried();
}

void MultiExchange::Loop::Retried() {
    // Each exchange that waits for a descriptor goes on as the exchange count tells it.
    for (size_t i = 0; shared.nWaiting.load() > 0 && i < slots.size(); ++i) {
        Slot& slot = *slots[i];
        if (slot.state != Slot::State::Waiting) {
            continue;
        }
        ExchangeCount::Next next = shared.After(slot.nEnded);
        if (next != ExchangeCount::Next::Wait) {
            --shared.nWaiting;
        }
        if (next == ExchangeCount::Next::Retry) {
            Begin(i);
        } else if (next == ExchangeCount::Next::GiveUp) {
            Report(slot, 0);
        }
    }
}

void MultiExchange::Loop::Report(Slot& slot, int nExchanged) {
    ClassifyExchange(nExchanged, slot.strAnswer, slot.info, slot.outcome);
    Deliver(slot);
}

void MultiExchange::Loop::Deliver(Slot& slot) {
    WipeLogins(slot.query, slot.info);
    StampTiming(slot.start, slot.outcome);
    finished.push_back({slot.nTag, std::move(slot.outcome)});
    slot.strAnswer.clear();
    slot.state = Slot::State::Free;
    freeSlots.push_back(slot.nIndex);
}

void MultiExchange::Loop::Reap() {
    int nLeft = 0;
    while (CURLMsg* pMessage = curl_multi_info_read(hMulti, &nLeft)) {
        if (pMessage->msg != CURLMSG_DONE) {
            continue;
        }
        Slot* pSlot = nullptr;
        curl_easy_getinfo(pMessage->easy_handle, CURLINFO_PRIVATE, &pSlot);
        Done(*pSlot, pMessage->data.result);
    }
}

void MultiExchange::Loop::CheckDeadlines(Clock::time_point now) {
    bool bStallCheck = now >= nextStallCheck;
    if (!bStallCheck && nLookingUp == 0) {
        return;
    }
    if (bStallCheck) {
        nextStallCheck = now + kStallCheckSpacing;
    }
    for (const auto& pSlot : slots) {
        Slot& slot = *pSlot;
        if (slot.state == Slot::State::LookingUp && now >= slot.exchange.ConnectDeadline()) {
            --nLookingUp;
            slot.exchange.HostLookedUp(nullptr);  // the look-up outlasted the connect time
            Ended(slot, 0);
        } else if (bStallCheck && slot.state == Slot::State::Transferring &&
                   slot.exchange.CheckStall(now)) {
            Done(slot, CURLE_ABORTED_BY_CALLBACK);
        }
    }
}

MultiExchange::MultiExchange(const QueryOptions& options, size_t nParallel,
                             std::function<void()> fnReady)
    : m_options(options), m_fnReady(std::move(fnReady)), m_pShared(std::make_shared<Shared>()) {
    // One event thread for up to 64 exchanges at once, one more for each further 64, at most
    // four (the fleet benchmark's -j 1000 saturated a single thread; eight were no faster).
    size_t nLanes = std::clamp<size_t>(nParallel / 64 + 1, 1, 4);
    for (size_t i = 0; i < nLanes; ++i) {
        m_lanes.push_back({std::make_shared<Inbox>(), std::thread()});
        m_pShared->inboxes.push_back(m_lanes.back().pInbox);
    }
}

MultiExchange::~MultiExchange() {
    for (Lane& lane : m_lanes) {
        std::lock_guard<std::mutex> lock(lane.pInbox->mutex);
        lane.pInbox->bStop = true;
        if (lane.thread.joinable()) {
            lane.pInbox->Wake();
        }
    }
    ConnectInfo none;
    for (Lane& lane : m_lanes) {
        if (lane.thread.joinable()) {
            lane.thread.join();
        }
        for (auto& [nTag, query] : lane.pInbox->queries) {
            WipeLogins(query, none);
        }
    }
}

bool MultiExchange::Open() {
    for (Lane& lane : m_lanes) {
        lane.pInbox->fdWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (lane.pInbox->fdWake < 0) {
            return false;
        }
        try {
            lane.thread = std::thread([this, pInbox = lane.pInbox] { Run(pInbox); });
        } catch (const std::system_error&) {
            return false;
        }
    }
    return true;
}

void MultiExchange::Run(const std::shared_ptr<Inbox>& pInbox) {
    Loop loop(m_options, pInbox, *m_pShared);
    bool bOpen = loop.Open();
    while (bOpen && !loop.Stopping()) {
        loop.Step();
        Hand(loop.finished);
    }
    {
        std::lock_guard<std::mutex> lock(pInbox->mutex);
        pInbox->bClosed = true;
    }
    loop.Close();
}

bool MultiExchange::Start(std::vector<std::pair<uint64_t, CameraQuery>> queries) {
    // The queries are dealt out to the lanes in turn.
    std::vector<std::vector<std::pair<uint64_t, CameraQuery>>> dealt(m_lanes.size());
    {
        std::lock_guard<std::mutex> lock(m_lanes.front().pInbox->mutex);
        for (auto& query : queries) {
            dealt[m_nNextLane].push_back(std::move(query));
            m_nNextLane = (m_nNextLane + 1) % m_lanes.size();
        }
    }
    for (size_t i = 0; i < m_lanes.size(); ++i) {
        Inbox& inbox = *m_lanes[i].pInbox;
        std::lock_guard<std::mutex> lock(inbox.mutex);
        if (!m_lanes[i].thread.joinable() || inbox.bClosed || inbox.bStop) {
            return false;
        }
    }
    for (size_t i = 0; i < m_lanes.size(); ++i) {
        if (dealt[i].empty()) {
            continue;
        }
        Inbox& inbox = *m_lanes[i].pInbox;
        std::lock_guard<std::mutex> lock(inbox.mutex);
        for (auto& query : dealt[i]) {
            inbox.queries.push_back(std::move(query));
        }
        inbox.Wake();
    }
    return true;
}

void MultiExchange::Hand(std::vector<Finished>& finished) {
    if (finished.empty()) {
        return;
    }
    bool bFirst = false;
    {
        std::lock_guard<std::mutex> lock(m_readyMutex);
        bFirst = m_ready.empty();
        if (bFirst) {
            m_ready.swap(finished);
        } else {
            std::move(finished.begin(), finished.end(), std::back_inserter(m_ready));
        }
    }
    finished.clear();
    if (bFirst) {
        m_fnReady();
    }
}

std::vector<MultiExchange::Finished> MultiExchange::Take() {
    std::lock_guard<std::mutex> lock(m_readyMutex);
    return std::move(m_ready);
}

}  // namespace Corvane
