// The survey core's settings for whole fleets: the number of exchanges at once, the list's cap,
// CR LF line ends and lists already read, per-camera logins from a netrc file (which never reach
// an output), and the interrupt that leaves the rest of the list not surveyed; the surveys on
// both engines.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "camsim.h"
#include "fdio.h"
#include "formats/html.h"
#include "netrc.h"
#include "quarn/convert.h"
#include "results.h"
#include "surveylogic.h"
#include "testsupport.h"

namespace Corvane::Test {
namespace {

using namespace std::chrono_literals;
// An upper limit for pumping the window's messages. PumpUntil returns once its condition holds, so
// a passing test doesn't wait this long.
constexpr auto kPatience = 60s;

/// One survey through the core on a test window.
struct CoreRun {
    // Takes the settings by value because it changes them: the program directory becomes this
    // run's scratch directory, set before the settings are moved into the core. The login given
    // here is the one for the whole list; a netrc file may replace it per camera.
    explicit CoreRun(SurveySettings settings, const std::wstring& strPW = L"admin") {
        settings.strProgramDir = dir.Wide();
        pLogic = std::make_unique<SurveyLogic>(window, std::move(settings));
        pLogic->SetLogin(L"admin", strPW);
    }
    // False means that kPatience ran out. The survey reports through the window, so the condition
    // is tested while messages are pumped.
    bool ToEnd() {
        return window.PumpUntil([this] { return pLogic->IsComplete(); }, kPatience);
    }
    // Uses at(), so a row that is missing throws and fails the test instead of reading out of
    // bounds.
    std::wstring Result(int nRow) const {
        return pLogic->Results().Rows().at(static_cast<size_t>(nRow))[kResultColumn].Wide();
    }
    Reason ReasonOf(int nRow) const { return pLogic->Results().GetReason(nRow).reason; }

