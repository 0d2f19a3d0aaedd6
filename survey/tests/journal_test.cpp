// Shards, journals and merged reports without cameras: the pinned shard of identities (the
// same on every machine), the shard texts refused, the journal's header and its torn or broken
// lines, the refusals of another run's journal, and the rules and conflicts of a merge.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <vector>

#include "fdio.h"
#include "journal.h"
#include "reportmerge.h"
#include "shard.h"
#include "testsupport.h"

namespace Corvane::Test {
namespace {

VCADevice Device(const wchar_t* pszIP, const wchar_t* pszPort, uint32_t nSecure = 0) {
    VCADevice device;
    device.strIP = pszIP;
    device.strPort = pszPort;
    device.nSecure = nSecure;
    return device;
}

TEST(Shard, PinsEachIdentityToItsShardOnEveryMachine) {
    // FNV-1a 64 of the bytes "IP|Port": values that must never change, or shards of one fleet
    // run by different versions would overlap.
    struct Case {
        const wchar_t* pszIP;
        const wchar_t* pszPort;
        uint64_t nHash;
        unsigned nOf8;
        unsigned nOf3;
    };
    const Case cases[] = {
        {L"10.0.0.7", L"80", 0x65ca481792e2b0d5ULL, 5, 1},
        {L"10.0.0.8", L"80", 0x24fe73ff7b371042ULL, 2, 2},
        {L"192.168.1.20", L"443", 0xad6aa6e04f3753c6ULL, 6, 1},
        {L"camera.example", L"8080", 0x1138dbeca0e457e6ULL, 6, 0},
        {L"[fe80::1]", L"80", 0xb3000732d6163207ULL, 7, 1},
    };
    EXPECT_EQ(Fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(Fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    for (const Case& c : cases) {
        VCADevice device = Device(c.pszIP, c.pszPort);
        EXPECT_EQ(Fnv1a64(DeviceIdentity(device)), c.nHash) << DeviceIdentity(device);
        for (unsigned i = 0; i < 8; ++i) {
            EXPECT_EQ((Shard{i, 8}.Holds(device)), i == c.nOf8) << DeviceIdentity(device);
        }
        for (unsigned i = 0; i < 3; ++i) {
            EXPECT_EQ((Shard{i, 3}.Holds(device)), i == c.nOf3) << DeviceIdentity(device);
        }
        EXPECT_TRUE((Shard{0, 1}.Holds(device)));
    }
}

TEST(Shard, ReadsZeroBasedIndicesAndRefusesTheRest) {
    Shard shard;
    std::string strError;
    ASSERT_TRUE(ParseShard("3/8", shard, strError));
    EXPECT_EQ(shard.nIndex, 3u);
    EXPECT_EQ(shard.nCount, 8u);
    EXPECT_EQ(shard.Text(), "3/8");
    for (const char* pszBad :
         {"8/8", "1/0", "0/65537", "-1/4", "1", "1/", "/4", "a/4", "1/4x", " 1/4", "1/2/3", ""}) {
        EXPECT_FALSE(ParseShard(pszBad, shard, strError)) << pszBad;
        EXPECT_FALSE(strError.empty());
    }
    struct EnvCase {
        const char* pszValue;
        const char* pszWhy;  // empty: accepted
    };
    const EnvCase envCases[] = {{"2", ""},
                                {nullptr, "JOB_COMPLETION_INDEX is not set"},
                                {"", "is not a whole number"},
                                {"two", "is not a whole number"},
                                {"-1", "is not a whole number"},
                                {"4", "(4) is not below the shard count 4"}};
    for (const EnvCase& c : envCases) {
        strError.clear();
        bool bOk = ShardFromIndexText(c.pszValue, "JOB_COMPLETION_INDEX", 4, shard, strError);
        EXPECT_EQ(bOk, *c.pszWhy == '\0') << (c.pszValue ? c.pszValue : "(unset)");
        EXPECT_NE(strError.find(c.pszWhy), std::string::npos) << strError;
    }
    EXPECT_EQ(shard.Text(), "2/4");
}

JournalHeader Header() {
    return {kJournalVersion,         ListDigest({Device(L"10.0.0.7", L"80")}),
            SettingsDigest("a=1\n"), "1/4",
            "2026-01-02T03:04:05Z",  "site-a"};
}

TEST(Journal, ReadsItsHeaderAndWholeLinesAndLeavesATornLastLineOut) {
    const std::string strRow =
        "{\"ip\": \"10.0.0.7\", \"port\": 80, \"mac\": \"m\", \"usn\": \"u\", \"result\": "
        "\"LIC\", \"reason\": \"ok\", \"status\": 200, \"arrived\": "
        "\"2026-01-02T03:04:06.000Z\", \"duration\": 0.5, \"attempts\": 2}\n";
    const std::string strText = JournalHeaderLine(Header()) + strRow + strRow.substr(0, 30);
    JournalContents journal;
    std::string strError;
    ASSERT_TRUE(ParseJournal(strText, journal, strError)) << strError;
    EXPECT_EQ(journal.header.strList, Header().strList);
    EXPECT_EQ(journal.header.strSettings, Header().strSettings);
    EXPECT_EQ(journal.header.strShard, "1/4");
    EXPECT_EQ(journal.header.strHost, "site-a");
    EXPECT_EQ(journal.header.strStarted, "2026-01-02T03:04:05Z");
    ASSERT_EQ(journal.rows.size(), 1u);
    EXPECT_EQ(journal.rows[0].strResult, L"LIC");
    EXPECT_EQ(journal.rows[0].timing.nAttempts, 2);
    EXPECT_EQ(journal.nTornBytes, 30u);
    EXPECT_EQ(journal.nWholeBytes, strText.size() - 30);

    struct Bad {
        std::string strText;
        const char* pszWhy;
    };
    const Bad bad[] = {
        {"", "no journal header"},
        {JournalHeaderLine(Header()).substr(0, 20), "no journal header"},
        {"{\"started\": \"x\", \"results\": []}\n", "no journal header"},
        {JournalHeaderLine(Header()) + "{\"ip\": 7\n" + strRow, "line 2 is no result row"},
        {JournalHeaderLine(Header()) + strRow + "\n", "line 3 is no result row"},
    };
    for (const Bad& b : bad) {
        EXPECT_FALSE(ParseJournal(b.strText, journal, strError)) << b.strText;
        EXPECT_NE(strError.find(b.pszWhy), std::string::npos) << strError;
    }
}

TEST(Journal, RefusesTheJournalOfAnotherRunWithTheReason) {
    struct Case {
        void (*fnChange)(JournalHeader&);
        const char* pszWhy;
    };
    const Case cases[] = {
        {[](JournalHeader&) {}, ""},
        {[](JournalHeader& h) { h.strHost = "site-b"; }, ""},
        {[](JournalHeader& h) { h.strStarted = "2027-01-01T00:00:00Z"; }, ""},
        {[](JournalHeader& h) { h.strList = ListDigest({Device(L"10.0.0.7", L"81")}); },
         "another device list"},
        {[](JournalHeader& h) { h.strList = ListDigest({Device(L"10.0.0.7", L"80", 1)}); },
         "another device list"},
        {[](JournalHeader& h) { h.strSettings = SettingsDigest("a=2\n"); }, "other settings"},
        {[](JournalHeader& h) { h.strShard = "2/4"; }, "for shard 1/4, not shard 2/4"},
        {[](JournalHeader& h) { h.strShard = ""; }, "for shard 1/4, not no shard"},
        {[](JournalHeader& h) { h.nVersion = 2; }, "version 1, not 2"},
    };
    for (const Case& c : cases) {
        JournalHeader wanted = Header();
        c.fnChange(wanted);
        std::string strWhy = JournalMismatch(Header(), wanted);
        EXPECT_EQ(strWhy.empty(), *c.pszWhy == '\0') << strWhy;
        EXPECT_NE(strWhy.find(c.pszWhy), std::string::npos) << strWhy;
    }
    // The digest of a list is that of its order too.
    EXPECT_NE(ListDigest({Device(L"a", L"1"), Device(L"b", L"1")}),
              ListDigest({Device(L"b", L"1"), Device(L"a", L"1")}));
}

TEST(Journal, AppendsBatchesAfterTheHeaderAndContinuesPastATornLine) {
    ScratchDir dir;
    const std::string strPath = dir / "journal";
    ResultTable table = MakeTable({{L"10.0.0.7", L"80", L"m", L"u", L"LIC"},
                                   {L"10.0.0.8", L"80", L"m", L"u", L"No response"}});
    table.SetReason(0, {Reason::Ok, 200, false});
    table.SetReason(1, {Reason::ConnectionRefused, 0, false});
    table.SetTiming(1, {1767323046000, 1500, 3});
    {
        JournalWriter writer;
        ASSERT_EQ(writer.Create(strPath, Header()), 0);
        writer.Append(table, {1}, nullptr);
        ASSERT_EQ(writer.Close(), 0);
        JournalWriter again;
        EXPECT_EQ(again.Create(strPath, Header()), EEXIST);  // a journal is never started over
    }
    {
        int fd = open(strPath.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "{\"ip\": \"10.0", 12), 12);  // killed amid a line
        close(fd);
    }
    JournalContents journal;
    std::string strError;
    ASSERT_TRUE(ReadJournal(strPath, journal, strError)) << strError;
    EXPECT_EQ(journal.nTornBytes, 12u);
    {
        JournalWriter writer;
        ASSERT_EQ(writer.Continue(strPath, journal.nWholeBytes), 0);
        writer.Append(table, {0}, nullptr);
        ASSERT_EQ(writer.Close(), 0);
    }
    ASSERT_TRUE(ReadJournal(strPath, journal, strError)) << strError;
    EXPECT_EQ(journal.nTornBytes, 0u);
    ASSERT_EQ(journal.rows.size(), 2u);
    EXPECT_EQ(journal.rows[0].strIP, L"10.0.0.8");
    EXPECT_EQ(journal.rows[0].reason.reason, Reason::ConnectionRefused);
    EXPECT_EQ(journal.rows[0].timing.nAttempts, 3);
    EXPECT_EQ(journal.rows[1].strResult, L"LIC");
    EXPECT_TRUE(IsFinalRow(journal.rows[0]));
}

ReportRow Row(const wchar_t* pszIP, const wchar_t* pszResult, Reason reason, int64_t nArrived) {
    ReportRow row;
    row.strIP = pszIP;
    row.strPort = L"80";
    row.strResult = pszResult;
    row.reason.reason = reason;
    row.timing.nArrivedMs = nArrived;
    return row;
}

MergeInput Input(const char* pszName, std::vector<ReportRow> rows) {
    MergeInput input;
    input.strName = pszName;
    input.rows = std::move(rows);
    return input;
}

TEST(Merge, KeepsEachCamerasNewestFinalResultAndSettlesConflictsAlike) {
    struct Case {
        const char* pszWhat;
        ReportRow a;
        ReportRow b;
        const wchar_t* pszKept;
        size_t nConflicts;
    };
    const Case cases[] = {
        {"a final result beats not surveyed, also a newer one", Row(L"h", L"LIC", Reason::Ok, 100),
         Row(L"h", L"not surveyed", Reason::NotSurveyed, 0), L"LIC", 0},
        {"the newer final result wins", Row(L"h", L"No response", Reason::ConnectTimeout, 100),
         Row(L"h", L"LIC", Reason::Ok, 200), L"LIC", 0},
        {"the newer final result wins, also when it is a failure",
         Row(L"h", L"LIC", Reason::Ok, 100), Row(L"h", L"No response", Reason::ConnectTimeout, 200),
         L"No response", 0},
        {"a row without an arrival is the oldest", Row(L"h", L"OLD", Reason::Ok, 0),
         Row(L"h", L"LIC", Reason::Ok, 5), L"LIC", 0},
        {"the same result twice is no conflict", Row(L"h", L"LIC", Reason::Ok, 100),
         Row(L"h", L"LIC", Reason::Ok, 100), L"LIC", 0},
        {"another result at the same time: the text that sorts first",
         Row(L"h", L"LIC-B", Reason::Ok, 100), Row(L"h", L"LIC-A", Reason::Ok, 100), L"LIC-A", 1},
        {"another reason at the same time: the key that sorts first",
         Row(L"h", L"No response", Reason::Stalled, 100),
         Row(L"h", L"No response", Reason::ConnectTimeout, 100), L"No response", 1},
    };
    for (const Case& c : cases) {
        for (bool bSwapped : {false, true}) {
            std::vector<MergeInput> inputs = {Input("a", {bSwapped ? c.b : c.a}),
                                              Input("b", {bSwapped ? c.a : c.b})};
            MergedRows merged = MergeRows(inputs);
            ASSERT_EQ(merged.rows.size(), 1u) << c.pszWhat;
            EXPECT_EQ(merged.rows[0].strResult, c.pszKept) << c.pszWhat << bSwapped;
            ASSERT_EQ(merged.conflicts.size(), c.nConflicts) << c.pszWhat;
            if (c.nConflicts != 0) {
                EXPECT_EQ(merged.conflicts[0].strKept, merged.rows[0].strResult);
                EXPECT_NE(merged.conflicts[0].strDropped, L"");
                EXPECT_EQ(inputs[merged.conflicts[0].nKept].rows[0].reason, merged.rows[0].reason);
                EXPECT_NE(merged.conflicts[0].nKept, merged.conflicts[0].nDropped);
            }
        }
    }
    // Cameras keep the order in which the inputs first give them; each comes once.
    MergedRows merged =
        MergeRows({Input("a", {Row(L"x", L"1", Reason::Ok, 1)}),
                   Input("b", {Row(L"y", L"2", Reason::Ok, 1), Row(L"x", L"3", Reason::Ok, 2)})});
    ASSERT_EQ(merged.rows.size(), 2u);
    EXPECT_EQ(merged.rows[0].strIP, L"x");
    EXPECT_EQ(merged.rows[0].strResult, L"3");
    EXPECT_EQ(merged.rows[1].strIP, L"y");
}

TEST(Merge, WritesAReportThatReadsBackWithEachInputRecorded) {
    std::vector<MergeInput> inputs = {Input("a.json", {Row(L"x", L"LIC", Reason::Ok, 1)}),
                                      Input("b.journal", {Row(L"y", L"LIC", Reason::Ok, 2)})};
    inputs[0].strStarted = "2026-01-02T00:00:00Z";
    inputs[0].strHost = "site-a";
    inputs[1].strStarted = "2026-01-01T00:00:00Z";
    inputs[1].strHost = "site-\"b\"";
    ScratchDir dir;
    {
        ReplacingFile file;
        ASSERT_EQ(file.Open(dir / "m.json"), 0);
        WriteMergedReport(inputs, MergeRows(inputs), file.Writer());
        ASSERT_EQ(file.Commit(), 0);
    }
    MergeInput back;
    std::string strError;
    ASSERT_TRUE(ReadMergeInput(dir / "m.json", back, strError)) << strError;
    EXPECT_EQ(back.strStarted, "2026-01-01T00:00:00Z");  // the earliest
    ASSERT_EQ(back.rows.size(), 2u);
    EXPECT_EQ(back.rows[1].strIP, L"y");
    std::string strText;
    ASSERT_EQ(ReadRegularFile(dir / "m.json", 1 << 20, strText), 0);
    EXPECT_NE(strText.find("{\"file\": \"a.json\", \"started\": \"2026-01-02T00:00:00Z\", "
                           "\"host\": \"site-a\", \"rows\": 1}"),
              std::string::npos)
        << strText;
    EXPECT_NE(strText.find("\"host\": \"site-\\\"b\\\"\""), std::string::npos) << strText;
}

}  // namespace
}  // namespace Corvane::Test
