// What one camera's exchange leaves for the next in the event engine: no login, no cookie, no
// connection, and no connection open once its result is out; observed by small loopback servers
// that record each request's headers and the connection it came on.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "camsim.h"
#include "multiexchange.h"
#include "quarn/convert.h"
#include "surveylogic.h"
#include "testsupport.h"

namespace Corvane::Test {
namespace {

using namespace std::chrono_literals;

/// One request as a server received it.
struct Received {
    int nConnection;  ///< the server's count of the connection it came on, from 1
    std::string strAuthorization;
    std::string strCookie;
};

/// The value of a header in a request's head, empty when it has none.
std::string HeaderValue(const std::string& strHead, const std::string& strName) {
    size_t nAt = strHead.find("\r\n" + strName + ": ");
    if (nAt == std::string::npos) {
        return "";
    }
    nAt += strName.size() + 4;
    return strHead.substr(nAt, strHead.find("\r\n", nAt) - nAt);
}

/// The challenge of a camera that asks for a login; libcurl answers it with Basic.
constexpr const char* kBasicChallenge = "Basic realm=\"cam\"";

/// A keep-alive HTTP server on a loopback address. Without a challenge it answers every request
/// with a licence; with one, a request without Authorization gets a 401 with that challenge and
/// one with it the licence and a session cookie. It records every request.
class RecordingServer {
public:
    RecordingServer(const std::string& strAddress, const char* pszChallenge)
        : m_pszChallenge(pszChallenge) {
        m_fdListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_fdStop = eventfd(0, EFD_CLOEXEC);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, strAddress.c_str(), &address.sin_addr);
        socklen_t nSize = sizeof address;
        auto* pAddress = reinterpret_cast<sockaddr*>(&address);
        if (m_fdListen < 0 || m_fdStop < 0 || bind(m_fdListen, pAddress, nSize) != 0 ||
            listen(m_fdListen, 16) != 0 || getsockname(m_fdListen, pAddress, &nSize) != 0) {
            throw std::runtime_error("cannot listen on " + strAddress);
        }
        m_nPort = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~RecordingServer() {
        uint64_t nOne = 1;
        EXPECT_EQ(write(m_fdStop, &nOne, sizeof nOne), static_cast<ssize_t>(sizeof nOne));
        m_thread.join();
        for (const auto& [fd, strPending] : m_clients) {
            close(fd);
        }
        close(m_fdListen);
        close(m_fdStop);
    }
    RecordingServer(const RecordingServer&) = delete;
    RecordingServer& operator=(const RecordingServer&) = delete;

    uint16_t Port() const { return m_nPort; }
    std::vector<Received> Requests() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    void Serve() {
        for (;;) {
            std::vector<pollfd> fds = {{m_fdStop, POLLIN, 0}, {m_fdListen, POLLIN, 0}};
            for (const auto& [fd, client] : m_clients) {
                fds.push_back({fd, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), -1) < 0 || fds[0].revents != 0) {
                return;
            }
            if (fds[1].revents != 0) {
                int fd = accept4(m_fdListen, nullptr, nullptr, SOCK_CLOEXEC);
                m_clients[fd] = {++m_nConnections, ""};
            }
            for (size_t i = 2; i < fds.size(); ++i) {
                if (fds[i].revents != 0) {
                    Read(fds[i].fd);
                }
            }
        }
    }
    void Read(int fd) {
        char buffer[4096];
        ssize_t nRead = read(fd, buffer, sizeof buffer);
        if (nRead <= 0) {
            close(fd);
            m_clients.erase(fd);
            return;
        }
        Client& client = m_clients[fd];
        client.strPending.append(buffer, static_cast<size_t>(nRead));
        for (size_t nEnd = client.strPending.find("\r\n\r\n"); nEnd != std::string::npos;
             nEnd = client.strPending.find("\r\n\r\n")) {
            std::string strHead = client.strPending.substr(0, nEnd + 2);
            client.strPending.erase(0, nEnd + 4);
            Answer(fd, client.nConnection, strHead);
        }
    }
    void Answer(int fd, int nConnection, const std::string& strHead) {
        Received received{nConnection, HeaderValue(strHead, "Authorization"),
                          HeaderValue(strHead, "Cookie")};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(received);
        }
        std::string strAnswer;
        if (m_pszChallenge != nullptr && received.strAuthorization.empty()) {
            strAnswer = std::string("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: ") +
                        m_pszChallenge + "\r\nContent-Length: 0\r\n\r\n";
        } else {
            const std::string strBody = "VCA.Lc0.licenseinfo=LIC\r\n";
            strAnswer =
                "HTTP/1.1 200 OK\r\nSet-Cookie: session=s3cret-session; Path=/\r\n"
                "Content-Length: " +
                std::to_string(strBody.size()) + "\r\n\r\n" + strBody;
        }
        EXPECT_EQ(write(fd, strAnswer.data(), strAnswer.size()),
                  static_cast<ssize_t>(strAnswer.size()));
    }

