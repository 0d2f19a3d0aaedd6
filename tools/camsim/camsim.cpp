#include "camsim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tls.h"

namespace CamSim {
namespace {

constexpr const char* kCgiPath = "/jat-cgi/vca.cgi";
constexpr const char* kRealm = "camsim";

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
        std::string strNonce = RandomHex(16);
        std::unique_ptr<httplib::Server> pServer;
        std::thread listener;
        int nRawSocket = -1;
        mutable std::mutex mutex;
        CameraStats stats;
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
        if (params["username"] != c.strUser || params["nonce"] != cam.strNonce ||
            params["uri"] != req.target) {
            return false;
        }
        std::string strHa1 = Md5Hex(c.strUser + ":" + kRealm + ":" + c.strPassword);
        std::string strHa2 = Md5Hex(req.method + ":" + params["uri"]);
        std::string strExpected =
            params.count("qop") ? Md5Hex(strHa1 + ":" + cam.strNonce + ":" + params["nc"] + ":" +
                                         params["cnonce"] + ":" + params["qop"] + ":" + strHa2)
                                : Md5Hex(strHa1 + ":" + cam.strNonce + ":" + strHa2);
        return params["response"] == strExpected;
    }

    static void Challenge(const Cam& cam, httplib::Response& res) {
        res.status = 401;
        if (cam.config.auth == Auth::Basic) {
            res.set_header("WWW-Authenticate", std::string("Basic realm=\"") + kRealm + "\"");
        } else {
            res.set_header("WWW-Authenticate", std::string("Digest realm=\"") + kRealm +
                                                   "\", qop=\"auth\", algorithm=MD5, nonce=\"" +
                                                   cam.strNonce + "\"");
        }
        if (!cam.config.bEmptyUnauthorizedBody) {
            res.set_content(
                "<html><head><title>401 Unauthorized</title></head>"
                "<body><h1>401 Unauthorized</h1></body></html>\n",
                "text/html");
        }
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
                break;
        }
    }

    void Handle(Cam& cam, const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard<std::mutex> lock(cam.mutex);
            ++cam.stats.nRequests;
            cam.stats.targets.push_back(req.target);
        }
        if (!Authorized(cam, req)) {
            Challenge(cam, res);
            return;
        }
        int nNow = ++nAnswering;
        int nMax = nMaxAnswering.load();
        while (nNow > nMax && !nMaxAnswering.compare_exchange_weak(nMax, nNow)) {
        }
        if (cam.config.delay.count() > 0) {
            WaitForStop(cam.config.delay);
        }
        if (req.path == kCgiPath) {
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
        return pServer;
    }

    size_t Add(const CameraConfig& config) {
        auto pCam = std::make_unique<Cam>();
        pCam->config = config;
        CameraConfig& c = pCam->config;
        if (c.answer == Answer::Stall || c.answer == Answer::Closed) {
            pCam->nRawSocket =
                BindSocket(c.strAddress, c.nPort, c.answer == Answer::Stall, c.nPort);
        } else {
            pCam->pServer = MakeServer(c);
            Cam* pRaw = pCam.get();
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
            pCam->listener = std::thread([pServer] { pServer->listen_after_bind(); });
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
            }
        }
        for (auto& pCam : cams) {
            if (pCam->listener.joinable()) {
                pCam->listener.join();
            }
            if (pCam->nRawSocket >= 0) {
                close(pCam->nRawSocket);
                pCam->nRawSocket = -1;
            }
        }
        pool.shutdown();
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

std::vector<CameraConfig> MixedFleet(size_t nCount, const std::string& strUser,
                                     const std::string& strPassword) {
    std::vector<CameraConfig> fleet;
    for (size_t i = 0; i < nCount; ++i) {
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
        switch (i % 12) {
            case 0:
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
            case 4:
                c.strPassword = strPassword + "-changed";
                break;
            case 5:
                c.auth = Auth::Basic;
                c.strPassword = strPassword + "-changed";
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
                c.strBody = "VCA.Lc0.licenseinfo=VCA-ENTERPRISE;channels=64;rules=";
                while (c.strBody.size() < 150000) {
                    c.strBody += "zone,line,counting,tamper,";
                }
                c.strBody += "\r\n";
                break;
            case 10:
                c.answer = Answer::Custom;
                c.strBody = std::string("VCA.Lc0.licenseinfo=VCA-\xC9T\xC9;note=\x01\x7F", 35) +
                            std::string(1, '\0') + "hidden";
                break;
            default:
                c.auth = Auth::Basic;
                c.tls = Tls::TestCa;
                break;
        }
        fleet.push_back(c);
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