    // The order matters: pLogic is built with a reference to window, and as the last member it is
    // destroyed first, while window and directory still exist.
    ScratchDir dir;
    TestWindow window;
    std::unique_ptr<SurveyLogic> pLogic;
};

// The delay keeps an exchange open long enough for others to overlap with it.
CamSim::CameraConfig Delayed(std::chrono::milliseconds delay) {
    CamSim::CameraConfig c;
    c.delay = delay;
    return c;
}

/// The surveys that run exchanges, on each engine.
class OnEngine : public ::testing::TestWithParam<ExchangeEngine> {
protected:
    // Sets the engine and leaves the rest at the defaults; each test adds its list and limits.
    SurveySettings Settings() const {
        SurveySettings settings;
        settings.engine = GetParam();
        return settings;
    }
};

using Parallel = OnEngine;
using NetrcPerCamera = OnEngine;
using Interrupt = OnEngine;

TEST_P(Parallel, TheSettingBoundsTheExchangesAtOnce) {
    // The cameras are local, and a proxy set in the environment would otherwise take their
    // requests.
    CamSim::ClearProxyEnvironment();
    // One exchange at a time is the strict case: a single overlap breaks it. With 25 places and 50
    // cameras the list is still longer than the limit, so places must be used again.
    for (size_t nParallel : {size_t{1}, size_t{25}}) {
        CamSim::Fleet fleet(32);
        for (int i = 0; i < 50; ++i) {
            fleet.Add(Delayed(20ms));
        }
        SurveySettings settings = Settings();
        settings.listBytes = fleet.ListText();
        settings.nParallel = nParallel;
        CoreRun run(settings);
        ASSERT_TRUE(run.pLogic->StartSurvey());
        ASSERT_TRUE(run.ToEnd());
        EXPECT_TRUE(run.pLogic->Results().AllAnswered());
        // Just the upper bound is checked, as the number that really overlap depends on
        // scheduling.
        EXPECT_LE(static_cast<size_t>(fleet.MaxConcurrentAnswers()), nParallel);
        // Row 49 is the last of the 50, so the list was worked through to its end.
        EXPECT_EQ(run.ReasonOf(49), Reason::Ok);
    }
}

TEST(ListCap, CutSilentlyByDefaultRefusedWhenAsked) {
    std::string strList;
    // Stops at the first size above the dialog's capacity, so the default options have to cut the
    // text.
    while (strList.size() <= kListTextCapacity) {
        strList += "127.0.0.1|9|m|u|0\n";
    }
    // One line is 18 bytes: nine for the address, two each for port, m, u and 0 with their
    // separators, and one for the line end.
    const size_t nFull = strList.size() / 18;
    struct Case {
        const char* pszName;
        ListLoadOptions options;
        bool bLoaded;
        size_t nDevices;
    };
    // The default cap keeps kListTextCapacity - 1 bytes. If that were 100, five whole lines would
    // take 90 and the last 10 bytes would read as a sixth device: 100 / 18 + 1 = 6. The formula
    // needs a remainder. The last two cases show that a cap equal to the size still loads, and one
    // byte less is refused.
    const Case cases[] = {
        // The cut last line still reads as a device.
        {"the dialog's cap", ListLoadOptions(), true, (kListTextCapacity - 1) / 18 + 1},
        {"a whole-list cap", {kWholeListCapacity, true}, true, nFull},
        {"refused beyond the cap", {strList.size() - 1, true}, false, 0},
        {"exactly at the cap", {strList.size(), true}, true, nFull},
    };
    ScratchDir dir;
    dir.Write("VCAList.txt", strList);
    for (const Case& c : cases) {
        // The bytes and the file must behave alike, so each case runs through both loaders with
        // the same expectations.
        for (bool bFromBytes : {false, true}) {
            TestWindow window;
            VCADeviceList devices;
            ListLoadResult result;
            bool bLoaded = bFromBytes ? LoadVCAListBytes(strList, L"id", L"pw", devices, &window,
                                                         c.options, result)
                                      : LoadVCAListFile(dir.Wide() + L"/VCAList.txt", L"id", L"pw",
                                                        devices, &window, c.options, result);
            EXPECT_EQ(bLoaded, c.bLoaded) << c.pszName;
            EXPECT_EQ(devices.size(), c.nDevices) << c.pszName;
            // The silent cut in the first case is loaded, so it sets no flag and shows no message;
            // a refused list does both and leaves no devices.
            EXPECT_EQ(result.bTooLong, !c.bLoaded) << c.pszName;
            // An ASSERT, because messages[0] is read below.
            ASSERT_EQ(window.messages.size(), c.bLoaded ? 0u : 1u) << c.pszName;
            if (!c.bLoaded) {
                EXPECT_EQ(window.messages[0].strText, ListTooLongText(c.options.nMaxBytes));
                EXPECT_EQ(window.messages[0].icon, MessageIcon::Warning);
            }
        }
    }
}

TEST(ListLineEnds, CrLfIsFlaggedAndTheGrammarUnchanged) {
    // The flag needs CR and LF together; the lone CR that ends the third list doesn't set it.
    const std::pair<std::string, bool> cases[] = {
        {"10.0.0.1|80|m|u|0\n", false},
        {"10.0.0.1|80|m|u|0\r\n10.0.0.2|80|m|u|0\n", true},
        {"10.0.0.1|80|m|u|0\r", false},
    };
    for (const auto& [strList, bCrLf] : cases) {
        VCADeviceList devices;
        ListLoadResult result;
        ASSERT_TRUE(
            LoadVCAListBytes(strList, L"", L"", devices, nullptr, ListLoadOptions(), result));
        EXPECT_EQ(result.bCrLf, bCrLf) << strList;
        // The CR stays in the last field, so "0\r" is not the plain "0" and reads as 1. This holds
        // for the third list too, although it isn't flagged.
        EXPECT_EQ(devices.front().nSecure, strList.find('\r') == std::string::npos ? 0u : 1u);
    }
}

TEST(NetrcText, ReadsAsLibcurlDoes) {
    Netrc netrc;
    std::string strError;
    ASSERT_TRUE(
        netrc.Parse("machine 10.0.0.1 login a password p1\n"
                    "macdef init\nmachine 10.0.0.9 login x password y\n\n"
                    "machine 10.0.0.2\n  login \"b c\" password \"q\\\"2\"\n"
                    "machine 10.0.0.1 login later password later\n"
                    "default login d password pd\n",
                    strError))
        << strError;
    const struct {
        const char* pszMachine;
        const char* pszLogin;
        const char* pszPassword;
    } cases[] = {{"10.0.0.1", "a", "p1"}, {"10.0.0.2", "b c", "q\"2"}, {"10.0.0.9", "d", "pd"}};
    for (const auto& c : cases) {
        const NetrcEntry* pEntry = netrc.Find(c.pszMachine);
        ASSERT_NE(pEntry, nullptr) << c.pszMachine;
        EXPECT_EQ(pEntry->strLogin, c.pszLogin);
        EXPECT_EQ(pEntry->strPassword, c.pszPassword);
    }
    Netrc noDefault;
    ASSERT_TRUE(noDefault.Parse("machine h login l", strError));
    // Without a default entry an unknown machine gives null, so callers have to test the pointer.
    EXPECT_EQ(noDefault.Find("other"), nullptr);
    // In order: a password keyword without a value, an unclosed quote, a stray word, and a login
    // before a machine. The error must not quote the text, since the word that breaks the grammar
    // may be the password.
    for (const char* pszBad : {"machine h login l password", "machine h password \"s3cret",
                               "machine h login l s3cret", "login l password s3cret"}) {
        EXPECT_FALSE(noDefault.Parse(pszBad, strError)) << pszBad;
        EXPECT_EQ(strError.find("s3cret"), std::string::npos) << strError;
    }
}

TEST_P(NetrcPerCamera, EachCameraItsOwnLoginAndNoneInTheOutputs) {
    CamSim::ClearProxyEnvironment();
    CamSim::Fleet fleet(8);
    const std::string kSecrets[] = {"s3cret-one", "s3cret-two"};
    for (int i = 0; i < 2; ++i) {
        CamSim::CameraConfig c;
        // Entries in a netrc file name a host and no port, so the cameras need separate loopback
        // addresses to have separate logins.
        c.strAddress = "127.0.0." + std::to_string(71 + i);
        c.strUser = "user" + std::to_string(i);
        c.strPassword = kSecrets[i];
        fleet.Add(c);
    }
    CamSim::CameraConfig global;
    global.strAddress = "127.0.0.73";
    global.strPassword = "global-pw";
    fleet.Add(global);
    ScratchDir dir;
    std::string strNetrc = fleet.NetrcText();
    // Cutting from the third entry to the end relies on the entries standing in the order in which
    // the cameras were added.
    strNetrc = strNetrc.substr(0, strNetrc.rfind("machine 127.0.0.73"));  // the third has none
    dir.Write("netrc", strNetrc);
    SurveySettings settings = Settings();
    settings.listBytes = fleet.ListText();
    settings.strNetrcFile = dir.Path() + "/netrc";
    // The third camera can only be answered with this login. The first two expect other passwords,
    // so their licences prove that the file's login was used.
    CoreRun run(settings, L"global-pw");
    ASSERT_TRUE(run.pLogic->StartSurvey());
    ASSERT_TRUE(run.ToEnd());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(run.Result(i), L"VCA-FULL;channels=4;expiry=none\r\n") << i;
    }
    std::string strError;
    std::string strReport = dir.Path() + "/r.html";
    ASSERT_TRUE(ExportReport(run.pLogic->Results(), Quarn::utf8_to_tcs(strReport), strError));
    // Everything a user could see is joined into one text: the HTML report, the reason texts and
    // the window's messages. A new output belongs here as well.
    std::string strOutputs = ReadFile(strReport);
    for (int i = 0; i < run.pLogic->Results().RowCount(); ++i) {
        strOutputs += ReasonText(run.pLogic->Results().GetReason(i));
    }
    for (const ShownMessage& message : run.window.messages) {
        strOutputs += Quarn::tcs_to_utf8(message.strText);
    }
    for (const std::string& strSecret : {kSecrets[0], kSecrets[1], std::string("global-pw")}) {
        EXPECT_EQ(strOutputs.find(strSecret), std::string::npos) << strSecret;
    }
}

TEST(NetrcLogins, AFileThatCannotBeParsedStopsTheStart) {
    // A directory of its own, because the file's path must be in the settings before CoreRun, with
    // its directory, exists.
    ScratchDir netrcDir;
    SurveySettings settings;
    settings.listBytes = "127.0.0.1|9|m|u|0\n";
    // "pw" is not a keyword, so the text fails to parse after a complete login.
    settings.strNetrcFile =
        netrcDir.Write("netrc", "machine 127.0.0.1 login a password pw s3cret-stray");
    CoreRun run(settings);
    EXPECT_FALSE(run.pLogic->StartSurvey());
    ASSERT_EQ(run.window.messages.size(), 1u);
    EXPECT_EQ(run.window.messages[0].strText.find(L"s3cret"), std::wstring::npos);
    // No rows means that the start stopped before the window was given the device list.
    EXPECT_TRUE(run.window.rows.empty());
}

TEST_P(Interrupt, RunningExchangesEndAndTheRestIsNotSurveyed) {
    CamSim::ClearProxyEnvironment();
    CamSim::Fleet fleet(8);
    for (int i = 0; i < 20; ++i) {
        // The first two answers take 200 ms, which leaves time to interrupt while both are
        // running; the others would answer at once.
        fleet.Add(Delayed(i < 2 ? 200ms : 0ms));
    }
    SurveySettings settings = Settings();
    settings.listBytes = fleet.ListText();
    settings.nParallel = 2;
    CoreRun run(settings);
    // The first two cameras hold both places; interrupting once they are asked leaves every
    // other device unqueried.
    ASSERT_TRUE(run.pLogic->StartSurvey());
    // Waits for the requests rather than for a fixed time, so that the interrupt finds both
    // exchanges under way.
    ASSERT_TRUE(run.window.PumpUntil(
        [&] { return fleet.Stats(0).nRequests >= 1 && fleet.Stats(1).nRequests >= 1; }, kPatience));
    run.pLogic->Interrupt();
    ASSERT_TRUE(run.ToEnd());
    EXPECT_TRUE(run.pLogic->WasInterrupted());
    // An interrupt lets running exchanges finish, so these two still end with a proper answer.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(run.ReasonOf(i), Reason::Ok) << i;
    }
    int nNotSurveyed = 0;
    for (int i = 2; i < 20; ++i) {
        if (run.ReasonOf(i) == Reason::NotSurveyed) {
            ++nNotSurveyed;
            // The result text is the same as for a silent camera; the reason is what tells the two
            // apart.
            EXPECT_EQ(run.Result(i), kNoResponse);
            EXPECT_EQ(fleet.Stats(static_cast<size_t>(i)).nRequests, 0) << i;
        }
    }
    // 18 devices remain after the first two. The bound of 16 leaves room for two that may have
    // started if places came free just before the interrupt.
    EXPECT_GE(nNotSurveyed, 16);
    EXPECT_FALSE(run.pLogic->Results().AllAnswered());
    EXPECT_TRUE(run.window.messages.empty()) << "no completion message";
}