    struct Client {
        int nConnection;
        std::string strPending;
    };

    const char* m_pszChallenge;
    int m_fdListen = -1;
    int m_fdStop = -1;
    uint16_t m_nPort = 0;
    int m_nConnections = 0;
    std::map<int, Client> m_clients;
    std::mutex m_mutex;
    std::vector<Received> m_requests;
    std::thread m_thread;
};

/// The event engine of one exchange at a time, so that each camera follows the one before on
/// the same event thread and exchange slot.
class OneAtATime {
public:
    OneAtATime(const QueryOptions& options) : m_engine(options, 1, [this] { m_batches.Add(); }) {
        EXPECT_TRUE(m_engine.Open());
    }
    QueryOutcome Ask(const CameraQuery& query) {
        EXPECT_TRUE(m_engine.Start({{0, query}}));
        EXPECT_TRUE(m_batches.WaitFor(++m_nAsked, 30s));
        std::vector<MultiExchange::Finished> finished = m_engine.Take();
        return finished.size() == 1 ? finished.front().outcome : QueryOutcome();
    }

private:
    EventCounter m_batches;
    MultiExchange m_engine;
    size_t m_nAsked = 0;
};

/// This process's TCP sockets that neither listen nor are a server's end of a connection (their
/// port one of serverPorts): those of the exchanges.
int ExchangeSockets(const std::vector<uint16_t>& serverPorts) {
    int nCount = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        int nDomain = 0;
        int nType = 0;
        int nListening = 0;
        socklen_t nSize = sizeof(int);
        sockaddr_in local{};
        socklen_t nLocalSize = sizeof local;
        bool bTcp =
            getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &nDomain, &nSize) == 0 && nDomain == AF_INET &&
            getsockopt(fd, SOL_SOCKET, SO_TYPE, &nType, &nSize) == 0 && nType == SOCK_STREAM &&
            getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &nListening, &nSize) == 0 &&
            nListening == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &nLocalSize) == 0;
        if (bTcp && std::find(serverPorts.begin(), serverPorts.end(), ntohs(local.sin_port)) ==
                        serverPorts.end()) {
            ++nCount;
        }
    }
    return nCount;
}

CameraQuery Query(const std::string& strAddress, uint16_t nPort, const std::wstring& strID,
                  const std::wstring& strPW) {
    return {0, Quarn::utf8_to_tcs(strAddress), std::to_wstring(nPort), strID, strPW};
}

