// The simulated cameras themselves: many delayed answers held at once by few event loops (as the
// fleet counts them), answers over Basic, Digest and TLS once the delay is over, and the range
// mode: one socket for a block of addresses, each address its own camera, every other address
// reset, the list and the camsim tool's checks of its options.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camsim.h"
#include "peer.h"
#include "scratch_dir.h"

namespace {

using namespace std::chrono_literals;
using CamSim::Auth;
using CamSim::CameraConfig;
using CamSim::Fleet;
using CamSim::Tls;

constexpr auto kPatience = 60s;

/// The open-file limit raised to the hard limit; the exchanges at once that it holds, two
/// descriptors each (the client's and the camera's), up to nWanted.
size_t ExchangesTheLimitHolds(size_t nWanted) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    const rlim_t nSpare = 64;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 2 * nWanted + nSpare) {
        return nWanted;
    }
    return limit.rlim_cur > nSpare ? static_cast<size_t>((limit.rlim_cur - nSpare) / 2) : 0;
}

/// One GET of the licence CGI per URL, all at once through one libcurl multi handle, in a
/// thread of its own; Wait returns each one's status (0 when it failed) and body.
class ParallelGets {
public:
    struct Outcome {
        long nStatus = 0;
        std::string strBody;
    };

    ParallelGets(const std::vector<std::string>& urls, Auth auth, const std::string& strCaPem)
        : m_outcomes(urls.size()), m_pMulti(curl_multi_init()) {
        curl_multi_setopt(m_pMulti, CURLMOPT_MAX_TOTAL_CONNECTIONS, 0L);
        for (size_t i = 0; i < urls.size(); ++i) {
            CURL* pEasy = curl_easy_init();
            curl_easy_setopt(pEasy, CURLOPT_URL, urls[i].c_str());
            curl_easy_setopt(pEasy, CURLOPT_USERPWD, "admin:admin");
            curl_easy_setopt(pEasy, CURLOPT_HTTPAUTH,
                             auth == Auth::Basic ? CURLAUTH_BASIC : CURLAUTH_DIGEST);
            curl_easy_setopt(pEasy, CURLOPT_PROXY, "");
            curl_easy_setopt(pEasy, CURLOPT_WRITEFUNCTION, &ParallelGets::Append);
            curl_easy_setopt(pEasy, CURLOPT_WRITEDATA, &m_outcomes[i].strBody);
            curl_easy_setopt(pEasy, CURLOPT_PRIVATE, &m_outcomes[i]);
            curl_blob ca{const_cast<char*>(strCaPem.data()), strCaPem.size(), CURL_BLOB_COPY};
            curl_easy_setopt(pEasy, CURLOPT_CAINFO_BLOB, &ca);
            curl_multi_add_handle(m_pMulti, pEasy);
            m_easies.push_back(pEasy);
        }
        m_thread = std::thread([this] { Run(); });
    }
    ~ParallelGets() {
        Wait();
        for (CURL* pEasy : m_easies) {
            curl_multi_remove_handle(m_pMulti, pEasy);
            curl_easy_cleanup(pEasy);
        }
        curl_multi_cleanup(m_pMulti);
    }
    ParallelGets(const ParallelGets&) = delete;
    ParallelGets& operator=(const ParallelGets&) = delete;

    /// Waits until every GET has ended.
    const std::vector<Outcome>& Wait() {
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_outcomes;
    }

private:
    static size_t Append(char* pData, size_t nSize, size_t nCount, void* pBody) {
        static_cast<std::string*>(pBody)->append(pData, nSize * nCount);
        return nSize * nCount;
    }

    void Run() {
        int nRunning = 1;
        while (nRunning > 0 && curl_multi_perform(m_pMulti, &nRunning) == CURLM_OK) {
            for (int nLeft = 0; CURLMsg* pMsg = curl_multi_info_read(m_pMulti, &nLeft);) {
                Outcome* pOutcome = nullptr;
                curl_easy_getinfo(pMsg->easy_handle, CURLINFO_PRIVATE, &pOutcome);
                if (pMsg->data.result == CURLE_OK) {
                    curl_easy_getinfo(pMsg->easy_handle, CURLINFO_RESPONSE_CODE,
                                      &pOutcome->nStatus);
                }
            }
            curl_multi_poll(m_pMulti, nullptr, 0, 1000, nullptr);
        }
    }

    std::vector<Outcome> m_outcomes;
    CURLM* m_pMulti;
    std::vector<CURL*> m_easies;
    std::thread m_thread;
};

std::string Url(const CameraConfig& c) {
    return std::string(c.tls == Tls::Off ? "http" : "https") + "://" + c.strAddress + ":" +
           std::to_string(c.nPort) + "/jat-cgi/vca.cgi?action=list&group=VCA.Lc0.licenseinfo";
}

