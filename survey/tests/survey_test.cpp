#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <regex>
#include <string>

#include "camsim.h"
#include "formats/html.h"
#include "quarn/convert.h"
#include "results.h"
#include "surveylogic.h"
#include "testsupport.h"

namespace Corvane::Test {
namespace {

using CamSim::Answer;
using CamSim::Auth;
using CamSim::CameraConfig;
using CamSim::Tls;
using namespace std::chrono_literals;

/// Generous limit for what a loaded machine does in moments.
constexpr auto kPatience = 60s;

/// One survey over a list file in a temporary program directory. The exchanges keep their
/// default limits (a camera that stalls holds its exchange for 30 s), so that no answer of a
/// loaded machine runs into them.
struct SurveyRun {
    explicit SurveyRun(const std::string& strList, const std::wstring& strPW = L"admin",
                       QueryOptions options = QueryOptions(),
                       const std::function<void(SurveySettings&)>& fnSettings = nullptr) {
        dir.Write("VCAList.txt", strList);
        SurveySettings settings;
        settings.strProgramDir = dir.Wide();
        settings.query = options;
        if (fnSettings) {
            fnSettings(settings);
        }
        pLogic = std::make_unique<SurveyLogic>(window, settings);
        pLogic->SetLogin(L"admin", strPW);
    }
    bool RunToEnd() {
        return window.PumpUntil([this] { return pLogic->IsComplete(); }, kPatience);
    }
    /// Runs the dialog thread until nCount results (texts other than kWaiting) are written.
    bool RunToResults(size_t nCount) {
        return window.PumpUntil([&] { return Results() >= nCount; }, kPatience);
    }
    size_t Results() const {
        return static_cast<size_t>(
            std::count_if(window.resultWrites.begin(), window.resultWrites.end(),
                          [](const ResultWrite& w) { return w.strText != kWaiting; }));
    }
    /// The row's result in the survey's result table.
    std::wstring Result(size_t nRow) const {
        return pLogic->Results().Rows().at(nRow)[kResultColumn].Wide();
    }

