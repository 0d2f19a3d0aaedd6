#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "camsim.h"
#include "httpget.h"
#include "instance.h"
#include "quarn/convert.h"
#include "testsupport.h"

namespace Corvane::Test {
namespace {

using CamSim::Answer;
using CamSim::Auth;
using CamSim::CameraConfig;
using CamSim::Tls;

/// Generous limit for an exchange that a loaded machine runs: beyond the default stall limit.
constexpr std::chrono::seconds kPatience(60);

TEST(PortText, ReadsAsAtoiDoes) {
    const std::pair<const char*, int> cases[] = {
        {"80", 80},
        {"80abc", 80},
        {"  8080", 8080},
        {"\t443x", 443},
        {"+81", 81},
        {"abc", 0},
        {"", 0},
        {"0", 0},
        {"-0", 0},
        {"65535", 65535},
        {"-5", -1},
        {"65536", -1},
        {"99999999999999999999", -1},
    };
    for (const auto& [pszText, nPort] : cases) {
        EXPECT_EQ(ParsePortText(pszText), nPort) << pszText;
    }
}

TEST(HostText, AcceptsNamesAndAddressesOnly) {
    for (const char* pszHost : {"127.0.0.1", "192.0.2.10", "cam-1.example", "localhost", "a_b",
                                "::1", "[::1]", "fe80::1", "127.1"}) {
        EXPECT_TRUE(IsValidHostText(pszHost)) << pszHost;
    }
    for (const char* pszHost :
         {"", "127.0.0.1/x", "127.0.0.1?q=1", "127.0.0.1#f", "user@host", "host:80", "a b", "-a",
          "a-", "a..b", ".a", "a.", "h\x01", "[::1", "c\xE4m",
          "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.b"}) {
        EXPECT_FALSE(IsValidHostText(pszHost)) << pszHost;
    }
}

/// Catches the result lines of workers.
class LineCatcher final : public VCAResultObserver {
public:
    int OnResult(const std::wstring& strResult) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(strResult);
        m_cv.notify_all();
        return 1;
    }
    /// The first line, waiting up to the time-out; empty when none came.
    std::wstring Wait(std::chrono::seconds timeout) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, timeout, [this] { return !m_lines.empty(); });
        return m_lines.empty() ? std::wstring() : m_lines.front();
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::wstring> m_lines;
};

CameraConfig Camera(Auth auth, Answer answer = Answer::Licensed) {
    CameraConfig c;
    c.auth = auth;
    c.answer = answer;
    c.strLicence = "VCA-FULL;channels=4";
    return c;
}

CameraConfig Custom(const std::string& strBody, int nStatus = 200) {
    CameraConfig c = Camera(Auth::Digest, Answer::Custom);
    c.strBody = strBody;
    c.nStatus = nStatus;
    return c;
}

CameraConfig With(CameraConfig c, const std::function<void(CameraConfig&)>& fnChange) {
    fnChange(c);
    return c;
}

const std::wstring kLicence = L"VCA-FULL;channels=4\r\n";

/// One query: the camera, how the device is listed, and the expected result text.
struct QueryCase {
    const char* pszName = "";
    CameraConfig camera;
    std::wstring strExpected;
    std::wstring strPW = L"admin";
    bool bTrustTestCa = true;
    int nSecure = -1;           // -1: as the camera speaks
    std::string strPortSuffix;  // appended to the port text
    std::wstring strID = L"admin";
    /// The exchange's stall limit: short only for cameras that stall, so that no answer of a
    /// loaded machine runs into it.
    unsigned nStallSeconds = QueryOptions().nStallSeconds;
};

QueryCase Case(const char* pszName, CameraConfig camera, std::wstring strExpected,
               const std::function<void(QueryCase&)>& fnTweak = nullptr) {
    QueryCase c;
    c.pszName = pszName;
    c.camera = std::move(camera);
    c.strExpected = std::move(strExpected);
    if (fnTweak) {
        fnTweak(c);
    }
    return c;
}

class Query : public ::testing::TestWithParam<QueryCase> {
protected:
    static void SetUpTestSuite() {
        s_pDir = std::make_unique<ScratchDir>();
        s_pFleet = std::make_unique<CamSim::Fleet>(8);
        s_pFleet->WriteCa(s_pDir->Path() + "/ca.pem");
    }
    static void TearDownTestSuite() {
        s_pFleet.reset();
        s_pDir.reset();
    }
    static std::unique_ptr<ScratchDir> s_pDir;
    static std::unique_ptr<CamSim::Fleet> s_pFleet;
};

