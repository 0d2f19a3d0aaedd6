// The exchange's guards, on both engines: Basic credentials over plain HTTP, the HTTP version,
// host name look-ups within the connect time, the login's round trips, and logins that would
// break the request's header lines.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "camsim.h"
#include "instance.h"
#include "login.h"
#include "quarn/convert.h"
#include "results.h"
#include "testsupport.h"

namespace Corvane::Test {
namespace {

using namespace std::chrono_literals;
using CamSim::Answer;
using CamSim::Auth;
using CamSim::CameraConfig;
using CamSim::Tls;

// The cameras are configured with the licence without a line end; the result text carries it with
// CR LF, so comparisons need it here.
const std::wstring kLicence = L"VCA-FULL;channels=4\r\n";

/// One query of a camera by a worker.
struct Asked {
    // The text is compared whole, so a licence must match including its trailing CR LF.
    std::wstring strResult;  ///< the result text after "IP,Port,"
    // Set where the login was held back because Basic was asked for over plain HTTP. The result
    // text alone can't show this, as a wrong password gives kInvalidLogin too.
    bool bBasicWithheld = false;
    ResultReason reason;
};

// Runs a list of one query through AskAll with a limit of 30 s and takes the one outcome. nSecure
// is the device list's number, 0 for HTTP and 1 for HTTPS.
Asked Ask(ExchangeEngine engine, const std::string& strHost, uint16_t nPort, uint32_t nSecure,
          const QueryOptions& options, const std::wstring& strID = L"admin",
          const std::wstring& strPW = L"admin") {
    CameraQuery query{nSecure, Quarn::utf8_to_tcs(strHost), std::to_wstring(nPort), strID, strPW};
    QueryOutcome outcome = AskAll(engine, {query}, options, 30s).front();
    return {outcome.strResult, outcome.bBasicWithheld, outcome.reason};
}

// Sets neither address nor port, so tests read both back from the fleet after adding the camera.
CameraConfig Camera(Auth auth, Tls tls = Tls::Off) {
    CameraConfig c;
    c.auth = auth;
    c.tls = tls;
    c.strLicence = "VCA-FULL;channels=4";
    return c;
}

class Exchange : public ::testing::TestWithParam<ExchangeEngine> {
protected:
    // GoogleTest builds a new fixture for each test and engine, so cameras and changed options
    // don't carry over. The CA file is written before a query runs, because the cameras with
    // Tls::TestCa are checked against it.
    Exchange() {
        m_options.strCaFile = m_dir.Path() + "/ca.pem";
        m_fleet.WriteCa(m_options.strCaFile);
    }

    Asked AskCamera(size_t nCamera, const std::wstring& strID = L"admin",
                    const std::wstring& strPW = L"admin") {
        // The scheme follows the camera's own configuration, so a test changes from HTTP to HTTPS
        // by its CameraConfig alone.
        const CameraConfig& camera = m_fleet.Camera(nCamera);
        return Ask(GetParam(), camera.strAddress, camera.nPort, camera.tls == Tls::Off ? 0 : 1,
                   m_options, strID, strPW);
    }
    // Takes a free host and port over plain HTTP, for names that must be looked up and for a
    // camera that is reached through a proxy.
    Asked AskHost(const std::string& strHost, uint16_t nPort) {
        return Ask(GetParam(), strHost, nPort, 0, m_options);
    }

