#include "camsim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "eventloop.h"
#include "tls.h"

namespace CamSim {
namespace {

using Clock = EventLoop::Clock;

constexpr const char* kCgiPath = "/jat-cgi/vca.cgi";
constexpr const char* kRealm = "camsim";
/// The name in the certificate of a Tls::OtherName camera.
constexpr const char* kOtherName = "camera.other";
constexpr const char* kUnauthorizedPage =
    "<html><head><title>401 Unauthorized</title></head>"
    "<body><h1>401 Unauthorized</h1></body></html>\n";
/// The largest request head that a camera reads.
constexpr size_t kMaxHead = 65536;
/// How long an HTTP camera keeps a connection that has sent nothing yet, and one that waits for
/// its next request.
constexpr std::chrono::seconds kFirstRequestTimeout(5);
constexpr std::chrono::seconds kKeepAliveTimeout(1);
/// The pause between two bytes of a trickled head: about 22 bytes a second.
constexpr std::chrono::milliseconds kTrickleGap(45);
/// How long a listener rests when the open-file limit stops it accepting.
constexpr std::chrono::milliseconds kAcceptRest(50);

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

std::string DottedAddress(uint32_t nAddress) {
    in_addr addr{htonl(nAddress)};
    char sz[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &addr, sz, sizeof sz);
    return sz;
}

/// A TCP socket bound to addr, listening when asked, with its port in nBound.
int BindSocket(sockaddr_in addr, bool bListen, const char* pszDevice, uint16_t& nBound) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    bool bOk = fd >= 0 &&
               (pszDevice == nullptr || setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, pszDevice,
                                                   strlen(pszDevice) + 1) == 0) &&
               bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
               (!bListen || listen(fd, SOMAXCONN) == 0);
    socklen_t nLen = sizeof addr;
    bOk = bOk && getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &nLen) == 0;
    if (!bOk) {
        int nError = errno;
        if (fd >= 0) {
            close(fd);
        }
        throw std::runtime_error(
            std::string("camsim: cannot ") + (bListen ? "listen on " : "bind ") +
            DottedAddress(ntohl(addr.sin_addr.s_addr)) + " port " +
            std::to_string(ntohs(addr.sin_port)) +
            (pszDevice ? std::string(" of device ") + pszDevice : "") + ": " + strerror(nError));
    }
    nBound = ntohs(addr.sin_port);
    return fd;
}

/// A camera's own socket at its address and port.
int BindCameraSocket(const std::string& strAddress, uint16_t nPort, bool bListen,
                     uint16_t& nBound) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(nPort);
    if (inet_pton(AF_INET, strAddress.c_str(), &addr.sin_addr) != 1) {
        throw std::runtime_error("camsim: not an IPv4 address: " + strAddress);
    }
    return BindSocket(addr, bListen, nullptr, nBound);
}

/// The path of a request target without its query; one in absolute form, as a proxy gets it,
/// names the URL's.
std::string PathOf(const std::string& strTarget) {
    std::string strPath = strTarget.substr(0, strTarget.find('?'));
    if (strPath.rfind("http://", 0) != 0) {
        return strPath;
    }
    size_t nPath = strPath.find('/', 7);
    return nPath == std::string::npos ? "/" : strPath.substr(nPath);
}

/// Whether the camera answers from a raw socket rather than as an HTTP server.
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

/// Whether the camera's connections speak TLS: an HTTP server's, not a raw one's or a stalled
/// one's.
bool UsesTls(const CameraConfig& c) {
    return c.tls != Tls::Off && !IsRawAnswer(c.answer) && c.answer != Answer::Stall &&
           c.answer != Answer::Closed;
}

/// What a request's head says.
struct RequestHead {
    std::string strMethod;
    std::string strTarget;
    std::string strAuthorization;
    bool bClose = false;        ///< the client ends the connection after the answer
    size_t nBodyBytes = 0;      ///< Content-Length
    bool bChunkedBody = false;  ///< a body that the cameras do not read
};

/// Bad: no HTTP request (no method first, as from a TLS client) or a head beyond kMaxHead.
enum class HeadRead { Incomplete, Complete, Bad };

bool HeaderIs(const std::string& strLine, const char* pszName, std::string& strValue) {
    size_t nName = strlen(pszName);
    if (strLine.size() <= nName || strLine[nName] != ':' ||
        strncasecmp(strLine.c_str(), pszName, nName) != 0) {
        return false;
    }
    size_t nValue = strLine.find_first_not_of(" \t", nName + 1);
    strValue = nValue == std::string::npos ? "" : strLine.substr(nValue);
    return true;
}

/// Reads one header line into the head.
void ReadHeader(const std::string& strLine, RequestHead& head) {
    std::string strValue;
    if (HeaderIs(strLine, "Authorization", strValue)) {
        head.strAuthorization = strValue;
    } else if (HeaderIs(strLine, "Connection", strValue)) {
        head.bClose = strcasecmp(strValue.c_str(), "close") == 0;
    } else if (HeaderIs(strLine, "Content-Length", strValue)) {
        head.nBodyBytes = strtoul(strValue.c_str(), nullptr, 10);
    } else if (HeaderIs(strLine, "Transfer-Encoding", strValue)) {
        head.bChunkedBody = true;
    }
}

