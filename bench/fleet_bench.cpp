// Whole fleets: N simulated Digest cameras that delay their authenticated answer by 50 ms, all on
// one range socket of camsim in this process (127.64.0.0/15), surveyed J at a time:
// - corvane-cli with each of its engines (--engine threads and --engine events), against the
//   ideal ceil(N / J) x 50 ms;
// - for up to 10 000 cameras, `curl -Z --parallel-max J --digest` over the same fleet (curl caps
//   its parallel transfers at 300) and `xargs -P J curl --digest`; curl -Z over 100 000 in a
//   benchmark of its own (BM_CurlParallel), for its time;
// - each program's wall time, CPU time per camera and peak memory (wait4 of the spawner's child;
//   for xargs, the largest of its processes);
// - camsim's own part: the most answers that it held at once and its CPU time per camera, and
//   (BM_CamsimWidth) 5000 delayed answers asked at once by this process alone.
// Every figure comes from the same run as its reference.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "camsim.h"
#include "child_run.h"
#include "scratch_dir.h"

namespace {

using QuarnBench::ChildRun;
using QuarnBench::Measure;

constexpr int kDelayMs = 50;
/// camsim's event loops: few, since each serves any number of exchanges.
constexpr size_t kLoops = 4;
constexpr const char* kRange = "127.64.0.0/15";
/// The largest fleet that curl -Z and xargs + curl run over in BM_Fleet.
constexpr int64_t kMaxCurlCameras = 10000;
constexpr const char* kQuery = "/jat-cgi/vca.cgi?action=list&group=VCA.Lc0.licenseinfo";

/// corvane-cli over the list with the engine, nParallel at a time.
std::vector<std::string> SurveyCommand(const std::string& strList, int64_t nParallel,
                                       const char* pszEngine) {
    return {CORVANE_CLI_PATH,
            "--engine",
            pszEngine,
            "--list",
            strList,
            "--no-html",
            "-q",
            "-j",
            std::to_string(nParallel),
            "admin",
            "admin"};
}

/// Writes a curl config file with every camera's URL, each answer to /dev/null.
void WriteCurlConfig(const CamSim::Fleet& fleet, const std::string& strPath) {
    std::ofstream out(strPath, std::ios::binary);
    for (size_t i = 0; i < fleet.Size(); ++i) {
        const CamSim::CameraConfig& c = fleet.Camera(i);
        out << "url = \"http://" << c.strAddress << ":" << c.nPort << kQuery
            << "\"\noutput = \"/dev/null\"\n";
    }
}

/// This process's CPU time so far: camsim's loops, as the rest of it waits.
double OwnCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return QuarnBench::CpuSeconds(usage);
}

/// Puts one program's figures into the counters under its name.
void Count(benchmark::State& state, const std::string& strName, const ChildRun& run, double dIdeal,
           double dCameras) {
    state.counters[strName + "_s"] = run.dWallSeconds;
    state.counters[strName + "_x_ideal"] = run.dWallSeconds / dIdeal;
    state.counters[strName + "_cpu_us_per_camera"] = run.dCpuSeconds * 1e6 / dCameras;
    state.counters[strName + "_peak_MiB"] = run.dPeakMiB;
}

/// The events engine's figures against another program's: wall, peak memory and CPU ratios.
void CountAgainst(benchmark::State& state, const std::string& strName, const ChildRun& events,
                  const ChildRun& other) {
    state.counters["events/" + strName + "_wall"] = events.dWallSeconds / other.dWallSeconds;
    state.counters["events/" + strName + "_peak"] = events.dPeakMiB / other.dPeakMiB;
    state.counters["events/" + strName + "_cpu"] = events.dCpuSeconds / other.dCpuSeconds;
}

/// N cameras of the range on one socket, their list and a curl config for them.
class RangeFleet {
public:
    explicit RangeFleet(int64_t nCameras) {
        CamSim::ClearProxyEnvironment();
        CamSim::AddressRange range;
        std::string strError;
        CamSim::AddressRange::Parse(kRange, range, strError);
        std::vector<CamSim::CameraConfig> cameras =
            CamSim::UniformFleet(static_cast<size_t>(nCameras), "admin", "admin",
                                 std::chrono::milliseconds(kDelayMs), &range);
        for (auto& camera : cameras) {
            camera.bRecordRequests = false;
        }
        m_fleet.AddRange(range, 0, cameras);
        m_fleet.WriteList(List());
        WriteCurlConfig(m_fleet, CurlConfig());
    }

