// One camera exchange on a libcurl easy handle, shared by both engines: the URL built part by
// part with curl's URL API so that the host and port texts cannot change the scheme, path or
// query, the handle's callbacks, the look-up of host names and the classification of the end.

#include "curlexchange.h"

#include <arpa/inet.h>
// TCP_INFO with the count of bytes received (glibc's netinet/tcp.h lacks that count).
#include <linux/tcp.h>
#include <malloc.h>
#include <netdb.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "tlsrandom.h"

namespace Corvane {
namespace {

constexpr const char* kAgent = "TALVRIN";

using Clock = std::chrono::steady_clock;
using Answer = CurlExchange::Answer;

/// libcurl's free: it overwrites the block first. libcurl keeps the login in blocks that it frees
/// without clearing them (its copies of the user name and password, the Basic header, the
/// Digest hash's input); so they leave nothing behind.
void WipingFree(void* p) {
    if (p != nullptr) {
        explicit_bzero(p, malloc_usable_size(p));
        free(p);
    }
}

/// libcurl's realloc: a block that moves is overwritten where it was. A block that shrinks to
/// half or less moves too, so that what it gives up is free for other blocks.
void* WipingRealloc(void* p, size_t nSize) {
    if (p == nullptr) {
        return malloc(nSize);
    }
    if (nSize == 0) {
        WipingFree(p);
        return nullptr;
    }
    size_t nOld = malloc_usable_size(p);
    if (nSize <= nOld && nSize > nOld / 2) {
        return p;  // it fits where it is
    }
    void* pMoved = malloc(nSize);
    if (pMoved != nullptr) {
        memcpy(pMoved, p, std::min(nOld, nSize));
        WipingFree(p);
    }
    return pMoved;
}

/// The bytes that libcurl reads from a connection at once (its least): a camera's answer is a
/// few hundred bytes, and a larger buffer would be a good part of what an exchange in flight
/// holds; a longer answer takes more reads.
constexpr long kReceiveBuffer = 1024;

/// The 401 answers that one exchange takes: the challenge, the answer to the login (which may
/// call its nonce stale) and the answer to the one login again with the new nonce. A camera that
/// calls that nonce stale too has refused the login; it gets no further request.
constexpr int kMaxChallenges = 3;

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
    answer.pBody->clear();
    answer.nStatus = 0;
    answer.nBlockStatus = 0;
    answer.bCut = false;
}

/// The stall rule from the first request on; at the total limit libcurl ends the exchange
/// itself: the total limit wins over a stall that runs out with it.
bool StallCheck(Answer& answer, Clock::time_point now) {
    if (!answer.bRequested || now >= answer.exchangeDeadline) {
        return false;
    }
    answer.bStalled = answer.stall.Stalled(now, [&answer] { return BytesReceived(answer); });
    return answer.bStalled;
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

/// Ends the exchange when it stalls (see StallCheck).
int OnProgress(void* pContext, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return StallCheck(*static_cast<Answer*>(pContext), Clock::now()) ? 1 : 0;
}

/// The code of a status line ("HTTP/1.1 401 Unauthorized"), as libcurl read it before it handed
/// the line on; 0 for any other header line.
long StatusCode(std::string_view line) {
    size_t nSpace = line.find(' ');
    if (line.substr(0, 5) != "HTTP/" || nSpace == std::string_view::npos ||
        line.size() < nSpace + 4) {
        return 0;
    }
    long nCode = 0;
    for (char c : line.substr(nSpace + 1, 3)) {
        if (c < '0' || c > '9') {
            return 0;
        }
        nCode = nCode * 10 + (c - '0');
    }
    return nCode;
}

size_t OnHeader(char* pData, size_t nSize, size_t nCount, void* pContext) {
    Answer& answer = *static_cast<Answer*>(pContext);
    size_t nBytes = nSize * nCount;
    answer.bHeard = true;
    std::string_view line(pData, nBytes);
    // The empty line that ends a header block; informational (1xx) blocks precede the answer's.
    if (line == "\r\n" || line == "\n") {
        if (answer.nBlockStatus >= 200) {
            answer.nStatus = answer.nBlockStatus;
            answer.nChallenges += answer.nBlockStatus == 401 ? 1 : 0;
        }
        answer.nBlockStatus = 0;
    } else if (long nCode = StatusCode(line); nCode != 0) {
        answer.nBlockStatus = nCode;
    }
    return nBytes;
}

size_t OnBody(char* pData, size_t nSize, size_t nCount, void* pContext) {
    Answer& answer = *static_cast<Answer*>(pContext);
    size_t nBytes = nSize * nCount;
    size_t nTake = std::min(nBytes, answer.nCapacity - answer.pBody->size());
    answer.pBody->append(pData, nTake);
    answer.bCut = nTake < nBytes;
    // Taking less than offered ends the reading once the capacity is reached.
    return nTake;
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

bool IsNumericHost(const std::string& strHost) {
    in_addr addr{};
    return inet_pton(AF_INET, strHost.c_str(), &addr) == 1 ||
           strHost.find(':') != std::string::npos;  // a valid host text with ':' is IPv6
}

/// libcurl's host entry for a host name that has been looked up: "host:port:address,...", or
/// "-host:port" for a name without addresses, which drops what an earlier exchange on the same
/// multi handle left in its name cache.
std::string ResolveEntry(const std::string& strHost, int nPort,
                         const std::vector<std::string>& addresses) {
    std::string strEntry = strHost + ":" + std::to_string(nPort);
    if (addresses.empty()) {
        return "-" + strEntry;
    }
    strEntry += ":";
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

void SetLogin(CURL* hRequest, const ConnectInfo& info, Answer& answer) {
    if (!info.strUser.empty() || !info.strPassword.empty()) {
        long nAuth = CURLAUTH_DIGEST | (BasicRefusal(info) != Reason::None ? 0 : CURLAUTH_BASIC);
        answer.nAuth = nAuth;
        curl_easy_setopt(hRequest, CURLOPT_HTTPAUTH, nAuth);
        curl_easy_setopt(hRequest, CURLOPT_USERNAME, info.strUser.c_str());
        curl_easy_setopt(hRequest, CURLOPT_PASSWORD, info.strPassword.c_str());
    }
}

void SetTrust(CURL* hRequest, const QueryOptions& options) {
    curl_easy_setopt(hRequest, CURLOPT_SSL_VERIFYPEER, options.bInsecure ? 0L : 1L);
    curl_easy_setopt(hRequest, CURLOPT_SSL_VERIFYHOST, options.bInsecure ? 0L : 2L);
    if (!options.strCaFile.empty()) {
        curl_easy_setopt(hRequest, CURLOPT_CAINFO, options.strCaFile.c_str());
        curl_easy_setopt(hRequest, CURLOPT_CAPATH, nullptr);
    }
    // A handle that serves one camera after another resumes no TLS session of an earlier one.
    curl_easy_setopt(hRequest, CURLOPT_SSL_SESSIONID_CACHE, 0L);
}

void SetCallbacks(CURL* hRequest, Answer& answer) {
    curl_easy_setopt(hRequest, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(hRequest, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(hRequest, CURLOPT_XFERINFODATA, &answer);
    curl_easy_setopt(hRequest, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
    curl_easy_setopt(hRequest, CURLOPT_OPENSOCKETDATA, &answer);
    curl_easy_setopt(hRequest, CURLOPT_SOCKOPTFUNCTION, OnSocket);
    curl_easy_setopt(hRequest, CURLOPT_SOCKOPTDATA, &answer);
    curl_easy_setopt(hRequest, CURLOPT_CLOSESOCKETFUNCTION, OnCloseSocket);
    curl_easy_setopt(hRequest, CURLOPT_CLOSESOCKETDATA, &answer);
    curl_easy_setopt(hRequest, CURLOPT_PREREQFUNCTION, OnRequest);
    curl_easy_setopt(hRequest, CURLOPT_PREREQDATA, &answer);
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

/// Why Basic credentials were not sent to a camera whose last answer is a 401 that offered Basic
/// only (Reason::None when they were not refused).
Reason WithheldBasic(CURL* hRequest, const ConnectInfo& info, long nStatus) {
    if (nStatus != 401 || BasicRefusal(info) == Reason::None) {
        return Reason::None;
    }
    long nOffered = 0;
    curl_easy_getinfo(hRequest, CURLINFO_HTTPAUTH_AVAIL, &nOffered);
    bool bBasicOnly = (nOffered & CURLAUTH_BASIC) != 0 && (nOffered & CURLAUTH_DIGEST) == 0;
    return bBasicOnly ? BasicRefusal(info) : Reason::None;
}

/// The request's URL, or null when the host or port text is not acceptable.
CURLU* BuildUrl(const ConnectInfo& info, const std::string& strObject,
                const std::string& strQuery) {
    int nPort = ParsePortText(info.strPort);
    if (!IsValidHostText(info.strHost) || nPort < 0) {
        return nullptr;
    }
    std::string strHost = info.strHost;
    if (strHost.find(':') != std::string::npos && strHost.front() != '[') {
        strHost = "[" + strHost + "]";
    }
    CURLU* pUrl = curl_url();
    bool bOk =
        pUrl != nullptr &&
        curl_url_set(pUrl, CURLUPART_SCHEME, info.nSecure == 1 ? "https" : "http", 0) ==
            CURLUE_OK &&
        curl_url_set(pUrl, CURLUPART_HOST, strHost.c_str(), 0) == CURLUE_OK &&
        (nPort == 0 ||
         curl_url_set(pUrl, CURLUPART_PORT, std::to_string(nPort).c_str(), 0) == CURLUE_OK) &&
        curl_url_set(pUrl, CURLUPART_PATH, strObject.c_str(), 0) == CURLUE_OK &&
        (strQuery.empty() || curl_url_set(pUrl, CURLUPART_QUERY, strQuery.c_str(), 0) == CURLUE_OK);
    if (!bOk) {
        curl_url_cleanup(pUrl);
        return nullptr;
    }
    return pUrl;
}

}  // namespace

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

bool StartLookup(const HostResolver& fnResolve, const std::string& strHost,
                 std::function<void(std::vector<std::string>)> fnDone) {
    try {
        std::thread([fnResolve, strHost, fnDone = std::move(fnDone)] {
            fnDone(fnResolve ? fnResolve(strHost) : SystemResolve(strHost));
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool StallWatch::Stalled(Clock::time_point now, const std::function<uint64_t()>& fnReceived) {
    std::optional<uint64_t> received;
    auto nReceived = [&] {
        if (!received) {
            received = fnReceived();
        }
        return *received;
    };
    if (m_samples.empty() || now - m_samples.back().first >= kSpacing) {
        m_samples.emplace_back(now, nReceived());
    }
    // The oldest sample kept is the newest one at or before the window's start.
    while (m_samples.size() > 1 && m_samples[1].first <= now - m_limit) {
        m_samples.pop_front();
    }
    const auto& [since, nBefore] = m_samples.front();
    return now - since >= m_limit && nReceived() - nBefore < static_cast<uint64_t>(m_limit.count());
}

bool CurlExchange::Begin(ConnectInfo& info, std::string& strBody, size_t nCapacity,
                         const std::string& strObject, const std::string& strQuery) {
    InitCurlOnce();
    Clock::time_point start = Clock::now();
    m_pInfo = &info;
    info.nStatus = 0;
    info.bBasicWithheld = false;
    info.bUnverifiedTls = false;
    info.reason = Reason::InvalidAddress;
    strBody.clear();
    m_answer = Answer();
    m_answer.pBody = &strBody;
    m_answer.nCapacity = nCapacity;
    m_answer.connectDeadline = start + std::chrono::milliseconds(info.options.nConnectTimeoutMs);
    m_answer.exchangeDeadline = start + std::chrono::seconds(info.options.nExchangeSeconds);
    m_answer.stall = StallWatch(info.options.nStallSeconds);
    m_pResolve.reset();
    m_pUrl.reset(BuildUrl(info, strObject, strQuery));
    if (!m_pUrl) {
        return false;
    }
    info.reason = Reason::NameNotResolved;
    return true;
}

bool CurlExchange::NeedsLookup() const {
    return !IsNumericHost(m_pInfo->strHost);
}

bool CurlExchange::HostLookedUp(const std::vector<std::string>* pAddresses) {
    // A host name is looked up before the transfer, within the connect time, and libcurl gets
    // its addresses: libcurl's own look-up could outlast every time limit, its cleanup waiting
    // for it. A name without addresses is left to libcurl, for a proxy to reach or to fail the
    // same way.
    const ConnectInfo& info = *m_pInfo;
    if (pAddresses == nullptr || (pAddresses->empty() && info.options.fnResolve)) {
        return false;
    }
    int nPort = ParsePortText(info.strPort);
    nPort = nPort != 0 ? nPort : (info.nSecure == 1 ? 443 : 80);
    m_pResolve.reset(
        curl_slist_append(nullptr, ResolveEntry(info.strHost, nPort, *pAddresses).c_str()));
    if (!m_pResolve) {
        m_pInfo->reason = Reason::LocalResources;
        return false;
    }
    return true;
}

void CurlExchange::Configure(CURL* hRequest) {
    const ConnectInfo& info = *m_pInfo;
    m_pInfo->reason = Reason::NoAnswer;
    m_answer.hRequest = hRequest;
    curl_easy_setopt(hRequest, CURLOPT_CURLU, m_pUrl.get());
    curl_easy_setopt(hRequest, CURLOPT_RESOLVE, m_pResolve.get());
    curl_easy_setopt(hRequest, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(hRequest, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(hRequest, CURLOPT_USERAGENT, kAgent);
    curl_easy_setopt(hRequest, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(hRequest, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    // A look-up that libcurl makes itself (a proxy's name) must not hold up the cleanup either.
    curl_easy_setopt(hRequest, CURLOPT_QUICK_EXIT, 1L);
    // Never a connection that another exchange opened, though the login after a challenge goes
    // on the exchange's own connection as long as the camera keeps it open.
    curl_easy_setopt(hRequest, CURLOPT_FRESH_CONNECT, 1L);
    // Nor an address that libcurl keeps from another exchange's look-up: its cache of them would
    // also grow by an entry for each camera's address and port and be swept at every look-up.
    curl_easy_setopt(hRequest, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(hRequest, CURLOPT_CONNECTTIMEOUT_MS, RemainingMs(m_answer.connectDeadline));
    curl_easy_setopt(hRequest, CURLOPT_TIMEOUT_MS, RemainingMs(m_answer.exchangeDeadline));
    SetLogin(hRequest, info, m_answer);
    SetTrust(hRequest, info.options);
    SetCallbacks(hRequest, m_answer);
    // A proxy's answer to CONNECT is not the camera's.
    curl_easy_setopt(hRequest, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
}

bool CurlExchange::CheckStall(Clock::time_point now) {
    return StallCheck(m_answer, now);
}

int CurlExchange::Finish(CURLcode nCode) {
    // Only the last request's answer counts, from the end of its header block on: an error after
    // that (a stall, a cut connection, a full body) ends its body. Without it (a failed connect,
    // a request that was reset, closed or not answered after a challenge, endless headers) the
    // exchange failed.
    ConnectInfo& info = *m_pInfo;
    CURL* hRequest = m_answer.hRequest;
    info.nStatus = m_answer.nStatus;
    Reason basicRefusal = WithheldBasic(hRequest, info, m_answer.nStatus);
    info.bBasicWithheld = basicRefusal == Reason::BasicWithheld;
    if (m_answer.nStatus == 0) {
        info.reason = m_answer.bNoSocket
                          ? Reason::LocalResources
                          : FailureReason(hRequest, nCode, m_answer, info.nSecure == 1);
    } else if (basicRefusal != Reason::None) {
        info.reason = basicRefusal;
    } else if (m_answer.nStatus != 200 && m_answer.nStatus != 401) {
        info.reason = Reason::HttpStatus;
    } else {
        info.reason = BodyEndReason(nCode, m_answer);
    }
    curl_off_t nHandshaken = 0;
    curl_easy_getinfo(hRequest, CURLINFO_APPCONNECT_TIME_T, &nHandshaken);
    info.bUnverifiedTls = info.nSecure == 1 && info.options.bInsecure && nHandshaken > 0;
    return m_answer.nStatus > 0 ? 1 : 0;
}

}  // namespace Corvane