    ScratchDir dir;
    TestWindow window;
    std::unique_ptr<SurveyLogic> pLogic;
};

CameraConfig Camera(Auth auth = Auth::Digest, Answer answer = Answer::Licensed) {
    CameraConfig c;
    c.auth = auth;
    c.answer = answer;
    c.strLicence = "LIC";
    return c;
}

/// The texts written into a row's Result cell, in order.
std::vector<std::wstring> WritesOfRow(const TestWindow& window, int nRow) {
    std::vector<std::wstring> writes;
    for (const ResultWrite& w : window.resultWrites) {
        if (w.nRow == nRow) {
            writes.push_back(w.strText);
        }
    }
    return writes;
}

std::string LineOf(const CamSim::Fleet& fleet, size_t nCamera) {
    return fleet.ListLine(nCamera);
}

/// The surveys that run on each engine.
using SurveyOnEngine = ::testing::TestWithParam<ExchangeEngine>;

TEST_P(SurveyOnEngine, EveryDeviceGetsItsResult) {
    CamSim::Fleet fleet(16);
    ScratchDir caDir;
    fleet.WriteCa(caDir.Path() + "/ca.pem");
    std::vector<CameraConfig> cameras = {Camera(), Camera(Auth::Basic), Camera(Auth::None),
                                         Camera(Auth::Digest, Answer::NoLicense)};
    CameraConfig wrong = Camera();
    wrong.strPassword = "other";
    cameras.push_back(wrong);
    wrong.auth = Auth::Basic;
    wrong.bEmptyUnauthorizedBody = true;
    cameras.push_back(wrong);
    CameraConfig tls = Camera();
    tls.tls = Tls::TestCa;
    cameras.push_back(tls);
    tls.tls = Tls::SelfSigned;
    cameras.push_back(tls);
    cameras.push_back(Camera(Auth::Digest, Answer::Closed));
    cameras.push_back(Camera(Auth::Digest, Answer::Stall));
    std::string strList;
    for (const CameraConfig& c : cameras) {
        strList += LineOf(fleet, fleet.Add(c));
    }
    std::string strPort0 = std::to_string(fleet.Camera(0).nPort);
    strList += "\n";                                    // no IP, no Port
    strList += LineOf(fleet, 0);                        // the same IP and Port again
    strList += "127.0.0.1/x|" + strPort0 + "|m|u|0\n";  // not a host
    const std::wstring expected[] = {
        L"LIC\r\n",       L"LIC\r\n", L"LIC\r\n",     L"No license",  L"Invalid ID/PW",
        L"Invalid ID/PW", L"LIC\r\n", L"No response", L"No response", L"No response",
        L"No IP/Port",    L"LIC\r\n", L"No response"};
    QueryOptions options;
    options.strCaFile = caDir.Path() + "/ca.pem";
    SurveyRun run(strList, L"admin", options,
                  [](SurveySettings& settings) { settings.engine = GetParam(); });
    ASSERT_TRUE(run.pLogic->StartSurvey());
    // Every device but the stalled camera (row 9) answers; the stall then ends as the cameras
    // stop, without an answer.
    const size_t nDevices = std::size(expected);
    ASSERT_TRUE(run.RunToResults(nDevices - 1));
    fleet.Stop();
    ASSERT_TRUE(run.RunToEnd());
    // The dispatcher enables the export again once it has started the last worker, which may
    // be after the last result.
    ASSERT_TRUE(
        run.window.PumpUntil([&] { return run.window.exportStates.size() == 2; }, kPatience));

    const ResultTable& results = run.pLogic->Results();
    ASSERT_EQ(results.RowCount(), static_cast<int>(nDevices));
    for (size_t i = 0; i < nDevices; ++i) {
        EXPECT_EQ(run.Result(i), expected[i]) << "row " << i;
    }
    EXPECT_TRUE(results.Rows()[0][0] == L"127.0.0.1");
    EXPECT_TRUE(results.Rows()[0][2] == L"00:11:22:33:44:55");
    // The window shows the result table.
    ASSERT_EQ(run.window.rows.size(), nDevices);
    for (size_t i = 0; i < nDevices; ++i) {
        for (int c = 0; c < kColumnCount; ++c) {
            EXPECT_TRUE(results.Rows()[i][c] == run.window.rows[i][c]) << "row " << i << " " << c;
        }
    }
    EXPECT_EQ(run.window.nProgressUpper, static_cast<int>(nDevices));
    EXPECT_EQ(run.window.nProgressPos, static_cast<int>(nDevices));
    ASSERT_EQ(run.window.messages.size(), 1u);
    EXPECT_EQ(run.window.messages[0].strText, L"The VCA license check has been completed");
    EXPECT_EQ(run.window.messages[0].strCaption, L"corvane_survey_test");
    EXPECT_EQ(run.window.messages[0].icon, MessageIcon::None);
    EXPECT_EQ(run.window.messages[0].nProgressPos, static_cast<int>(nDevices));
    EXPECT_EQ(run.window.exportStates, (std::vector<bool>{false, true}));
    // Every queried row read "waiting..." before its result; the row without address did not.
    for (size_t i = 0; i < nDevices; ++i) {
        std::vector<std::wstring> want = {kWaiting, expected[i]};
        if (expected[i] == L"No IP/Port") {
            want.erase(want.begin());
        }
        EXPECT_EQ(WritesOfRow(run.window, static_cast<int>(i)), want) << "row " << i;
    }
    run.pLogic.reset();
    EXPECT_EQ(Instance::GetLiveCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, SurveyOnEngine, ::testing::ValuesIn(kEngines), EngineName);

/// A window that records, as each row is finished, what the logic's table and the window's own
/// Result cell hold for it then.
class FinishRecorder : public TestWindow {
public:
    struct Finished {
        int nRow;
        std::wstring strResult;  // in the logic's table
        Reason reason;
        std::wstring strShown;  // in the window's Result cell
    };

    void RowFinished(int nRow) override {
        const ResultTable& table = pLogic->Results();
        finished.push_back({nRow, table.Rows().at(static_cast<size_t>(nRow))[kResultColumn].Wide(),
                            table.GetReason(nRow).reason,
                            rows.at(static_cast<size_t>(nRow))[kResultColumn]});
    }

    const SurveyLogic* pLogic = nullptr;
    std::vector<Finished> finished;
};

/// Surveys the list to its end (interrupted before the start when bInterrupt) and checks that
/// each row was finished once, with the result and reason that it ends with already recorded.
void ExpectEachRowFinishedOnce(const std::string& strList, bool bInterrupt) {
    ScratchDir dir;
    FinishRecorder window;
    SurveySettings settings;
    settings.strProgramDir = dir.Wide();
    settings.listBytes = strList;
    SurveyLogic logic(window, settings);
    window.pLogic = &logic;
    logic.SetLogin(L"admin", L"admin");
    if (bInterrupt) {
        logic.Interrupt();
    }
    ASSERT_TRUE(logic.StartSurvey());
    ASSERT_TRUE(window.PumpUntil([&] { return logic.IsComplete(); }, kPatience));

    const ResultTable& table = logic.Results();
    ASSERT_EQ(window.finished.size(), static_cast<size_t>(table.RowCount()));
    std::vector<int> seen;
    for (const FinishRecorder::Finished& f : window.finished) {
        seen.push_back(f.nRow);
        EXPECT_EQ(f.strResult, table.Rows().at(static_cast<size_t>(f.nRow))[kResultColumn].Wide())
            << "row " << f.nRow;
        EXPECT_EQ(f.reason, table.GetReason(f.nRow).reason) << "row " << f.nRow;
        EXPECT_NE(f.reason, Reason::None) << "row " << f.nRow;
        EXPECT_EQ(f.strShown, f.strResult) << "row " << f.nRow;
        EXPECT_EQ(f.reason == Reason::NotSurveyed, bInterrupt) << "row " << f.nRow;
    }
    std::sort(seen.begin(), seen.end());
    for (int nRow = 0; nRow < table.RowCount(); ++nRow) {
        EXPECT_EQ(seen.at(static_cast<size_t>(nRow)), nRow);
    }
}

TEST(RowFinished, ComesOncePerRowAfterItsResultAndReason) {
    CamSim::Fleet fleet(4);
    CameraConfig wrong = Camera();
    wrong.strPassword = "other";
    std::string strList = LineOf(fleet, fleet.Add(Camera())) +
                          LineOf(fleet, fleet.Add(Camera(Auth::Digest, Answer::NoLicense))) +
                          LineOf(fleet, fleet.Add(wrong)) + "\n";  // the last without IP and Port
    ExpectEachRowFinishedOnce(strList, false);
}

TEST(RowFinished, ComesForTheRowsThatAnInterruptedSurveyDidNotReach) {
    ExpectEachRowFinishedOnce("127.0.0.1|9|m|u|0\n127.0.0.1|9|m|u|0\n", true);
}

TEST(Survey, NeverMoreThanTenWorkersAtOnce) {
    // The first ten cameras never answer; their exchanges end only when their fleet stops. So
    // all ten are in flight at once, and the eleventh device waits for a place.
    CamSim::Fleet holding(4);
    CamSim::Fleet fleet(16);
    std::string strList;
    for (int i = 0; i < 10; ++i) {
        strList += LineOf(holding, holding.Add(Camera(Auth::Digest, Answer::Stall)));
    }
    for (int i = 10; i < 25; ++i) {
        strList += LineOf(fleet, fleet.Add(Camera()));
    }
    SurveyRun run(strList);
    ASSERT_TRUE(run.pLogic->StartSurvey());
    // No exchange ends before its 30 s stall limit: the ten writes are the "waiting..." ones.
    ASSERT_TRUE(run.window.PumpUntil([&] { return run.window.resultWrites.size() == 10; }, 20s));
    holding.Stop();
    ASSERT_TRUE(run.RunToEnd());
    int nInFlight = 0;
    int nMax = 0;
    int nResults = 0;
    for (const ResultWrite& w : run.window.resultWrites) {
        if (w.strText == kWaiting) {
            nMax = std::max(nMax, ++nInFlight);
            if (w.nRow == 10) {
                EXPECT_GE(nResults, 1) << "device 11 started before a result was handled";
            }
        } else {
            --nInFlight;
            ++nResults;
            EXPECT_EQ(w.strText, w.nRow < 10 ? L"No response" : L"LIC\r\n");
        }
    }
    EXPECT_EQ(nResults, 25);
    EXPECT_EQ(nMax, 10);
    EXPECT_LE(fleet.MaxConcurrentAnswers(), 10);
    EXPECT_EQ(run.window.messages.size(), 1u);
}

TEST(Survey, UnconvertibleLoginReportsEveryDevice) {
    CamSim::Fleet fleet(4);
    std::string strList;
    for (int i = 0; i < 3; ++i) {
        strList += LineOf(fleet, fleet.Add(Camera()));
    }
    SurveyRun run(strList, L"pa\u20ACss");
    ASSERT_TRUE(run.pLogic->StartSurvey());
    ASSERT_TRUE(run.RunToEnd());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(run.Result(i), L"Unsupported ID/PW");
        EXPECT_EQ(fleet.Stats(i).nRequests, 0);
    }
}

TEST(Survey, LoadFailureStartsNothing) {
    ScratchDir dir;
    TestWindow window;
    SurveySettings settings;
    settings.strProgramDir = dir.Wide();
    {
        SurveyLogic logic(window, settings);
        EXPECT_FALSE(logic.StartSurvey());
        ASSERT_EQ(window.messages.size(), 1u);
        EXPECT_EQ(window.messages[0].strText, L"Cannot open VCAList.txt");
    }
    dir.Write("VCAList.txt", "");
    SurveyLogic logic(window, settings);
    EXPECT_FALSE(logic.StartSurvey());
    EXPECT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(logic.Results().RowCount(), 0);
    EXPECT_TRUE(window.rows.empty());
    EXPECT_EQ(window.nProgressUpper, -1);
}

TEST(Survey, RunsOnlyOnce) {
    SurveyRun run("\n");
    ASSERT_TRUE(run.pLogic->StartSurvey());
    ASSERT_TRUE(run.RunToEnd());
    EXPECT_FALSE(run.pLogic->StartSurvey());
    EXPECT_EQ(run.pLogic->Results().RowCount(), 1);
    EXPECT_EQ(run.window.rows.size(), 1u);
}

TEST(SurveyTeardown, CloseDuringSurveyDeletesEveryWorker) {
    CamSim::Fleet fleet(4);
    std::string strList;
    for (int i = 0; i < 15; ++i) {
        strList += LineOf(fleet, fleet.Add(Camera(Auth::Digest, Answer::Stall)));
    }
    SurveyRun run(strList);
    ASSERT_TRUE(run.pLogic->StartSurvey());
    // No exchange can end before its 30 s stall limit: the ten writes are the "waiting..." ones.
    ASSERT_TRUE(run.window.PumpUntil([&] { return run.window.resultWrites.size() == 10; }, 20s));
    EXPECT_GE(Instance::GetLiveCount(), 9);  // the tenth may still be on its way
    // The cameras stop: the exchanges end and their results are queued, but not yet handled.
    fleet.Stop();
    auto start = std::chrono::steady_clock::now();
    run.pLogic->Teardown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);  // well below the stall limit
    EXPECT_EQ(Instance::GetLiveCount(), 0);
    run.pLogic->Teardown();
    run.window.PumpPending();  // the results that were still queued are ignored
    EXPECT_EQ(run.window.resultWrites.size(), 10u);
    EXPECT_EQ(run.window.nProgressPos, 0);
    EXPECT_FALSE(run.pLogic->IsComplete());
}

TEST(SurveyTeardown, DropsTheCallsQueuedForTheDialogThread) {
    // A dispatcher that waited for the dialog thread would hold Teardown for a minute.
    SurveyRun run("127.0.0.1|1|m|u|0\n", L"admin", QueryOptions(),
                  [](SurveySettings& settings) { settings.nDispatcherStopMs = 60000; });
    ASSERT_TRUE(run.pLogic->StartSurvey());
    ASSERT_TRUE(run.window.postedCalls.WaitFor(1, kPatience));
    auto start = std::chrono::steady_clock::now();
    run.pLogic->Teardown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    run.window.PumpPending();
    EXPECT_TRUE(run.window.exportStates.empty());
    EXPECT_TRUE(run.window.resultWrites.empty());
    EXPECT_EQ(Instance::GetLiveCount(), 0);
}

TEST(Survey, TheDispatcherNeverWaitsForTheDialogThread) {
    // The dialog thread runs nothing until every call of the survey has been posted: the
    // export's disabling and enabling, each device's "waiting..." and each result.
    CamSim::Fleet fleet(3);
    std::string strList;
    for (int i = 0; i < 3; ++i) {
        strList += LineOf(fleet, fleet.Add(Camera()));
    }
    SurveyRun run(strList);
    ASSERT_TRUE(run.pLogic->StartSurvey());
    ASSERT_TRUE(run.window.postedCalls.WaitFor(8, kPatience));
    run.window.PumpPending();
    EXPECT_TRUE(run.pLogic->IsComplete());
    EXPECT_EQ(run.window.exportStates, (std::vector<bool>{false, true}));
    // Each row's "waiting..." comes before its result.
    for (int nRow = 0; nRow < 3; ++nRow) {
        EXPECT_EQ(WritesOfRow(run.window, nRow), (std::vector<std::wstring>{kWaiting, L"LIC\r\n"}))
            << "row " << nRow;
    }
}

TEST(CameraFleet, StopsRightAfterACameraWasAdded) {
    // A stop before a camera's server loop had begun was lost, and the stop waited for ever.
    for (int i = 0; i < 20; ++i) {
        CamSim::Fleet fleet(1);
        fleet.Add(Camera());
        fleet.Stop();
    }
}

TEST(Report, WritesEveryCellWholeAndEscaped) {
    const std::wstring strLong(100, L'x');
    ResultTable table = MakeTable({{L"192.0.2.7", L"80", L"m<1>", L"u&2", L"A,B,C\r\n"},
                                   {L"h\u00E9", L"", L"", L"", strLong}});
    ScratchDir dir;
    std::string strError = "old";
    ASSERT_TRUE(ExportReport(table, dir.Wide() + L"/r.html", strError)) << strError;
    EXPECT_TRUE(strError.empty());
    EXPECT_EQ(ReadFile(dir.Path() + "/r.html"),
              "<html>\n<body>\n<table border=1 width=50% align=\"center\">\n"
              "<tr>\n<td>192.0.2.7</td>\n<td>80</td>\n<td>m&lt;1&gt;</td>\n<td>u&amp;2</td>\n"
              "<td>A,B,C\r\n</td>\n</tr>\n"
              "<tr>\n<td>h\xE9</td>\n<td></td>\n<td></td>\n<td></td>\n<td>" +
                  std::string(100, 'x') +
                  "</td>\n</tr>\n"
                  "</table>\n</body>\n</html>\n");
}

TEST(Report, ExportShowsThePathAndEndsTheBusyCursor) {
    TestWindow window;
    SurveyLogic logic(window);
    ScratchDir dir;
    std::wstring strPath = dir.Wide() + L"/r.html";
    ASSERT_TRUE(logic.ExportTo(strPath));
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].strText, L"Export complete\n(Path : " + strPath);
    EXPECT_EQ(window.nBusy, 0);

    EXPECT_FALSE(logic.ExportTo(dir.Wide() + L"/missing/r.html"));
    EXPECT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.nBusy, 0);
    EXPECT_EQ(window.nBusyCalls, 2);
}