    // Members are destroyed in reverse order, so the directory with the CA file outlives the fleet
    // and the options that name it.
    ScratchDir m_dir;
    CamSim::Fleet m_fleet{4};
    QueryOptions m_options;
};

TEST_P(Exchange, BasicCredentialsStayOffPlainHttpUnlessAllowed) {
    // The first and fourth cases end in the same kInvalidLogin; bWithheld tells the login that was
    // held back from the one that was refused.
    const struct {
        const char* pszName;
        CameraConfig camera;
        bool bAllowBasicHttp;
        std::wstring strPW;
        std::wstring strExpected;
        bool bBasicSent;
        bool bWithheld;
    } cases[] = {
        {"Basic over HTTP", Camera(Auth::Basic), false, L"admin", kInvalidLogin, false, true},
        {"Basic over HTTP, allowed", Camera(Auth::Basic), true, L"admin", kLicence, true, false},
        {"Digest over HTTP", Camera(Auth::Digest), false, L"admin", kLicence, false, false},
        {"Digest over HTTP, wrong password", Camera(Auth::Digest), false, L"wrong", kInvalidLogin,
         false, false},
        {"Basic over HTTPS", Camera(Auth::Basic, Tls::TestCa), false, L"admin", kLicence, true,
         false},
    };
    for (const auto& c : cases) {
        // A new camera per case keeps SawBasic from seeing the requests of an earlier case.
        size_t nCamera = m_fleet.Add(c.camera);
        m_options.bAllowBasicHttp = c.bAllowBasicHttp;
        Asked asked = AskCamera(nCamera, L"admin", c.strPW);
        EXPECT_EQ(asked.strResult, c.strExpected) << c.pszName;
        EXPECT_EQ(asked.bBasicWithheld, c.bWithheld) << c.pszName;
        EXPECT_EQ(SawBasic(m_fleet, nCamera), c.bBasicSent) << c.pszName;
    }
}

TEST_P(Exchange, BasicCredentialsStayOffAPlainHttpProxy) {
    // The proxy answers every request with a Basic challenge, as a camera would; the camera
    // itself cannot be reached but through it.
    size_t nProxy = m_fleet.Add(Camera(Auth::Basic));
    // This camera is closed, so a licence in the result can only have come from the proxy's
    // answer.
    CameraConfig closed = Camera(Auth::Digest);
    closed.answer = Answer::Closed;
    const CameraConfig& camera = m_fleet.Camera(m_fleet.Add(closed));
    std::string strProxy = "http://127.0.0.1:" + std::to_string(m_fleet.Camera(nProxy).nPort);
    // Set before the queries and removed before the checks: the ASSERT below can leave the test
    // early, and a variable still set would divert later tests.
    setenv("http_proxy", strProxy.c_str(), 1);
    // The withheld query must come first, as the order of the proxy's recorded requests is checked
    // below.
    m_options.bAllowBasicHttp = false;
    Asked withheld = AskHost(camera.strAddress, camera.nPort);
    m_options.bAllowBasicHttp = true;
    Asked allowed = AskHost(camera.strAddress, camera.nPort);
    unsetenv("http_proxy");
    EXPECT_EQ(withheld.strResult, kInvalidLogin);
    EXPECT_TRUE(withheld.bBasicWithheld);
    EXPECT_EQ(allowed.strResult, kLicence);
    CamSim::CameraStats stats = m_fleet.Stats(nProxy);
    // Three requests in all: the withheld query stops after its challenge (index 0), the allowed
    // one gets a challenge (index 1) and then repeats the request with the login (index 2).
    ASSERT_EQ(stats.authorizations.size(), 3u);
    EXPECT_EQ(stats.authorizations[0], "");
    EXPECT_EQ(stats.authorizations[1], "");
    EXPECT_EQ(stats.authorizations[2].rfind("Basic ", 0), 0u) << "sent once it was allowed";
}

TEST_P(Exchange, AStaleNonceGetsOneNewLogin) {
    // Both cases take three requests. With one stale answer they are the challenge, the login
    // called stale, and the login with the new nonce, which is accepted.
    const struct {
        const char* pszName;
        int nStaleAnswers;
        std::wstring strExpected;
    } cases[] = {
        {"stale once", 1, kLicence},
        // The challenge, the login, the login again with the new nonce; then it is refused.
        {"stale for ever", -1, kInvalidLogin},
    };
    for (const auto& c : cases) {
        CameraConfig camera = Camera(Auth::Digest);
        camera.nStaleAnswers = c.nStaleAnswers;
        size_t nCamera = m_fleet.Add(camera);
        Asked asked = AskCamera(nCamera);
        EXPECT_EQ(asked.strResult, c.strExpected) << c.pszName;
        // The reason must follow the last answer: status 200 after the accepted login, 401 when
        // the new nonce is called stale as well.
        EXPECT_EQ(asked.reason,
                  (c.strExpected == kLicence ? ResultReason{Reason::Ok, 200, false}
                                             : ResultReason{Reason::LoginRejected, 401, false}))
            << c.pszName;
        // The count proves the limit: a second retry would make it 4, and giving up at the first
        // stale answer would make it 2.
        EXPECT_EQ(m_fleet.Stats(nCamera).nRequests, 3) << c.pszName;
    }
}

TEST_P(Exchange, TlsOffersHttp11Only) {
    size_t nCamera = m_fleet.Add(Camera(Auth::Digest, Tls::TestCa));
    EXPECT_EQ(AskCamera(nCamera).strResult, kLicence);
    std::vector<std::string> offers = m_fleet.Stats(nCamera).alpnOffers;
    // Without this check an empty list would pass the loop below without testing anything.
    ASSERT_FALSE(offers.empty());
    for (const std::string& strOffer : offers) {
        EXPECT_EQ(strOffer, "http/1.1");
    }
}

TEST_P(Exchange, HostNamesGoThroughTheLookUp) {
    size_t nCamera = m_fleet.Add(Camera(Auth::Digest));
    // Shared ownership keeps the vector alive for as long as a copy of the look-up function
    // exists, whichever thread holds it.
    auto pAsked = std::make_shared<std::vector<std::string>>();
    m_options.fnResolve = [pAsked](const std::string& strHost) {
        pAsked->push_back(strHost);
        return std::vector<std::string>{"127.0.0.1"};
    };
    EXPECT_EQ(AskHost("cam-1.test", m_fleet.Camera(nCamera).nPort).strResult, kLicence);
    // One entry means that the login's second request did not cause another look-up, and that the
    // name arrived unchanged.
    EXPECT_EQ(*pAsked, std::vector<std::string>{"cam-1.test"});
    // Addresses are not looked up.
    EXPECT_EQ(AskCamera(nCamera).strResult, kLicence);
    EXPECT_EQ(pAsked->size(), 1u);
}

TEST_P(Exchange, ALookUpThatDoesNotAnswerEndsWithTheConnectTime) {
    size_t nCamera = m_fleet.Add(Camera(Auth::Digest));
    std::promise<void> release;
    // The lambda needs a copyable handle to be stored as a function object; a shared_future can be
    // copied, a promise or a plain future can't. The copy also keeps the shared state alive while
    // the look-up waits.
    std::shared_future<void> released = release.get_future().share();
    // Far below the 30 s that Ask allows, so the query has to end by its own connect time.
    m_options.nConnectTimeoutMs = 200;
    m_options.fnResolve = [released](const std::string&) {
        released.wait();
        return std::vector<std::string>{"127.0.0.1"};
    };
    // The worker reports and ends while the look-up still waits.
    EXPECT_EQ(AskHost("cam-1.test", m_fleet.Camera(nCamera).nPort).strResult, kNoResponse);
    // Released only after the result is in, so the look-up can't have helped the query. The check
    // above is an EXPECT, so this line is reached even if it fails.
    release.set_value();
    EXPECT_EQ(m_fleet.Stats(nCamera).nRequests, 0);
}

TEST_P(Exchange, LoginsWithControlCharactersAreNeverSent) {
    // Every pair has one control character, in the name or in the password. The one with NUL
    // passes its length of 6, since a plain literal would end at "adm" and hold no control
    // character.
    const std::pair<std::wstring, std::wstring> logins[] = {
        {L"admin\r\nX-Injected: 1", L"admin"},
        {L"admin", L"admin\n"},
        {L"ad\tmin", L"admin"},
        {L"admin", std::wstring(L"adm\0in", 6)},
        {L"admin\x7F", L"admin"},
        {L"admin", L"admin\u0085"},
    };
    for (const auto& [strID, strPW] : logins) {
        size_t nCamera = m_fleet.Add(Camera(Auth::Digest));
        EXPECT_EQ(AskCamera(nCamera, strID, strPW).strResult, kUnsupportedLogin)
            << Quarn::tcs_to_utf8(strID);
        // Zero requests means that the login is checked before the exchange starts, not just
        // before the Authorization header is built.
        EXPECT_EQ(m_fleet.Stats(nCamera).nRequests, 0) << Quarn::tcs_to_utf8(strID);
    }
}

// Runs the whole suite once per entry of kEngines, with EngineName giving the readable suffix.
INSTANTIATE_TEST_SUITE_P(Engines, Exchange, ::testing::ValuesIn(kEngines), EngineName);

// Tests the edges of the ranges: 0x1F, 0x7F, 0x80 and 0x9F count as control characters, while
// their neighbours 0x20 (space), 0x7E (~) and 0xA0 don't.
TEST(ControlCharacters, AreC0DeleteAndC1) {
    for (wchar_t c : {L'\0', L'\t', L'\r', L'\n', L'\x1F', L'\x7F', L'\x80', L'\x9F'}) {
        // The character is appended as a single wchar_t, so L'\0' really becomes part of the
        // string.
        EXPECT_TRUE(HasControlCharacter(std::wstring(L"a") + c)) << static_cast<int>(c);
    }
    for (const wchar_t* psz : {L"", L"admin", L" ", L"~", L"\u00A0", L"r\u00E9mi", L"\u20AC"}) {
        EXPECT_FALSE(HasControlCharacter(psz)) << Quarn::tcs_to_utf8(psz);
    }
}

}  // namespace
}  // namespace Corvane::Test