CameraConfig Camera(Auth auth, Tls tls, std::chrono::milliseconds delay) {
    CameraConfig c;
    c.auth = auth;
    c.tls = tls;
    c.delay = delay;
    return c;
}

struct WidthCase {
    const char* pszName;
    Auth auth;
    Tls tls;
    size_t nExchanges;
};

const WidthCase kWidthCases[] = {
    {"Basic", Auth::Basic, Tls::Off, 1000},
    {"Digest", Auth::Digest, Tls::Off, 1000},
    {"Digest over TLS", Auth::Digest, Tls::TestCa, 200},
};

// Far more delayed answers at once than the fleet has loops (two): each waits on a timer, none
// holds a thread. The answers are held for an hour, so that they all overlap whatever the
// machine's speed; the fleet's stop then ends them.
TEST(Width, EveryDelayedAnswerIsHeldAtOnce) {
    CamSim::ClearProxyEnvironment();
    for (const WidthCase& c : kWidthCases) {
        const size_t nExchanges = ExchangesTheLimitHolds(c.nExchanges);
        Fleet fleet(2);
        std::vector<std::string> urls;
        for (size_t i = 0; i < 10; ++i) {
            fleet.Add(Camera(c.auth, c.tls, 1h));
        }
        for (size_t i = 0; i < nExchanges; ++i) {
            urls.push_back(Url(fleet.Camera(i % 10)));
        }
        ParallelGets gets(urls, c.auth, fleet.CaPem());
        EXPECT_TRUE(fleet.WaitForConcurrentAnswers(static_cast<int>(nExchanges), kPatience))
            << c.pszName << ": " << fleet.MaxConcurrentAnswers() << " of " << nExchanges;
        fleet.Stop();
        for (const auto& outcome : gets.Wait()) {
            EXPECT_EQ(outcome.nStatus, 0) << c.pszName << ": answered before its delay";
        }
    }
}

// Once their delay is over, the answers all come, each with its camera's licence.
TEST(Width, DelayedAnswersComeWhole) {
    CamSim::ClearProxyEnvironment();
    for (const WidthCase& c : kWidthCases) {
        const size_t nExchanges = ExchangesTheLimitHolds(c.nExchanges / 4);
        Fleet fleet(2);
        std::vector<std::string> urls;
        for (size_t i = 0; i < nExchanges; ++i) {
            CameraConfig camera = Camera(c.auth, c.tls, 20ms);
            camera.strLicence = "L" + std::to_string(i);
            urls.push_back(Url(fleet.Camera(fleet.Add(camera))));
        }
        ParallelGets gets(urls, c.auth, fleet.CaPem());
        const auto& outcomes = gets.Wait();
        for (size_t i = 0; i < nExchanges; ++i) {
            EXPECT_EQ(outcomes[i].nStatus, 200) << c.pszName << " " << i;
            EXPECT_EQ(outcomes[i].strBody, "VCA.Lc0.licenseinfo=L" + std::to_string(i) + "\r\n");
            EXPECT_EQ(fleet.Stats(i).nAnswered, 1) << c.pszName << " " << i;
        }
    }
}

CamSim::AddressRange Range(const char* pszRange) {
    CamSim::AddressRange range;
    std::string strError;
    EXPECT_TRUE(CamSim::AddressRange::Parse(pszRange, range, strError)) << strError;
    return range;
}

TEST(AddressRange, ParsesLoopbackBlocksOnly) {
    const struct {
        const char* pszText;
        uint32_t nSize;        // 0: refused
        const char* pszError;  // part of the reason
    } cases[] = {
        {"127.1.0.0/16", 65536, ""},
        {"127.0.0.0/8", 1u << 24, ""},
        {"127.9.9.9/32", 1, ""},
        {"127.1.0.0/15", 0, "does not start at its first address 127.0.0.0"},
        {"10.0.0.0/8", 0, "not inside 127.0.0.0/8"},
        {"127.1.0.0/7", 0, "not from 8 to 32"},
        {"127.1.0.0/33", 0, "not from 8 to 32"},
        {"127.1.0.0", 0, "not a range"},
        {"127.1.0.0/", 0, "not a range"},
        {"127.1.0.0/16x", 0, "not a range"},
        {"127.1.0/16", 0, "not a range"},
    };
    for (const auto& c : cases) {
        CamSim::AddressRange range;
        std::string strError;
        EXPECT_EQ(CamSim::AddressRange::Parse(c.pszText, range, strError), c.nSize != 0)
            << c.pszText;
        EXPECT_EQ(range.nSize, c.nSize) << c.pszText;
        EXPECT_NE(strError.find(c.pszError), std::string::npos) << c.pszText << ": " << strError;
    }
}

