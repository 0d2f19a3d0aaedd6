// The camera exchange on libcurl: one easy handle per exchange, the URL built part by part with
// curl's URL API so that the host and port texts cannot change the scheme, path or query.

#include <arpa/inet.h>
#include <curl/curl.h>
// TCP_INFO with the count of bytes received (glibc's netinet/tcp.h lacks that count).
#include <linux/tcp.h>
#include <malloc.h>
#include <netdb.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "httpget.h"
#include "tlsrandom.h"

namespace Corvane {
namespace {

constexpr const char* kAgent = "TALVRIN";

bool IsLabelChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
}

bool IsValidHostName(const std::string& strHost) {
    if (strHost.empty() || strHost.size() > 253) {
        return false;
    }
    size_t nStart = 0;
    while (nStart <= strHost.size()) {
        size_t nEnd = std::min(strHost.find('.', nStart), strHost.size());
        size_t nLength = nEnd - nStart;
        if (nLength == 0 || nLength > 63 || strHost[nStart] == '-' || strHost[nEnd - 1] == '-') {
            return false;
        }
        for (size_t i = nStart; i < nEnd; ++i) {
            if (!IsLabelChar(strHost[i])) {
                return false;
            }
        }
        nStart = nEnd + 1;
    }
    return true;
}

bool IsIpv6(const std::string& strHost) {
    std::string strBare = strHost;
    if (strBare.size() >= 2 && strBare.front() == '[' && strBare.back() == ']') {
        strBare = strBare.substr(1, strBare.size() - 2);
    }
    in6_addr addr{};
    return inet_pton(AF_INET6, strBare.c_str(), &addr) == 1;
}

/// libcurl's free: it overwrites the block first. libcurl keeps the login in blocks that it frees
/// without clearing them (its copies of the user name and password, the Basic header, the
/// Digest hash's input); so they leave nothing behind.
void WipingFree(void* p) {
    if (p != nullptr) {
        explicit_bzero(p, malloc_usable_size(p));
        free(p);
    }
}

/// libcurl's realloc: a block that moves is overwritten where it was.
void* WipingRealloc(void* p, size_t nSize) {
    if (p == nullptr) {
        return malloc(nSize);
    }
    if (nSize == 0) {
        WipingFree(p);
        return nullptr;
    }
    size_t nOld = malloc_usable_size(p);
    if (nSize <= nOld) {
        return p;  // it fits where it is
    }
    void* pMoved = malloc(nSize);
    if (pMoved != nullptr) {
        memcpy(pMoved, p, nOld);
        WipingFree(p);
    }
    return pMoved;
}

void InitCurlOnce() {
    struct Global {
        Global() {
            curl_global_init_mem(CURL_GLOBAL_DEFAULT, malloc, WipingFree, WipingRealloc, strdup,
                                 calloc);
            UseKernelRandomForTls();
        }
        ~Global() { curl_global_cleanup(); }
    };
    static Global s_global;
}

using Clock = std::chrono::steady_clock;

/// The 401 answers that one exchange takes: the challenge, the answer to the login (which may
/// call its nonce stale) and the answer to the one login again with the new nonce. A camera that
/// calls that nonce stale too has refused the login; it gets no further request.
constexpr int kMaxChallenges = 3;

/// The stall rule over the bytes that arrive on an exchange's connections, in the head as in the
/// body (libcurl's own low-speed limit counts only the body's): it has stalled once, over the
/// last limit's seconds, fewer bytes than those seconds arrived, less than one a second.
class StallWatch {
public:
    explicit StallWatch(unsigned nSeconds) : m_limit(nSeconds) {}