TEST(Report, EmptyTableGivesHeadAndTail) {
    TestWindow window;
    SurveyLogic logic(window);
    ScratchDir dir;
    ASSERT_TRUE(logic.ExportTo(dir.Wide() + L"/r.html"));
    EXPECT_EQ(ReadFile(dir.Path() + "/r.html"),
              "<html>\n<body>\n<table border=1 width=50% align=\"center\">\n"
              "</table>\n</body>\n</html>\n");
}

TEST(Report, IsNamedAfterTheUtcTime) {
    ScratchDir dir;
    TestWindow window;
    SurveySettings settings;
    settings.strProgramDir = dir.Wide();
    SurveyLogic logic(window, settings);
    // The clock that the name is taken from: time() may lag it by a tick across a second.
    timespec before{};
    timespec after{};
    clock_gettime(CLOCK_REALTIME, &before);
    ASSERT_TRUE(logic.Export());
    clock_gettime(CLOCK_REALTIME, &after);
    std::vector<std::string> names;
    DIR* pDir = opendir(dir.Path().c_str());
    ASSERT_NE(pDir, nullptr);
    while (dirent* pEntry = readdir(pDir)) {
        if (pEntry->d_name[0] != '.') {
            names.push_back(pEntry->d_name);
        }
    }
    closedir(pDir);
    ASSERT_EQ(names.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(names[0], m,
                                 std::regex(R"((\d{4})_(\d\d)_(\d\d)_(\d\d)_(\d\d)_(\d\d)\.html)")))
        << names[0];
    std::tm utc{};
    utc.tm_year = std::stoi(m[1]) - 1900;
    utc.tm_mon = std::stoi(m[2]) - 1;
    utc.tm_mday = std::stoi(m[3]);
    utc.tm_hour = std::stoi(m[4]);
    utc.tm_min = std::stoi(m[5]);
    utc.tm_sec = std::stoi(m[6]);
    time_t named = timegm(&utc);
    EXPECT_GE(named, before.tv_sec);
    EXPECT_LE(named, after.tv_sec);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].strText,
              L"Export complete\n(Path : " + dir.Wide() + L"/" + Quarn::utf8_to_tcs(names[0]));
}

}  // namespace
}  // namespace Corvane::Test
