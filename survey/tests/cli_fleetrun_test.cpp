// Surveys that survive, end to end against simulated cameras: a run killed with SIGKILL once its
// journal holds some results and resumed (no camera with a final result asked again), a journal
// with a torn last line, journals of another run refused, shards run as processes side by side
// and merged, merge conflicts, and the pacing (per host, per subnet, rate, retries) as the
// cameras observed it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "camsim.h"
#include "fdio.h"
#include "formats/json.h"
#include "journal.h"
#include "shard.h"
#include "testsupport.h"

namespace Corvane::Test {
namespace {

using namespace std::chrono_literals;

constexpr int kPatienceMs = 60000;

/// corvane-cli started in dir without a controlling terminal, stdin empty, stdout and stderr
/// into "<name>.out" and "<name>.err" of dir, with the variables of env set.
pid_t Spawn(const ScratchDir& dir, std::vector<std::string> args, const std::string& strName,
            const std::vector<std::pair<std::string, std::string>>& env = {}) {
    std::vector<char*> argv = {const_cast<char*>(CORVANE_CLI_PATH)};
    for (std::string& strArg : args) {
        argv.push_back(strArg.data());
    }
    argv.push_back(nullptr);
    const std::string strOut = dir / (strName + ".out");
    const std::string strErr = dir / (strName + ".err");
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        for (const auto& [strVariable, strValue] : env) {
            setenv(strVariable.c_str(), strValue.c_str(), 1);
        }
        if (chdir(dir.Path().c_str()) != 0) {
            _exit(126);
        }
        dup2(open("/dev/null", O_RDONLY), 0);
        dup2(open(strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        dup2(open(strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

ProgramRun RunIn(const ScratchDir& dir, const std::vector<std::string>& args) {
    return RunProgram(dir, CORVANE_CLI_PATH, args, "", true, true);
}

std::string FileText(const std::string& strPath) {
    std::string strText;
    ReadRegularFile(strPath, 64 << 20, strText);
    return strText;
}

size_t LineCount(const std::string& strPath) {
    std::string strText = FileText(strPath);
    return static_cast<size_t>(std::count(strText.begin(), strText.end(), '\n'));
}

/// Waits, on the directory's change notices, until the file holds nLines whole lines.
bool WaitForLines(const ScratchDir& dir, const std::string& strPath, size_t nLines) {
    int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    EXPECT_GE(fd, 0);
    EXPECT_GE(inotify_add_watch(fd, dir.Path().c_str(), IN_MODIFY | IN_CREATE), 0);
    bool bReached = false;
    for (;;) {
        if (LineCount(strPath) >= nLines) {
            bReached = true;
            break;
        }
        pollfd poller{fd, POLLIN, 0};
        if (poll(&poller, 1, kPatienceMs) <= 0) {
            break;
        }
        char buffer[4096];
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
    }
    close(fd);
    return bReached;
}

std::vector<ReportRow> ReportRows(const std::string& strPath) {
    std::vector<ReportRow> rows;
    std::string strError;
    EXPECT_TRUE(ReadJsonReportFile(strPath, rows, strError)) << strPath << ": " << strError;
    return rows;
}

std::vector<ReportRow> JournalRows(const std::string& strPath) {
    JournalContents journal;
    std::string strError;
    EXPECT_TRUE(ReadJournal(strPath, journal, strError)) << strError;
    return journal.rows;
}

/// A range of cameras alike: licensed Digest cameras that answer after the delay.
struct RangeFleet {
    CamSim::Fleet fleet{4};
    ScratchDir dir;

    RangeFleet(const char* pszRange, size_t nCount, std::chrono::milliseconds delay) {
        CamSim::AddressRange range;
        std::string strError;
        EXPECT_TRUE(CamSim::AddressRange::Parse(pszRange, range, strError)) << strError;
        fleet.AddRange(range, 0, CamSim::UniformFleet(nCount, "admin", "admin", delay, &range));
        fleet.WriteList(dir / "list.txt");
    }

    std::vector<int> Requests() const {
        std::vector<int> counts;
        for (size_t i = 0; i < fleet.Size(); ++i) {
            counts.push_back(fleet.Stats(i).nRequests);
        }
        return counts;
    }
    /// The index of the camera of an IP text.
    size_t IndexOf(const std::wstring& strIP) const {
        for (size_t i = 0; i < fleet.Size(); ++i) {
            if (Quarn::utf8_to_tcs(fleet.Camera(i).strAddress) == strIP) {
                return i;
            }
        }
        ADD_FAILURE() << "no camera at that address";
        return 0;
    }
};

TEST(Resume, AKilledRunResumesAskingOnlyTheCamerasWithoutAFinalResult) {
    RangeFleet cameras("127.0.5.0/25", 120, 100ms);
    const std::string strJournal = cameras.dir / "journal";
    pid_t pid = Spawn(cameras.dir,
                      {"--list", "list.txt", "--no-html", "--journal", "journal", "-j", "4", "-q",
                       "admin", "admin"},
                      "first");
    // The header and twenty results, then SIGKILL: nothing of the run may end it in order.
    ASSERT_TRUE(WaitForLines(cameras.dir, strJournal, 21));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(nStatus));
    std::set<std::wstring> finalBefore;
    for (const ReportRow& row : JournalRows(strJournal)) {
        ASSERT_TRUE(IsFinalRow(row));
        EXPECT_TRUE(finalBefore.insert(row.strIP).second) << "a camera journaled twice";
    }
    ASSERT_GE(finalBefore.size(), 20u);
    ASSERT_LT(finalBefore.size(), 120u);
    const std::vector<int> before = cameras.Requests();

    ProgramRun resumed =
        RunIn(cameras.dir, {"--list", "list.txt", "--no-html", "--json", "all.json", "--resume",
                            "journal", "-j", "8", "-q", "admin", "admin"});
    ASSERT_EQ(resumed.nExit, 0) << resumed.strErr;
    const std::vector<int> after = cameras.Requests();
    for (size_t i = 0; i < cameras.fleet.Size(); ++i) {
        std::wstring strIP = Quarn::utf8_to_tcs(cameras.fleet.Camera(i).strAddress);
        if (finalBefore.count(strIP) != 0) {
            EXPECT_EQ(after[i], before[i]) << "asked again with a final result: camera " << i;
        } else {
            EXPECT_GT(after[i], before[i]) << "never asked: camera " << i;
        }
    }
    // The outputs hold every camera once, the journal's rows and the new ones alike.
    std::vector<ReportRow> all = ReportRows(cameras.dir / "all.json");
    ASSERT_EQ(all.size(), 120u);
    std::set<std::wstring> seen;
    for (const ReportRow& row : all) {
        EXPECT_EQ(row.strResult, L"VCA-FULL;channels=4;expiry=none\r\n") << row.strIP;
        EXPECT_TRUE(seen.insert(row.strIP).second);
    }
    std::vector<ReportRow> journaled = JournalRows(strJournal);
    EXPECT_EQ(journaled.size(), 120u);
    std::set<std::wstring> journaledOnce;
    for (const ReportRow& row : journaled) {
        EXPECT_TRUE(journaledOnce.insert(row.strIP).second);
    }
}

TEST(Resume, DropsATornLastLineAndAsksItsCameraAgain) {
    RangeFleet cameras("127.0.5.128/29", 6, 0ms);
    const std::string strJournal = cameras.dir / "journal";
    ProgramRun first = RunIn(cameras.dir, {"--list", "list.txt", "--no-html", "--journal",
                                           "journal", "-q", "admin", "admin"});
    ASSERT_EQ(first.nExit, 0) << first.strErr;
    std::string strText = FileText(strJournal);
    ASSERT_EQ(LineCount(strJournal), 7u);
    std::vector<ReportRow> rows = JournalRows(strJournal);
    const size_t nTorn = cameras.IndexOf(rows.back().strIP);
    ASSERT_EQ(truncate(strJournal.c_str(), static_cast<off_t>(strText.size() - 10)), 0);
    const std::vector<int> before = cameras.Requests();

    ProgramRun resumed = RunIn(
        cameras.dir, {"--list", "list.txt", "--no-html", "--resume", "journal", "admin", "admin"});
    ASSERT_EQ(resumed.nExit, 0) << resumed.strErr;
    EXPECT_NE(resumed.strErr.find("journal: its torn last line ("), std::string::npos)
        << resumed.strErr;
    const std::vector<int> after = cameras.Requests();
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i] > before[i], i == nTorn) << "camera " << i;
    }
    JournalContents journal;
    std::string strError;
    ASSERT_TRUE(ReadJournal(strJournal, journal, strError)) << strError;
    EXPECT_EQ(journal.nTornBytes, 0u);
    EXPECT_EQ(journal.rows.size(), 6u);
}

TEST(Resume, RefusesTheJournalOfAnotherRunAndLeavesItAsItWas) {
    RangeFleet cameras("127.0.5.136/29", 6, 0ms);
    const std::string strJournal = cameras.dir / "journal";
    ProgramRun first = RunIn(cameras.dir, {"--list", "list.txt", "--no-html", "--journal",
                                           "journal", "--shard", "0/2", "-q", "admin", "admin"});
    ASSERT_EQ(first.nExit, 0) << first.strErr;
    std::string strList = FileText(cameras.dir / "list.txt");
    {
        ReplacingFile shorter;
        ASSERT_EQ(shorter.Open(cameras.dir / "shorter.txt"), 0);
        shorter.Writer().Write(strList.substr(0, strList.find('\n') + 1));
        ASSERT_EQ(shorter.Commit(), 0);
    }
    ProgramRun report = RunIn(cameras.dir, {"--list", "list.txt", "--no-html", "--json",
                                            "report.json", "-q", "admin", "admin"});
    ASSERT_EQ(report.nExit, 0) << report.strErr;
    const std::string strJournalText = FileText(strJournal);
    const std::vector<int> before = cameras.Requests();
    struct Case {
        std::vector<std::string> args;
        const char* pszWhy;
    };
    const Case cases[] = {
        {{"--list", "shorter.txt", "--resume", "journal", "--shard", "0/2"},
         "cannot resume from journal: it was written for another device list"},
        {{"--list", "list.txt", "--resume", "journal", "--shard", "0/2", "--connect-timeout", "5"},
         "cannot resume from journal: it was written with other settings"},
        {{"--list", "list.txt", "--resume", "journal", "--shard", "0/2", "-k"},
         "it was written with other settings"},
        {{"--list", "list.txt", "--resume", "journal", "--shard", "1/2"},
         "it was written for shard 0/2, not shard 1/2"},
        {{"--list", "list.txt", "--resume", "journal"}, "for shard 0/2, not no shard"},
        {{"--list", "list.txt", "--resume", "report.json"},
         "cannot resume from report.json: not a corvane-cli journal"},
        {{"--list", "list.txt", "--resume", "missing"}, "cannot resume from missing: "},
        {{"--list", "list.txt", "--journal", "journal"},
         "cannot start the journal journal: it exists and is not empty"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        for (const char* psz : {"--no-html", "-q", "admin", "admin"}) {
            args.push_back(psz);
        }
        ProgramRun run = RunIn(cameras.dir, args);
        EXPECT_EQ(run.nExit, 2) << c.pszWhy;
        EXPECT_NE(run.strErr.find(c.pszWhy), std::string::npos) << run.strErr;
        EXPECT_EQ(FileText(strJournal), strJournalText) << c.pszWhy;
    }
    EXPECT_EQ(cameras.Requests(), before);  // no camera asked
}

TEST(Resume, KeepsEachCamerasInventoryColumnsWithItsRowInEveryOutput) {
    // An inventory whose column "site" names each camera's own address: in the journal, the
    // streamed lines and the outputs of the resumed run, every row's site must be its IP.
    RangeFleet cameras("127.0.5.144/28", 12, 0ms);
    std::string strCsv = "ip,port,site\n";
    for (size_t i = 0; i < cameras.fleet.Size(); ++i) {
        const CamSim::CameraConfig& camera = cameras.fleet.Camera(i);
        strCsv +=
            camera.strAddress + "," + std::to_string(camera.nPort) + "," + camera.strAddress + "\n";
    }
    {
        ReplacingFile file;
        ASSERT_EQ(file.Open(cameras.dir / "fleet.csv"), 0);
        file.Writer().Write(strCsv);
        ASSERT_EQ(file.Commit(), 0);
    }
    const std::string strJournal = cameras.dir / "journal";
    ProgramRun first = RunIn(cameras.dir, {"--targets", "fleet.csv", "--no-html", "--journal",
                                           "journal", "-q", "admin", "admin"});
    ASSERT_EQ(first.nExit, 0) << first.strErr;
    // The run as a kill would have left it after some results: its header and every second row.
    std::string strText = FileText(strJournal);
    std::string strKept = strText.substr(0, strText.find('\n') + 1);
    for (size_t nPos = strKept.size(), nLine = 0; nPos < strText.size(); ++nLine) {
        size_t nEnd = strText.find('\n', nPos) + 1;
        strKept += nLine % 2 == 0 ? strText.substr(nPos, nEnd - nPos) : "";
        nPos = nEnd;
    }
    {
        ReplacingFile file;
        ASSERT_EQ(file.Open(strJournal), 0);
        file.Writer().Write(strKept);
        ASSERT_EQ(file.Commit(), 0);
    }
    ASSERT_EQ(LineCount(strJournal), 7u);
    ProgramRun resumed = RunIn(cameras.dir, {"--targets", "fleet.csv", "--no-html", "--resume",
                                             "journal", "--csv", "out.csv", "--json", "out.json",
                                             "--jsonl", "new.jsonl", "-q", "admin", "admin"});
    ASSERT_EQ(resumed.nExit, 0) << resumed.strErr;
    auto checkLines = [](const std::string& strWhat, const std::string& strLines, size_t nWanted) {
        size_t nRows = 0;
        for (size_t nPos = 0; (nPos = strLines.find("{\"ip\": \"", nPos)) != std::string::npos;
             ++nRows) {
            nPos += 8;
            std::string strIP = strLines.substr(nPos, strLines.find('"', nPos) - nPos);
            size_t nEnd = strLines.find('\n', nPos);
            EXPECT_NE(
                strLines.substr(nPos, nEnd - nPos).find("\"extra\": {\"site\": \"" + strIP + "\"}"),
                std::string::npos)
                << strWhat << ": " << strLines.substr(nPos, nEnd - nPos);
        }
        EXPECT_EQ(nRows, nWanted) << strWhat;
    };
    checkLines("the journal", FileText(strJournal), 12);
    checkLines("the JSON lines", FileText(cameras.dir / "new.jsonl"), 6);
    checkLines("the JSON report", FileText(cameras.dir / "out.json"), 12);
    // A row of the CSV table runs from its IP to the next row's (its result holds a CR LF).
    std::string strTable = FileText(cameras.dir / "out.csv");
    size_t nRows = 0;
    for (size_t nPos = strTable.find("\r\n127.") + 2; nPos < strTable.size(); ++nRows) {
        size_t nEnd = std::min(strTable.find("\r\n127.", nPos), strTable.size() - 2);
        std::string strRow = strTable.substr(nPos, nEnd - nPos);
        std::string strIP = strRow.substr(0, strRow.find(','));
        EXPECT_EQ(strRow.substr(strRow.rfind(',') + 1), strIP) << strRow;
        nPos = nEnd + 2;
    }
    EXPECT_EQ(nRows, 12u);
}

TEST(Shards, RunSideBySideAsProcessesAndMergeIntoEveryCameraOnce) {
    RangeFleet cameras("127.0.6.0/26", 60, 0ms);
    constexpr unsigned kShards = 3;
    std::vector<pid_t> pids;
    for (unsigned i = 0; i < kShards; ++i) {
        std::string strName = "shard" + std::to_string(i);
        pids.push_back(Spawn(cameras.dir,
                             {"--list", "list.txt", "--no-html", "--json", strName + ".json",
                              "--shard-from-env", std::to_string(kShards), "-q", "admin", "admin"},
                             strName, {{"JOB_COMPLETION_INDEX", std::to_string(i)}}));
    }
    size_t nRows = 0;
    for (unsigned i = 0; i < kShards; ++i) {
        ASSERT_EQ(WaitExit(pids[i]), 0)
            << FileText(cameras.dir / ("shard" + std::to_string(i) + ".err"));
        for (const ReportRow& row :
             ReportRows(cameras.dir / ("shard" + std::to_string(i) + ".json"))) {
            VCADevice device;
            device.strIP = row.strIP;
            device.strPort = row.strPort;
            EXPECT_TRUE((Shard{i, kShards}.Holds(device))) << "shard " << i;
            ++nRows;
        }
    }
    EXPECT_EQ(nRows, 60u);
    ProgramRun merged = RunIn(
        cameras.dir, {"merge", "-o", "all.json", "shard0.json", "shard1.json", "shard2.json"});
    ASSERT_EQ(merged.nExit, 0) << merged.strErr;
    EXPECT_NE(merged.strErr.find("60 cameras from 3 inputs, 0 conflicts"), std::string::npos)
        << merged.strErr;
    std::vector<ReportRow> all = ReportRows(cameras.dir / "all.json");
    std::set<std::wstring> seen;
    for (const ReportRow& row : all) {
        EXPECT_TRUE(seen.insert(row.strIP).second);
        EXPECT_EQ(row.reason.reason, Reason::Ok);
    }
    EXPECT_EQ(seen.size(), 60u);
    std::string strAll = FileText(cameras.dir / "all.json");
    for (unsigned i = 0; i < kShards; ++i) {
        EXPECT_NE(
            strAll.find("{\"file\": \"shard" + std::to_string(i) + ".json\", \"started\": \"20"),
            std::string::npos);
    }
    const std::vector<int> requests = cameras.Requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), requests[0]), 60) << "asked alike";
}

TEST(Shards, TakeTheIndexFromTheEnvironmentOrSayWhyNot) {
    RangeFleet cameras("127.0.6.64/30", 2, 0ms);
    struct Case {
        std::vector<std::pair<std::string, std::string>> env;
        const char* pszWhy;
    };
    const Case cases[] = {
        {{}, "--shard-from-env: JOB_COMPLETION_INDEX is not set"},
        {{{"JOB_COMPLETION_INDEX", "one"}}, "JOB_COMPLETION_INDEX is not a whole number"},
        {{{"JOB_COMPLETION_INDEX", "4"}},
         "JOB_COMPLETION_INDEX (4) is not below the shard count 4"},
    };
    for (const Case& c : cases) {
        pid_t pid =
            Spawn(cameras.dir,
                  {"--list", "list.txt", "--no-html", "--shard-from-env", "4", "admin", "admin"},
                  "env", c.env);
        EXPECT_EQ(WaitExit(pid), 2);
        EXPECT_NE(FileText(cameras.dir / "env.err").find(c.pszWhy), std::string::npos)
            << FileText(cameras.dir / "env.err");
    }
    EXPECT_EQ(cameras.Requests(), (std::vector<int>{0, 0}));
}

TEST(Merge, NamesConflictsAndKeepsTheResultThatSortsFirst) {
    ScratchDir dir;
    auto report = [&](const char* pszName, const char* pszResult) {
        ReplacingFile file;
        ASSERT_EQ(file.Open(dir / pszName), 0);
        file.Writer().Write(std::string("{\"started\": \"2026-01-01T00:00:00Z\", \"host\": \"") +
                            pszName +
                            "\", \"results\": [{\"ip\": \"10.0.0.7\", \"port\": 80, "
                            "\"mac\": \"\", \"usn\": \"\", \"result\": \"" +
                            pszResult +
                            "\", \"reason\": \"ok\", \"status\": 200, \"arrived\": "
                            "\"2026-01-01T00:00:01.000Z\", \"duration\": 0.1}]}\n");
        ASSERT_EQ(file.Commit(), 0);
    };
    report("a.json", "LIC-B");
    report("b.json", "LIC-A");
    for (const auto& order : {std::vector<std::string>{"a.json", "b.json"},
                              std::vector<std::string>{"b.json", "a.json"}}) {
        ProgramRun merged = RunProgram(
            dir, CORVANE_CLI_PATH, {"merge", "-o", "m.json", order[0], order[1]}, "", true, true);
        ASSERT_EQ(merged.nExit, 0) << merged.strErr;
        EXPECT_NE(merged.strErr.find("conflict: 10.0.0.7 port 80: \"LIC-A\" of b.json kept, "
                                     "\"LIC-B\" of a.json dropped"),
                  std::string::npos)
            << merged.strErr;
        EXPECT_NE(merged.strErr.find("merge: 1 camera from 2 inputs, 1 conflict\n"),
                  std::string::npos)
            << merged.strErr;
        std::vector<ReportRow> rows = ReportRows(dir / "m.json");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].strResult, L"LIC-A");
    }
    // An output that cannot be written is refused before anything is merged or summed up.
    ProgramRun unwritable =
        RunProgram(dir, CORVANE_CLI_PATH, {"merge", "-o", ".", "a.json"}, "", true, true);
    EXPECT_EQ(unwritable.nExit, 2);
    EXPECT_EQ(unwritable.strErr.rfind("corvane-cli: cannot write .: ", 0), 0u) << unwritable.strErr;
    ProgramRun missing =
        RunProgram(dir, CORVANE_CLI_PATH, {"merge", "a.json", "none.json"}, "", true, true);
    EXPECT_EQ(missing.nExit, 2);
    EXPECT_NE(missing.strErr.find("cannot read none.json: "), std::string::npos);
    ProgramRun none = RunProgram(dir, CORVANE_CLI_PATH, {"merge"}, "", true, true);
    EXPECT_EQ(none.nExit, 2);
    EXPECT_NE(none.strErr.find("no input"), std::string::npos);
}