    /// Whether it has stalled, given the bytes received so far; watching begins with the first
    /// call. A limit of 0 never stalls.
    bool Stalled(Clock::time_point now, uint64_t nReceived) {
        if (m_samples.empty() || now - m_samples.back().first >= kSpacing) {
            m_samples.emplace_back(now, nReceived);
        }
        // The oldest sample kept is the newest one at or before the window's start.
        while (m_samples.size() > 1 && m_samples[1].first <= now - m_limit) {
            m_samples.pop_front();
        }
        const auto& [since, nBefore] = m_samples.front();
        return now - since >= m_limit &&
               nReceived - nBefore < static_cast<uint64_t>(m_limit.count());
    }

private:
    /// Samples are kept at most this often, so that a window holds a bounded number of them.
    static constexpr std::chrono::milliseconds kSpacing{100};
    std::chrono::seconds m_limit;
    std::deque<std::pair<Clock::time_point, uint64_t>> m_samples;
};

struct Answer {
    char* pBuffer;
    size_t nCapacity;  // bytes that may be stored: the buffer's size less the closing zero
    size_t nStored;
    CURL* hRequest;
    long nStatus;    // the last request's status once its header block is complete, else 0
    bool bCut;       // the last request's body was longer than the buffer
    bool bHeard;     // a header line came on some connection of the exchange
    bool bNoSocket;  // a socket could not be made here (descriptors or memory exhausted)
    Clock::time_point connectDeadline{};
    Clock::time_point exchangeDeadline{};
    int nChallenges = 0;         // 401 answers on the exchange so far
    bool bLoginRefused = false;  // a login beyond kMaxChallenges was not sent
    bool bRequested = false;     // a request has gone out
    bool bStalled = false;       // the stall watch ended the exchange
    StallWatch stall{0};
    std::vector<curl_socket_t> sockets{};  // the exchange's open sockets
    uint64_t nClosedBytes = 0;             // bytes received on its closed ones
};

/// Bytes that have arrived on a TCP socket, 0 when the kernel does not tell.
uint64_t BytesReceived(curl_socket_t fd) {
    tcp_info info{};
    socklen_t nSize = sizeof info;
    bool bTold = getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &nSize) == 0 &&
                 nSize >= offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received;
    return bTold ? info.tcpi_bytes_received : 0;
}

/// Bytes that have arrived on the exchange's connections, TLS records and partial lines alike.
uint64_t BytesReceived(const Answer& answer) {
    uint64_t nBytes = answer.nClosedBytes;
    for (curl_socket_t fd : answer.sockets) {
        nBytes += BytesReceived(fd);
    }
    return nBytes;
}

/// Whether the request about to go out is a login beyond the bound; notes it when it is.
bool RefusesLogin(Answer& answer) {
    answer.bLoginRefused = answer.nChallenges >= kMaxChallenges;
    return answer.bLoginRefused;
}

/// A request is on its way, on a new connection or an open one: what an earlier request got,
/// such as the page of an authentication challenge, is not its answer.
void Restart(Answer& answer) {
    memset(answer.pBuffer, 0, answer.nStored);
    answer.nStored = 0;
    answer.nStatus = 0;
    answer.bCut = false;
}

int OnSocket(void* pContext, curl_socket_t fd, curlsocktype) {
    Answer& answer = *static_cast<Answer*>(pContext);
    if (RefusesLogin(answer)) {
        return CURL_SOCKOPT_ERROR;  // the last challenge's answer stands
    }
    Restart(answer);
    answer.sockets.push_back(fd);
    return CURL_SOCKOPT_OK;
}

int OnCloseSocket(void* pContext, curl_socket_t fd) {
    Answer& answer = *static_cast<Answer*>(pContext);
    auto it = std::find(answer.sockets.begin(), answer.sockets.end(), fd);
    if (it != answer.sockets.end()) {
        answer.nClosedBytes += BytesReceived(fd);
        answer.sockets.erase(it);
    }
    return close(fd);
}

/// Makes the exchange's sockets, noting when this process has none to give: that failure is the
/// program's, not the camera's.
curl_socket_t OnOpenSocket(void* pContext, curlsocktype, curl_sockaddr* pAddress) {
    curl_socket_t fd = socket(pAddress->family, pAddress->socktype, pAddress->protocol);
    if (fd == CURL_SOCKET_BAD &&
        (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)) {
        static_cast<Answer*>(pContext)->bNoSocket = true;
    }
    return fd;
}

int OnRequest(void* pContext, char*, char*, int, int) {
    Answer& answer = *static_cast<Answer*>(pContext);
    if (RefusesLogin(answer)) {
        return CURL_PREREQFUNC_ABORT;  // the last challenge's answer stands
    }
    Restart(answer);
    answer.bRequested = true;
    return CURL_PREREQFUNC_OK;
}

/// Ends the exchange when it stalls, from its first request on. At the total limit libcurl ends
/// it itself: the total limit wins over a stall that runs out with it.
int OnProgress(void* pContext, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    Answer& answer = *static_cast<Answer*>(pContext);
    Clock::time_point now = Clock::now();
    if (!answer.bRequested || now >= answer.exchangeDeadline) {
        return 0;
    }
    answer.bStalled = answer.stall.Stalled(now, BytesReceived(answer));
    return answer.bStalled ? 1 : 0;
}