    const CamSim::Fleet& Cameras() const { return m_fleet; }
    std::string List() const { return m_dir.Path() + "/VCAList.txt"; }
    std::string CurlConfig() const { return m_dir.Path() + "/curl.conf"; }

    /// curl -Z over every camera, nParallel at a time.
    ChildRun MeasureCurl(int64_t nParallel) const {
        return Measure({"curl", "-Z", "--parallel-max", std::to_string(nParallel), "-s", "--digest",
                        "-u", "admin:admin", "-K", CurlConfig()});
    }

    /// xargs starting a curl for each camera, nParallel at a time.
    ChildRun MeasureXargs(int64_t nParallel) const {
        return Measure({"sh", "-c",
                        "cut -d'|' -f1,2 '" + List() + "' | tr '|' ':' | xargs -P" +
                            std::to_string(nParallel) +
                            " -I{} curl -s -o /dev/null --digest -u admin:admin 'http://{}" +
                            kQuery + "'"});
    }

private:
    QuarnTest::ScratchDir m_dir;
    QuarnBench::RaisedFileLimit m_files;
    CamSim::Fleet m_fleet{kLoops};
};

double Ideal(int64_t nCameras, int64_t nParallel) {
    return static_cast<double>((nCameras + nParallel - 1) / nParallel) * kDelayMs / 1000.0;
}

