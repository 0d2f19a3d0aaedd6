// Why each result is what it is: the reason that the exchange gives beside the result text, from
// libcurl's outcome and the exchange's state, against simulated cameras on loopback, on both
// engines; the insecure setting and the reasons' keys and texts.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "camsim.h"
#include "instance.h"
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

struct Outcome {
    std::wstring strResult;
    ResultReason reason;
};

CameraQuery Query(const std::string& strHost, const std::string& strPort, uint32_t nSecure,
                  const std::wstring& strPW = L"admin") {
    return {nSecure, Quarn::utf8_to_tcs(strHost), Quarn::utf8_to_tcs(strPort), L"admin", strPW};
}

Outcome Ask(ExchangeEngine engine, const std::string& strHost, const std::string& strPort,
            uint32_t nSecure, const QueryOptions& options, const std::wstring& strPW = L"admin") {
    QueryOutcome outcome =
        AskAll(engine, {Query(strHost, strPort, nSecure, strPW)}, options, 60s).front();
    return {outcome.strResult, outcome.reason};
}

/// One camera shape and the reason and result it must give.
struct Case {
    const char* pszName;
    CameraConfig camera;
    uint32_t nSecure;  ///< how the survey asks: 1 HTTPS
    Reason reason;
    long nStatus;
    const wchar_t* pszResult;  ///< null: any
};

CameraConfig Camera(Answer answer, Tls tls = Tls::Off, Auth auth = Auth::Digest) {
    CameraConfig c;
    c.answer = answer;
    c.tls = tls;
    c.auth = auth;
    return c;
}

CameraConfig Custom(int nStatus, std::string strBody, Answer answer = Answer::Custom) {
    CameraConfig c = Camera(answer);
    c.nStatus = nStatus;
    c.strBody = std::move(strBody);
    return c;
}

class Reasons : public ::testing::TestWithParam<ExchangeEngine> {
protected:
    Reasons() {
        CamSim::ClearProxyEnvironment();
        m_options.strCaFile = m_dir.Path() + "/ca.pem";
        m_fleet.WriteCa(m_options.strCaFile);
        m_options.nConnectTimeoutMs = 2000;
        m_options.nStallSeconds = 1;
        m_options.nExchangeSeconds = 20;
    }

    Outcome AskCamera(size_t nCamera, uint32_t nSecure, const std::wstring& strPW = L"admin") {
        const CameraConfig& c = m_fleet.Camera(nCamera);
        return Ask(GetParam(), c.strAddress, std::to_string(c.nPort), nSecure, m_options, strPW);
    }
    Outcome AskHost(const std::string& strHost, const std::string& strPort) {
        return Ask(GetParam(), strHost, strPort, 0, m_options);
    }

    ScratchDir m_dir;
    CamSim::Fleet m_fleet{8};
    QueryOptions m_options;
};

TEST_P(Reasons, FollowWhatTheExchangeMet) {
    const Case cases[] = {
        {"licensed", Camera(Answer::Licensed), 0, Reason::Ok, 200, nullptr},
        {"licensed over TLS", Camera(Answer::Licensed, Tls::TestCa), 1, Reason::Ok, 200, nullptr},
        {"no licence", Camera(Answer::NoLicense), 0, Reason::Ok, 200, kNoLicense},
        {"refused", Camera(Answer::Closed), 0, Reason::ConnectionRefused, 0, kNoResponse},
        {"stalled", Camera(Answer::Stall), 0, Reason::Stalled, 0, kNoResponse},
        {"silent TLS handshake", Camera(Answer::Stall), 1, Reason::ConnectTimeout, 0, kNoResponse},
        {"untrusted certificate", Camera(Answer::Licensed, Tls::SelfSigned), 1,
         Reason::TlsUntrusted, 0, kNoResponse},
        {"certificate for another name", Camera(Answer::Licensed, Tls::OtherName), 1,
         Reason::TlsHostMismatch, 0, kNoResponse},
        {"TLS to a plain camera", Camera(Answer::Licensed), 1, Reason::TlsHandshake, 0,
         kNoResponse},
        {"status 404", Custom(404, "gone"), 0, Reason::HttpStatus, 404, kNoLicense},
        {"status 500 with a licence", Custom(500, "VCA.Lc0.licenseinfo=X"), 0, Reason::HttpStatus,
         500, L"X"},
        {"answer beyond the buffer",
         Custom(200, "VCA.Lc0.licenseinfo=" + std::string(kAnswerCapacity, 'L')), 0,
         Reason::AnswerCut, 200, nullptr},
        {"answer that fills the buffer",
         Custom(200, "VCA.Lc0.licenseinfo=" + std::string(kAnswerCapacity - 21, 'L')), 0,
         Reason::Ok, 200, nullptr},
        {"reset after the challenge", Camera(Answer::ResetAfterChallenge), 0, Reason::NoAnswer, 0,
         kNoResponse},
        {"stall after the head", Camera(Answer::StallAfterHead), 0, Reason::Stalled, 200,
         kNoLicense},
        {"body shorter than its length", Custom(200, "VCA.Lc0.licenseinfo=LIC", Answer::ShortBody),
         0, Reason::Truncated, 200, L"LIC"},
        {"body shorter than its length, no key", Custom(200, "VCA.", Answer::ShortBody), 0,
         Reason::Truncated, 200, kNoLicense},
        {"chunk size that is no number", Custom(200, "VCA.Lc0.licenseinfo=LIC", Answer::BadChunk),
         0, Reason::Truncated, 200, L"LIC"},
    };
    for (const Case& c : cases) {
        size_t nCamera = m_fleet.Add(c.camera);
        Outcome outcome = AskCamera(nCamera, c.nSecure);
        EXPECT_EQ(ReasonKey(outcome.reason.reason), std::string(ReasonKey(c.reason))) << c.pszName;
        EXPECT_EQ(outcome.reason.nStatus, c.nStatus) << c.pszName;
        EXPECT_FALSE(outcome.reason.bInsecure) << c.pszName;
        if (c.pszResult != nullptr) {
            EXPECT_EQ(outcome.strResult, c.pszResult) << c.pszName;
        }
    }
}

