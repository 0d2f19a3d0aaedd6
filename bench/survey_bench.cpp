// The survey's figures, each next to its reference from the same run:
// - 1000 simulated Digest cameras that delay their authenticated answer by 50 ms: the survey's
//   wall time against the ideal ceil(1000 / 10) x 50 ms and against `xargs -P10 curl --digest`
//   over the same list; the survey's CPU time against its wall time and against the CPU time of
//   the xargs + curl run; for scale, the CPU time of the survey's exchanges alone
//   (corvane-exchange-floor: a thread and an HttpGet per camera, ten at a time, nothing else);
// - corvane-cli's peak memory against 64 MiB for a list of 10 000 devices whose port refuses
//   connections (a port that the benchmark keeps bound and never listens on), and for a fleet of
//   10 000 answering Digest cameras;
// - corvane-cli's peak memory for one camera with a 102 000-byte licence listed 1000 times, with
//   the HTML, CSV and JSON reports, against the bytes of the results that it holds.
// Every command runs as a child of a spawner forked when the program starts; their CPU time and
// peak memory come from wait4.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "camsim.h"
#include "child_run.h"
#include "dialogqueue.h"
#include "quarn/convert.h"
#include "scratch_dir.h"
#include "surveylogic.h"
#include "surveywindow.h"

namespace {

using QuarnBench::ChildRun;
using QuarnBench::Measure;
using QuarnBench::RaisedFileLimit;

constexpr int kCameras = 1000;
constexpr int kDelayMs = 50;
constexpr int kParallel = 10;
constexpr int kMemoryDevices = 10000;
constexpr size_t kLongLicenceBytes = 102000;
constexpr int kLongLicenceRows = 1000;
/// Open files of this process besides its simulated cameras: accepted connections, pipes,
/// libraries.
constexpr rlim_t kFleetSpareFiles = 1024;

/// A loopback TCP port that refuses every connection while this lives: a socket bound to it that
/// never listens, so that nothing else can listen there.
class RefusingPort {
public:
    RefusingPort() : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t nLength = sizeof address;
        auto* pAddress = reinterpret_cast<sockaddr*>(&address);
        if (m_fd >= 0 && bind(m_fd, pAddress, nLength) == 0 &&
            getsockname(m_fd, pAddress, &nLength) == 0) {
            m_nPort = ntohs(address.sin_port);
        }
    }
    ~RefusingPort() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    /// The port, 0 when none could be bound.
    uint16_t Port() const { return m_nPort; }

private:
    int m_fd;
    uint16_t m_nPort = 0;
};