TEST(FleetOptions, RefuseValuesOutOfRangeAndOptionsThatExcludeEachOther) {
    ScratchDir dir;
    struct Case {
        std::vector<std::string> args;
        const char* pszWhy;
    };
    const Case cases[] = {
        {{"--shard", "3/3"}, "option --shard: invalid value"},
        {{"--shard", "1"}, "option --shard: invalid value"},
        {{"--shard-from-env", "0"}, "option --shard-from-env: invalid value"},
        {{"--shard-from-env", "65537"}, "option --shard-from-env: invalid value"},
        {{"--rate", "0"}, "option --rate: invalid value"},
        {{"--rate", "fast"}, "option --rate: invalid value"},
        {{"--per-host", "0"}, "option --per-host: invalid value"},
        {{"--per-subnet", "24:4"}, "option --per-subnet: invalid value"},
        {{"--per-subnet", "/33:4"}, "option --per-subnet: invalid value"},
        {{"--per-subnet", "/24,/129:4"}, "option --per-subnet: invalid value"},
        {{"--per-subnet", "/24:0"}, "option --per-subnet: invalid value"},
        {{"--per-subnet", "/24"}, "option --per-subnet: invalid value"},
        {{"--retries", "11"}, "option --retries: invalid value"},
        {{"--journal", "j", "--resume", "j"}, "--journal and --resume exclude each other"},
        {{"--resume", "j", "--retry-from", "r.json"},
         "--resume and --retry-from exclude each other"},
        {{"--shard", "0/2", "--shard-from-env", "2"},
         "--shard and --shard-from-env exclude each other"},
        {{"--journal", "-"}, "--journal needs a file, not -"},
        {{"--resume", "-"}, "--resume needs a file, not -"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"admin", "admin"});
        ProgramRun run = RunIn(dir, args);
        EXPECT_EQ(run.nExit, 2) << c.pszWhy;
        EXPECT_NE(run.strErr.find(std::string("corvane-cli: ") + c.pszWhy), std::string::npos)
            << run.strErr;
    }
}

