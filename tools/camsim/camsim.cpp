#include "camsim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "tls.h"

namespace CamSim {
namespace {

constexpr const char* kCgiPath = "/jat-cgi/vca.cgi";
constexpr const char* kRealm = "camsim";
/// The name in the certificate of a Tls::OtherName camera.
constexpr const char* kOtherName = "camera.other";
constexpr const char* kUnauthorizedPage =
    "<html><head><title>401 Unauthorized</title></head>"
    "<body><h1>401 Unauthorized</h1></body></html>\n";

std::string Hex(const unsigned char* pData, size_t nSize) {
    static const char s_szDigits[] = "0123456789abcdef";
    std::string str;
    for (size_t i = 0; i < nSize; ++i) {
        str += s_szDigits[pData[i] >> 4];
        str += s_szDigits[pData[i] & 15];
    }
    return str;
}

std::string Md5Hex(const std::string& str) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int nSize = 0;
    if (EVP_Digest(str.data(), str.size(), digest, &nSize, EVP_md5(), nullptr) != 1) {
        throw std::runtime_error("camsim: MD5 failed");
    }
    return Hex(digest, nSize);
}

std::string Base64(const std::string& str) {
    std::string out(4 * ((str.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(str.data()),
                            static_cast<int>(str.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string RandomHex(size_t nBytes) {
    std::vector<unsigned char> bytes(nBytes);
    if (RAND_bytes(bytes.data(), static_cast<int>(nBytes)) != 1) {
        throw std::runtime_error("camsim: no random bytes");
    }
    return Hex(bytes.data(), nBytes);
}

/// The parameters of a Digest Authorization header: key=value or key="value", comma separated.
std::map<std::string, std::string> ParseDigest(const std::string& strHeader) {
    std::map<std::string, std::string> params;
    const std::string strScheme = "Digest ";
    if (strHeader.compare(0, strScheme.size(), strScheme) != 0) {
        return params;
    }
    size_t i = strScheme.size();
    while (i < strHeader.size()) {
        while (i < strHeader.size() && (strHeader[i] == ' ' || strHeader[i] == ',')) {
            ++i;
        }
        size_t nEq = strHeader.find('=', i);
        if (nEq == std::string::npos) {
            break;
        }
        std::string strKey = strHeader.substr(i, nEq - i);
        std::string strValue;
        i = nEq + 1;
        if (i < strHeader.size() && strHeader[i] == '"') {
            size_t nEnd = strHeader.find('"', i + 1);
            if (nEnd == std::string::npos) {
                break;
            }
            strValue = strHeader.substr(i + 1, nEnd - i - 1);
            i = nEnd + 1;
        } else {
            size_t nEnd = std::min(strHeader.find(',', i), strHeader.size());
            strValue = strHeader.substr(i, nEnd - i);
            i = nEnd;
        }
        params[strKey] = strValue;
    }
    return params;
}

int BindSocket(const std::string& strAddress, uint16_t nPort, bool bListen, uint16_t& nBound) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(nPort);
    bool bOk = fd >= 0 && inet_pton(AF_INET, strAddress.c_str(), &addr.sin_addr) == 1 &&
               bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
               (!bListen || listen(fd, 128) == 0);
    socklen_t nLen = sizeof addr;
    bOk = bOk && getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &nLen) == 0;
    if (!bOk) {
        if (fd >= 0) {
            close(fd);
        }
        throw std::runtime_error("camsim: cannot bind " + strAddress);
    }
    nBound = ntohs(addr.sin_port);
    return fd;
}

/// The path of a request target; one in absolute form, as a proxy gets it, names the URL's.
std::string PathOf(const std::string& strTarget) {
    if (strTarget.rfind("http://", 0) != 0) {
        return strTarget;
    }
    size_t nPath = strTarget.find('/', 7);
    return nPath == std::string::npos ? "/" : strTarget.substr(nPath);
}

/// Whether the answer is served from a raw socket rather than by the HTTP server.
bool IsRawAnswer(Answer answer) {
    switch (answer) {
        case Answer::ResetAfterChallenge:
        case Answer::CloseAfterChallenge:
        case Answer::StallAfterChallenge:
        case Answer::RefuseAfterChallenge:
        case Answer::OversizedHeaders:
        case Answer::ShortBody:
        case Answer::BadChunk:
        case Answer::TrickleHeaders:
            return true;
        default:
            return false;
    }
}

bool SendAll(int fd, const std::string& str) {
    size_t nSent = 0;
    while (nSent < str.size()) {
        ssize_t n = send(fd, str.data() + nSent, str.size() - nSent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        nSent += static_cast<size_t>(n);
    }
    return true;
}

/// The target and the Authorization header of a request read from a raw connection.
struct RawRequest {
    std::string strTarget;
    std::string strAuthorization;
};

/// Reads the next request head from fd (strPending keeps what was read beyond it). False at the
/// connection's end, on an error, or for a head larger than 64 KiB.
bool ReadRequest(int fd, std::string& strPending, RawRequest& request) {
    size_t nEnd = 0;
    while ((nEnd = strPending.find("\r\n\r\n")) == std::string::npos) {
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 || strPending.size() > 65536) {
            return false;
        }
        strPending.append(buffer, static_cast<size_t>(n));
    }
    std::string strHead = strPending.substr(0, nEnd + 2);
    strPending.erase(0, nEnd + 4);
    request = RawRequest();
    size_t nLineEnd = strHead.find("\r\n");
    std::string strLine = strHead.substr(0, nLineEnd);
    size_t nFirst = strLine.find(' ');
    size_t nSecond = strLine.find(' ', nFirst + 1);
    if (nFirst != std::string::npos) {
        request.strTarget = strLine.substr(nFirst + 1, nSecond - nFirst - 1);
    }
    const std::string strName = "authorization:";
    for (size_t nStart = nLineEnd + 2; nStart < strHead.size();) {
        size_t nNext = strHead.find("\r\n", nStart);
        strLine = strHead.substr(nStart, nNext - nStart);
        nStart = nNext + 2;
        if (strLine.size() >= strName.size() &&
            strcasecmp(strLine.substr(0, strName.size()).c_str(), strName.c_str()) == 0) {
            size_t nValue = strLine.find_first_not_of(' ', strName.size());
            request.strAuthorization = nValue == std::string::npos ? "" : strLine.substr(nValue);
        }
    }
    return true;
}

/// Status 200 with 1 MiB of header lines before the licence body.
std::string OversizedAnswer(const CameraConfig& c) {
    std::string strBody = "VCA.Lc0.licenseinfo=" + c.strLicence + "\r\n";
    std::string str = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    const std::string strLine = "X-Padding: " + std::string(51, 'p') + "\r\n";
    while (str.size() < (size_t{1} << 20)) {
        str += strLine;
    }
    return str + "Content-Length: " + std::to_string(strBody.size()) +
           "\r\nConnection: close\r\n\r\n" + strBody;
}

/// Status 200 whose body ends before its declared end (ShortBody) or whose second chunk size is
/// no number (BadChunk).
std::string BrokenAnswer(const CameraConfig& c) {
    std::string str = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n";
    if (c.answer == Answer::ShortBody) {
        return str + "Content-Length: 1000\r\n\r\n" + c.strBody;
    }
    char szSize[32];
    snprintf(szSize, sizeof szSize, "%zx", c.strBody.size());
    return str + "Transfer-Encoding: chunked\r\n\r\n" + szSize + "\r\n" + c.strBody + "\r\nzz\r\n";
}

/// The pause between two bytes of a trickled head: about 22 bytes a second.
constexpr std::chrono::milliseconds kTrickleGap(45);

/// Hands a server's connections to the fleet's shared pool; the pool outlives every server.
class SharedQueue : public httplib::TaskQueue {
public:
    explicit SharedQueue(httplib::ThreadPool& pool) : m_pool(pool) {}
    void enqueue(std::function<void()> fn) override { m_pool.enqueue(std::move(fn)); }
    void shutdown() override {}

private:
    httplib::ThreadPool& m_pool;
};

}  // namespace

struct Fleet::Impl {
    struct Cam {
        CameraConfig config;
        std::string strNonce = RandomHex(16);  // under mutex
        int nStaleLeft = 0;                    // stale answers still to give, under mutex
        std::unique_ptr<httplib::Server> pServer;
        std::thread listener;
        std::atomic<bool> bListenerEnded{false};
        int nRawSocket = -1;
        mutable std::mutex mutex;
        CameraStats stats;
        std::set<int> rawConnections;  // open connections of a raw answer, under mutex
    };

    explicit Impl(size_t nThreads) : pool(nThreads), ca(MakeCa()) {}

    httplib::ThreadPool pool;
    Credential ca;
    std::map<std::string, Credential> serverCredentials;
    std::vector<std::unique_ptr<Cam>> cams;
    std::mutex stopMutex;
    std::condition_variable stopCv;
    bool bStopping = false;
    bool bStopped = false;
    std::atomic<int> nAnswering{0};
    std::atomic<int> nMaxAnswering{0};

    /// Waits up to the duration, or until the fleet stops. True when the fleet stops.
    bool WaitForStop(std::chrono::milliseconds duration) {
        std::unique_lock<std::mutex> lock(stopMutex);
        return stopCv.wait_for(lock, duration, [this] { return bStopping; });
    }

    bool Authorized(const Cam& cam, const httplib::Request& req) const {
        const CameraConfig& c = cam.config;
        std::string strAuth = req.get_header_value("Authorization");
        switch (c.auth) {
            case Auth::None:
                return true;
            case Auth::Basic:
                return strAuth == "Basic " + Base64(c.strUser + ":" + c.strPassword);
            case Auth::Digest:
                break;
        }
        auto params = ParseDigest(strAuth);
        std::string strNonce = Nonce(cam);
        if (params["username"] != c.strUser || params["nonce"] != strNonce ||
            params["uri"] != req.target) {
            return false;
        }
        std::string strHa1 = Md5Hex(c.strUser + ":" + kRealm + ":" + c.strPassword);
        std::string strHa2 = Md5Hex(req.method + ":" + params["uri"]);
        std::string strExpected =
            params.count("qop") ? Md5Hex(strHa1 + ":" + strNonce + ":" + params["nc"] + ":" +
                                         params["cnonce"] + ":" + params["qop"] + ":" + strHa2)
                                : Md5Hex(strHa1 + ":" + strNonce + ":" + strHa2);
        return params["response"] == strExpected;
    }

    /// Records the ALPN protocols that a TLS client offers and selects none, so that the
    /// handshake goes on without ALPN (HTTP/1.1).
    static int RecordAlpn(SSL*, const unsigned char**, unsigned char*, const unsigned char* pIn,
                          unsigned int nIn, void* pContext) {
        std::string strOffer;
        for (unsigned int i = 0; i < nIn; i += 1u + pIn[i]) {
            unsigned int nLength = std::min<unsigned int>(pIn[i], nIn - i - 1);
            strOffer += (strOffer.empty() ? "" : ",") +
                        std::string(reinterpret_cast<const char*>(pIn + i + 1), nLength);
        }
        Cam& cam = *static_cast<Cam*>(pContext);
        std::lock_guard<std::mutex> lock(cam.mutex);
        cam.stats.alpnOffers.push_back(strOffer);
        return SSL_TLSEXT_ERR_NOACK;
    }

    static std::string Nonce(const Cam& cam) {
        std::lock_guard<std::mutex> lock(cam.mutex);
        return cam.strNonce;
    }

    static std::string DigestChallenge(const Cam& cam, bool bStale = false) {
        return std::string("Digest realm=\"") + kRealm +
               "\", qop=\"auth\", algorithm=MD5, nonce=\"" + Nonce(cam) + "\"" +
               (bStale ? ", stale=true" : "");
    }

    static void Challenge(const Cam& cam, httplib::Response& res, bool bStale = false) {
        res.status = 401;
        if (cam.config.auth == Auth::Basic) {
            res.set_header("WWW-Authenticate", std::string("Basic realm=\"") + kRealm + "\"");
        } else {
            res.set_header("WWW-Authenticate", DigestChallenge(cam, bStale));
        }
        if (!cam.config.bEmptyUnauthorizedBody) {
            res.set_content(kUnauthorizedPage, "text/html");
        }
    }

    /// Accepts the connections of a raw answer until its listening socket is shut down. It
    /// waits in poll and accepts only a connection that is there, because a waiting accept()
    /// holds a descriptor of its own.
    void AcceptRaw(Cam& cam) {
        for (;;) {
            pollfd ready{cam.nRawSocket, POLLIN, 0};
            if (poll(&ready, 1, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            int fd = accept4(cam.nRawSocket, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) {
                    continue;
                }
                return;
            }
            {
                std::lock_guard<std::mutex> lock(cam.mutex);
                cam.rawConnections.insert(fd);
            }
            pool.enqueue([this, &cam, fd] { ServeRaw(cam, fd); });
        }
    }

    void ServeRaw(Cam& cam, int fd) {
        std::string strPending;
        RawRequest request;
        while (ReadRequest(fd, strPending, request)) {
            Record(cam, request.strTarget, request.strAuthorization);
            if (!AnswerRaw(cam, fd, !request.strAuthorization.empty())) {
                break;
            }
        }
        {
            std::lock_guard<std::mutex> lock(cam.mutex);
            cam.rawConnections.erase(fd);
        }
        close(fd);
    }

    /// Whether an authenticated request gets a stale nonce instead of its answer; makes the
    /// new nonce when it does.
    static bool TakeStale(Cam& cam) {
        std::lock_guard<std::mutex> lock(cam.mutex);
        if (cam.nStaleLeft == 0) {
            return false;
        }
        cam.nStaleLeft -= cam.nStaleLeft > 0 ? 1 : 0;
        cam.strNonce = RandomHex(16);
        return true;
    }

    /// Sends a status line and header lines a byte at a time until the fleet stops or the
    /// connection fails.
    void TrickleHead(int fd) {
        const std::string strStatus = "HTTP/1.1 200 OK\r\n";
        const std::string strLine = "X-Trickle: " + std::string(100, 't') + "\r\n";
        for (size_t i = 0;; ++i) {
            char c = i < strStatus.size() ? strStatus[i]
                                          : strLine[(i - strStatus.size()) % strLine.size()];
            if (!SendAll(fd, std::string(1, c)) || WaitForStop(kTrickleGap)) {
                return;
            }
        }
    }

    /// Answers one request of a raw connection; false when the connection is to end.
    bool AnswerRaw(Cam& cam, int fd, bool bAuthenticated) {
        CamSim::Answer answer = cam.config.answer;
        if (answer == Answer::OversizedHeaders) {
            SendAll(fd, OversizedAnswer(cam.config));
            return false;
        }
        if (!bAuthenticated) {
            bool bRefuse = answer == Answer::RefuseAfterChallenge;
            if (bRefuse) {
                // Before the challenge goes out, so that the client's next connection is refused.
                shutdown(cam.nRawSocket, SHUT_RDWR);
            }
            std::string strPage = kUnauthorizedPage;
            return SendAll(
                       fd,
                       "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: " + DigestChallenge(cam) +
                           "\r\nContent-Type: text/html\r\nContent-Length: " +
                           std::to_string(strPage.size()) +
                           (bRefuse ? "\r\nConnection: close" : "") + "\r\n\r\n" + strPage) &&
                   !bRefuse;
        }
        if (answer == Answer::ResetAfterChallenge) {
            linger reset{1, 0};  // closing then sends RST
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        } else if (answer == Answer::StallAfterChallenge) {
            WaitForStop(std::chrono::hours(1));
        } else if (answer == Answer::ShortBody || answer == Answer::BadChunk) {
            SendAll(fd, BrokenAnswer(cam.config));
        } else if (answer == Answer::TrickleHeaders) {
            TrickleHead(fd);
        }
        return false;
    }

    void Answer(Cam& cam, httplib::Response& res) {
        const CameraConfig& c = cam.config;
        switch (c.answer) {
            case Answer::Licensed:
                res.set_content("VCA.Lc0.licenseinfo=" + c.strLicence + "\r\n", "text/plain");
                break;
            case Answer::NoLicense:
                res.set_content("VCA.Ch0.enable=no\r\nVCA.Ch0.mode=none\r\n", "text/plain");
                break;
            case Answer::Custom:
                res.status = c.nStatus;
                res.set_content(c.strBody, "text/plain");
                break;
            case Answer::StallAfterHead:
                res.set_chunked_content_provider("text/plain",
                                                 [this, &c](size_t, httplib::DataSink& sink) {
                                                     sink.write(c.strBody.data(), c.strBody.size());
                                                     WaitForStop(std::chrono::hours(1));
                                                     return false;
                                                 });
                break;
            case Answer::Stall:
            case Answer::Closed:
            case Answer::ResetAfterChallenge:
            case Answer::CloseAfterChallenge:
            case Answer::StallAfterChallenge:
            case Answer::RefuseAfterChallenge:
            case Answer::OversizedHeaders:
            case Answer::ShortBody:
            case Answer::BadChunk:
            case Answer::TrickleHeaders:
                break;
        }
    }

    static void Record(Cam& cam, const std::string& strTarget,
                       const std::string& strAuthorization) {
        std::lock_guard<std::mutex> lock(cam.mutex);
        ++cam.stats.nRequests;
        cam.stats.targets.push_back(strTarget);
        cam.stats.authorizations.push_back(strAuthorization);
    }

    void Handle(Cam& cam, const httplib::Request& req, httplib::Response& res) {
        Record(cam, req.target, req.get_header_value("Authorization"));
        if (!Authorized(cam, req)) {
            Challenge(cam, res);
            return;
        }
        if (cam.config.auth == Auth::Digest && TakeStale(cam)) {
            Challenge(cam, res, true);
            return;
        }
        int nNow = ++nAnswering;
        int nMax = nMaxAnswering.load();
        while (nNow > nMax && !nMaxAnswering.compare_exchange_weak(nMax, nNow)) {
        }
        if (cam.config.delay.count() > 0) {
            WaitForStop(cam.config.delay);
        }
        if (PathOf(req.path) == kCgiPath) {
            Answer(cam, res);
        } else {
            res.status = 404;
            res.set_content("Not Found\n", "text/plain");
        }
        --nAnswering;
        std::lock_guard<std::mutex> lock(cam.mutex);
        ++cam.stats.nAnswered;
    }

    const Credential& ServerCredential(const std::string& strAddress) {
        auto it = serverCredentials.find(strAddress);
        if (it == serverCredentials.end()) {
            it = serverCredentials.emplace(strAddress, MakeServerCredential(strAddress, &ca)).first;
        }
        return it->second;
    }

    std::unique_ptr<httplib::Server> MakeServer(const CameraConfig& c) {
        std::unique_ptr<httplib::Server> pServer;
        if (c.tls == Tls::Off) {
            pServer = std::make_unique<httplib::Server>();
        } else {
            Credential selfSigned;
            const Credential* pCred = &selfSigned;
            if (c.tls == Tls::TestCa) {
                pCred = &ServerCredential(c.strAddress);
            } else if (c.tls == Tls::OtherName) {
                pCred = &ServerCredential(kOtherName);
            } else {
                selfSigned = MakeServerCredential(c.strAddress, nullptr);
            }
            pServer = std::make_unique<httplib::SSLServer>(pCred->pCert.get(), pCred->pKey.get());
        }
        if (!pServer->is_valid()) {
            throw std::runtime_error("camsim: cannot make a server for " + c.strAddress);
        }
        pServer->new_task_queue = [this] { return new SharedQueue(pool); };
        pServer->set_keep_alive_timeout(1);
        pServer->set_tcp_nodelay(true);
        // The accept loop then waits in poll, and accepts only a connection that is there: a
        // waiting accept() would hold a descriptor of its own, two a camera. Stop wakes the poll;
        // the interval only bounds a wait that began after the socket was closed.
        pServer->set_idle_interval(std::chrono::seconds(1));
        return pServer;
    }

    size_t Add(const CameraConfig& config) {
        auto pCam = std::make_unique<Cam>();
        pCam->config = config;
        pCam->nStaleLeft = config.nStaleAnswers;
        CameraConfig& c = pCam->config;
        if (c.answer == Answer::Stall || c.answer == Answer::Closed) {
            pCam->nRawSocket =
                BindSocket(c.strAddress, c.nPort, c.answer == Answer::Stall, c.nPort);
        } else if (IsRawAnswer(c.answer)) {
            pCam->nRawSocket = BindSocket(c.strAddress, c.nPort, true, c.nPort);
            Cam* pRaw = pCam.get();
            pCam->listener = std::thread([this, pRaw] { AcceptRaw(*pRaw); });
        } else {
            pCam->pServer = MakeServer(c);
            Cam* pRaw = pCam.get();
            if (c.tls != Tls::Off) {
                SSL_CTX_set_alpn_select_cb(
                    static_cast<httplib::SSLServer&>(*pCam->pServer).ssl_context(), RecordAlpn,
                    pRaw);
            }
            pCam->pServer->Get(".*",
                               [this, pRaw](const httplib::Request& req, httplib::Response& res) {
                                   Handle(*pRaw, req, res);
                               });
            int nPort = c.nPort == 0
                            ? pCam->pServer->bind_to_any_port(c.strAddress)
                            : (pCam->pServer->bind_to_port(c.strAddress, c.nPort) ? c.nPort : -1);
            if (nPort <= 0) {
                throw std::runtime_error("camsim: cannot listen on " + c.strAddress);
            }
            c.nPort = static_cast<uint16_t>(nPort);
            httplib::Server* pServer = pCam->pServer.get();
            pCam->listener = std::thread([pServer, pRaw] {
                pServer->listen_after_bind();
                pRaw->bListenerEnded = true;
            });
            // The server's stop does nothing before its accept loop has begun, and a fleet stopped
            // then would wait for the listener for ever: the camera is added once the loop runs.
            // The library signals that only through is_running.
            while (!pServer->is_running() && !pRaw->bListenerEnded) {
                std::this_thread::yield();
            }
        }
        cams.push_back(std::move(pCam));
        return cams.size() - 1;
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(stopMutex);
            if (bStopped) {
                return;
            }
            bStopping = true;
            bStopped = true;
        }
        stopCv.notify_all();
        for (auto& pCam : cams) {
            if (pCam->pServer) {
                pCam->pServer->stop();
            } else if (pCam->nRawSocket >= 0) {
                shutdown(pCam->nRawSocket, SHUT_RDWR);  // ends the accepting, refuses the rest
            }
        }
        for (auto& pCam : cams) {
            if (pCam->listener.joinable()) {
                pCam->listener.join();
            }
            std::lock_guard<std::mutex> lock(pCam->mutex);
            for (int fd : pCam->rawConnections) {
                shutdown(fd, SHUT_RDWR);
            }
        }
        pool.shutdown();
        for (auto& pCam : cams) {
            if (pCam->nRawSocket >= 0) {
                close(pCam->nRawSocket);
                pCam->nRawSocket = -1;
            }
        }
    }
};

Fleet::Fleet(size_t nServerThreads) : m_pImpl(std::make_unique<Impl>(nServerThreads)) {}

Fleet::~Fleet() {
    Stop();
}

size_t Fleet::Add(const CameraConfig& config) {
    return m_pImpl->Add(config);
}

size_t Fleet::Size() const {
    return m_pImpl->cams.size();
}

const CameraConfig& Fleet::Camera(size_t nIndex) const {
    return m_pImpl->cams.at(nIndex)->config;
}

std::string Fleet::ListLine(size_t nIndex) const {
    const CameraConfig& c = Camera(nIndex);
    return c.strAddress + "|" + std::to_string(c.nPort) + "|" + c.strMac + "|" + c.strUsn + "|" +
           (c.tls == Tls::Off ? "0" : "1") + "\n";
}

std::string Fleet::ListText() const {
    std::string str;
    for (size_t i = 0; i < Size(); ++i) {
        str += ListLine(i);
    }
    return str;
}

namespace {
void WriteFile(const std::string& strPath, const std::string& strContent) {
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out << strContent;
    out.close();
    if (!out) {
        throw std::runtime_error("camsim: cannot write " + strPath);
    }
}
}  // namespace

void Fleet::WriteList(const std::string& strPath) const {
    WriteFile(strPath, ListText());
}

std::string Fleet::NetrcText() const {
    std::string str;
    for (size_t i = 0; i < Size(); ++i) {
        const CameraConfig& c = Camera(i);
        str += "machine " + c.strAddress + " login \"" + c.strUser + "\" password \"" +
               c.strPassword + "\"\n";
    }
    return str;
}

std::string Fleet::CaPem() const {
    return ToPem(m_pImpl->ca.pCert.get());
}

void Fleet::WriteCa(const std::string& strPath) const {
    WriteFile(strPath, CaPem());
}

CameraStats Fleet::Stats(size_t nIndex) const {
    const auto& pCam = m_pImpl->cams.at(nIndex);
    std::lock_guard<std::mutex> lock(pCam->mutex);
    return pCam->stats;
}

int Fleet::MaxConcurrentAnswers() const {
    return m_pImpl->nMaxAnswering.load();
}

void Fleet::Stop() {
    m_pImpl->Stop();
}

void ClearProxyEnvironment() {
    for (const char* pszName :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
        unsetenv(pszName);
    }
}

namespace {

/// The number of camera shapes that the mixed fleet repeats.
constexpr size_t kMixedShapes = 12;

/// Camera i of the mixed fleet before its shape: its address, login, Mac, USN and licence.
CameraConfig MixedCamera(size_t i, const std::string& strUser, const std::string& strPassword) {
    CameraConfig c;
    c.strAddress = "127.0.0." + std::to_string(10 + i % 240);
    c.strUser = strUser;
    c.strPassword = strPassword;
    char szMac[32];
    snprintf(szMac, sizeof szMac, "00:1c:2d:00:%02zx:%02zx", (i >> 8) & 0xff, i & 0xff);
    c.strMac = szMac;
    c.strUsn = "CVN" + std::to_string(100000 + i);
    c.strLicence = "VCA-PRO;channels=" + std::to_string(1 + i % 8) + ";serial=CVN" +
                   std::to_string(100000 + i);
    return c;
}

/// A licence answer of about 150 000 bytes.
std::string LongLicenceBody() {
    std::string strBody = "VCA.Lc0.licenseinfo=VCA-ENTERPRISE;channels=64;rules=";
    while (strBody.size() < 150000) {
        strBody += "zone,line,counting,tamper,";
    }
    return strBody + "\r\n";
}

/// A licence answer with Latin-1 letters, control characters and a zero byte in it.
std::string BinaryLicenceBody() {
    return std::string("VCA.Lc0.licenseinfo=VCA-\xC9T\xC9;note=\x01\x7F", 35) +
           std::string(1, '\0') + "hidden";
}

/// Gives a camera the mixed fleet's shape nShape (below kMixedShapes).
void ShapeCamera(size_t nShape, CameraConfig& c) {
    switch (nShape) {
        case 0:  // licensed, Digest over HTTP
            break;
        case 1:
            c.auth = Auth::Basic;
            break;
        case 2:
            c.tls = Tls::TestCa;
            break;
        case 3:
            c.answer = Answer::NoLicense;
            break;
        case 4:  // the survey's login is wrong
            c.strPassword += "-changed";
            break;
        case 5:
            c.auth = Auth::Basic;
            c.strPassword += "-changed";
            c.bEmptyUnauthorizedBody = true;
            break;
        case 6:
            c.delay = std::chrono::milliseconds(300);
            break;
        case 7:
            c.tls = Tls::SelfSigned;
            break;
        case 8:
            c.answer = Answer::Closed;
            break;
        case 9:
            c.answer = Answer::Custom;
            c.strBody = LongLicenceBody();
            break;
        case 10:
            c.answer = Answer::Custom;
            c.strBody = BinaryLicenceBody();
            break;
        default:
            c.auth = Auth::Basic;
            c.tls = Tls::TestCa;
            break;
    }
}

}  // namespace

std::vector<CameraConfig> MixedFleet(size_t nCount, const std::string& strUser,
                                     const std::string& strPassword) {
    std::vector<CameraConfig> fleet;
    for (size_t i = 0; i < nCount; ++i) {
        fleet.push_back(MixedCamera(i, strUser, strPassword));
        ShapeCamera(i % kMixedShapes, fleet.back());
    }
    return fleet;
}

}  // namespace CamSim

#if defined(__SANITIZE_THREAD__)
// Debian's cpp-httplib is a prebuilt shared library without ThreadSanitizer instrumentation, so
// the synchronisation inside its server threads is partly invisible and ThreadSanitizer reports
// races whose both sides lie wholly in that library. Every program that runs simulated cameras
// links this file; the suppression applies to those stacks only.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libcpp-httplib.so\n";
}
#endif