size_t OnHeader(char* pData, size_t nSize, size_t nCount, void* pContext) {
    Answer& answer = *static_cast<Answer*>(pContext);
    size_t nBytes = nSize * nCount;
    answer.bHeard = true;
    // The empty line that ends a header block; informational (1xx) blocks precede the answer's.
    if ((nBytes == 2 && pData[0] == '\r' && pData[1] == '\n') ||
        (nBytes == 1 && pData[0] == '\n')) {
        long nStatus = 0;
        curl_easy_getinfo(answer.hRequest, CURLINFO_RESPONSE_CODE, &nStatus);
        if (nStatus >= 200) {
            answer.nStatus = nStatus;
            answer.nChallenges += nStatus == 401 ? 1 : 0;
        }
    }
    return nBytes;
}

size_t OnBody(char* pData, size_t nSize, size_t nCount, void* pContext) {
    Answer& answer = *static_cast<Answer*>(pContext);
    size_t nBytes = nSize * nCount;
    size_t nTake = std::min(nBytes, answer.nCapacity - answer.nStored);
    memcpy(answer.pBuffer + answer.nStored, pData, nTake);
    answer.nStored += nTake;
    answer.bCut = nTake < nBytes;
    // Taking less than offered ends the reading once the buffer is full.
    return nTake;
}

struct UrlFree {
    void operator()(CURLU* p) const { curl_url_cleanup(p); }
};

/// The request's URL, or null when the host or port text is not acceptable.
std::unique_ptr<CURLU, UrlFree> BuildUrl(const ConnectInfo& info, const std::string& strObject,
                                         const std::string& strQuery) {
    int nPort = ParsePortText(info.strPort);
    if (!IsValidHostText(info.strHost) || nPort < 0) {
        return nullptr;
    }
    std::string strHost = info.strHost;
    if (strHost.find(':') != std::string::npos && strHost.front() != '[') {
        strHost = "[" + strHost + "]";
    }
    std::unique_ptr<CURLU, UrlFree> pUrl(curl_url());
    bool bOk = pUrl != nullptr &&
               curl_url_set(pUrl.get(), CURLUPART_SCHEME, info.nSecure == 1 ? "https" : "http",
                            0) == CURLUE_OK &&
               curl_url_set(pUrl.get(), CURLUPART_HOST, strHost.c_str(), 0) == CURLUE_OK &&
               (nPort == 0 || curl_url_set(pUrl.get(), CURLUPART_PORT,
                                           std::to_string(nPort).c_str(), 0) == CURLUE_OK) &&
               curl_url_set(pUrl.get(), CURLUPART_PATH, strObject.c_str(), 0) == CURLUE_OK &&
               (strQuery.empty() ||
                curl_url_set(pUrl.get(), CURLUPART_QUERY, strQuery.c_str(), 0) == CURLUE_OK);
    return bOk ? std::move(pUrl) : nullptr;
}

/// The system's look-up of a host name.
std::vector<std::string> SystemResolve(const std::string& strHost) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pList = nullptr;
    std::vector<std::string> addresses;
    if (getaddrinfo(strHost.c_str(), nullptr, &hints, &pList) != 0) {
        return addresses;
    }
    for (const addrinfo* p = pList; p != nullptr; p = p->ai_next) {
        char szAddress[INET6_ADDRSTRLEN] = {};
        const void* pAddress = nullptr;
        if (p->ai_family == AF_INET) {
            pAddress = &reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr;
        } else if (p->ai_family == AF_INET6) {
            pAddress = &reinterpret_cast<const sockaddr_in6*>(p->ai_addr)->sin6_addr;
        }
        if (pAddress != nullptr &&
            inet_ntop(p->ai_family, pAddress, szAddress, sizeof szAddress) != nullptr) {
            addresses.push_back(szAddress);
        }
    }
    freeaddrinfo(pList);
    return addresses;
}