/// Takes the next request head out of strPending.
HeadRead TakeHead(std::string& strPending, RequestHead& head) {
    if (!strPending.empty() && (strPending[0] < 'A' || strPending[0] > 'Z')) {
        return HeadRead::Bad;
    }
    size_t nEnd = strPending.find("\r\n\r\n");
    if (nEnd == std::string::npos) {
        return strPending.size() > kMaxHead ? HeadRead::Bad : HeadRead::Incomplete;
    }
    std::string strHead = strPending.substr(0, nEnd + 2);
    strPending.erase(0, nEnd + 4);
    head = RequestHead();
    size_t nLineEnd = strHead.find("\r\n");
    std::string strLine = strHead.substr(0, nLineEnd);
    size_t nFirst = strLine.find(' ');
    size_t nSecond = strLine.find(' ', nFirst + 1);
    head.strMethod = strLine.substr(0, nFirst);
    if (nFirst != std::string::npos) {
        head.strTarget = strLine.substr(nFirst + 1, nSecond - nFirst - 1);
    }
    // HTTP/1.0 ends the connection unless it asks to keep it.
    head.bClose = nSecond == std::string::npos || strLine.substr(nSecond + 1) == "HTTP/1.0";
    for (size_t nStart = nLineEnd + 2; nStart < strHead.size();) {
        size_t nNext = strHead.find("\r\n", nStart);
        ReadHeader(strHead.substr(nStart, nNext - nStart), head);
        nStart = nNext + 2;
    }
    return HeadRead::Complete;
}

