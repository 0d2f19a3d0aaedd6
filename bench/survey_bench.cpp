// The survey's figures, each next to its reference from the same run:
// - 1000 simulated Digest cameras that delay their authenticated answer by 50 ms: the survey's
//   wall time against the ideal ceil(1000 / 10) x 50 ms and against `xargs -P10 curl --digest`
//   over the same list; the survey's CPU time against its wall time and against the CPU time of
//   the xargs + curl run; for scale, the CPU time of the survey's exchanges alone
//   (corvane-exchange-floor: a thread and an HttpGet per camera, ten at a time, nothing else);
// - corvane-cli's peak memory for a list of 10 000 devices, against 64 MiB;
// - corvane-cli's peak memory for one camera with a 102 000-byte licence listed 1000 times, with
//   the HTML, CSV and JSON reports, against the bytes of the results that it holds.
// Both commands run as child processes; their CPU time and peak memory come from wait4.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "camsim.h"
#include "scratch_dir.h"

namespace {

constexpr int kCameras = 1000;
constexpr int kDelayMs = 50;
constexpr int kParallel = 10;
constexpr int kMemoryDevices = 10000;
constexpr size_t kLongLicenceBytes = 102000;
constexpr int kLongLicenceRows = 1000;

struct ChildRun {
    double dWallSeconds = 0;
    double dCpuSeconds = 0;
    double dPeakMiB = 0;
    int nExit = -1;
};

/// Runs a program with stdout and stderr to /dev/null and measures it.
ChildRun Measure(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& strArg : args) {
        argv.push_back(const_cast<char*>(strArg.c_str()));
    }
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        FILE* pNull = fopen("/dev/null", "w");
        dup2(fileno(pNull), 1);
        dup2(fileno(pNull), 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int nStatus = 0;
    rusage usage{};
    wait4(pid, &nStatus, 0, &usage);
    ChildRun run;
    run.dWallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.dCpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.dPeakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    return run;
}

void BM_Survey1000DigestCameras(benchmark::State& state) {
    CamSim::ClearProxyEnvironment();
    QuarnTest::ScratchDir dir;
    CamSim::Fleet fleet(64);
    for (int i = 0; i < kCameras; ++i) {
        CamSim::CameraConfig camera;
        camera.delay = std::chrono::milliseconds(kDelayMs);
        camera.strUsn = "SN" + std::to_string(i);
        fleet.Add(camera);
    }
    std::string strList = dir.Path() + "/VCAList.txt";
    fleet.WriteList(strList);
    const std::string strXargs =
        "cut -d'|' -f1,2 '" + strList + "' | tr '|' ':' | xargs -P" + std::to_string(kParallel) +
        " -I{} curl -s -o /dev/null --digest -u admin:admin "
        "'http://{}/jat-cgi/vca.cgi?action=list&group=VCA.Lc0.licenseinfo'";
    const double dIdeal = (kCameras + kParallel - 1) / kParallel * kDelayMs / 1000.0;
    ChildRun survey;
    ChildRun xargs;
    ChildRun floor;
    for (auto _ : state) {
        survey = Measure({CORVANE_CLI_PATH, "--list", strList, "--html", dir.Path() + "/r.html",
                          "admin", "admin"});
        xargs = Measure({"sh", "-c", strXargs});
        floor = Measure({EXCHANGE_FLOOR_PATH, strList, "admin", "admin"});
        state.SetIterationTime(survey.dWallSeconds);
    }
    if (survey.nExit != 0 || xargs.nExit != 0 || floor.nExit != 0) {
        state.SkipWithError("a command failed");
    }
    state.counters["survey_s"] = survey.dWallSeconds;
    state.counters["ideal_s"] = dIdeal;
    state.counters["survey/ideal"] = survey.dWallSeconds / dIdeal;
    state.counters["xargs_curl_s"] = xargs.dWallSeconds;
    state.counters["survey/xargs"] = survey.dWallSeconds / xargs.dWallSeconds;
    state.counters["survey_cpu_s"] = survey.dCpuSeconds;
    state.counters["cpu/wall"] = survey.dCpuSeconds / survey.dWallSeconds;
    state.counters["xargs_cpu_s"] = xargs.dCpuSeconds;
    state.counters["cpu/xargs_cpu"] = survey.dCpuSeconds / xargs.dCpuSeconds;
    state.counters["floor_cpu_s"] = floor.dCpuSeconds;
    state.counters["floor_cpu/wall"] = floor.dCpuSeconds / survey.dWallSeconds;
}
BENCHMARK(BM_Survey1000DigestCameras)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_PeakMemory10000Devices(benchmark::State& state) {
    CamSim::ClearProxyEnvironment();
    QuarnTest::ScratchDir dir;
    // Ten bytes a line, so that 10 000 lines fit the list's 102399 bytes; port 9 refuses at once.
    std::string strList = dir.Path() + "/VCAList.txt";
    {
        std::ofstream out(strList, std::ios::binary);
        for (int i = 0; i < kMemoryDevices; ++i) {
            out << "127.1|9|0\n";
        }
    }
    ChildRun survey;
    for (auto _ : state) {
        survey = Measure({CORVANE_CLI_PATH, "--list", strList, "--html", dir.Path() + "/r.html",
                          "admin", "admin"});
        state.SetIterationTime(survey.dWallSeconds);
    }
    if (survey.nExit != 1) {  // every device gives "No response"
        state.SkipWithError("the survey failed");
    }
    state.counters["peak_MiB"] = survey.dPeakMiB;
    state.counters["limit_MiB"] = 64;
    state.counters["peak/limit"] = survey.dPeakMiB / 64;
}
BENCHMARK(BM_PeakMemory10000Devices)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PeakMemoryLongLicences(benchmark::State& state) {
    CamSim::ClearProxyEnvironment();
    QuarnTest::ScratchDir dir;
    CamSim::Fleet fleet(16);
    CamSim::CameraConfig camera;
    // Printable text that the answer buffer holds whole with the key and the line end.
    camera.strLicence.clear();
    for (int i = 0; camera.strLicence.size() < kLongLicenceBytes; ++i) {
        camera.strLicence += "VCA-FULL;channel=" + std::to_string(i) + ";";
    }
    camera.strLicence.resize(kLongLicenceBytes);
    fleet.Add(camera);
    std::string strList = dir.Path() + "/VCAList.txt";
    {
        std::ofstream out(strList, std::ios::binary);
        for (int i = 0; i < kLongLicenceRows; ++i) {
            out << fleet.ListLine(0);
        }
    }
    ChildRun survey;
    for (auto _ : state) {
        survey =
            Measure({CORVANE_CLI_PATH, "--list", strList, "--html", dir.Path() + "/r.html", "--csv",
                     dir.Path() + "/r.csv", "--json", dir.Path() + "/r.json", "admin", "admin"});
        state.SetIterationTime(survey.dWallSeconds);
    }
    if (survey.nExit != 0) {
        state.SkipWithError("the survey failed");
    }
    // Every result is the licence and the CR LF that ends the camera's line.
    const double dResultsMiB =
        static_cast<double>(kLongLicenceRows) * (kLongLicenceBytes + 2) / (1024.0 * 1024.0);
    state.counters["peak_MiB"] = survey.dPeakMiB;
    state.counters["results_MiB"] = dResultsMiB;
    state.counters["peak/results"] = survey.dPeakMiB / dResultsMiB;
}
BENCHMARK(BM_PeakMemoryLongLicences)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