TEST(Pacing, KeepsTheLimitsPerHostAndPerSubnetAsTheCamerasSawThem) {
    struct Case {
        const char* pszWhat;
        bool bOneHost;  // every camera on 127.0.0.1, each its own port; else a range
        std::vector<std::string> limit;
        int nMaxAtOnce;
    };
    const Case cases[] = {
        {"three per host", true, {"--per-host", "3"}, 3},
        {"one per /30: six /30s of four cameras", false, {"--per-subnet", "/30:1"}, 6},
        {"two per /29: three /29s of eight cameras", false, {"--per-subnet", "/29,/64:2"}, 6},
    };
    for (const Case& c : cases) {
        CamSim::Fleet fleet(4);
        ScratchDir dir;
        if (c.bOneHost) {
            for (const CamSim::CameraConfig& camera :
                 CamSim::UniformFleet(12, "admin", "admin", 1000ms)) {
                fleet.Add(camera);
            }
        } else {
            CamSim::AddressRange range;
            std::string strError;
            ASSERT_TRUE(CamSim::AddressRange::Parse("127.0.7.0/27", range, strError));
            fleet.AddRange(range, 0, CamSim::UniformFleet(24, "admin", "admin", 1000ms, &range));
        }
        fleet.WriteList(dir / "list.txt");
        std::vector<std::string> args = {"--list", "list.txt", "--no-html", "-j", "50", "-q"};
        args.insert(args.end(), c.limit.begin(), c.limit.end());
        args.insert(args.end(), {"admin", "admin"});
        ProgramRun run = RunProgram(dir, CORVANE_CLI_PATH, args, "", true, true);
        ASSERT_EQ(run.nExit, 0) << c.pszWhat << run.strErr;
        // Every camera holds its answer for a second: the limit is met and never passed.
        EXPECT_EQ(fleet.MaxConcurrentAnswers(), c.nMaxAtOnce) << c.pszWhat;
    }
}

