// Surveys that survive, measured against simulated Digest cameras of one camsim range in this
// process (answers delayed 50 ms):
// - the journal's cost: a 10 000-camera run with --journal against the same run without, side
//   by side in each repetition;
// - resume: 10 trials of a 10 000-camera run with --journal killed (SIGKILL) once its journal
//   holds a random number of results, then resumed. A trial passes when no camera with a final
//   result in the journal was asked again (the cameras' request counts), the journal's rows came
//   through unchanged, the resumed report and the journal hold every camera of the list once,
//   each with a final result, and every camera answered in both this run and an uninterrupted
//   one has the same result in both; the figure is the trials that passed. A camera that failed
//   (a time-out on a busy machine) in only one of the two runs is counted apart, not as a
//   failure: a resume promises one final result per camera, not the same luck;
// - shards: 8 shards of a 100 000-camera fleet run side by side as processes and merged: the
//   merged report must hold exactly the cameras of one unsharded run, each once.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "camsim.h"
#include "child_run.h"
#include "formats/json.h"
#include "journal.h"
#include "quarn/convert.h"
#include "scratch_dir.h"

namespace {

using QuarnBench::ChildRun;
using QuarnBench::Measure;

constexpr int kDelayMs = 50;
constexpr const char* kRange = "127.66.0.0/15";

/// N cameras of the range on one socket, and their list.
class RangeFleet {
public:
    explicit RangeFleet(size_t nCameras) {
        CamSim::ClearProxyEnvironment();
        CamSim::AddressRange range;
        std::string strError;
        CamSim::AddressRange::Parse(kRange, range, strError);
        std::vector<CamSim::CameraConfig> cameras = CamSim::UniformFleet(
            nCameras, "admin", "admin", std::chrono::milliseconds(kDelayMs), &range);
        for (auto& camera : cameras) {
            camera.bRecordRequests = false;
        }
        m_fleet.AddRange(range, 0, cameras);
        m_fleet.WriteList(List());
    }

    const CamSim::Fleet& Cameras() const { return m_fleet; }
    std::string Path(const std::string& strName) const { return m_dir.Path() + "/" + strName; }
    std::string List() const { return Path("VCAList.txt"); }

    /// corvane-cli over the list with more arguments, -j 200.
    std::vector<std::string> Command(const std::vector<std::string>& more) const {
        std::vector<std::string> args = {
            CORVANE_CLI_PATH, "--list", List(), "--no-html", "-q", "-j", "200"};
        args.insert(args.end(), more.begin(), more.end());
        args.insert(args.end(), {"admin", "admin"});
        return args;
    }
    std::vector<int> Requests() const {
        std::vector<int> counts;
        for (size_t i = 0; i < m_fleet.Size(); ++i) {
            counts.push_back(m_fleet.Stats(i).nRequests);
        }
        return counts;
    }

private:
    QuarnTest::ScratchDir m_dir;
    QuarnBench::RaisedFileLimit m_files;
    CamSim::Fleet m_fleet{4};
};

/// The rows of a report or journal by "ip|port" (the last row of each), and how many rows each
/// camera has.
struct Rows {
    std::map<std::wstring, Corvane::ReportRow> byCamera;
    std::map<std::wstring, int> counts;
    size_t nRows = 0;