/// Connects to address:port and reads: the bytes that came before the connection ended, or
/// "refused" / "reset" when it was.
std::string ConnectAndRead(const std::string& strAddress, uint16_t nPort,
                           const std::string& strRequest) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(nPort);
    inet_pton(AF_INET, strAddress.c_str(), &addr.sin_addr);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return "refused";
    }
    // The reset may end the send or the first read.
    bool bReset = send(fd, strRequest.data(), strRequest.size(), MSG_NOSIGNAL) < 0 &&
                  (errno == ECONNRESET || errno == EPIPE);
    std::string strRead;
    char buffer[4096];
    ssize_t n = 0;
    while (!bReset && (n = recv(fd, buffer, sizeof buffer, 0)) > 0) {
        strRead.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return bReset || (n < 0 && errno == ECONNRESET) ? "reset" : strRead;
}

std::string BasicGet(const std::string& strTarget) {
    return "GET " + strTarget + " HTTP/1.1\r\nHost: camera\r\nConnection: close\r\n" +
           "Authorization: Basic YWRtaW46YWRtaW4=\r\n\r\n";  // admin:admin
}

// One socket answers for the range: each camera as its address, and every other address, in
// the range without a camera or outside it, is reset at once without reaching a camera.
TEST(RangeMode, EachAddressItsCameraTheOthersReset) {
    CamSim::ClearProxyEnvironment();
    const CamSim::AddressRange range = Range("127.77.1.0/24");
    std::vector<CameraConfig> configs = CamSim::UniformFleet(20, "admin", "admin", 0ms, &range);
    for (size_t i = 0; i < configs.size(); ++i) {
        configs[i].auth = Auth::Basic;
        configs[i].strLicence = "R" + std::to_string(i);
    }
    configs[5].answer = CamSim::Answer::Closed;
    Fleet fleet(2);
    ASSERT_EQ(fleet.AddRange(range, 0, configs), 0u);
    const uint16_t nPort = fleet.Camera(0).nPort;
    ASSERT_NE(nPort, 0);
    for (size_t i : {size_t{0}, size_t{7}, size_t{19}}) {
        EXPECT_EQ(fleet.Camera(i).strAddress, "127.77.1." + std::to_string(i));
        EXPECT_EQ(fleet.Camera(i).nPort, nPort);
        std::string strAnswer = ConnectAndRead(fleet.Camera(i).strAddress, nPort,
                                               BasicGet("/jat-cgi/vca.cgi?action=list"));
        EXPECT_NE(strAnswer.find("\r\n\r\nVCA.Lc0.licenseinfo=R" + std::to_string(i) + "\r\n"),
                  std::string::npos)
            << i << ": " << strAnswer;
        EXPECT_EQ(fleet.Stats(i).nAnswered, 1) << i;
    }
    for (const char* pszElsewhere : {"127.77.1.5", "127.77.1.20", "127.77.2.1", "127.0.0.1"}) {
        EXPECT_EQ(ConnectAndRead(pszElsewhere, nPort, BasicGet("/jat-cgi/vca.cgi")), "reset")
            << pszElsewhere;
    }
    int nRequests = 0;
    for (size_t i = 0; i < fleet.Size(); ++i) {
        nRequests += fleet.Stats(i).nRequests;
    }
    EXPECT_EQ(nRequests, 3);
}

TEST(RangeMode, TheListNamesEveryCameraOnTheSharedPort) {
    const CamSim::AddressRange range = Range("127.77.2.0/30");
    Fleet fleet(1);
    fleet.AddRange(range, 0, CamSim::UniformFleet(4, "admin", "admin", 0ms, &range));
    const std::string strPort = std::to_string(fleet.Camera(0).nPort);
    EXPECT_EQ(fleet.ListText(), "127.77.2.0|" + strPort + "|00:11:22:33:44:55|SN0|0\n" +
                                    "127.77.2.1|" + strPort + "|00:11:22:33:44:55|SN1|0\n" +
                                    "127.77.2.2|" + strPort + "|00:11:22:33:44:55|SN2|0\n" +
                                    "127.77.2.3|" + strPort + "|00:11:22:33:44:55|SN3|0\n");
}

TEST(RangeMode, RefusesConfigsOutsideTheRangeOrTwiceAtAnAddress) {
    const CamSim::AddressRange range = Range("127.77.3.0/30");
    std::vector<CameraConfig> outside = CamSim::UniformFleet(1, "a", "b", 0ms);  // 127.0.0.1
    std::vector<CameraConfig> twice = CamSim::UniformFleet(2, "a", "b", 0ms, &range);
    twice[1].strAddress = twice[0].strAddress;
    Fleet fleet(1);
    EXPECT_THROW(fleet.AddRange(range, 0, outside), std::runtime_error);
    EXPECT_THROW(fleet.AddRange(range, 0, twice), std::runtime_error);
    EXPECT_EQ(fleet.Size(), 0u);
}

