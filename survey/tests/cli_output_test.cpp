// corvane-cli's outputs end to end: what an output's path names (a device, a FIFO, a socket, the
// list, another output), text beyond Latin-1 from an earlier report, a stdout whose reader has
// gone, signals while the outputs are written and the file-size limit.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "camsim.h"
#include "testsupport.h"

namespace Corvane::Test {
namespace {

using namespace std::chrono_literals;

/// Generous limit for what the program does in moments on a loaded machine.
constexpr auto kPatience = 60s;

/// The file type bits of what is at a path (not followed), 0 for nothing.
mode_t TypeAt(const std::string& strPath) {
    struct stat st {};
    return lstat(strPath.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

size_t Count(const std::string& str, const std::string& strPart) {
    size_t n = 0;
    for (size_t i = str.find(strPart); i != std::string::npos; i = str.find(strPart, i + 1)) {
        ++n;
    }
    return n;
}

/// Runs corvane-cli in dir without a controlling terminal, stdout into a file of dir.
ProgramRun RunIn(const ScratchDir& dir, const std::vector<std::string>& args) {
    return RunProgram(dir, CORVANE_CLI_PATH, args, "", true, true);
}

/// corvane-cli started in dir without a controlling terminal, stdin empty, stdout into fdOut
/// (closed here), stderr into a pipe that the test reads.
struct LiveRun {
    pid_t pid = -1;
    int fdErr = -1;
    std::string strErr;

    LiveRun(const ScratchDir& dir, std::vector<std::string> args, int fdOut) {
        std::vector<char*> argv = {const_cast<char*>(CORVANE_CLI_PATH)};
        for (std::string& strArg : args) {
            argv.push_back(strArg.data());
        }
        argv.push_back(nullptr);
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        pid = fork();
        if (pid == 0) {
            setsid();
            if (chdir(dir.Path().c_str()) != 0) {
                _exit(126);
            }
            dup2(open("/dev/null", O_RDONLY), 0);
            dup2(fdOut, 1);
            dup2(fds[1], 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fdOut);
        close(fds[1]);
        fdErr = fds[0];
    }
    ~LiveRun() { close(fdErr); }

    /// Reads stderr until strWanted has appeared (true), it ends or the patience has passed.
    bool ReadUntil(const std::string& strWanted) {
        return Corvane::Test::ReadUntil(fdErr, strErr, strWanted, kPatience);
    }
    /// Reads stderr to its end; the exit status (-1 after a signal).
    int End() {
        ReadUntil("\x01never");
        return WaitExit(pid);
    }
};

/// A camera that gives its licence at once.
CamSim::CameraConfig Licensed() {
    CamSim::CameraConfig camera;
    camera.strLicence = "LIC";
    return camera;
}

/// A camera that answers only after the delay.
CamSim::CameraConfig Slow(std::chrono::milliseconds delay) {
    CamSim::CameraConfig camera = Licensed();
    camera.delay = delay;
    return camera;
}

/// One camera that gives its licence at once and three that would answer only after the
/// survey, listed in the VCAList.txt of the directory.
struct SlowFleet {
    CamSim::Fleet fleet{8};
    ScratchDir dir;

    SlowFleet() {
        fleet.Add(Licensed());
        for (int i = 0; i < 3; ++i) {
            fleet.Add(Slow(30s));
        }
        fleet.WriteList(dir.Path() + "/VCAList.txt");
    }
};

/// A new file "stdout" in dir, open for a run's standard output.
int StdoutFile(const ScratchDir& dir) {
    return open((dir.Path() + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
}

/// A character device of the test's own (a copy of /dev/null made with mknod) where it may make
/// one, so that a program that replaced it would replace only that; else /dev/null itself.
std::string CharacterDevice(const ScratchDir& dir) {
    std::string strPath = dir.Path() + "/null";
    if (mknod(strPath.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        int fd = open(strPath.c_str(), O_WRONLY);
        if (fd >= 0) {
            close(fd);
            return strPath;
        }
        unlink(strPath.c_str());  // on a file system that opens no device
    }
    return "/dev/null";
}

TEST(CliOutputPaths, DevicesFifosAndStdoutLinksAreWrittenInPlace) {
    ScratchDir dir;
    dir.Write("VCAList.txt", "\n");  // no IP and Port: "No IP/Port", no camera asked
    std::string strDevice = CharacterDevice(dir);
    ASSERT_EQ(mkfifo((dir.Path() + "/fifo").c_str(), 0600), 0);
    int fdFifo = open((dir.Path() + "/fifo").c_str(), O_RDONLY | O_NONBLOCK);
    // A link into /proc as /dev/stdout is, here to a pipe.
    ASSERT_EQ(symlink("/proc/self/fd/1", (dir.Path() + "/stdout-link").c_str()), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    LiveRun run(dir, {"--html", strDevice, "--csv", "stdout-link", "--json", "fifo", "a", "b"},
                fds[1]);
    int nExit = run.End();
    EXPECT_EQ(nExit, 1) << run.strErr;
    EXPECT_EQ(TypeAt(strDevice), static_cast<mode_t>(S_IFCHR));
    EXPECT_EQ(TypeAt(dir.Path() + "/stdout-link"), static_cast<mode_t>(S_IFLNK));
    EXPECT_EQ(TypeAt(dir.Path() + "/fifo"), static_cast<mode_t>(S_IFIFO));
    char buffer[65536];
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    std::string strStdout(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0)));
    EXPECT_EQ(strStdout.find("IP,Port,Mac,USN,Result\r\n,,,,No IP/Port\r\n"), 0u) << strStdout;
    n = read(fdFifo, buffer, sizeof buffer);
    std::string strJson(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0)));
    EXPECT_NE(strJson.find("\"result\": \"No IP/Port\", \"reason\": \"no-address\""),
              std::string::npos)
        << strJson;
    close(fds[0]);
    close(fdFifo);
    std::vector<std::string> names = Names(dir.Path());
    for (const std::string& strName : names) {
        EXPECT_NE(strName[0], '.') << "a temporary was left: " << strName;
    }
}

TEST(CliOutputPaths, AnOutputThatNamesAnInputOrAnotherOutputOrCannotBeOpenedIsRefused) {
    CamSim::Fleet fleet(4);
    fleet.Add(Licensed());
    ScratchDir dir;
    fleet.WriteList(dir.Path() + "/VCAList.txt");
    fleet.WriteList(dir.Path() + "/cams.txt");
    dir.Write("a.csv", "old\n");
    ASSERT_EQ(link((dir.Path() + "/a.csv").c_str(), (dir.Path() + "/b.json").c_str()), 0);
    ASSERT_EQ(mkfifo((dir.Path() + "/fifo").c_str(), 0600), 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    (dir.Path() + "/sock").copy(address.sun_path, sizeof address.sun_path - 1);
    int fdSocket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(bind(fdSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // stdout is a regular file here: replacing a link into /proc would break it for everyone.
    ASSERT_EQ(symlink("/proc/self/fd/1", (dir.Path() + "/stdout-link").c_str()), 0);
    for (const char* pszName : {"stdin", "stdout", "stderr"}) {
        dir.Write(pszName, "");  // as each run leaves them
    }
    const std::vector<std::string> before = Names(dir.Path());
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--csv", "VCAList.txt"}, "cannot write VCAList.txt: it is the device list"},
        {{"--list", "cams.txt", "--no-html", "--json", "./cams.txt"},
         "cannot write ./cams.txt: it is the device list"},
        {{"--csv", "r.out", "--json", "r.out"}, "cannot write r.out: it is also the CSV table"},
        {{"--csv", "a.csv", "--jsonl", "b.json"}, "cannot write b.json: it is also the CSV table"},
        {{"--no-html", "--csv", "j.jsonl", "--journal", "j.jsonl"},
         "cannot write j.jsonl: it is the journal"},
        {{"--no-html", "--jsonl", "./j.jsonl", "--journal", "j.jsonl"},
         "cannot write ./j.jsonl: it is the journal"},
        {{"--cacert", "cams.txt", "--html", "cams.txt"},
         "cannot write cams.txt: it is the CA certificates' file"},
        {{"--csv", "fifo"}, "cannot write fifo: no process has the FIFO open for reading"},
        {{"--html", "sock"}, "cannot write sock: it is a socket"},
        {{"--no-html", "--csv", "stdout-link"},
         "cannot write stdout-link: it is a link to an open file of the program"},
    };
    for (const auto& [args, strWanted] : cases) {
        std::vector<std::string> withLogin = args;
        withLogin.insert(withLogin.end(), {"admin", "admin"});
        ProgramRun run = RunIn(dir, withLogin);
        EXPECT_EQ(run.nExit, 2) << strWanted << "\n" << run.strErr;
        EXPECT_NE(run.strErr.find("corvane-cli: " + strWanted), std::string::npos) << run.strErr;
        EXPECT_EQ(Names(dir.Path()), before) << strWanted;
    }
    close(fdSocket);
    EXPECT_EQ(fleet.Stats(0).nRequests, 0);
    EXPECT_EQ(ReadFile(dir.Path() + "/VCAList.txt"), fleet.ListText());
    EXPECT_EQ(ReadFile(dir.Path() + "/cams.txt"), fleet.ListText());
    EXPECT_EQ(ReadFile(dir.Path() + "/a.csv"), "old\n");
    EXPECT_EQ(TypeAt(dir.Path() + "/fifo"), static_cast<mode_t>(S_IFIFO));
    EXPECT_EQ(TypeAt(dir.Path() + "/stdout-link"), static_cast<mode_t>(S_IFLNK));
}

TEST(CliOutputText, TextBeyondLatin1FromAnEarlierReportIsWrittenToEveryOutput) {
    ScratchDir dir;
    // Every row has a licence answer: the report is written again without a survey.
    dir.Write("old.json",
              "{\"started\": \"x\", \"results\": [{\"ip\": \"192.0.2.1\", \"port\": 80, \"mac\": "
              "\"\\u20ac\", \"usn\": \"\xff\xfe\", \"result\": \"LIC\"}]}\n");
    ProgramRun run = RunIn(dir, {"--retry-from", "old.json", "--html", "r.html", "--csv", "r.csv",
                                 "--json", "r.json", "admin", "admin"});
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_NE(ReadFile(dir.Path() + "/r.html")
                  .find("<td>192.0.2.1</td>\n<td>80</td>\n<td>&#8364;</td>\n"
                        "<td>&#65533;&#65533;</td>\n<td>LIC</td>\n"),
              std::string::npos)
        << ReadFile(dir.Path() + "/r.html");
    EXPECT_EQ(
        ReadFile(dir.Path() + "/r.csv"),
        "IP,Port,Mac,USN,Result\r\n192.0.2.1,80,\xe2\x82\xac,\xef\xbf\xbd\xef\xbf\xbd,LIC\r\n");
    EXPECT_NE(ReadFile(dir.Path() + "/r.json").find("\"mac\": \"\xe2\x82\xac\""),
              std::string::npos);
}

TEST(CliOutputStdout, AStdoutWithoutReaderStopsTheSurveyAsASignalDoes) {
    // The first camera answers at once; the others would take far longer than the survey does
    // once it stops: -j 1 asks at most one of them, which --max-time ends.
    CamSim::Fleet fleet(8);
    fleet.Add(Licensed());
    constexpr size_t kSlow = 5;
    for (size_t i = 0; i < kSlow; ++i) {
        fleet.Add(Slow(30s));
    }
    ScratchDir dir;
    fleet.WriteList(dir.Path() + "/VCAList.txt");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);  // as `| head -0`: the first line written gets EPIPE
    LiveRun run(dir,
                {"-j", "1", "--max-time", "2", "--jsonl", "-", "--csv", "r.csv", "--no-html",
                 "admin", "admin"},
                fds[1]);
    EXPECT_EQ(run.End(), 141) << run.strErr;
    EXPECT_NE(run.strErr.find("corvane-cli: cannot write the JSON lines to stdout: Broken pipe; no "
                              "further camera is asked\n"),
              std::string::npos)
        << run.strErr;
    std::string strCsv = ReadFile(dir.Path() + "/r.csv");
    EXPECT_EQ(Count(strCsv, "\r\n127.0.0.1,"), kSlow + 1) << strCsv;
    EXPECT_NE(strCsv.find(",SN0,\"LIC\r\n\"\r\n"), std::string::npos) << strCsv;
    EXPECT_GE(Count(strCsv, ",not surveyed\r\n"), kSlow - 1) << strCsv;
    EXPECT_EQ(fleet.Stats(kSlow).nRequests, 0);
}

TEST(CliOutputStdout, ATableWithoutReaderAtTheEndGivesTheStatusOfSigpipe) {
    CamSim::Fleet fleet(1);
    fleet.Add(Licensed());
    ScratchDir dir;
    fleet.WriteList(dir.Path() + "/VCAList.txt");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    LiveRun run(dir, {"--csv", "-", "--no-html", "admin", "admin"}, fds[1]);
    EXPECT_EQ(run.End(), 141) << run.strErr;
    // Every camera was asked: nothing is said to stop.
    EXPECT_NE(run.strErr.find("corvane-cli: cannot write the CSV table to stdout: Broken pipe\n"),
              std::string::npos)
        << run.strErr;
}

TEST(CliOutputSignals, ASecondSignalRemovesEveryTemporary) {
    SlowFleet f;
    const ScratchDir& dir = f.dir;
    dir.Write("r.csv", "old\n");
    LiveRun run(
        dir, {"-v", "--jsonl", "r.jsonl", "--csv", "r.csv", "--html", "r.html", "admin", "admin"},
        StdoutFile(dir));
    // The first camera's result line: the survey runs, its outputs are open.
    ASSERT_TRUE(run.ReadUntil(",LIC\n")) << run.strErr;
    kill(run.pid, SIGINT);
    ASSERT_TRUE(run.ReadUntil("interrupted, waiting")) << run.strErr;
    kill(run.pid, SIGINT);
    EXPECT_EQ(run.End(), 130) << run.strErr;
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"VCAList.txt", "r.csv", "stdout"}));
    EXPECT_EQ(ReadFile(dir.Path() + "/r.csv"), "old\n");
}

TEST(CliOutputSignals, AHangUpStopsTheSurveyAndKeepsItsOutputs) {
    // A closed terminal or a lost SSH session: the survey stops as for SIGTERM, writes its
    // outputs and leaves no temporary behind.
    SlowFleet f;
    const ScratchDir& dir = f.dir;
    LiveRun run(dir,
                {"-v", "--max-time", "1", "--jsonl", "r.jsonl", "--csv", "r.csv", "--html",
                 "r.html", "admin", "admin"},
                StdoutFile(dir));
    ASSERT_TRUE(run.ReadUntil(",LIC\n")) << run.strErr;
    kill(run.pid, SIGHUP);
    EXPECT_EQ(run.End(), 128 + SIGHUP) << run.strErr;
    EXPECT_EQ(Names(dir.Path()),
              (std::vector<std::string>{"VCAList.txt", "r.csv", "r.html", "r.jsonl", "stdout"}));
    EXPECT_EQ(Count(ReadFile(dir.Path() + "/r.csv"), "\r\n127.0.0.1,"), 4u);
    EXPECT_EQ(Count(ReadFile(dir.Path() + "/r.jsonl"), "\n"), 4u);
}

TEST(CliOutputSignals, ASignalWhileTheOutputsAreWrittenGivesItsStatus) {
    // The CSV of 5000 rows is larger than a pipe holds: the program waits in its write to the
    // FIFO, after the survey, until the test reads.
    ScratchDir dir;
    dir.Write("VCAList.txt", std::string(5000, '\n'));
    ASSERT_EQ(mkfifo((dir.Path() + "/fifo").c_str(), 0600), 0);
    int fdFifo = open((dir.Path() + "/fifo").c_str(), O_RDONLY | O_NONBLOCK);
    LiveRun run(dir, {"-q", "--no-html", "--csv", "fifo", "--json", "r.json", "admin", "admin"},
                StdoutFile(dir));
    pollfd pfd{fdFifo, POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())), 1);
    kill(run.pid, SIGTERM);
    std::string strCsv;
    ASSERT_EQ(fcntl(fdFifo, F_SETFL, 0), 0);  // blocking, to the end of the CSV
    char buffer[65536];
    for (ssize_t n = 0; (n = read(fdFifo, buffer, sizeof buffer)) > 0;) {
        strCsv.append(buffer, static_cast<size_t>(n));
    }
    close(fdFifo);
    EXPECT_EQ(run.End(), 143) << run.strErr;
    EXPECT_EQ(Count(strCsv, ",,,,No IP/Port\r\n"), 5000u);
    EXPECT_EQ(Count(ReadFile(dir.Path() + "/r.json"), "\"result\": \"No IP/Port\""), 5000u);
}

TEST(CliOutputLimits, AnOutputBeyondTheFileSizeLimitFailsAlone) {
    // 256 blocks (of 512 or 1024 bytes, as the shell counts) hold the CSV of 5000 rows (80 000
    // bytes), not their HTML report (some 300 000).
    ScratchDir dir;
    dir.Write("VCAList.txt", std::string(5000, '\n'));
    dir.Write("r.html", "old report\n");
    ProgramRun run = RunProgram(dir, "/bin/sh",
                                {"-c", "ulimit -f 256 && exec \"$0\" \"$@\"", CORVANE_CLI_PATH,
                                 "-q", "--html", "r.html", "--csv", "r.csv", "admin", "admin"},
                                "", true, true);
    EXPECT_EQ(run.nExit, 2) << run.strErr;
    EXPECT_EQ(run.strErr, "corvane-cli: cannot write the HTML report r.html: " +
                              std::string(strerror(EFBIG)) + "\n");
    EXPECT_EQ(ReadFile(dir.Path() + "/r.html"), "old report\n");
    EXPECT_EQ(Count(ReadFile(dir.Path() + "/r.csv"), ",,,,No IP/Port\r\n"), 5000u);
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"VCAList.txt", "r.csv", "r.html",
                                                           "stderr", "stdin", "stdout"}));
}

}  // namespace
}  // namespace Corvane::Test