    bool AllFinal() const {
        return std::all_of(byCamera.begin(), byCamera.end(),
                           [](const auto& entry) { return Corvane::IsFinalRow(entry.second); });
    }
    bool EachOnce() const {
        return std::all_of(counts.begin(), counts.end(),
                           [](const auto& entry) { return entry.second == 1; });
    }
};

Rows ReadRows(const std::string& strPath) {
    std::vector<Corvane::ReportRow> rows;
    std::string strError;
    Corvane::JournalContents journal;
    if (Corvane::ReadJournal(strPath, journal, strError)) {
        rows = std::move(journal.rows);
    } else {
        Corvane::ReadJsonReportFile(strPath, rows, strError);
    }
    Rows read;
    read.nRows = rows.size();
    for (Corvane::ReportRow& row : rows) {
        std::wstring strKey = row.strIP + L"|" + row.strPort;
        ++read.counts[strKey];
        read.byCamera[strKey] = std::move(row);
    }
    return read;
}

/// The rows of a report or journal as "ip|port" -> result.
std::map<std::wstring, std::wstring> Results(const std::string& strPath, size_t& nRows) {
    Rows rows = ReadRows(strPath);
    nRows = rows.nRows;
    std::map<std::wstring, std::wstring> results;
    for (const auto& [strKey, row] : rows.byCamera) {
        results[strKey] = row.strResult;
    }
    return results;
}

size_t LineCount(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    return static_cast<size_t>(
        std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

/// Waits on the directory's change notices until the file holds nLines lines (or 60 s pass).
void WaitForLines(const std::string& strDir, const std::string& strPath, size_t nLines) {
    int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    inotify_add_watch(fd, strDir.c_str(), IN_MODIFY | IN_CREATE);
    while (LineCount(strPath) < nLines) {
        pollfd poller{fd, POLLIN, 0};
        if (poll(&poller, 1, 60000) <= 0) {
            break;
        }
        char buffer[4096];
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
    }
    close(fd);
}

pid_t Start(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        QuarnBench::ExecQuietly(args);
    }
    return pid;
}

// The journal's cost: the same 10 000-camera run without and with --journal, side by side.
void BM_JournalCost(benchmark::State& state) {
    RangeFleet fleet(static_cast<size_t>(state.range(0)));
    ChildRun plain, journaled;
    for (auto _ : state) {
        plain = Measure(fleet.Command({}));
        unlink(fleet.Path("journal").c_str());
        journaled = Measure(fleet.Command({"--journal", fleet.Path("journal")}));
        state.SetIterationTime(journaled.dWallSeconds);
    }
    if (plain.nExit != 0 || journaled.nExit != 0) {
        state.SkipWithError("a survey failed");
        return;
    }
    state.counters["journal_s"] = journaled.dWallSeconds;
    state.counters["plain_s"] = plain.dWallSeconds;
    state.counters["journal/plain"] = journaled.dWallSeconds / plain.dWallSeconds;
    state.counters["journal_cpu_s"] = journaled.dCpuSeconds;
    state.counters["plain_cpu_s"] = plain.dCpuSeconds;
    state.counters["journal_cpu/plain_cpu"] = journaled.dCpuSeconds / plain.dCpuSeconds;
}
BENCHMARK(BM_JournalCost)
    ->ArgNames({"cameras"})
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

/// How trials failed: the resumed run's exit status (neither 0 nor 1), its rows (a camera
/// missing, twice or without a final result, in the report or the journal), the journal's rows
/// changed, cameras asked again, a result unlike an uninterrupted run's where both answered;
/// and, not failures, the cameras answered in only one of the two runs.
struct TrialFailures {
    int nExit = 0;
    int nRows = 0;
    int nChanged = 0;
    int nAskedAgain = 0;
    int nResults = 0;
    int nAnsweredInOneRun = 0;
};

/// Whether every camera of the list has one final row in the rows.
bool OneFinalRowEach(const Rows& rows, const Rows& whole) {
    return rows.nRows == whole.nRows && rows.byCamera.size() == whole.byCamera.size() &&
           rows.EachOnce() && rows.AllFinal() &&
           std::equal(rows.byCamera.begin(), rows.byCamera.end(), whole.byCamera.begin(),
                      [](const auto& a, const auto& b) { return a.first == b.first; });
}

bool Answered(const Corvane::ReportRow& row) {
    return row.reason.reason == Corvane::Reason::Ok;
}

/// One trial: the run killed after nKillAt journal lines, then resumed; whether the resumed run
/// kept its promise (see the file's comment).
bool ResumeTrial(const RangeFleet& fleet, const Rows& whole, size_t nKillAt,
                 TrialFailures& failures) {
    const std::string strJournal = fleet.Path("journal");
    unlink(strJournal.c_str());
    const pid_t pid = Start(fleet.Command({"--journal", strJournal}));
    if (pid < 0) {
        ++failures.nExit;
        return false;
    }
    WaitForLines(fleet.Path(""), strJournal, nKillAt);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    const Rows before = ReadRows(strJournal);
    const std::vector<int> requests = fleet.Requests();
    ChildRun resumed =
        Measure(fleet.Command({"--resume", strJournal, "--json", fleet.Path("resumed.json")}));
    const Rows after = ReadRows(fleet.Path("resumed.json"));
    const bool bExit = resumed.nExit == 0 || resumed.nExit == 1;
    const bool bRows =
        OneFinalRowEach(after, whole) && OneFinalRowEach(ReadRows(strJournal), whole);
    bool bChanged = false;
    for (const auto& [strKey, row] : before.byCamera) {
        auto it = after.byCamera.find(strKey);
        bChanged = bChanged || it == after.byCamera.end() ||
                   it->second.strResult != row.strResult ||
                   it->second.reason.reason != row.reason.reason;
    }
    const std::vector<int> now = fleet.Requests();
    bool bAskedAgain = false;
    for (size_t i = 0; i < fleet.Cameras().Size(); ++i) {
        const CamSim::CameraConfig& camera = fleet.Cameras().Camera(i);
        std::wstring strKey =
            Quarn::utf8_to_tcs(camera.strAddress) + L"|" + std::to_wstring(camera.nPort);
        bAskedAgain = bAskedAgain || (before.byCamera.count(strKey) != 0 && now[i] != requests[i]);
    }
    bool bResults = true;
    for (const auto& [strKey, row] : after.byCamera) {
        auto it = whole.byCamera.find(strKey);
        if (it == whole.byCamera.end() || Answered(row) != Answered(it->second)) {
            ++failures.nAnsweredInOneRun;
        } else {
            bResults = bResults && it->second.strResult == row.strResult;
        }
    }
    failures.nExit += bExit ? 0 : 1;
    failures.nRows += bRows ? 0 : 1;
    failures.nChanged += bChanged ? 1 : 0;
    failures.nAskedAgain += bAskedAgain ? 1 : 0;
    failures.nResults += bResults ? 0 : 1;
    return bExit && bRows && !bChanged && !bAskedAgain && bResults;
}

// Resume: 10 runs killed at random points and resumed, each checked against one whole run.
void BM_ResumeAfterKill(benchmark::State& state) {
    const size_t nCameras = static_cast<size_t>(state.range(0));
    RangeFleet fleet(nCameras);
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<size_t> killAt(2, nCameras);  // the header and 1 .. N - 1
    int nPassed = 0;
    TrialFailures failures;
    constexpr int kTrials = 10;
    for (auto _ : state) {
        Measure(fleet.Command({"--json", fleet.Path("whole.json")}));
        const Rows whole = ReadRows(fleet.Path("whole.json"));
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kTrials; ++i) {
            nPassed += ResumeTrial(fleet, whole, killAt(random), failures) ? 1 : 0;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["passed"] = nPassed;
    state.counters["trials"] = kTrials;
    state.counters["passed/trials"] = static_cast<double>(nPassed) / kTrials;
    state.counters["failed_exit"] = failures.nExit;
    state.counters["failed_rows"] = failures.nRows;
    state.counters["failed_journal_changed"] = failures.nChanged;
    state.counters["failed_asked_again"] = failures.nAskedAgain;
    state.counters["failed_results"] = failures.nResults;
    state.counters["cameras_answered_in_one_run"] = failures.nAnsweredInOneRun;
}
BENCHMARK(BM_ResumeAfterKill)
    ->ArgNames({"cameras"})
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Shards: 8 processes side by side, one a shard, merged; against one unsharded run.
void BM_Shards(benchmark::State& state) {
    const size_t nCameras = static_cast<size_t>(state.range(0));
    constexpr int kShards = 8;
    RangeFleet fleet(nCameras);
    bool bExact = false;
    double dShards = 0;
    ChildRun whole;
    for (auto _ : state) {
        whole = Measure(fleet.Command({"--json", fleet.Path("whole.json"), "-j", "1000"}));
        auto start = std::chrono::steady_clock::now();
        std::vector<pid_t> pids;
        std::vector<std::string> merge = {CORVANE_CLI_PATH, "merge", "-q", "-o",
                                          fleet.Path("merged.json")};
        for (int i = 0; i < kShards; ++i) {
            std::string strOut = fleet.Path("shard" + std::to_string(i) + ".json");
            pids.push_back(Start(fleet.Command(
                {"--shard", std::to_string(i) + "/8", "--json", strOut, "-j", "125"})));
            merge.push_back(strOut);
        }
        bool bAll = true;
        for (pid_t pid : pids) {
            int nStatus = 0;
            const bool bExited = pid > 0 && waitpid(pid, &nStatus, 0) == pid &&
                                 WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
            bAll = bExited && bAll;
        }
        ChildRun merged = Measure(merge);
        dShards = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        size_t nWholeRows = 0;
        size_t nMergedRows = 0;
        auto wholeSet = Results(fleet.Path("whole.json"), nWholeRows);
        auto mergedSet = Results(fleet.Path("merged.json"), nMergedRows);
        bExact = bAll && merged.nExit == 0 && nWholeRows == nCameras && nMergedRows == nCameras &&
                 mergedSet == wholeSet;
        state.SetIterationTime(dShards);
    }
    state.counters["exact"] = bExact ? 1 : 0;
    state.counters["wanted"] = 1;
    state.counters["one_run_s"] = whole.dWallSeconds;
    state.counters["shards_and_merge_s"] = dShards;
    state.counters["shards/one_run"] = dShards / whole.dWallSeconds;
}
BENCHMARK(BM_Shards)
    ->ArgNames({"cameras"})
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return QuarnBench::RunWithSpawner(argc, argv);
}