TEST_P(Reasons, WrongLoginIsRejectedNotOk) {
    size_t nCamera = m_fleet.Add(Camera(Answer::Licensed));
    Outcome outcome = AskCamera(nCamera, 0, L"wrong");
    EXPECT_EQ(outcome.strResult, kInvalidLogin);
    EXPECT_EQ(outcome.reason, (ResultReason{Reason::LoginRejected, 401, false}));
}

TEST_P(Reasons, TotalTimeEndsAStalledCamera) {
    size_t nCamera = m_fleet.Add(Camera(Answer::Stall));
    m_options.nStallSeconds = 30;
    m_options.nExchangeSeconds = 1;
    EXPECT_EQ(AskCamera(nCamera, 0).reason.reason, Reason::TotalTimeout);
}

TEST_P(Reasons, TheLimitThatRanOutFirstEndsTheExchange) {
    const struct {
        const char* pszName;
        CameraConfig camera;
        uint32_t nSecure;
        unsigned nConnectTimeoutMs;
        unsigned nStallSeconds;
        unsigned nExchangeSeconds;
        Reason reason;
    } cases[] = {
        // Bytes that keep coming are no stall, in the head as in the body.
        {"head trickling", Camera(Answer::TrickleHeaders), 0, 2000, 2, 4, Reason::TotalTimeout},
        {"silent, both limits at once", Camera(Answer::Stall), 0, 2000, 1, 1, Reason::TotalTimeout},
        {"silent after the head, total first", Camera(Answer::StallAfterHead), 0, 2000, 30, 1,
         Reason::TotalTimeout},
        {"silent TLS handshake, total first", Camera(Answer::Stall), 1, 3000, 30, 1,
         Reason::TotalTimeout},
        {"silent TLS handshake, both limits at once", Camera(Answer::Stall), 1, 1000, 30, 1,
         Reason::TotalTimeout},
    };
    for (const auto& c : cases) {
        size_t nCamera = m_fleet.Add(c.camera);
        m_options.nConnectTimeoutMs = c.nConnectTimeoutMs;
        m_options.nStallSeconds = c.nStallSeconds;
        m_options.nExchangeSeconds = c.nExchangeSeconds;
        Outcome outcome = AskCamera(nCamera, c.nSecure);
        EXPECT_EQ(ReasonKey(outcome.reason.reason), std::string(ReasonKey(c.reason))) << c.pszName;
    }
}

TEST_P(Reasons, TotalTimeWinsOverTheStallOfSilentCameras) {
    // Several at once, as a survey asks them: the total time runs out for each while its stall
    // limit has not.
    constexpr size_t kCameras = 8;
    m_options.nStallSeconds = 30;
    m_options.nExchangeSeconds = 1;
    std::vector<CameraQuery> queries;
    for (size_t i = 0; i < kCameras; ++i) {
        const CameraConfig& c = m_fleet.Camera(m_fleet.Add(Camera(Answer::Stall)));
        queries.push_back(Query(c.strAddress, std::to_string(c.nPort), 0));
    }
    std::vector<QueryOutcome> outcomes = AskAll(GetParam(), queries, m_options, 60s);
    for (size_t i = 0; i < kCameras; ++i) {
        EXPECT_EQ(ReasonKey(outcomes[i].reason.reason), std::string("total-timeout")) << i;
    }
}