TEST(EventEngine, AnExchangeCarriesNothingOfTheCameraBefore) {
    RecordingServer loginCamera("127.0.0.1", kBasicChallenge);
    RecordingServer otherCamera("127.0.0.2", nullptr);
    QueryOptions options;
    options.bAllowBasicHttp = true;
    OneAtATime engine(options);
    const std::wstring kLicence = L"LIC\r\n";
    // The first camera's login, its cookie and its kept-alive connection; then a camera without
    // a login on another address, and the first one again with another login. Each result comes
    // once its connection has closed.
    const CameraQuery queries[] = {
        Query("127.0.0.1", loginCamera.Port(), L"first", L"pw-first"),
        Query("127.0.0.2", otherCamera.Port(), L"", L""),
        Query("127.0.0.1", loginCamera.Port(), L"second", L"pw-second"),
    };
    for (size_t i = 0; i < std::size(queries); ++i) {
        EXPECT_EQ(engine.Ask(queries[i]).strResult, kLicence) << "camera " << i;
        EXPECT_EQ(ExchangeSockets({loginCamera.Port(), otherCamera.Port()}), 0) << "camera " << i;
    }
    std::vector<Received> other = otherCamera.Requests();
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].strAuthorization, "");
    EXPECT_EQ(other[0].strCookie, "");
    std::vector<Received> login = loginCamera.Requests();
    ASSERT_EQ(login.size(), 4u);
    const struct {
        int nConnection;
        bool bAuthorized;
    } expected[] = {
        {1, false},  // the challenge
        {1, true},   // the login on the challenge's connection
        {2, false},  // the next exchange: a connection of its own, no login before the challenge
        {2, true},
    };
    for (size_t i = 0; i < login.size(); ++i) {
        EXPECT_EQ(login[i].nConnection, expected[i].nConnection) << "request " << i;
        EXPECT_EQ(login[i].strAuthorization.empty(), !expected[i].bAuthorized) << "request " << i;
        EXPECT_EQ(login[i].strCookie, "") << "request " << i;
    }
    EXPECT_NE(login[1].strAuthorization, login[3].strAuthorization) << "each its own login";
}

TEST(EventEngine, AChallengeLeftUnansweredLeavesNoConnection) {
    // A Digest challenge without a nonce offers a method that the login may use, but libcurl
    // cannot answer it: the exchange ends at the challenge, and its connection, which the camera
    // keeps open and which holds libcurl's copy of the login, closes before the result comes.
    RecordingServer camera("127.0.0.1", "Digest realm=\"cam\"");
    OneAtATime engine{QueryOptions()};
    for (int i = 0; i < 2; ++i) {
        QueryOutcome outcome = engine.Ask(Query("127.0.0.1", camera.Port(), L"admin", L"pw"));
        EXPECT_EQ(outcome.reason.nStatus, 401) << "camera " << i;
        EXPECT_EQ(ExchangeSockets({camera.Port()}), 0) << "camera " << i;
    }
    std::vector<Received> requests = camera.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].nConnection, static_cast<int>(i + 1)) << "request " << i;
        EXPECT_EQ(requests[i].strAuthorization, "") << "request " << i;
    }
}

TEST(EventEngine, TeardownEndsTheRunningExchangesAtOnce) {
    // Cameras that never answer hold their exchanges until the stall limit (30 s); ending the
    // survey ends them at once (the ten started and those still queued for the event threads),
    // and nothing of them is written afterwards.
    CamSim::Fleet fleet(4);
    for (int i = 0; i < 15; ++i) {
        CamSim::CameraConfig camera;
        camera.answer = CamSim::Answer::Stall;
        fleet.Add(camera);
    }
    TestWindow window;
    SurveySettings settings;
    settings.listBytes = fleet.ListText();
    settings.engine = ExchangeEngine::Events;
    SurveyLogic logic(window, settings);
    logic.SetLogin(L"admin", L"admin");
    ASSERT_TRUE(logic.StartSurvey());
    ASSERT_TRUE(window.PumpUntil([&] { return window.resultWrites.size() == 10; }, 20s));
    auto start = std::chrono::steady_clock::now();
    logic.Teardown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);  // well below the stall limit
    window.PumpPending();
    EXPECT_EQ(window.resultWrites.size(), 10u) << "only the \"waiting...\" ones";
    EXPECT_EQ(window.nProgressPos, 0);
    EXPECT_FALSE(logic.IsComplete());
}

}  // namespace
}  // namespace Corvane::Test