// A mixed range gives each address the same camera whatever the range's count, and its shapes
// over the addresses; a camera whose shape is a closed port resets its connections.
TEST(RangeMode, MixedShapesFollowTheAddress) {
    const CamSim::AddressRange range = Range("127.77.4.0/24");
    const std::vector<CameraConfig> few = CamSim::MixedFleet(30, "admin", "admin", &range);
    const std::vector<CameraConfig> many = CamSim::MixedFleet(200, "admin", "admin", &range);
    std::vector<bool> shapes(12);
    for (size_t i = 0; i < many.size(); ++i) {
        shapes[CamSim::ShapeOfAddress(range.nFirst + static_cast<uint32_t>(i))] = true;
        if (i < few.size()) {
            EXPECT_EQ(few[i].strAddress, many[i].strAddress);
            EXPECT_EQ(few[i].auth, many[i].auth) << i;
            EXPECT_EQ(few[i].tls, many[i].tls) << i;
            EXPECT_EQ(few[i].answer, many[i].answer) << i;
        }
    }
    EXPECT_EQ(std::count(shapes.begin(), shapes.end(), true), 12);
    Fleet fleet(1);
    fleet.AddRange(range, 0, few);
    for (size_t i = 0; i < few.size(); ++i) {
        if (few[i].answer == CamSim::Answer::Closed) {
            EXPECT_EQ(ConnectAndRead(few[i].strAddress, fleet.Camera(i).nPort, BasicGet("/")),
                      "reset");
        }
    }
}

// A RefuseAfterChallenge camera of a range resets every connection after its challenge, while
// its neighbours go on answering.
TEST(RangeMode, RefuseAfterChallengeResetsThatAddressOnly) {
    const CamSim::AddressRange range = Range("127.77.5.0/31");
    std::vector<CameraConfig> configs = CamSim::UniformFleet(2, "admin", "admin", 0ms, &range);
    configs[0].answer = CamSim::Answer::RefuseAfterChallenge;
    configs[1].auth = Auth::Basic;
    Fleet fleet(1);
    fleet.AddRange(range, 0, configs);
    const uint16_t nPort = fleet.Camera(0).nPort;
    const std::string strGet = "GET / HTTP/1.1\r\nHost: camera\r\n\r\n";
    EXPECT_EQ(ConnectAndRead("127.77.5.0", nPort, strGet).rfind("HTTP/1.1 401", 0), 0u);
    EXPECT_EQ(ConnectAndRead("127.77.5.0", nPort, strGet), "reset");
    EXPECT_NE(ConnectAndRead("127.77.5.1", nPort, BasicGet("/jat-cgi/vca.cgi")).find("licenseinfo"),
              std::string::npos);
}

// The camsim tool writes a range's list, refuses what it cannot serve, with the reason, and its
// help tells of the range and of serving any number at once.
TEST(Tool, RangeOptions) {
    QuarnTest::ScratchDir dir;
    const std::string strList = dir.Path() + "/VCAList.txt";
    const struct {
        std::string strArgs;
        int nExit;
        std::string strOutput;  // part of stdout and stderr
    } cases[] = {
        {"--range 127.77.6.0/30 --uniform 3 --list " + strList + " -- cat " + strList, 0,
         "127.77.6.2|"},
        {"--range 127.77.6.0/30 --list " + strList + " -- cat " + strList, 0, "127.77.6.3|"},
        {"--range 127.77.6.0/30 --uniform 5 --list " + strList, 2,
         "5 cameras do not fit in 127.77.6.0/30 (4 addresses)"},
        {"--range 192.168.0.0/24 --list " + strList, 2, "not inside 127.0.0.0/8"},
        {"--uniform 3 --port 8080 --list " + strList, 2, "--port needs --range"},
        {"--uniform 30000 --list " + strList, 2, "more than 20000 cameras need --range"},
        {"--mixed 0 --list " + strList, 2, "camsim: --mixed 0: unknown option or invalid value\n"},
        {"--list " + strList + " --delay", 2, "camsim: option --delay needs a value\n"},
        {"--uniform 3", 2, "camsim: --list FILE is needed\n"},
        {"--help", 0, "serves as many exchanges at once as its clients open"},
        {"--help", 0, "--range A.B.C.D/P"},
    };
    for (const auto& c : cases) {
        QuarnTest::Peer tool("/bin/sh",
                             {"-c", std::string(CAMSIM_PATH) + " " + c.strArgs + " 2>&1"});
        std::string strOutput;
        EXPECT_EQ(tool.Wait(&strOutput), c.nExit) << c.strArgs << "\n" << strOutput;
        EXPECT_NE(strOutput.find(c.strOutput), std::string::npos) << c.strArgs << "\n" << strOutput;
    }
}

}  // namespace
