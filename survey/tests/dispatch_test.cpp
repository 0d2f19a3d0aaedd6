// The dispatcher's pacing on both engines, with a back-off random source that the test gives:
// a row that waits for its retry holds no place, an interrupted survey gives it its last
// attempt's outcome, every attempt is counted and each final row is handed over once.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include "camsim.h"
#include "surveylogic.h"
#include "testsupport.h"

namespace Corvane::Test {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 60s;

/// A refusing camera first, then four licensed ones, surveyed one at a time with two retries
/// whose back-off the random source decides (it returns its bound times nShare).
struct PacedRun {
    CamSim::Fleet fleet{2};
    ScratchDir dir;
    TestWindow window;
    std::unique_ptr<SurveyLogic> pLogic;
    std::map<int, int> finals;  // row: times handed over as final

    PacedRun(ExchangeEngine engine, std::chrono::milliseconds backoff, uint64_t nShare) {
        CamSim::CameraConfig closed;
        closed.answer = CamSim::Answer::Closed;
        fleet.Add(closed);
        for (int i = 0; i < 4; ++i) {
            CamSim::CameraConfig licensed;
            licensed.strLicence = "LIC";
            fleet.Add(licensed);
        }
        fleet.WriteList(dir / "VCAList.txt");
        SurveySettings settings;
        settings.strProgramDir = dir.Wide();
        settings.engine = engine;
        settings.nParallel = 1;
        settings.pacing.nRetries = 2;
        settings.pacing.backoffBase = backoff;
        settings.pacing.backoffCap = backoff * 4;
        settings.random = [nShare](uint64_t nBound) { return nBound * nShare; };
        settings.fnFinal = [this](const ResultTable&, const std::vector<int>& rows) {
            for (int nRow : rows) {
                ++finals[nRow];
            }
        };
        pLogic = std::make_unique<SurveyLogic>(window, settings);
        pLogic->SetLogin(L"admin", L"admin");
    }

    bool Final(int nRow) const { return finals.count(nRow) != 0; }
};

class Dispatch : public ::testing::TestWithParam<ExchangeEngine> {};

TEST_P(Dispatch, ARowWaitingForItsRetryHoldsNoPlace) {
    // An hour's back-off: the four others, one at a time, all end while the first row waits.
    PacedRun run(GetParam(), 1h, 1);
    ASSERT_TRUE(run.pLogic->StartSurvey());
    ASSERT_TRUE(run.window.PumpUntil(
        [&] { return run.Final(1) && run.Final(2) && run.Final(3) && run.Final(4); }, kPatience));
    EXPECT_FALSE(run.Final(0));
    EXPECT_FALSE(run.pLogic->IsComplete());
    // Interrupted, the waiting row shows its one attempt's outcome, but that is not final: its
    // retries were cut short, so a resumed run asks it again.
    run.pLogic->Interrupt();
    ASSERT_TRUE(run.window.PumpUntil([&] { return run.pLogic->IsComplete(); }, kPatience));
    const ResultTable& table = run.pLogic->Results();
    EXPECT_EQ(table.GetReason(0).reason, Reason::ConnectionRefused);
    EXPECT_EQ(table.GetTiming(0).nAttempts, 1);
    EXPECT_EQ(run.finals[0], 0);
    for (int nRow = 1; nRow < 5; ++nRow) {
        EXPECT_EQ(run.finals[nRow], 1) << "row " << nRow;
    }
    run.pLogic->Teardown();
}

TEST_P(Dispatch, CountsEveryAttemptOfARowAskedAgain) {
    PacedRun run(GetParam(), 1h, 0);  // no wait at all
    ASSERT_TRUE(run.pLogic->StartSurvey());
    ASSERT_TRUE(run.window.PumpUntil([&] { return run.pLogic->IsComplete(); }, kPatience));
    const ResultTable& table = run.pLogic->Results();
    EXPECT_EQ(table.GetReason(0).reason, Reason::ConnectionRefused);
    EXPECT_EQ(table.GetTiming(0).nAttempts, 3);
    for (int nRow = 1; nRow < 5; ++nRow) {
        EXPECT_EQ(table.GetReason(nRow).reason, Reason::Ok) << "row " << nRow;
        EXPECT_EQ(table.GetTiming(nRow).nAttempts, 1) << "row " << nRow;
    }
    for (int nRow = 0; nRow < 5; ++nRow) {
        EXPECT_EQ(run.finals[nRow], 1) << "row " << nRow;
    }
    // The completion message comes once, after the last attempt.
    EXPECT_EQ(run.window.messages.size(), 1u);
    run.pLogic->Teardown();
}

INSTANTIATE_TEST_SUITE_P(Engines, Dispatch, ::testing::ValuesIn(kEngines), EngineName);

}  // namespace
}  // namespace Corvane::Test