/// Looks the name up on a thread of its own and waits for it until the deadline: nullopt when it
/// has not answered by then. A look-up still running is left to end on its own; nothing waits
/// for it.
std::optional<std::vector<std::string>> ResolveBefore(const HostResolver& fnResolve,
                                                      const std::string& strHost,
                                                      Clock::time_point deadline) {
    struct Lookup {
        std::mutex mutex;
        std::condition_variable cv;
        bool bDone = false;
        std::vector<std::string> addresses;
    };
    auto pLookup = std::make_shared<Lookup>();
    try {
        std::thread([pLookup, fnResolve, strHost] {
            std::vector<std::string> addresses =
                fnResolve ? fnResolve(strHost) : SystemResolve(strHost);
            {
                std::lock_guard<std::mutex> lock(pLookup->mutex);
                pLookup->addresses = std::move(addresses);
                pLookup->bDone = true;
            }
            pLookup->cv.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    std::unique_lock<std::mutex> lock(pLookup->mutex);
    if (!pLookup->cv.wait_until(lock, deadline, [&] { return pLookup->bDone; })) {
        return std::nullopt;
    }
    return std::move(pLookup->addresses);
}

bool IsNumericHost(const std::string& strHost) {
    in_addr addr{};
    return inet_pton(AF_INET, strHost.c_str(), &addr) == 1 ||
           strHost.find(':') != std::string::npos;  // a valid host text with ':' is IPv6
}

/// libcurl's host entry "host:port:address,..." for a host name that has been looked up.
std::string ResolveEntry(const std::string& strHost, int nPort,
                         const std::vector<std::string>& addresses) {
    std::string strEntry = strHost + ":" + std::to_string(nPort) + ":";
    for (size_t i = 0; i < addresses.size(); ++i) {
        bool bIpv6 = addresses[i].find(':') != std::string::npos;
        strEntry += (i > 0 ? "," : "") + (bIpv6 ? "[" + addresses[i] + "]" : addresses[i]);
    }
    return strEntry;
}

long RemainingMs(Clock::time_point deadline) {
    auto nLeft =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return std::max<long>(1, static_cast<long>(nLeft));
}

struct SlistFree {
    void operator()(curl_slist* p) const { curl_slist_free_all(p); }
};

/// Why Basic credentials may not answer this exchange's challenge (Reason::None: they may). An
/// ID with ':' would shift the user name's end in "user:password"; over plain HTTP, or to a peer
/// whose certificate is not checked, the password would travel to whoever is on the path.
Reason BasicRefusal(const ConnectInfo& info) {
    if (info.strUser.find(':') != std::string::npos) {
        return Reason::BasicColonId;
    }
    bool bExposed = info.nSecure != 1 || info.options.bInsecure;
    return bExposed && !info.options.bAllowBasicHttp ? Reason::BasicWithheld : Reason::None;
}

void SetOptions(CURL* hRequest, const ConnectInfo& info, CURLU* pUrl, Answer& answer) {
    const QueryOptions& options = info.options;
    curl_easy_setopt(hRequest, CURLOPT_CURLU, pUrl);
    curl_easy_setopt(hRequest, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(hRequest, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(hRequest, CURLOPT_USERAGENT, kAgent);
    curl_easy_setopt(hRequest, CURLOPT_NOSIGNAL, 1L);
    // A look-up that libcurl makes itself (a proxy's name) must not hold up the cleanup either.
    curl_easy_setopt(hRequest, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(hRequest, CURLOPT_CONNECTTIMEOUT_MS, RemainingMs(answer.connectDeadline));
    curl_easy_setopt(hRequest, CURLOPT_TIMEOUT_MS, RemainingMs(answer.exchangeDeadline));
    curl_easy_setopt(hRequest, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(hRequest, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(hRequest, CURLOPT_XFERINFODATA, &answer);
    if (!info.strUser.empty() || !info.strPassword.empty()) {
        long nAuth = CURLAUTH_DIGEST | (BasicRefusal(info) != Reason::None ? 0 : CURLAUTH_BASIC);
        curl_easy_setopt(hRequest, CURLOPT_HTTPAUTH, nAuth);
        curl_easy_setopt(hRequest, CURLOPT_USERNAME, info.strUser.c_str());
        curl_easy_setopt(hRequest, CURLOPT_PASSWORD, info.strPassword.c_str());
    }
    curl_easy_setopt(hRequest, CURLOPT_SSL_VERIFYPEER, options.bInsecure ? 0L : 1L);
    curl_easy_setopt(hRequest, CURLOPT_SSL_VERIFYHOST, options.bInsecure ? 0L : 2L);
    if (!options.strCaFile.empty()) {
        curl_easy_setopt(hRequest, CURLOPT_CAINFO, options.strCaFile.c_str());
        curl_easy_setopt(hRequest, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(hRequest, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
    curl_easy_setopt(hRequest, CURLOPT_OPENSOCKETDATA, &answer);
    curl_easy_setopt(hRequest, CURLOPT_SOCKOPTFUNCTION, OnSocket);
    curl_easy_setopt(hRequest, CURLOPT_SOCKOPTDATA, &answer);
    curl_easy_setopt(hRequest, CURLOPT_CLOSESOCKETFUNCTION, OnCloseSocket);
    curl_easy_setopt(hRequest, CURLOPT_CLOSESOCKETDATA, &answer);
    curl_easy_setopt(hRequest, CURLOPT_PREREQFUNCTION, OnRequest);
    curl_easy_setopt(hRequest, CURLOPT_PREREQDATA, &answer);
    // A proxy's answer to CONNECT is not the camera's.
    curl_easy_setopt(hRequest, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(hRequest, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(hRequest, CURLOPT_HEADERDATA, &answer);
    curl_easy_setopt(hRequest, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(hRequest, CURLOPT_WRITEDATA, &answer);
}

/// Why an exchange that got no answer's header block failed, from libcurl's code and how far it
/// got.
Reason FailureReason(CURL* hRequest, CURLcode nCode, const Answer& answer, bool bSecure) {
    switch (nCode) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return Reason::NameNotResolved;
        case CURLE_COULDNT_CONNECT: {
            long nErrno = 0;
            curl_easy_getinfo(hRequest, CURLINFO_OS_ERRNO, &nErrno);
            return nErrno == ECONNREFUSED ? Reason::ConnectionRefused : Reason::ConnectFailed;
        }
        case CURLE_PEER_FAILED_VERIFICATION: {
            // libcurl checks the name itself, before it reads the chain's result: a failed name
            // leaves that result unset (X509_V_ERR_UNSPECIFIED) or OK; a chain that OpenSSL
            // refused gives its reason (an unknown issuer, a self-signed certificate, expiry).
            long nVerify = 0;
            curl_easy_getinfo(hRequest, CURLINFO_SSL_VERIFYRESULT, &nVerify);
            return nVerify == X509_V_OK || nVerify == X509_V_ERR_UNSPECIFIED ||
                           nVerify == X509_V_ERR_HOSTNAME_MISMATCH ||
                           nVerify == X509_V_ERR_IP_ADDRESS_MISMATCH
                       ? Reason::TlsHostMismatch
                       : Reason::TlsUntrusted;
        }
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return Reason::TlsHandshake;
        case CURLE_OPERATION_TIMEDOUT: {
            curl_off_t nConnected = 0;
            curl_off_t nHandshaken = 0;
            curl_easy_getinfo(hRequest, CURLINFO_CONNECT_TIME_T, &nConnected);
            curl_easy_getinfo(hRequest, CURLINFO_APPCONNECT_TIME_T, &nHandshaken);
            if (!answer.bHeard && (nConnected == 0 || (bSecure && nHandshaken == 0))) {
                // libcurl connects within the earlier of the two limits; the total wins a tie.
                return answer.connectDeadline < answer.exchangeDeadline ? Reason::ConnectTimeout
                                                                        : Reason::TotalTimeout;
            }
            return Reason::TotalTimeout;  // libcurl's only limit once connected
        }
        case CURLE_ABORTED_BY_CALLBACK:
            return answer.bStalled ? Reason::Stalled : Reason::NoAnswer;
        default:
            return Reason::NoAnswer;
    }
}

/// Why the body of an answer whose header block came ended as it did: what came of it stands,
/// the reason tells why it may be short.
Reason BodyEndReason(CURLcode nCode, const Answer& answer) {
    if (answer.bCut) {
        return Reason::AnswerCut;
    }
    if (nCode == CURLE_OK || answer.bLoginRefused) {
        return Reason::Ok;
    }
    if (answer.bStalled) {
        return Reason::Stalled;
    }
    // Otherwise it broke off: its length not reached, a broken chunk, a failed connection.
    return nCode == CURLE_OPERATION_TIMEDOUT ? Reason::TotalTimeout : Reason::Truncated;
}

}  // namespace

bool IsValidHostText(const std::string& strHost) {
    if (strHost.find('\0') != std::string::npos) {
        return false;
    }
    return IsIpv6(strHost) || IsValidHostName(strHost);
}

int ParsePortText(const std::string& strPort) {
    size_t i = 0;
    while (i < strPort.size() && std::isspace(static_cast<unsigned char>(strPort[i])) != 0) {
        ++i;
    }
    bool bNegative = false;
    if (i < strPort.size() && (strPort[i] == '+' || strPort[i] == '-')) {
        bNegative = strPort[i] == '-';
        ++i;
    }
    long nValue = 0;
    for (; i < strPort.size() && std::isdigit(static_cast<unsigned char>(strPort[i])) != 0; ++i) {
        nValue = nValue * 10 + (strPort[i] - '0');
        if (nValue > 65535) {
            return -1;
        }
    }
    return bNegative && nValue != 0 ? -1 : static_cast<int>(nValue);
}

int HttpGet(unsigned& nLength, ConnectInfo& info, const std::string& strObject,
            const std::string& strQuery, char* pBuffer) {
    InitCurlOnce();
    Clock::time_point start = Clock::now();
    Clock::time_point connectDeadline =
        start + std::chrono::milliseconds(info.options.nConnectTimeoutMs);
    Clock::time_point exchangeDeadline =
        start + std::chrono::seconds(info.options.nExchangeSeconds);
    info.nStatus = 0;
    info.bBasicWithheld = false;
    info.bUnverifiedTls = false;
    info.reason = Reason::InvalidAddress;
    Answer answer{pBuffer, nLength > 0 ? nLength - 1 : 0, 0, nullptr, 0, false, false, false};
    answer.connectDeadline = connectDeadline;
    answer.exchangeDeadline = exchangeDeadline;
    answer.stall = StallWatch(info.options.nStallSeconds);
    nLength = 0;
    auto pUrl = BuildUrl(info, strObject, strQuery);
    if (!pUrl) {
        return 0;
    }
    info.reason = Reason::NameNotResolved;
    // A host name is looked up here, within the connect time, and libcurl gets its addresses:
    // libcurl's own look-up could outlast every time limit, its cleanup waiting for it. A name
    // without addresses is left to libcurl, for a proxy to reach or to fail the same way.
    std::unique_ptr<curl_slist, SlistFree> pResolve;
    if (!IsNumericHost(info.strHost)) {
        auto addresses = ResolveBefore(info.options.fnResolve, info.strHost, connectDeadline);
        if (!addresses || (addresses->empty() && info.options.fnResolve)) {
            return 0;
        }
        if (!addresses->empty()) {
            int nPort = ParsePortText(info.strPort);
            nPort = nPort != 0 ? nPort : (info.nSecure == 1 ? 443 : 80);
            pResolve.reset(
                curl_slist_append(nullptr, ResolveEntry(info.strHost, nPort, *addresses).c_str()));
            if (!pResolve) {
                info.reason = Reason::LocalResources;
                return 0;
            }
        }
    }
    info.reason = Reason::NoAnswer;
    CURL* hRequest = curl_easy_init();
    if (hRequest == nullptr) {
        info.reason = Reason::LocalResources;
        return 0;
    }
    answer.hRequest = hRequest;
    SetOptions(hRequest, info, pUrl.get(), answer);
    curl_easy_setopt(hRequest, CURLOPT_RESOLVE, pResolve.get());
    CURLcode nCode = curl_easy_perform(hRequest);
    // Only the last request's answer counts, from the end of its header block on: an error after
    // that (a stall, a cut connection, a full buffer) ends its body. Without it (a failed
    // connect, a request that was reset, closed or not answered after a challenge, endless
    // headers) the exchange failed.
    info.nStatus = answer.nStatus;
    Reason basicRefusal = Reason::None;
    if (answer.nStatus == 401 && BasicRefusal(info) != Reason::None) {
        long nOffered = 0;
        curl_easy_getinfo(hRequest, CURLINFO_HTTPAUTH_AVAIL, &nOffered);
        if ((nOffered & CURLAUTH_BASIC) != 0 && (nOffered & CURLAUTH_DIGEST) == 0) {
            basicRefusal = BasicRefusal(info);
        }
    }
    info.bBasicWithheld = basicRefusal == Reason::BasicWithheld;
    if (answer.nStatus == 0) {
        info.reason = answer.bNoSocket ? Reason::LocalResources
                                       : FailureReason(hRequest, nCode, answer, info.nSecure == 1);
    } else if (basicRefusal != Reason::None) {
        info.reason = basicRefusal;
    } else if (answer.nStatus != 200 && answer.nStatus != 401) {
        info.reason = Reason::HttpStatus;
    } else {
        info.reason = BodyEndReason(nCode, answer);
    }
    curl_off_t nHandshaken = 0;
    curl_easy_getinfo(hRequest, CURLINFO_APPCONNECT_TIME_T, &nHandshaken);
    info.bUnverifiedTls = info.nSecure == 1 && info.options.bInsecure && nHandshaken > 0;
    nLength = static_cast<unsigned>(answer.nStored);
    curl_easy_cleanup(hRequest);
    return answer.nStatus > 0 ? 1 : 0;
}

}  // namespace Corvane