void BM_Survey1000DigestCameras(benchmark::State& state) {
    CamSim::ClearProxyEnvironment();
    QuarnTest::ScratchDir dir;
    CamSim::Fleet fleet;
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

/// Puts corvane-cli's peak memory against 64 MiB into the counters.
void CountPeakAgainstLimit(benchmark::State& state, const ChildRun& survey) {
    state.counters["peak_MiB"] = survey.dPeakMiB;
    state.counters["limit_MiB"] = 64;
    state.counters["peak/limit"] = survey.dPeakMiB / 64;
}

void BM_PeakMemory10000Devices(benchmark::State& state) {
    CamSim::ClearProxyEnvironment();
    QuarnTest::ScratchDir dir;
    const RefusingPort port;
    if (port.Port() == 0) {
        state.SkipWithError("no loopback port");
        return;
    }
    // Short lines: every device is the port that refuses at once.
    std::string strList = dir.Path() + "/VCAList.txt";
    {
        std::ofstream out(strList, std::ios::binary);
        for (int i = 0; i < kMemoryDevices; ++i) {
            out << "127.1|" << port.Port() << "|0\n";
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
    CountPeakAgainstLimit(state, survey);
}
BENCHMARK(BM_PeakMemory10000Devices)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// corvane-cli surveying 10 000 answering Digest cameras (fewer where the hard open-file limit
// holds fewer; counter "cameras"), ten at a time, with the HTML report: every row holds its
// answer.
void BM_PeakMemory10000AnsweringCameras(benchmark::State& state) {
    CamSim::ClearProxyEnvironment();
    QuarnTest::ScratchDir dir;
    const RaisedFileLimit files;
    const size_t nCameras = files.Cameras(kMemoryDevices, kFleetSpareFiles);
    const std::string strList = dir.Path() + "/VCAList.txt";
    ChildRun survey;
    for (auto _ : state) {
        CamSim::Fleet fleet(16);
        for (size_t i = 0; i < nCameras; ++i) {
            CamSim::CameraConfig camera;
            camera.strUsn = "SN" + std::to_string(i);
            fleet.Add(camera);
        }
        fleet.WriteList(strList);
        survey = Measure({CORVANE_CLI_PATH, "--list", strList, "--html", dir.Path() + "/r.html",
                          "admin", "admin"});
        state.SetIterationTime(survey.dWallSeconds);
    }
    if (survey.nExit != 0) {
        state.SkipWithError("the survey failed");
    }
    state.counters["cameras"] = static_cast<double>(nCameras);
    CountPeakAgainstLimit(state, survey);
}
BENCHMARK(BM_PeakMemory10000AnsweringCameras)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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

// A whole fleet at once: 10 000 simulated Digest cameras that delay their authenticated answer by
// 50 ms, surveyed 200 at a time through the survey core, against the ideal
// ceil(10 000 / 200) x 50 ms and against `xargs -P200 curl --digest` over the same list; and the
// survey's peak memory. The fleet is the largest that the hard open-file limit holds, up to
// 10 000 (counter "cameras").
// The survey runs in this program started again with kSurveyCoreFlag, through the spawner, so
// that its peak memory (from wait4) holds the survey's own and not the fleet's.
constexpr size_t kFleetCameras = 10000;
constexpr size_t kFleetParallel = 200;

/// The survey's window for the fleet child: nothing shown, calls run from the queue.
class QuietWindow : public Corvane::SurveyWindow {
public:
    Corvane::DialogQueue& Queue() { return m_queue; }
    void InsertItem(int, const std::wstring&) override {}
    void SetItemText(int, int, const std::wstring&) override {}
    void EnsureVisible(int) override {}
    void SetProgressRange(int) override {}
    void SetProgressBarColor(uint8_t, uint8_t, uint8_t) override {}
    void SetProgressPos(int) override {}
    void EnableExportButton(bool) override {}
    void ShowMessageBox(const std::wstring&, const std::wstring&, Corvane::MessageIcon) override {}
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void PostDialogCall(std::function<void()> fnCall) override { m_queue.Post(std::move(fnCall)); }

private:
    Corvane::DialogQueue m_queue;
};

/// `quarn_survey_bench --survey-core LIST DIR` surveys LIST through the core.
constexpr const char* kSurveyCoreFlag = "--survey-core";

/// Surveys a list through the core; 0 when every camera answered.
int SurveyCore(const std::string& strList, const std::string& strDir) {
    Corvane::SurveySettings settings;
    settings.strProgramDir = Quarn::utf8_to_tcs(strDir);
    settings.strListFile = Quarn::utf8_to_tcs(strList);
    settings.list = {Corvane::kWholeListCapacity, true};
    settings.nParallel = kFleetParallel;
    bool bAll = false;
    {
        QuietWindow window;
        Corvane::SurveyLogic logic(window, settings);
        logic.SetLogin(L"admin", L"admin");
        if (logic.StartSurvey()) {
            window.Queue().RunUntil([&] { return logic.IsComplete(); },
                                    std::chrono::steady_clock::now() + std::chrono::minutes(10));
            bAll = logic.IsComplete() && logic.Results().AllAnswered();
        }
        logic.Teardown();
    }
    return bAll ? 0 : 1;
}

void BM_Survey10000DigestCameras200Parallel(benchmark::State& state) {
    CamSim::ClearProxyEnvironment();
    QuarnTest::ScratchDir dir;
    const RaisedFileLimit files;
    const size_t nCameras = files.Cameras(kFleetCameras, kFleetSpareFiles);
    const std::string strList = dir.Path() + "/VCAList.txt";
    const std::string strXargs =
        "cut -d'|' -f1,2 '" + strList + "' | tr '|' ':' | xargs -P" +
        std::to_string(kFleetParallel) +
        " -I{} curl -s -o /dev/null --digest -u admin:admin "
        "'http://{}/jat-cgi/vca.cgi?action=list&group=VCA.Lc0.licenseinfo'";
    const double dIdeal =
        static_cast<double>((nCameras + kFleetParallel - 1) / kFleetParallel) * kDelayMs / 1000.0;
    ChildRun survey;
    ChildRun xargs;
    for (auto _ : state) {
        {
            CamSim::Fleet fleet;
            for (size_t i = 0; i < nCameras; ++i) {
                CamSim::CameraConfig camera;
                camera.delay = std::chrono::milliseconds(kDelayMs);
                camera.strUsn = "SN" + std::to_string(i);
                fleet.Add(camera);
            }
            fleet.WriteList(strList);
            survey = Measure({"/proc/self/exe", kSurveyCoreFlag, strList, dir.Path()});
            xargs = Measure({"sh", "-c", strXargs});
        }
        state.SetIterationTime(survey.dWallSeconds);
    }
    if (survey.nExit != 0 || xargs.nExit != 0) {
        state.SkipWithError("a survey failed");
    }
    state.SetLabel(nCameras == kFleetCameras ? "10000 cameras"
                                             : "fleet cut to the open-file limit");
    state.counters["cameras"] = static_cast<double>(nCameras);
    state.counters["parallel"] = static_cast<double>(kFleetParallel);
    state.counters["wall_s"] = survey.dWallSeconds;
    state.counters["ideal_s"] = dIdeal;
    state.counters["x_ideal"] = survey.dWallSeconds / dIdeal;
    state.counters["peak_MiB"] = survey.dPeakMiB;
    state.counters["ref_s"] = xargs.dWallSeconds;
    state.counters["x_curl"] = survey.dWallSeconds / xargs.dWallSeconds;
}
BENCHMARK(BM_Survey10000DigestCameras200Parallel)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], kSurveyCoreFlag) == 0) {
        return SurveyCore(argv[2], argv[3]);
    }
    return QuarnBench::RunWithSpawner(argc, argv);
}
