// corvane-cli's progress line: the time left counts the exchanges still running, and an
// interrupted survey's rows given up are counted apart from those done. Its table on stdout.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cliwindow.h"
#include "resulttable.h"
#include "tables.h"

namespace Corvane::Cli {
namespace {

TEST(RunningLeft, EachRunningExchangeAtLeastToTheAverageAndASlowOneToItsLimit) {
    const struct {
        const char* pszName;
        std::vector<double> ages;
        double dAverage;
        double dExpected;
    } cases[] = {
        {"nothing running", {}, 2, 0},
        {"no exchange ended yet", {5}, 0, 0},
        {"younger than the average", {0.5, 1.5}, 2, 1.5},
        {"older than the average: up to its limit", {0.5, 45}, 2, 15},
        {"at its limit", {60}, 2, 0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(RunningLeft(c.ages, c.dAverage, 60), c.dExpected) << c.pszName;
    }
}

TEST(ProgressLine, TimeLeftAndRowsNotSurveyed) {
    const struct {
        const char* pszName;
        int nDone;
        int nNotSurveyed;
        double dRunningLeft;
        std::string strTail;
    } cases[] = {
        // 960 of 1000 in 10 s: the rate alone leaves 0:00 for the 40 still running.
        {"fast rate, slow cameras running", 960, 0, 52, " 960/1000  96% 96.0/s 0:52 left"},
        {"the rate's estimate when longer", 500, 0, 3, " 500/1000  50% 50.0/s 0:10 left"},
        {"interrupted", 20, 980, 0, " 20/1000   2% 980 not surveyed"},
    };
    for (const auto& c : cases) {
        std::string strLine = ProgressLine(c.nDone, 1000, 10, 200, c.nNotSurveyed, c.dRunningLeft);
        EXPECT_TRUE(strLine.ends_with(c.strTail)) << c.pszName << ": " << strLine;
        EXPECT_EQ(strLine.find("1000/1000"), std::string::npos) << c.pszName;
    }
}

TEST(ProgressLine, LeavesRoomForTheTerminalsEchoOfAnInterrupt) {
    // The terminal echoes "^C" after the line; were the line to reach the last two columns, the
    // echo would wrap onto the next line and clearing the bar's line would leave it behind.
    for (int nColumns : {20, 40, 80, 110, 200}) {
        for (int nDone : {0, 500, 1000}) {
            std::string strLine = ProgressLine(nDone, 1000, 10, nColumns);
            EXPECT_LE(strLine.size() + 2, static_cast<size_t>(nColumns - 1))
                << nColumns << " columns: " << strLine;
        }
    }
}

/// A table too large for one piece comes in pieces of whole lines, aligned as one table: the
/// widest cell of the last row sets its column's width for the first line too.
TEST(FormatTable, PiecesOfWholeLinesOfOneAlignedTable) {
    ResultTable table;
    const size_t nRows = 3 * kTablePiece / 40;
    for (size_t i = 0; i < nRows; ++i) {
        const std::wstring strIP = i + 1 == nRows ? L"camera-with-a-long-name" : L"10.0.0.1";
        table.AddRow({CellText(strIP), CellText(L"80"), CellText(L"m"), CellText(L"u"),
                      CellText(kNoResponse)},
                     {Reason::ConnectionRefused, 0, false});
    }
    std::vector<std::string> pieces;
    FormatTable(table, [&](std::string_view strPiece) { pieces.emplace_back(strPiece); });
    ASSERT_GT(pieces.size(), 2u);
    std::string strText;
    for (const std::string& strPiece : pieces) {
        ASSERT_FALSE(strPiece.empty());
        EXPECT_EQ(strPiece.back(), '\n');
        EXPECT_LT(strPiece.size(), kTablePiece + 100);
        strText += strPiece;
    }
    const std::string strHeading = strText.substr(0, strText.find('\n'));
    EXPECT_EQ(strHeading.find("Port"), std::string("camera-with-a-long-name  ").size());
    EXPECT_EQ(std::count(strText.begin(), strText.end(), '\n'), static_cast<long>(nRows) + 1);
    EXPECT_NE(strText.find("\n10.0.0.1                 80    m    u    No response  "
                           "connection-refused\n"),
              std::string::npos);
}

}  // namespace
}  // namespace Corvane::Cli