std::unique_ptr<ScratchDir> Query::s_pDir;
std::unique_ptr<CamSim::Fleet> Query::s_pFleet;

TEST_P(Query, ReportsTheResultLineOnce) {
    const QueryCase& c = GetParam();
    size_t nCamera = s_pFleet->Add(c.camera);
    const CameraConfig& camera = s_pFleet->Camera(nCamera);
    QueryOptions options;
    options.nStallSeconds = c.nStallSeconds;
    if (c.bTrustTestCa) {
        options.strCaFile = s_pDir->Path() + "/ca.pem";
    }
    uint32_t nSecure =
        c.nSecure >= 0 ? static_cast<uint32_t>(c.nSecure) : (camera.tls == Tls::Off ? 0u : 1u);
    std::wstring strIP = Quarn::utf8_to_tcs(camera.strAddress);
    std::wstring strPort = Quarn::utf8_to_tcs(std::to_string(camera.nPort) + c.strPortSuffix);
    LineCatcher catcher;
    {
        Instance worker;
        ASSERT_EQ(worker.Start(&catcher, nSecure, strIP, strPort, c.strID, c.strPW, kLicenceQuery,
                               options),
                  1);
        EXPECT_EQ(catcher.Wait(kPatience), strIP + L"," + strPort + L"," + c.strExpected);
    }
    EXPECT_EQ(catcher.Count(), 1u);
    CamSim::CameraStats stats = s_pFleet->Stats(nCamera);
    for (const std::string& strTarget : stats.targets) {
        EXPECT_EQ(strTarget, "/jat-cgi/vca.cgi?action=list&group=VCA.Lc0.licenseinfo");
    }
}

const std::string kPad(102390, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, Query,
    ::testing::Values(
        Case("DigestLicence", Camera(Auth::Digest), kLicence),
        Case("BasicLicence", Camera(Auth::Basic), kLicence),
        Case("NoAuthentication", Camera(Auth::None), kLicence),
        Case("NoLicence", Camera(Auth::Digest, Answer::NoLicense), L"No license"),
        Case("WrongPasswordDigest", Camera(Auth::Digest), L"Invalid ID/PW",
             [](auto& c) { c.strPW = L"wrong"; }),
        Case("WrongPasswordBasicEmpty401",
             With(Camera(Auth::Basic), [](auto& c) { c.bEmptyUnauthorizedBody = true; }),
             L"Invalid ID/PW", [](auto& c) { c.strPW = L"wrong"; }),
        Case("Text401WithoutKey", Custom("error 401: not allowed\r\n"), L"Invalid ID/PW"),
        Case("KeyWins", Custom("401\r\nVCA.Lc0.licenseinfo=ABC\r\n"), L"ABC\r\n"),
        Case("KeyOnSecondLine", Custom("VCA.Lc0.enable=1\r\nVCA.Lc0.licenseinfo=ABC\r\n"),
             L"ABC\r\n"),
        Case("KeyInAnErrorPage", Custom("VCA.Lc0.licenseinfo=X", 500), L"X"),
        Case("EmptyAnswer", Custom(""), L"No license"),
        Case("LongAnswerIsCut", Custom("VCA.Lc0.licenseinfo=" + std::string(150000, 'L')),
             std::wstring(102399 - 20, L'L')),
        Case("KeyBeyondTheCap", Custom(kPad + "VCA.Lc0.licenseinfo=LATE"), L"No license"),
        Case("NulAndHighBytes",
             Custom(std::string("VCA.Lc0.licenseinfo=A\xE9\xFF"
                                "B\0tail",
                                29)),
             L"A\u00E9\u00FFB"),
        Case("TlsTrustedTestCa", With(Camera(Auth::Digest), [](auto& c) { c.tls = Tls::TestCa; }),
             kLicence),
        Case("TlsSystemStoreRejectsTestCa",
             With(Camera(Auth::Digest), [](auto& c) { c.tls = Tls::TestCa; }), L"No response",
             [](auto& c) { c.bTrustTestCa = false; }),
        Case("TlsSelfSigned", With(Camera(Auth::Basic), [](auto& c) { c.tls = Tls::SelfSigned; }),
             L"No response"),
        Case("PlainHttpToTlsPort", With(Camera(Auth::Digest), [](auto& c) { c.tls = Tls::TestCa; }),
             L"No response", [](auto& c) { c.nSecure = 0; }),
        Case("ClosedPort", Camera(Auth::Digest, Answer::Closed), L"No response"),
        Case("SilentAfterAccept", Camera(Auth::Digest, Answer::Stall), L"No response",
             [](auto& c) { c.nStallSeconds = 1; }),
        Case("StallAfterPartOfTheBody",
             With(Camera(Auth::Digest, Answer::StallAfterHead),
                  [](auto& c) { c.strBody = "VCA.Lc0.licenseinfo=PART"; }),
             L"PART", [](auto& c) { c.nStallSeconds = 3; }),  // time for the part to arrive
        Case("PortFollowedByLetters", Camera(Auth::Digest), kLicence,
             [](auto& c) { c.strPortSuffix = "abc"; }),
        Case("UnsupportedPasswordCharacter", Camera(Auth::Digest), L"Unsupported ID/PW",
             [](auto& c) { c.strPW = L"pa\u20ACss"; }),
        Case("Latin1LoginIsSentAsItsBytes",
             With(Camera(Auth::Basic), [](auto& c) { c.strUser = "r\xE9mi"; }), kLicence,
             [](auto& c) { c.strID = L"r\u00E9mi"; })),
    [](const auto& param) { return std::string(param.param.pszName); });