TEST(Pacing, TheRateSpacesTheStartsAsTheCamerasSawThem) {
    // Thirty cameras asked with room for all at once, at five starts a second: the n-th camera
    // to see its first connection saw it at least n / 5 s after the run was started. A busy
    // machine only delays connections, never brings one forward.
    RangeFleet cameras("127.0.7.64/27", 30, 0ms);
    const auto started = std::chrono::steady_clock::now();
    ProgramRun run = RunIn(cameras.dir, {"--list", "list.txt", "--no-html", "-j", "30", "--rate",
                                         "5", "-q", "admin", "admin"});
    ASSERT_EQ(run.nExit, 0) << run.strErr;
    std::vector<std::chrono::steady_clock::time_point> firsts;
    for (size_t i = 0; i < cameras.fleet.Size(); ++i) {
        CamSim::CameraStats stats = cameras.fleet.Stats(i);
        ASSERT_FALSE(stats.accepted.empty()) << "camera " << i << " never asked";
        firsts.push_back(stats.accepted.front());
    }
    std::sort(firsts.begin(), firsts.end());
    for (size_t n = 0; n < firsts.size(); ++n) {
        EXPECT_GE(firsts[n] - started, n * 200ms) << "the camera started " << n << "th";
    }
}

TEST(Pacing, RetriesFailuresThatCanPassAndCountsEveryAttemptOnBothEngines) {
    for (const char* pszEngine : {"events", "threads"}) {
        CamSim::Fleet fleet(2);
        ScratchDir dir;
        CamSim::CameraConfig closed;
        closed.answer = CamSim::Answer::Closed;
        CamSim::CameraConfig rejecting;
        rejecting.strPassword = "other";
        CamSim::CameraConfig licensed;
        licensed.strLicence = "LIC";
        const size_t nClosed = fleet.Add(closed);
        const size_t nRejecting = fleet.Add(rejecting);
        const size_t nLicensed = fleet.Add(licensed);
        fleet.WriteList(dir / "list.txt");
        ProgramRun run = RunProgram(
            dir, CORVANE_CLI_PATH,
            {"--list", "list.txt", "--no-html", "--json", "out.json", "--engine", pszEngine,
             "--retries", "2", "--jsonl", "out.jsonl", "-q", "admin", "admin"},
            "", true, true);
        ASSERT_EQ(run.nExit, 1) << pszEngine << run.strErr;
        std::vector<ReportRow> rows = ReportRows(dir / "out.json");
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[nClosed].reason.reason, Reason::ConnectionRefused) << pszEngine;
        EXPECT_EQ(rows[nClosed].timing.nAttempts, 3) << pszEngine;
        EXPECT_EQ(rows[nRejecting].reason.reason, Reason::LoginRejected) << pszEngine;
        EXPECT_EQ(rows[nRejecting].timing.nAttempts, 1) << pszEngine;
        EXPECT_EQ(fleet.Stats(nRejecting).nRequests, 2);  // its challenge and the login, once
        EXPECT_EQ(rows[nLicensed].strResult, L"LIC\r\n");
        EXPECT_EQ(rows[nLicensed].timing.nAttempts, 1);
        std::string strLines = FileText(dir / "out.jsonl");
        EXPECT_NE(strLines.find("\"reason\": \"connection-refused\", \"status\": 0"),
                  std::string::npos);
        EXPECT_NE(strLines.find("\"attempts\": 3"), std::string::npos) << strLines;
    }
}

}  // namespace
}  // namespace Corvane::Test