TEST_P(Interrupt, BeforeTheStartAndAfterTeardown) {
    SurveySettings settings = Settings();
    settings.listBytes = "127.0.0.1|9|m|u|0\n127.0.0.1|9|m|u|0\n";
    CoreRun run(settings);
    // An interrupt before the start is remembered: StartSurvey still succeeds and the survey
    // completes, but both rows end as not surveyed.
    run.pLogic->Interrupt();
    ASSERT_TRUE(run.pLogic->StartSurvey());
    ASSERT_TRUE(run.ToEnd());
    EXPECT_EQ(run.ReasonOf(0), Reason::NotSurveyed);
    EXPECT_EQ(run.ReasonOf(1), Reason::NotSurveyed);
    run.pLogic->Teardown();
    // Has no expectation after it; the call just has to return once the core is torn down.
    run.pLogic->Interrupt();
}

// The three names are aliases of one class, but GoogleTest registers suites by name, so each needs
// its own line here or its tests would have no engine to run on.
INSTANTIATE_TEST_SUITE_P(Engines, Parallel, ::testing::ValuesIn(kEngines), EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, NetrcPerCamera, ::testing::ValuesIn(kEngines), EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, Interrupt, ::testing::ValuesIn(kEngines), EngineName);

}  // namespace
}  // namespace Corvane::Test