TEST_P(Reasons, BasicWithheldOverPlainHttp) {
    size_t nCamera = m_fleet.Add(Camera(Answer::Licensed, Tls::Off, Auth::Basic));
    m_options.bAllowBasicHttp = false;
    Outcome outcome = AskCamera(nCamera, 0);
    EXPECT_EQ(outcome.strResult, kInvalidLogin);
    EXPECT_EQ(outcome.reason.reason, Reason::BasicWithheld);
}

TEST_P(Reasons, LoginsThatCannotBeSent) {
    size_t nCamera = m_fleet.Add(Camera(Answer::Licensed));
    for (const wchar_t* pszPW : {L"pw\r\nX: y", L"\x4e2d"}) {
        Outcome outcome = AskCamera(nCamera, 0, pszPW);
        EXPECT_EQ(outcome.strResult, kUnsupportedLogin);
        EXPECT_EQ(outcome.reason.reason, Reason::LoginUnsupported);
    }
    EXPECT_EQ(m_fleet.Stats(nCamera).nRequests, 0);
}

TEST_P(Reasons, AddressTextsAndLookUps) {
    size_t nCamera = m_fleet.Add(Camera(Answer::Licensed));
    std::string strPort = std::to_string(m_fleet.Camera(nCamera).nPort);
    EXPECT_EQ(AskHost("bad host", strPort).reason.reason, Reason::InvalidAddress);
    EXPECT_EQ(AskHost("127.0.0.1", "70000").reason.reason, Reason::InvalidAddress);
    // The resolver seam answers for the name; nothing is looked up for real.
    m_options.fnResolve = [](const std::string&) { return std::vector<std::string>(); };
    Outcome unresolved = AskHost("camera.test", strPort);
    EXPECT_EQ(unresolved.strResult, kNoResponse);
    EXPECT_EQ(unresolved.reason.reason, Reason::NameNotResolved);
    m_options.fnResolve = [](const std::string&) { return std::vector<std::string>{"127.0.0.1"}; };
    EXPECT_EQ(AskHost("camera.test", strPort).reason.reason, Reason::Ok);
}

TEST_P(Reasons, InsecureMarksTheExchangesItLetThrough) {
    size_t nUntrusted = m_fleet.Add(Camera(Answer::Licensed, Tls::SelfSigned));
    size_t nMismatch = m_fleet.Add(Camera(Answer::Licensed, Tls::OtherName));
    size_t nPlain = m_fleet.Add(Camera(Answer::Licensed));
    size_t nClosed = m_fleet.Add(Camera(Answer::Closed));
    m_options.bInsecure = true;
    for (size_t nCamera : {nUntrusted, nMismatch}) {
        Outcome outcome = AskCamera(nCamera, 1);
        EXPECT_EQ(outcome.strResult, L"VCA-FULL;channels=4;expiry=none\r\n");
        EXPECT_EQ(outcome.reason, (ResultReason{Reason::Ok, 200, true}));
    }
    EXPECT_FALSE(AskCamera(nPlain, 0).reason.bInsecure) << "no TLS, nothing skipped";
    EXPECT_FALSE(AskCamera(nClosed, 1).reason.bInsecure) << "no handshake, nothing skipped";
}

INSTANTIATE_TEST_SUITE_P(Engines, Reasons, ::testing::ValuesIn(kEngines), EngineName);

TEST(ReasonNames, KeysAreDistinctAndReadBack) {
    std::set<std::string> keys;
    for (int n = 0; n <= static_cast<int>(Reason::NotSurveyed); ++n) {
        Reason reason = static_cast<Reason>(n);
        std::string strKey = ReasonKey(reason);
        EXPECT_TRUE(keys.insert(strKey).second) << strKey;
        Reason back = Reason::Ok;
        EXPECT_TRUE(ReasonFromKey(strKey, back));
        EXPECT_EQ(back, reason);
    }
    Reason unknown = Reason::Ok;
    EXPECT_FALSE(ReasonFromKey("connection refused", unknown));
    EXPECT_EQ(ReasonText({Reason::HttpStatus, 503, false}), "HTTP status 503");
    EXPECT_EQ(ReasonText({Reason::Ok, 200, true}), "answered (certificate not checked)");
}

}  // namespace
}  // namespace Corvane::Test