const char* ReasonPhrase(int nStatus) {
    switch (nStatus) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

/// An HTTP answer: status line, strHeaders (whole lines), Content-Type and Content-Length, and
/// the body unless bHeadOnly.
std::string HttpAnswer(int nStatus, const std::string& strHeaders, const std::string& strType,
                       const std::string& strBody, bool bClose, bool bHeadOnly) {
    return "HTTP/1.1 " + std::to_string(nStatus) + " " + ReasonPhrase(nStatus) + "\r\n" +
           strHeaders + (strType.empty() ? "" : "Content-Type: " + strType + "\r\n") +
           "Content-Length: " + std::to_string(strBody.size()) +
           "\r\nConnection: " + (bClose ? "close" : "keep-alive") + "\r\n\r\n" +
           (bHeadOnly ? "" : strBody);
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

std::string HexSize(size_t nSize) {
    char szSize[32];
    snprintf(szSize, sizeof szSize, "%zx", nSize);
    return szSize;
}

/// Status 200 whose body ends before its declared end (ShortBody) or whose second chunk size is
/// no number (BadChunk).
std::string BrokenAnswer(const CameraConfig& c) {
    std::string str = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n";
    if (c.answer == Answer::ShortBody) {
        return str + "Content-Length: 1000\r\n\r\n" + c.strBody;
    }
    return str + "Transfer-Encoding: chunked\r\n\r\n" + HexSize(c.strBody.size()) + "\r\n" +
           c.strBody + "\r\nzz\r\n";
}

/// Status 200, chunked, with `strBody` as its first chunk and no end.
std::string HeadThenStall(const CameraConfig& c) {
    std::string str =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n";
    return c.strBody.empty() ? str : str + HexSize(c.strBody.size()) + "\r\n" + c.strBody + "\r\n";
}

/// The byte i of a trickled head: the status line, then the same header line over and over.
char TrickleByte(size_t i) {
    static const std::string s_strStatus = "HTTP/1.1 200 OK\r\n";
    static const std::string s_strLine = "X-Trickle: " + std::string(100, 't') + "\r\n";
    return i < s_strStatus.size() ? s_strStatus[i]
                                  : s_strLine[(i - s_strStatus.size()) % s_strLine.size()];
}

/// What a non-blocking read, write or handshake came to.
enum class Io { Done, WantRead, WantWrite, Closed };

/// A connection's socket, with TLS over it when pSsl is given (owned).
class Transport {
public:
    Transport(int fd, SSL* pSsl) : m_fd(fd), m_pSsl(pSsl) {}
    ~Transport() {
        if (m_pSsl != nullptr) {
            if (m_bTlsUp) {
                ERR_clear_error();
                SSL_shutdown(m_pSsl);  // one close_notify, not waiting for the client's
            }
            SSL_free(m_pSsl);
        }
        close(m_fd);
    }
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    int Fd() const { return m_fd; }

    Io Handshake() {
        if (m_pSsl == nullptr) {
            return Io::Done;
        }
        ERR_clear_error();
        int n = SSL_accept(m_pSsl);
        m_bTlsUp = n == 1;
        return n == 1 ? Io::Done : SslResult(n);
    }

    /// Appends what one read gives to strInto.
    Io Read(std::string& strInto) {
        char buffer[16384];
        ssize_t n = 0;
        if (m_pSsl != nullptr) {
            ERR_clear_error();
            n = SSL_read(m_pSsl, buffer, sizeof buffer);
            if (n <= 0) {
                return SslResult(static_cast<int>(n));
            }
        } else {
            do {
                n = recv(m_fd, buffer, sizeof buffer, 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) {
                return n < 0 && errno == EAGAIN ? Io::WantRead : Io::Closed;
            }
        }
        strInto.append(buffer, static_cast<size_t>(n));
        return Io::Done;
    }

    /// Writes str from nOffset on, moving nOffset; Done once all of it is written.
    Io Write(const std::string& str, size_t& nOffset) {
        while (nOffset < str.size()) {
            ssize_t n = 0;
            size_t nLeft = str.size() - nOffset;
            if (m_pSsl != nullptr) {
                ERR_clear_error();
                n = SSL_write(m_pSsl, str.data() + nOffset,
                              static_cast<int>(std::min<size_t>(nLeft, 1 << 20)));
                if (n <= 0) {
                    return SslResult(static_cast<int>(n));
                }
            } else {
                n = send(m_fd, str.data() + nOffset, nLeft, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n < 0) {
                    return errno == EAGAIN ? Io::WantWrite : Io::Closed;
                }
            }
            nOffset += static_cast<size_t>(n);
        }
        return Io::Done;
    }

    /// Makes the close send RST instead of FIN.
    void ResetOnClose() {
        linger reset{1, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        m_bTlsUp = false;
    }

private:
    Io SslResult(int n) {
        switch (SSL_get_error(m_pSsl, n)) {
            case SSL_ERROR_WANT_READ:
                return Io::WantRead;
            case SSL_ERROR_WANT_WRITE:
                return Io::WantWrite;
            default:
                m_bTlsUp = false;
                return Io::Closed;
        }
    }

    int m_fd;
    SSL* m_pSsl;
    bool m_bTlsUp = false;
};

/// Closes an accepted connection with RST, as near to a refused one as an accepted socket gets.
void ResetAndClose(int fd) {
    linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd);
}

}  // namespace

struct Fleet::Impl {
    struct Listener;

    struct Cam {
        CameraConfig config;
        std::string strNonce = RandomHex(16);  // under mutex
        int nStaleLeft = 0;                    // stale answers still to give, under mutex
        Listener* pListener = nullptr;         // its own socket; null in a range
        std::atomic<bool> bRefusing{false};    // RefuseAfterChallenge has challenged
        mutable std::mutex mutex;
        CameraStats stats;
        Credential selfSigned;                    // Tls::SelfSigned, under mutex
        SSL_CTX* pTls = nullptr;                  // made at the first need, under mutex
        std::string strDocumentPath;              // Fleet::ServeDocument's, under mutex
        std::function<std::string()> fnDocument;  // called under mutex

        ~Cam() { SSL_CTX_free(pTls); }
    };

    /// A listening socket: one camera's own, or a range's.
    struct Listener {
        int fd = -1;
        Cam* pCam = nullptr;                           // its camera, null for a range
        std::unordered_map<uint32_t, Cam*> byAddress;  // a range's cameras

        ~Listener() {
            if (fd >= 0) {
                close(fd);
            }
        }

        /// The camera that an accepted connection reached, null when none has its address.
        Cam* CameraOf(int fdConnection) const {
            if (pCam != nullptr) {
                return pCam;
            }
            sockaddr_in local{};
            socklen_t nLength = sizeof local;
            if (getsockname(fdConnection, reinterpret_cast<sockaddr*>(&local), &nLength) != 0 ||
                local.sin_family != AF_INET) {
                return nullptr;
            }
            auto it = byAddress.find(ntohl(local.sin_addr.s_addr));
            return it == byAddress.end() ? nullptr : it->second;
        }
    };

    class Server;

    /// One accepted connection and the exchanges on it.
    class Conn final : public EventLoop::Handler {
    public:
        Conn(Server& server, Cam& cam, int fd, SSL* pSsl)
            : m_server(server), m_cam(cam), m_transport(fd, pSsl) {}
        ~Conn() {
            m_server.Loop().Unwatch(m_transport.Fd());
            CancelTimer();
            EndAnswer(false);
        }
        Conn(const Conn&) = delete;
        Conn& operator=(const Conn&) = delete;

        /// Starts serving; false when the connection is to end at once.
        bool Start(bool bHold) {
            m_phase = bHold ? Phase::Holding : Phase::Handshake;
            return m_server.Loop().Watch(m_transport.Fd(), EPOLLIN, *this) && Pump();
        }

        void OnReady(uint32_t nEvents) override {
            if ((nEvents & (EPOLLERR | EPOLLHUP)) != 0 || !Pump()) {
                m_server.Drop(this);
            }
        }

    private:
        enum class Phase { Handshake, Reading, Delaying, Writing, Holding, Trickling, Ending };
        /// What follows once the answer is written.
        enum class Then { NextRequest, Close, Reset, Hold };

        Impl& Fleet() { return m_server.Fleet(); }
        bool Raw() const { return IsRawAnswer(m_cam.config.answer); }

        /// Goes on until the connection waits for the socket or a timer; false when it ends.
        bool Pump() {
            for (;;) {
                Io io = Io::Done;
                switch (m_phase) {
                    case Phase::Handshake:
                        io = m_transport.Handshake();
                        if (io == Io::Done) {
                            WaitForRequest();
                        }
                        break;
                    case Phase::Reading:
                        if (TakeRequest()) {
                            continue;
                        }
                        io = m_transport.Read(m_strIn);
                        break;
                    case Phase::Writing:
                        io = m_transport.Write(m_strOut, m_nOutSent);
                        if (io == Io::Done && !Written()) {
                            return false;
                        }
                        break;
                    case Phase::Delaying:
                        return Await(0);
                    case Phase::Holding:
                    case Phase::Trickling:
                        io = m_transport.Read(m_strIn);
                        m_strIn.clear();  // nothing more is read
                        break;
                    case Phase::Ending:
                        return false;
                }
                if (io == Io::Closed) {
                    return false;
                }
                if (io != Io::Done) {
                    return Await(io == Io::WantWrite ? EPOLLOUT : EPOLLIN);
                }
            }
        }

        bool Await(uint32_t nEvents) {
            if (nEvents != m_nEvents) {
                m_nEvents = nEvents;
                m_server.Loop().Change(m_transport.Fd(), nEvents, *this);
            }
            return true;
        }

        void SetTimer(Clock::time_point when, void (Conn::*pfnFire)()) {
            CancelTimer();
            m_timer = m_server.Loop().At(when, [this, pfnFire] {
                m_timer = 0;
                (this->*pfnFire)();
                if (!Pump()) {
                    m_server.Drop(this);
                }
            });
        }

        void CancelTimer() {
            if (m_timer != 0) {
                m_server.Loop().Cancel(m_timer);
                m_timer = 0;
            }
        }

        /// Waits for the next request; an HTTP camera ends a connection idle for too long.
        void WaitForRequest() {
            m_phase = Phase::Reading;
            if (!Raw() && m_strIn.empty()) {
                SetTimer(
                    Clock::now() + (m_nRequests == 0 ? kFirstRequestTimeout : kKeepAliveTimeout),
                    &Conn::EndIdle);
            }
        }

        void EndIdle() {
            if (m_phase == Phase::Reading) {
                m_phase = Phase::Ending;
            }
        }

        /// Handles the next request of m_strIn, if it holds a whole head; false when it needs
        /// more.
        bool TakeRequest() {
            size_t nSkip = std::min(m_nBodyLeft, m_strIn.size());
            m_strIn.erase(0, nSkip);
            m_nBodyLeft -= nSkip;
            RequestHead head;
            HeadRead read = m_nBodyLeft > 0 ? HeadRead::Incomplete : TakeHead(m_strIn, head);
            if (read == HeadRead::Incomplete) {
                return false;
            }
            CancelTimer();
            if (read == HeadRead::Bad) {
                if (Raw()) {
                    m_phase = Phase::Ending;
                } else {
                    Send(HttpAnswer(400, "", "text/plain", "Bad Request\n", true, false),
                         Then::Close);
                }
                return true;
            }
            ++m_nRequests;
            m_nBodyLeft = head.nBodyBytes;
            Fleet().Record(m_cam, head.strTarget, head.strAuthorization);
            if (Raw()) {
                AnswerRaw(!head.strAuthorization.empty());
            } else {
                AnswerHttp(head);
            }
            return true;
        }

        void Send(std::string str, Then then) {
            m_strOut = std::move(str);
            m_nOutSent = 0;
            m_then = then;
            m_phase = Phase::Writing;
        }

        /// The answer is out; false when the connection ends.
        bool Written() {
            m_strOut.clear();
            switch (m_then) {
                case Then::NextRequest:
                    WaitForRequest();
                    return true;
                case Then::Hold:
                    m_phase = Phase::Holding;
                    return true;
                case Then::Reset:
                    m_transport.ResetOnClose();
                    return false;
                case Then::Close:
                    return false;
            }
            return false;
        }

        void AnswerHttp(const RequestHead& head) {
            m_head = head;
            bool bKnownMethod = head.strMethod == "GET" || head.strMethod == "HEAD";
            if (!bKnownMethod || head.bChunkedBody) {
                Send(HttpAnswer(bKnownMethod ? 400 : 405, "Allow: GET, HEAD\r\n", "text/plain",
                                "Not served\n", true, false),
                     Then::Close);
            } else if (std::optional<std::string> document = Document()) {
                Send(HttpAnswer(200, "", "text/xml", *document, m_head.bClose,
                                m_head.strMethod == "HEAD"),
                     m_head.bClose ? Then::Close : Then::NextRequest);
            } else if (!Fleet().Authorized(m_cam, head)) {
                Challenge(false);
            } else if (m_cam.config.auth == Auth::Digest && TakeStale(m_cam)) {
                Challenge(true);
            } else {
                BeginAnswer();
            }
        }

        /// The camera's document (Fleet::ServeDocument) when the request asks for it.
        std::optional<std::string> Document() {
            std::lock_guard<std::mutex> lock(m_cam.mutex);
            if (!m_cam.fnDocument || PathOf(m_head.strTarget) != m_cam.strDocumentPath) {
                return std::nullopt;
            }
            return m_cam.fnDocument();
        }

        void Challenge(bool bStale) {
            const CameraConfig& c = m_cam.config;
            std::string strHeader = c.auth == Auth::Basic
                                        ? std::string("Basic realm=\"") + kRealm + "\""
                                        : DigestChallenge(m_cam, bStale);
            Send(HttpAnswer(401, "WWW-Authenticate: " + strHeader + "\r\n",
                            c.bEmptyUnauthorizedBody ? "" : "text/html",
                            c.bEmptyUnauthorizedBody ? "" : kUnauthorizedPage, m_head.bClose,
                            m_head.strMethod == "HEAD"),
                 m_head.bClose ? Then::Close : Then::NextRequest);
        }

        void BeginAnswer() {
            m_bAnswering = true;
            Fleet().AnswerBegun();
            if (m_cam.config.delay.count() > 0) {
                m_phase = Phase::Delaying;
                SetTimer(Clock::now() + m_cam.config.delay, &Conn::FinishAnswer);
            } else {
                FinishAnswer();
            }
        }

        void FinishAnswer() {
            const CameraConfig& c = m_cam.config;
            bool bHeadOnly = m_head.strMethod == "HEAD";
            Then then = m_head.bClose ? Then::Close : Then::NextRequest;
            if (PathOf(m_head.strTarget) != kCgiPath) {
                Send(HttpAnswer(404, "", "text/plain", "Not Found\n", m_head.bClose, bHeadOnly),
                     then);
            } else if (c.answer == Answer::StallAfterHead) {
                Send(HeadThenStall(c), Then::Hold);
            } else {
                Send(HttpAnswer(c.answer == Answer::Custom ? c.nStatus : 200, "", "text/plain",
                                Body(c), m_head.bClose, bHeadOnly),
                     then);
            }
            EndAnswer(true);
        }

        static std::string Body(const CameraConfig& c) {
            switch (c.answer) {
                case Answer::Licensed:
                    return "VCA.Lc0.licenseinfo=" + c.strLicence + "\r\n";
                case Answer::NoLicense:
                    return "VCA.Ch0.enable=no\r\nVCA.Ch0.mode=none\r\n";
                default:
                    return c.strBody;
            }
        }

        void EndAnswer(bool bAnswered) {
            if (m_bAnswering) {
                m_bAnswering = false;
                Fleet().AnswerEnded(m_cam, bAnswered);
            }
        }

        /// Answers one request of a raw camera.
        void AnswerRaw(bool bAuthenticated) {
            const CameraConfig& c = m_cam.config;
            if (c.answer == Answer::OversizedHeaders) {
                Send(OversizedAnswer(c), Then::Close);
                return;
            }
            if (!bAuthenticated) {
                bool bRefuse = c.answer == Answer::RefuseAfterChallenge;
                if (bRefuse) {
                    // Before the challenge goes out, so that the client's next connection is
                    // refused.
                    Fleet().Refuse(m_server, m_cam);
                }
                Send("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: " + DigestChallenge(m_cam) +
                         "\r\nContent-Type: text/html\r\nContent-Length: " +
                         std::to_string(strlen(kUnauthorizedPage)) +
                         (bRefuse ? "\r\nConnection: close" : "") + "\r\n\r\n" + kUnauthorizedPage,
                     bRefuse ? Then::Close : Then::NextRequest);
                return;
            }
            switch (c.answer) {
                case Answer::ResetAfterChallenge:
                    Send("", Then::Reset);
                    break;
                case Answer::StallAfterChallenge:
                    m_phase = Phase::Holding;
                    break;
                case Answer::ShortBody:
                case Answer::BadChunk:
                    Send(BrokenAnswer(c), Then::Close);
                    break;
                case Answer::TrickleHeaders:
                    m_phase = Phase::Trickling;
                    Trickle();
                    break;
                default:
                    Send("", Then::Close);
                    break;
            }
        }

        /// Sends the next byte of a trickled head and waits for the next one's time; a byte
        /// that the socket does not take goes out with the next.
        void Trickle() {
            m_strOut += TrickleByte(m_nTrickled++);
            size_t nSent = 0;
            if (m_transport.Write(m_strOut, nSent) == Io::Closed) {
                m_phase = Phase::Ending;
                return;
            }
            m_strOut.erase(0, nSent);
            SetTimer(Clock::now() + kTrickleGap, &Conn::Trickle);
        }

        Server& m_server;
        Cam& m_cam;
        Transport m_transport;
        Phase m_phase = Phase::Handshake;
        uint32_t m_nEvents = EPOLLIN;
        EventLoop::TimerId m_timer = 0;
        std::string m_strIn;
        std::string m_strOut;
        size_t m_nOutSent = 0;
        Then m_then = Then::NextRequest;
        RequestHead m_head;      // the request being answered
        size_t m_nBodyLeft = 0;  // bytes of a request body still to skip
        int m_nRequests = 0;
        bool m_bAnswering = false;  // counted among the answers at once
        size_t m_nTrickled = 0;
    };

    /// What a listener calls in one loop.
    class Acceptor final : public EventLoop::Handler {
    public:
        Acceptor(Server& server, Listener& listener, uint32_t nEvents)
            : m_server(server), m_listener(listener), m_nEvents(nEvents) {}
        void OnReady(uint32_t) override { m_server.AcceptAll(*this); }
        Listener& Socket() const { return m_listener; }
        uint32_t Events() const { return m_nEvents; }

    private:
        Server& m_server;
        Listener& m_listener;
        uint32_t m_nEvents;
    };

    /// One event-loop thread and the connections that it serves.
    class Server {
    public:
        explicit Server(Impl& fleet) : m_fleet(fleet) {}

        Impl& Fleet() { return m_fleet; }
        EventLoop& Loop() { return m_loop; }

        void Start() {
            m_thread = std::thread([this] {
                // OpenSSL writes to its socket with write(): a client gone would raise SIGPIPE,
                // which stays pending in this thread instead.
                sigset_t pipe;
                sigemptyset(&pipe);
                sigaddset(&pipe, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
                m_loop.Run();
                m_conns.clear();
            });
        }
        void Stop() {
            if (m_thread.joinable()) {
                m_loop.Quit();
                m_thread.join();
            }
        }

        /// Accepts the listener's connections from now on (from any thread). bShared: other
        /// loops accept them too.
        void Listen(Listener& listener, bool bShared) {
            m_loop.Post([this, &listener, bShared] {
                m_acceptors.push_back(std::make_unique<Acceptor>(
                    *this, listener, EPOLLIN | (bShared ? EPOLLEXCLUSIVE : 0u)));
                m_loop.Watch(listener.fd, m_acceptors.back()->Events(), *m_acceptors.back());
            });
        }

        /// Stops accepting on the listener and shuts it, so that its port refuses connections.
        void Refuse(Listener& listener) {
            m_loop.Unwatch(listener.fd);
            shutdown(listener.fd, SHUT_RDWR);
        }

        void AcceptAll(Acceptor& acceptor) {
            const int fdListen = acceptor.Socket().fd;
            for (;;) {
                int fd = accept4(fdListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd >= 0) {
                    Open(fd, acceptor.Socket());
                } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS ||
                           errno == ENOMEM) {
                    Rest(acceptor);
                    return;
                } else if (errno != EINTR && errno != ECONNABORTED) {
                    return;  // EAGAIN, or the socket was shut
                }
            }
        }

        void Drop(Conn* pConn) { m_conns.erase(pConn); }

    private:
        /// Stops accepting for a while when no descriptor is left: the connections wait in the
        /// backlog.
        void Rest(Acceptor& acceptor) {
            m_loop.Unwatch(acceptor.Socket().fd);
            m_loop.At(Clock::now() + kAcceptRest, [this, &acceptor] {
                m_loop.Watch(acceptor.Socket().fd, acceptor.Events(), acceptor);
            });
        }

        void Open(int fd, Listener& listener) {
            Cam* pCam = listener.CameraOf(fd);
            if (pCam == nullptr || pCam->config.answer == Answer::Closed || pCam->bRefusing) {
                ResetAndClose(fd);
                return;
            }
            RecordAccept(*pCam);
            int nOne = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof nOne);
            SSL* pSsl = nullptr;
            if (UsesTls(pCam->config)) {
                SSL_CTX* pContext = m_fleet.TlsContext(*pCam);
                pSsl = pContext != nullptr ? SSL_new(pContext) : nullptr;
                if (pSsl == nullptr || SSL_set_fd(pSsl, fd) != 1) {
                    SSL_free(pSsl);
                    ResetAndClose(fd);
                    return;
                }
            }
            auto pConn = std::make_unique<Conn>(*this, *pCam, fd, pSsl);
            Conn* pRaw = pConn.get();
            m_conns.emplace(pRaw, std::move(pConn));
            if (!pRaw->Start(pCam->config.answer == Answer::Stall)) {
                Drop(pRaw);
            }
        }

        Impl& m_fleet;
        EventLoop m_loop;
        std::thread m_thread;
        std::vector<std::unique_ptr<Acceptor>> m_acceptors;
        std::unordered_map<Conn*, std::unique_ptr<Conn>> m_conns;
    };

    explicit Impl(size_t nThreads) : ca(MakeCa()) {
        for (size_t i = 0; i < std::max<size_t>(nThreads, 1); ++i) {
            servers.push_back(std::make_unique<Server>(*this));
        }
        for (auto& pServer : servers) {
            pServer->Start();
        }
    }

    Credential ca;
    std::mutex credentialMutex;
    std::map<std::string, Credential> serverCredentials;  // under credentialMutex
    std::vector<std::unique_ptr<Cam>> cams;
    std::vector<std::unique_ptr<Listener>> listeners;
    std::vector<std::unique_ptr<Server>> servers;
    bool bStopped = false;
    mutable std::mutex answerMutex;
    mutable std::condition_variable answerCv;
    int nAnswering = 0;     // under answerMutex
    int nMaxAnswering = 0;  // under answerMutex

    void AnswerBegun() {
        {
            std::lock_guard<std::mutex> lock(answerMutex);
            nMaxAnswering = std::max(nMaxAnswering, ++nAnswering);
        }
        answerCv.notify_all();
    }

    void AnswerEnded(Cam& cam, bool bAnswered) {
        {
            std::lock_guard<std::mutex> lock(answerMutex);
            --nAnswering;
        }
        if (bAnswered) {
            std::lock_guard<std::mutex> lock(cam.mutex);
            ++cam.stats.nAnswered;
        }
    }

    bool Authorized(const Cam& cam, const RequestHead& head) const {
        const CameraConfig& c = cam.config;
        const std::string& strAuth = head.strAuthorization;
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
            params["uri"] != head.strTarget) {
            return false;
        }
        std::string strHa1 = Md5Hex(c.strUser + ":" + kRealm + ":" + c.strPassword);
        std::string strHa2 = Md5Hex(head.strMethod + ":" + params["uri"]);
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

    static void RecordAccept(Cam& cam) {
        std::lock_guard<std::mutex> lock(cam.mutex);
        if (cam.config.bRecordRequests) {
            cam.stats.accepted.push_back(std::chrono::steady_clock::now());
        }
    }

    static void Record(Cam& cam, const std::string& strTarget,
                       const std::string& strAuthorization) {
        std::lock_guard<std::mutex> lock(cam.mutex);
        ++cam.stats.nRequests;
        if (cam.config.bRecordRequests) {
            cam.stats.targets.push_back(strTarget);
            cam.stats.authorizations.push_back(strAuthorization);
        }
    }

    /// A RefuseAfterChallenge camera refuses from now on: its own socket is shut (it lives in
    /// the loop of its connections); in a range, its connections are reset as they come.
    static void Refuse(Server& server, Cam& cam) {
        if (!cam.bRefusing.exchange(true) && cam.pListener != nullptr) {
            server.Refuse(*cam.pListener);
        }
    }

    const Credential& ServerCredential(const std::string& strName) {
        std::lock_guard<std::mutex> lock(credentialMutex);
        auto it = serverCredentials.find(strName);
        if (it == serverCredentials.end()) {
            it = serverCredentials.emplace(strName, MakeServerCredential(strName, &ca)).first;
        }
        return it->second;
    }

    /// The camera's TLS context, made at the first need; null when it cannot be made.
    SSL_CTX* TlsContext(Cam& cam) {
        const CameraConfig& c = cam.config;
        std::lock_guard<std::mutex> lock(cam.mutex);
        if (cam.pTls != nullptr) {
            return cam.pTls;
        }
        const Credential* pCred = &cam.selfSigned;
        try {
            if (c.tls == Tls::TestCa) {
                pCred = &ServerCredential(c.strAddress);
            } else if (c.tls == Tls::OtherName) {
                pCred = &ServerCredential(kOtherName);
            } else {
                cam.selfSigned = MakeServerCredential(c.strAddress, nullptr);
            }
        } catch (const std::runtime_error&) {
            return nullptr;
        }
        SSL_CTX* pTls = SSL_CTX_new(TLS_server_method());
        if (pTls == nullptr || SSL_CTX_use_certificate(pTls, pCred->pCert.get()) != 1 ||
            SSL_CTX_use_PrivateKey(pTls, pCred->pKey.get()) != 1 ||
            SSL_CTX_set_min_proto_version(pTls, TLS1_2_VERSION) != 1) {
            SSL_CTX_free(pTls);
            return nullptr;
        }
        SSL_CTX_set_options(pTls, SSL_OP_NO_COMPRESSION);
        SSL_CTX_set_mode(pTls, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        SSL_CTX_set_alpn_select_cb(pTls, RecordAlpn, &cam);
        cam.pTls = pTls;
        return pTls;
    }

    /// A camera for the config, not yet in the fleet.
    static std::unique_ptr<Cam> NewCam(const CameraConfig& config) {
        auto pCam = std::make_unique<Cam>();
        pCam->config = config;
        pCam->nStaleLeft = config.nStaleAnswers;
        return pCam;
    }

    size_t Add(const CameraConfig& config) {
        auto pCam = NewCam(config);
        CameraConfig& c = pCam->config;
        auto pListener = std::make_unique<Listener>();
        pListener->fd =
            BindCameraSocket(c.strAddress, c.nPort, c.answer != Answer::Closed, c.nPort);
        pListener->pCam = pCam.get();
        pCam->pListener = pListener.get();
        if (UsesTls(c) && TlsContext(*pCam) == nullptr) {
            throw std::runtime_error("camsim: cannot make a TLS server for " + c.strAddress);
        }
        // A stalled camera never accepts: its connections wait in the backlog.
        if (c.answer != Answer::Closed && c.answer != Answer::Stall) {
            servers[cams.size() % servers.size()]->Listen(*pListener, false);
        }
        listeners.push_back(std::move(pListener));
        cams.push_back(std::move(pCam));
        return cams.size() - 1;
    }

    size_t AddRange(const AddressRange& range, uint16_t nPort,
                    const std::vector<CameraConfig>& configs) {
        auto pListener = std::make_unique<Listener>();
        std::vector<std::unique_ptr<Cam>> added;
        for (const CameraConfig& config : configs) {
            in_addr addr{};
            if (inet_pton(AF_INET, config.strAddress.c_str(), &addr) != 1 ||
                !range.Contains(ntohl(addr.s_addr))) {
                throw std::runtime_error("camsim: " + config.strAddress + " is not in the range");
            }
            added.push_back(NewCam(config));
            if (!pListener->byAddress.emplace(ntohl(addr.s_addr), added.back().get()).second) {
                throw std::runtime_error("camsim: two cameras at " + config.strAddress);
            }
        }
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(nPort);
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        pListener->fd = BindSocket(any, true, "lo", nPort);
        const size_t nFirst = cams.size();
        for (auto& pCam : added) {
            pCam->config.nPort = nPort;
            cams.push_back(std::move(pCam));
        }
        for (auto& pServer : servers) {
            pServer->Listen(*pListener, true);
        }
        listeners.push_back(std::move(pListener));
        return nFirst;
    }

    void Stop() {
        if (bStopped) {
            return;
        }
        bStopped = true;
        for (auto& pServer : servers) {
            pServer->Stop();
        }
        listeners.clear();
    }
};

Fleet::Fleet(size_t nServerThreads) : m_pImpl(std::make_unique<Impl>(nServerThreads)) {}

Fleet::~Fleet() {
    Stop();
}

size_t Fleet::Add(const CameraConfig& config) {
    return m_pImpl->Add(config);
}

size_t Fleet::AddRange(const AddressRange& range, uint16_t nPort,
                       const std::vector<CameraConfig>& configs) {
    return m_pImpl->AddRange(range, nPort, configs);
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

void Fleet::ServeDocument(size_t nIndex, const std::string& strPath,
                          std::function<std::string()> fnBody) {
    Impl::Cam& cam = *m_pImpl->cams.at(nIndex);
    std::lock_guard<std::mutex> lock(cam.mutex);
    cam.strDocumentPath = strPath;
    cam.fnDocument = std::move(fnBody);
}

CameraStats Fleet::Stats(size_t nIndex) const {
    const auto& pCam = m_pImpl->cams.at(nIndex);
    std::lock_guard<std::mutex> lock(pCam->mutex);
    return pCam->stats;
}

int Fleet::MaxConcurrentAnswers() const {
    std::lock_guard<std::mutex> lock(m_pImpl->answerMutex);
    return m_pImpl->nMaxAnswering;
}

bool Fleet::WaitForConcurrentAnswers(int nAnswers, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_pImpl->answerMutex);
    return m_pImpl->answerCv.wait_for(lock, timeout,
                                      [&] { return m_pImpl->nMaxAnswering >= nAnswers; });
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

bool AddressRange::Parse(const std::string& strText, AddressRange& range, std::string& strError) {
    size_t nSlash = strText.find('/');
    in_addr addr{};
    char* pEnd = nullptr;
    long nPrefix =
        nSlash == std::string::npos ? -1 : strtol(strText.c_str() + nSlash + 1, &pEnd, 10);
    if (nSlash == std::string::npos || *pEnd != '\0' || pEnd == strText.c_str() + nSlash + 1 ||
        inet_pton(AF_INET, strText.substr(0, nSlash).c_str(), &addr) != 1) {
        strError = "not a range A.B.C.D/P: " + strText;
        return false;
    }
    if (nPrefix < 8 || nPrefix > 32) {
        strError = "the prefix length of " + strText + " is not from 8 to 32";
        return false;
    }
    const uint32_t nFirst = ntohl(addr.s_addr);
    const uint64_t nSize = uint64_t{1} << (32 - nPrefix);
    if ((nFirst & (nSize - 1)) != 0) {
        strError = strText + " does not start at its first address " +
                   DottedAddress(nFirst & ~static_cast<uint32_t>(nSize - 1));
        return false;
    }
    if ((nFirst >> 24) != 127) {
        strError = strText + " is not inside 127.0.0.0/8 (loopback)";
        return false;
    }
    range.nFirst = nFirst;
    range.nSize = static_cast<uint32_t>(nSize);
    return true;
}

std::string AddressRange::Address(size_t nIndex) const {
    return DottedAddress(nFirst + static_cast<uint32_t>(nIndex));
}

namespace {

/// The number of camera shapes that the mixed fleet repeats.
constexpr size_t kMixedShapes = 12;

/// Camera i of the mixed fleet before its shape: its login, Mac, USN and licence.
CameraConfig MixedCamera(size_t i, const std::string& strUser, const std::string& strPassword) {
    CameraConfig c;
    c.strUser = strUser;
    c.strPassword = strPassword;
    char szMac[32];
    snprintf(szMac, sizeof szMac, "00:1c:2d:%02zx:%02zx:%02zx", (i >> 16) & 0xff, (i >> 8) & 0xff,
             i & 0xff);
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

size_t ShapeOfAddress(uint32_t nAddress) {
    return ((nAddress * 2654435761u) >> 16) % kMixedShapes;
}

std::vector<CameraConfig> MixedFleet(size_t nCount, const std::string& strUser,
                                     const std::string& strPassword, const AddressRange* pRange) {
    std::vector<CameraConfig> fleet;
    for (size_t i = 0; i < nCount; ++i) {
        fleet.push_back(MixedCamera(i, strUser, strPassword));
        CameraConfig& c = fleet.back();
        if (pRange != nullptr) {
            c.strAddress = pRange->Address(i);
            ShapeCamera(ShapeOfAddress(pRange->nFirst + static_cast<uint32_t>(i)), c);
        } else {
            c.strAddress = "127.0.0." + std::to_string(10 + i % 240);
            ShapeCamera(i % kMixedShapes, c);
        }
    }
    return fleet;
}

std::vector<CameraConfig> UniformFleet(size_t nCount, const std::string& strUser,
                                       const std::string& strPassword,
                                       std::chrono::milliseconds delay,
                                       const AddressRange* pRange) {
    std::vector<CameraConfig> fleet(nCount);
    for (size_t i = 0; i < nCount; ++i) {
        CameraConfig& c = fleet[i];
        c.strUser = strUser;
        c.strPassword = strPassword;
        c.delay = delay;
        c.strUsn = "SN" + std::to_string(i);
        if (pRange != nullptr) {
            c.strAddress = pRange->Address(i);
        }
    }
    return fleet;
}

}  // namespace CamSim