// corvane-cli's engines, and up to 10 000 cameras curl -Z and xargs + curl, over one fleet.
void BM_Fleet(benchmark::State& state) {
    const int64_t nCameras = state.range(0);
    const int64_t nParallel = state.range(1);
    const RangeFleet fleet(nCameras);
    const bool bCurl = nCameras <= kMaxCurlCameras;
    ChildRun threads, events, curl, xargs;
    double dCamsimCpu = 0;
    bool bFailed = false;
    for (auto _ : state) {
        threads = Measure(SurveyCommand(fleet.List(), nParallel, "threads"));
        const double dCpuBefore = OwnCpuSeconds();
        events = Measure(SurveyCommand(fleet.List(), nParallel, "events"));
        dCamsimCpu = OwnCpuSeconds() - dCpuBefore;
        curl = bCurl ? fleet.MeasureCurl(nParallel) : ChildRun{};
        xargs = bCurl ? fleet.MeasureXargs(nParallel) : ChildRun{};
        bFailed = threads.nExit != 0 || events.nExit != 0 ||
                  (bCurl && (curl.nExit != 0 || xargs.nExit != 0));
        state.SetIterationTime(events.dWallSeconds);
    }
    if (bFailed) {
        state.SkipWithError("a survey failed");
        return;
    }
    const double dCameras = static_cast<double>(nCameras);
    const double dIdeal = Ideal(nCameras, nParallel);
    state.counters["ideal_s"] = dIdeal;
    Count(state, "threads", threads, dIdeal, dCameras);
    if (bCurl) {
        Count(state, "curl", curl, dIdeal, dCameras);
        Count(state, "xargs", xargs, dIdeal, dCameras);
    }
    Count(state, "events", events, dIdeal, dCameras);
    CountAgainst(state, "threads", events, threads);
    if (bCurl) {
        CountAgainst(state, "curl", events, curl);
        CountAgainst(state, "xargs", events, xargs);
    }
    // camsim itself: the most answers held at once over the iteration's programs, and its CPU
    // time during the events engine's survey.
    const int nHeld = fleet.Cameras().MaxConcurrentAnswers();
    state.counters["camsim_held_at_once"] = nHeld;
    state.counters["parallel"] = static_cast<double>(nParallel);
    state.counters["held/parallel"] = nHeld / static_cast<double>(nParallel);
    state.counters["camsim_cpu_us_per_camera"] = dCamsimCpu * 1e6 / dCameras;
    state.counters["limit64_MiB"] = 64;
    state.counters["limit128_MiB"] = 128;
}
BENCHMARK(BM_Fleet)
    ->ArgNames({"cameras", "j"})
    ->Args({1000, 10})
    ->Args({10000, 200})
    ->Args({10000, 1000})
    ->Args({100000, 200})
    ->Args({100000, 1000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

/// A socket connected to address:port that has sent a Basic GET of the licence CGI; -1 when it
/// could not.
int SendBasicGet(const std::string& strAddress, uint16_t nPort) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(nPort);
    inet_pton(AF_INET, strAddress.c_str(), &addr.sin_addr);
    const std::string strGet = std::string("GET ") + kQuery +
                               " HTTP/1.1\r\nHost: camera\r\nConnection: close\r\n"
                               "Authorization: Basic YWRtaW46YWRtaW4=\r\n\r\n";  // admin:admin
    if (fd >= 0 && (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
                    send(fd, strGet.data(), strGet.size(), MSG_NOSIGNAL) !=
                        static_cast<ssize_t>(strGet.size()))) {
        close(fd);
        return -1;
    }
    return fd;
}

/// Reads a connection to its end and closes it; whether it carried a licence.
bool ReadLicence(int fd) {
    std::string strAnswer;
    char buffer[4096];
    for (ssize_t n = 0; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        strAnswer.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return strAnswer.find("VCA.Lc0.licenseinfo=") != std::string::npos;
}

// camsim alone: N Basic cameras of a range that answer after 500 ms, each asked once from this
// process, all connections opened at once and then read: the answers that camsim held at once
// against N, and the wall time from the first connection to the last answer against the delay.
void BM_CamsimWidth(benchmark::State& state) {
    const int64_t nCameras = state.range(0);
    constexpr int kWidthDelayMs = 500;
    CamSim::ClearProxyEnvironment();
    const QuarnBench::RaisedFileLimit files;
    CamSim::AddressRange range;
    std::string strError;
    CamSim::AddressRange::Parse("127.66.0.0/16", range, strError);
    bool bAll = true;
    int nHeld = 0;
    double dWall = 0;
    for (auto _ : state) {
        std::vector<CamSim::CameraConfig> cameras =
            CamSim::UniformFleet(static_cast<size_t>(nCameras), "admin", "admin",
                                 std::chrono::milliseconds(kWidthDelayMs), &range);
        for (auto& camera : cameras) {
            camera.auth = CamSim::Auth::Basic;
            camera.bRecordRequests = false;
        }
        CamSim::Fleet fleet(kLoops);
        fleet.AddRange(range, 0, cameras);
        const auto start = std::chrono::steady_clock::now();
        std::vector<int> connections;
        for (size_t i = 0; i < fleet.Size(); ++i) {
            connections.push_back(SendBasicGet(fleet.Camera(i).strAddress, fleet.Camera(i).nPort));
        }
        for (int fd : connections) {
            bAll = fd >= 0 && ReadLicence(fd) && bAll;
        }
        dWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(dWall);
        nHeld = fleet.MaxConcurrentAnswers();
    }
    if (!bAll) {
        state.SkipWithError("an answer was missing");
        return;
    }
    state.counters["held"] = nHeld;
    state.counters["asked"] = static_cast<double>(nCameras);
    state.counters["held/asked"] = nHeld / static_cast<double>(nCameras);
    state.counters["delay_s"] = kWidthDelayMs / 1000.0;
    state.counters["wall_s"] = dWall;
    state.counters["wall/delay"] = dWall * 1000.0 / kWidthDelayMs;
}
BENCHMARK(BM_CamsimWidth)
    ->ArgNames({"cameras"})
    ->Arg(5000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// curl -Z alone over 100 000 cameras: curl 7.88 walks its list of transfers for each one that it
// adds, some three minutes for the fleet, so bench/report leaves it out.
void BM_CurlParallel(benchmark::State& state) {
    const int64_t nCameras = state.range(0);
    const int64_t nParallel = state.range(1);
    const RangeFleet fleet(nCameras);
    ChildRun curl;
    for (auto _ : state) {
        curl = fleet.MeasureCurl(nParallel);
        state.SetIterationTime(curl.dWallSeconds);
    }
    if (curl.nExit != 0) {
        state.SkipWithError("curl failed");
        return;
    }
    const double dIdeal = Ideal(nCameras, nParallel);
    state.counters["ideal_s"] = dIdeal;
    Count(state, "curl", curl, dIdeal, static_cast<double>(nCameras));
}
BENCHMARK(BM_CurlParallel)
    ->ArgNames({"cameras", "j"})
    ->Args({100000, 200})
    ->Args({100000, 1000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return QuarnBench::RunWithSpawner(argc, argv);
}