TEST(QueryHost, ListTextCannotChangeTheRequest) {
    CamSim::Fleet fleet(4);
    size_t nCamera = fleet.Add(Camera(Auth::None));
    std::string strPort = std::to_string(fleet.Camera(nCamera).nPort);
    const std::string hosts[] = {"127.0.0.1:" + strPort + "/other?x=1#", "127.0.0.1/evil",
                                 "admin@127.0.0.1", "127.0.0.1?q"};
    for (const std::string& strHost : hosts) {
        LineCatcher catcher;
        {
            Instance worker;
            std::wstring strIP = Quarn::utf8_to_tcs(strHost);
            ASSERT_EQ(worker.Start(&catcher, 0, strIP, Quarn::utf8_to_tcs(strPort), L"a", L"b",
                                   kLicenceQuery),
                      1);
            EXPECT_EQ(catcher.Wait(kPatience),
                      strIP + L"," + Quarn::utf8_to_tcs(strPort) + L",No response");
        }
    }
    EXPECT_EQ(fleet.Stats(nCamera).nRequests, 0);
}

TEST(QueryStart, IncompleteInputsNeverRun) {
    LineCatcher catcher;
    const struct {
        VCAResultObserver* pObserver;
        const wchar_t* pszIP;
        const wchar_t* pszPort;
        const wchar_t* pszQuery;
    } cases[] = {{nullptr, L"h", L"1", L"q"},
                 {&catcher, L"", L"1", L"q"},
                 {&catcher, L"h", L"", L"q"},
                 {&catcher, L"h", L"1", L""}};
    for (const auto& c : cases) {
        Instance worker;
        EXPECT_EQ(worker.Start(c.pObserver, 0, c.pszIP, c.pszPort, L"", L"", c.pszQuery), 0);
    }
    EXPECT_EQ(catcher.Count(), 0u);
    EXPECT_EQ(Instance::GetLiveCount(), 0);
}

}  // namespace
}  // namespace Corvane::Test

namespace Corvane::Test {
namespace {

// Only the answer to the last request counts: a camera that challenges and then fails the
// authenticated request did not answer, nor did one whose headers never end.
INSTANTIATE_TEST_SUITE_P(
    FailedAfterChallenge, Query,
    ::testing::Values(
        Case("Reset", Camera(Auth::Digest, Answer::ResetAfterChallenge), L"No response"),
        Case("Closed", Camera(Auth::Digest, Answer::CloseAfterChallenge), L"No response"),
        Case("Refused", Camera(Auth::Digest, Answer::RefuseAfterChallenge), L"No response"),
        Case("Stalled", Camera(Auth::Digest, Answer::StallAfterChallenge), L"No response",
             [](auto& c) { c.nStallSeconds = 1; }),
        Case("OversizedHeaders", Camera(Auth::None, Answer::OversizedHeaders), L"No response")),
    [](const auto& param) { return std::string(param.param.pszName); });

}  // namespace
}  // namespace Corvane::Test
