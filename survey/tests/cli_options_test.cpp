// corvane-cli end to end: its options, where its outputs go, credentials and signals, run as a
// real process against simulated cameras on loopback.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "camsim.h"
#include "resurvey.h"
#include "testsupport.h"
#include "vcadevice.h"

namespace Corvane::Test {
namespace {

using namespace std::chrono_literals;

/// Generous limit for what the program does in moments on a loaded machine.
constexpr auto kPatience = 60s;

using Outcome = ProgramRun;

/// Runs corvane-cli in dir (its working directory) with strIn on stdin, stdout and stderr into
/// files; without a controlling terminal.
Outcome RunIn(const ScratchDir& dir, const std::vector<std::string>& args,
              const std::string& strIn = "") {
    // Without a terminal, a run that still lacks a login fails instead of waiting at a prompt, so
    // a wrong test cannot hang there.
    return RunProgram(dir, CORVANE_CLI_PATH, args, strIn, true, true);
}

// Everything but the licence keeps its default. The tests rely on those defaults to accept the
// login admin with password admin and to answer over plain HTTP.
CamSim::CameraConfig Licensed(const std::string& strLicence = "LIC") {
    CamSim::CameraConfig c;
    c.strLicence = strLicence;
    return c;
}

// The search goes on one character after each match, so overlapping matches count separately: "aa"
// is found twice in "aaa". strPart must not be empty.
size_t Count(const std::string& str, const std::string& strPart) {
    size_t n = 0;
    for (size_t i = str.find(strPart); i != std::string::npos; i = str.find(strPart, i + 1)) {
        ++n;
    }
    return n;
}

// Status 2 alone would prove little, because a list file that cannot be opened gives 2 as well,
// but with a single line. The line count and the pointer to the help tell a usage error apart.
TEST(CliOptions, UsageErrorsAreOneLineAndAPointerToHelp) {
    ScratchDir dir;
    // The cases cover unknown options, a missing or empty value, a value for a flag, numbers out
    // of range or not numeric, and too many arguments. The pairs ask for things that exclude each
    // other, such as two tables on stdout, two readers of stdin, or a password given twice.
    const std::vector<std::vector<std::string>> bad = {{"--bogus"},
                                                       {"-x"},
                                                       {"--list"},
                                                       {"--csv="},
                                                       {"--quiet=yes"},
                                                       {"--max-time", "0"},
                                                       {"--connect-timeout", "soon"},
                                                       {"--csv", "-", "--json", "-"},
                                                       {"-q", "-v"},
                                                       {"--html", "r.html", "--no-html"},
                                                       {"--list", "-", "--password-stdin"},
                                                       {"--password-stdin", "a", "b"},
                                                       {"a", "b", "c"}};
    for (const auto& args : bad) {
        Outcome run = RunIn(dir, args);
        EXPECT_EQ(run.nExit, 2) << args[0];
        EXPECT_EQ(Count(run.strErr, "\n"), 2u) << run.strErr;
        // rfind with position 0 can match only at the very start, so this tests for a prefix
        // without searching the rest of the text.
        EXPECT_EQ(run.strErr.rfind("corvane-cli: ", 0), 0u) << run.strErr;
        EXPECT_NE(run.strErr.find("\nTry 'corvane-cli --help' for more information.\n"),
                  std::string::npos)
            << run.strErr;
        EXPECT_EQ(run.strOut, "");
    }
}

TEST(CliOptions, HelpAndVersionInEitherForm) {
    ScratchDir dir;
    for (const char* pszHelp : {"-h", "--help"}) {
        // The help comes after another option with its value, so it must win over a survey that
        // has already been partly described.
        Outcome run = RunIn(dir, {"--csv", "x.csv", pszHelp});
        EXPECT_EQ(run.nExit, 0);
        EXPECT_EQ(run.strOut.rfind("usage: corvane-cli", 0), 0u);
        EXPECT_NE(run.strOut.find("Exit status: 0"), std::string::npos);
        // 130 is the status after an interrupt, which the help has to list with the others.
        EXPECT_NE(run.strOut.find("130"), std::string::npos);
    }
    for (const char* pszVersion : {"-V", "--version"}) {
        Outcome run = RunIn(dir, {pszVersion});
        EXPECT_EQ(run.nExit, 0);
        EXPECT_EQ(run.strOut.rfind("corvane-cli ", 0), 0u) << run.strOut;
    }
}

TEST(CliOptions, DoubleDashEndsOptionsAndEqualsGivesValues) {
    CamSim::Fleet fleet(4);
    CamSim::CameraConfig camera = Licensed();
    // A password with a leading dash would be read as options if "--" did not come before it.
    camera.strPassword = "-dash";
    fleet.Add(camera);
    ScratchDir dir;
    fleet.WriteList(dir.Path() + "/cams.txt");
    Outcome run =
        RunIn(dir, {"--list=cams.txt", "--no-html", "-q", "--csv=-", "--", "admin", "-dash"});
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    // The licence's own CR LF stands inside the quotes, and the second CR LF ends the row.
    EXPECT_NE(run.strOut.find(",\"LIC\r\n\"\r\n"), std::string::npos) << run.strOut;
}

TEST(CliOptions, LoginThatCannotBeSentStopsBeforeAnyCamera) {
    CamSim::Fleet fleet(4);
    fleet.Add(Licensed());
    ScratchDir dir;
    fleet.WriteList(dir.Path() + "/VCAList.txt");
    // The byte ff never occurs in UTF-8, and c3 opens a sequence of two bytes that is cut short
    // here. The third case is a valid euro sign, so it must fail for the other reason. When
    // editing these, note that a hex escape takes in every hex digit that follows it; "\xff" ends
    // correctly only because "m" is not one.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"ad\xffmin", "admin"}, "the ID is not valid UTF-8"},
        {{"admin", "pw\xc3"}, "the password is not valid UTF-8"},
        {{"admin", "\xe2\x82\xac"}, "the password holds a character that cannot be sent"},
        {{"ad\tmin", "admin"}, "must not hold control characters"}};
    for (const auto& [args, strWanted] : cases) {
        Outcome run = RunIn(dir, args);
        EXPECT_EQ(run.nExit, 2) << strWanted;
        EXPECT_NE(run.strErr.find(strWanted), std::string::npos) << run.strErr;
        // args[1] is the password of the case. The message has to explain the fault without
        // repeating it.
        EXPECT_EQ(run.strErr.find(args[1]), std::string::npos) << "the login is quoted";
    }
    EXPECT_EQ(fleet.Stats(0).nRequests, 0);
}

// The second camera closes its connection without an answer, so each run has one licence and one
// "No response" to report. The same list is piped in three times, with the table going to a
// different place each time.
TEST(CliOptions, OneTableOnStdoutAndTheRestOnStderr) {
    CamSim::Fleet fleet(4);
    fleet.Add(Licensed());
    CamSim::CameraConfig closed;
    closed.answer = CamSim::Answer::Closed;
    fleet.Add(closed);
    ScratchDir dir;
    std::string strList = fleet.ListText();
    std::string strPort0 = std::to_string(fleet.Camera(0).nPort);

    Outcome csv = RunIn(dir, {"--list", "-", "--csv", "-", "-v", "admin", "admin"}, strList);
    // One camera without a response is enough for status 1, although the table is complete.
    EXPECT_EQ(csv.nExit, 1) << csv.strErr;
    EXPECT_EQ(csv.strOut.rfind("IP,Port,Mac,USN,Result\r\n", 0), 0u) << csv.strOut;
    // Every row follows a CR LF, the first one that of the header, so this counts all rows. The CR
    // LF inside a quoted licence is followed by a quote and does not match.
    EXPECT_EQ(Count(csv.strOut, "\r\n127.0.0.1,"), 2u) << csv.strOut;
    // With the table on stdout, the line for each camera that -v adds has to go to stderr, or it
    // would corrupt the CSV.
    EXPECT_NE(csv.strErr.find("127.0.0.1," + strPort0 + ",LIC\n"), std::string::npos) << csv.strErr;
    EXPECT_NE(csv.strErr.find("2 cameras in "), std::string::npos) << csv.strErr;
    EXPECT_NE(csv.strErr.find("1 licence text, 1 \"No response\"\n"), std::string::npos)
        << csv.strErr;

    Outcome jsonl = RunIn(dir, {"--list", "-", "--jsonl", "-", "-q", "admin", "admin"}, strList);
    EXPECT_EQ(jsonl.nExit, 1);
    // JSON escapes the line breaks of a licence, so there is exactly one line feed for each
    // camera.
    EXPECT_EQ(Count(jsonl.strOut, "\n"), 2u) << jsonl.strOut;
    EXPECT_EQ(jsonl.strOut.find('['), std::string::npos);
    // Only the century of the arrival time is compared, since the rest changes with every run.
    EXPECT_NE(jsonl.strOut.find("{\"ip\": \"127.0.0.1\", \"port\": " + strPort0 +
                                ", \"mac\": \"00:11:22:33:44:55\", \"usn\": \"SN0\", \"result\": "
                                "\"LIC\\r\\n\", \"licence\": \"LIC\", \"reason\": \"ok\", "
                                "\"status\": 200, \"https\": false, \"arrived\": \"20"),
              std::string::npos)
        << jsonl.strOut;
    // Under -q even a camera that failed is told only by the status and its row.
    EXPECT_EQ(jsonl.strErr, "");

    // The JSON lines go to a file here, which leaves stdout free for the plain text table.
    Outcome table = RunIn(dir, {"--list", "-", "--jsonl", "r.jsonl", "admin", "admin"}, strList);
    EXPECT_EQ(table.strOut.rfind("IP  ", 0), 0u) << table.strOut;
    EXPECT_EQ(Count(ReadFile(dir.Path() + "/r.jsonl"), "\n"), 2u);
}

TEST(CliOptions, EveryOutputPathIsCheckedBeforeTheFirstCamera) {
    CamSim::Fleet fleet(4);
    fleet.Add(Licensed());
    ScratchDir dir;
    fleet.WriteList(dir.Path() + "/VCAList.txt");
    for (const char* pszOption : {"--html", "--csv", "--json", "--jsonl"}) {
        // The directory none does not exist, so the file cannot be created.
        Outcome run = RunIn(dir, {pszOption, "none/r.out", "admin", "admin"});
        EXPECT_EQ(run.nExit, 2) << pszOption;
        EXPECT_NE(run.strErr.find("cannot write none/r.out: "), std::string::npos) << run.strErr;
        // A directory is no possible output either and must be refused in the same early check.
        Outcome directory = RunIn(dir, {pszOption, ".", "admin", "admin"});
        EXPECT_EQ(directory.nExit, 2) << pszOption;
    }
    // The list is good and the camera would answer, so zero requests after all these runs shows
    // that the paths were checked first.
    EXPECT_EQ(fleet.Stats(0).nRequests, 0);
    // One survey that succeeds follows the refused ones, so the search below covers what either
    // kind leaves behind.
    EXPECT_EQ(RunIn(dir, {"--no-html", "-q", "admin", "admin"}).nExit, 0);
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        EXPECT_NE(entry.path().extension(), ".html") << "--no-html wrote a report";
        EXPECT_EQ(entry.path().filename().string().rfind(".corvane-cli", 0), std::string::npos);
    }
}

TEST(CliOptions, PasswordFromAFileOrStdinNeverShown) {
    CamSim::Fleet fleet(4);
    CamSim::CameraConfig camera = Licensed();
    camera.strPassword = "Pa55-w0rd";
    fleet.Add(camera);
    ScratchDir dir;
    fleet.WriteList(dir.Path() + "/VCAList.txt");
    // Only the first line counts and its CR LF is not part of the password. The camera accepts
    // just "Pa55-w0rd", so a status of 0 proves both.
    dir.Write("pw", "Pa55-w0rd\r\nignored\n");
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--password-file", "pw", "-v", "--csv", "r.csv", "--json", "r.json", "admin"},
             {"--password-stdin", "-v", "--csv", "r.csv", "--json", "r.json", "admin"}}) {
        // Both runs get the password on stdin, but the first reads its file instead.
        Outcome run = RunIn(dir, args, "Pa55-w0rd\n");
        EXPECT_EQ(run.nExit, 0) << run.strErr;
        for (const std::string& strText : {run.strOut, run.strErr, ReadFile(dir.Path() + "/r.csv"),
                                           ReadFile(dir.Path() + "/r.json")}) {
            // The search is for the first four characters, so a password shown only in part is
            // found too.
            EXPECT_EQ(strText.find("Pa55"), std::string::npos) << strText;
        }
    }
    Outcome missing = RunIn(dir, {"--password-file", "none", "admin"});
    EXPECT_EQ(missing.nExit, 2);
    EXPECT_NE(missing.strErr.find("cannot read the password file none: "), std::string::npos);
}

// ---- Signals in a pseudo-terminal -----------------------------------------------------------

/// corvane-cli on a new pseudo-terminal, started in dir.
struct PtyRun {
    pid_t pid = -1;
    int fdMaster = -1;
    std::string strOutput;

    // args is taken by value because argv points into these strings, which must stay alive and
    // writable until execv has run in the child.
    PtyRun(const ScratchDir& dir, std::vector<std::string> args) {
        // execv wants pointers to non-const characters but does not write through them, so the
        // cast is harmless.
        std::vector<char*> argv = {const_cast<char*>(CORVANE_CLI_PATH)};
        for (std::string& strArg : args) {
            argv.push_back(strArg.data());
        }
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        // 24 rows and 60 columns. The test of the progress bar relies on this width.
        winsize size{24, 60, 0, 0};
        // The child gets the new terminal as its stdin, stdout, stderr and controlling terminal,
        // and the parent keeps the master side. Only so can the program prompt for a password and
        // draw its bar.
        pid = forkpty(&fdMaster, nullptr, nullptr, &size);
        if (pid == 0) {
            if (chdir(dir.Path().c_str()) != 0) {
                // _exit leaves without running the exit handlers or flushing the buffers that the
                // child has copied from the test process. The values follow the shell: 127 means
                // that the program could not be started.
                _exit(126);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    // This only closes the terminal. Waiting for the child is done in End, which the tests call
    // once.
    ~PtyRun() { close(fdMaster); }

    /// Reads until strWanted has appeared after nFrom (true) or the patience has passed.
    bool ReadUntil(const std::string& strWanted, size_t nFrom = 0) {
        // The qualified name is needed, since the member of the same name hides the free function.
        // The output gathered so far stays in strOutput, so positions taken from it remain valid.
        return Corvane::Test::ReadUntil(fdMaster, strOutput, strWanted, kPatience, nFrom);
    }
    /// Reads to the end of the output and returns the exit status.
    int End() {
        // This text is not expected to appear, so the read goes on until the output ends or the
        // patience runs out. Emptying the terminal before waiting also matters because a program
        // that writes into a full one would block and never exit.
        ReadUntil("\x01never");
        return WaitExit(pid);
    }
    // The settings are read through the master side, which stays open, so the tests can still ask
    // after the program has ended. If they cannot be read, the result is false.
    bool Echo() const {
        termios t{};
        return tcgetattr(fdMaster, &t) == 0 && (t.c_lflag & ECHO) != 0;
    }
};

TEST(CliSignals, AnInterruptAtThePasswordPromptRestoresEcho) {
    ScratchDir dir;
    dir.Write("VCAList.txt", "127.0.0.1|1|m|u|0\n");
    // Only the ID is given, which makes the program ask for the password. The list exists, so it
    // is not a missing file that ends the run.
    PtyRun run(dir, {"admin"});
    ASSERT_TRUE(run.ReadUntil("PW : ")) << run.strOutput;
    // Echo must already be off when the prompt appears, or the first keys typed could be seen.
    EXPECT_FALSE(run.Echo());
    kill(run.pid, SIGINT);
    // 130 is 128 plus 2, the number of SIGINT.
    EXPECT_EQ(run.End(), 130) << run.strOutput;
    EXPECT_TRUE(run.Echo());
}

/// A fleet whose cameras all answer after a delay, written as dir's VCAList.txt.
void SlowFleet(CamSim::Fleet& fleet, const ScratchDir& dir, size_t nCameras,
               std::chrono::milliseconds delay) {
    for (size_t i = 0; i < nCameras; ++i) {
        CamSim::CameraConfig camera = Licensed();
        camera.delay = delay;
        fleet.Add(camera);
    }
    // The list comes last, when every camera has been added and its port is known. It replaces an
    // earlier VCAList.txt, so a test can call this again with a new fleet.
    fleet.WriteList(dir.Path() + "/VCAList.txt");
}

TEST(CliSignals, TheFirstSignalWritesEveryOutputWithTheRestNotSurveyed) {
    // The expected status is 128 plus the signal's number: 2 for SIGINT gives 130, and 15 for
    // SIGTERM gives 143.
    const std::pair<int, int> signals[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& [nSignal, nExit] : signals) {
        CamSim::Fleet fleet(32);
        ScratchDir dir;
        SlowFleet(fleet, dir, 20, 2s);
        PtyRun run(dir,
                   {"--csv", "r.csv", "--jsonl", "r.jsonl", "--html", "r.html", "admin", "admin"});
        // The bar at 0/20 shows that the survey is under way, with no camera finished. A signal
        // sent before that would test the start of the program instead.
        ASSERT_TRUE(run.ReadUntil("] 0/20 ")) << run.strOutput;
        kill(run.pid, nSignal);
        EXPECT_EQ(run.End(), nExit) << run.strOutput;
        std::string strCsv = ReadFile(dir.Path() + "/r.csv");
        EXPECT_EQ(Count(strCsv, "\r\n127.0.0.1,"), 20u) << strCsv;
        // The exact number is open, because exchanges that were running at the signal may still
        // finish and no -j is given. At least half of the 20 rows must be left over.
        EXPECT_GE(Count(strCsv, ",not surveyed\r\n"), 10u) << strCsv;
        EXPECT_EQ(Count(ReadFile(dir.Path() + "/r.jsonl"), "\n"), 20u);
        EXPECT_NE(ReadFile(dir.Path() + "/r.html").find("<td>not surveyed</td>"),
                  std::string::npos);
        EXPECT_NE(run.strOutput.find("not surveyed"), std::string::npos) << run.strOutput;
    }
}

TEST(CliSignals, ASecondSignalEndsAtOnce) {
    CamSim::Fleet fleet(32);
    ScratchDir dir;
    // With answers 20 s away, the exchanges are still open when the second signal comes, so it
    // meets a program that is waiting for them.
    SlowFleet(fleet, dir, 4, 20s);
    PtyRun run(dir, {"--no-html", "admin", "admin"});
    ASSERT_TRUE(run.ReadUntil("] 0/4 ")) << run.strOutput;
    kill(run.pid, SIGINT);
    // The second signal has to wait until the first was handled. Two SIGINTs pending at the same
    // time merge into one, and the program would see a single interrupt.
    ASSERT_TRUE(run.ReadUntil("interrupted")) << run.strOutput;
    kill(run.pid, SIGINT);
    EXPECT_EQ(run.End(), 130) << run.strOutput;
    EXPECT_TRUE(run.Echo());
}

TEST(CliSignals, TheBarFitsTheTerminalAndFollowsItsSize) {
    CamSim::Fleet fleet(32);
    ScratchDir dir;
    SlowFleet(fleet, dir, 12, 1s);
    PtyRun run(dir, {"--no-html", "admin", "admin"});
    ASSERT_TRUE(run.ReadUntil("] 0/12 ")) << run.strOutput;
    winsize wide{24, 120, 0, 0};
    // Setting the size on the master side changes it for the program's terminal as well.
    ASSERT_EQ(ioctl(run.fdMaster, TIOCSWINSZ, &wide), 0);  // the kernel sends SIGWINCH
    // What was read up to here was drawn for 60 columns, and this position later separates the two
    // limits. Lines drawn before the change but read after it are held to the wider limit, which
    // they also meet.
    size_t nFrom = run.strOutput.size();
    // Carriage return, erase to the end of the line and the bar's opening bracket make up one
    // redraw. Waiting for one after nFrom ensures that there is output from after the change.
    ASSERT_TRUE(run.ReadUntil("\r\033[K[", nFrom));
    EXPECT_EQ(run.End(), 0) << run.strOutput;
    // Every drawn line fits the width it was drawn for: 60 columns first, 120 later.
    size_t nWidest = 0;
    for (size_t n = run.strOutput.find("\r\033[K["); n != std::string::npos;
         n = run.strOutput.find("\r\033[K[", n + 1)) {
        // The four characters skipped are the carriage return and the three of the erase sequence,
        // which take no room on the screen. The drawn line runs to the next CR or LF.
        size_t nEnd = run.strOutput.find_first_of("\r\n", n + 4);
        size_t nWidth = (nEnd == std::string::npos ? run.strOutput.size() : nEnd) - n - 4;
        // The comparison is strict, so at most 59 of 60 columns are used. A line that fills the
        // last column could wrap, and the next redraw would then leave a part of it behind.
        EXPECT_LT(nWidth, n < nFrom ? 60u : 120u);
        nWidest = std::max(nWidest, nWidth);
    }
    // No line of the first width can pass this, so it proves that the bar grew after the resize.
    EXPECT_GT(nWidest, 60u) << "the bar did not follow the wider terminal";
    EXPECT_NE(run.strOutput.find("/s "), std::string::npos);
    EXPECT_NE(run.strOutput.find(" left"), std::string::npos);
}

// ---- Survey settings ------------------------------------------------------------------------

TEST(CliSurvey, ParallelBoundsTheCamerasAskedAtOnce) {
    ScratchDir dir;
    // 0 and 1001 lie just outside the accepted range of 1 to 1000. "2x" must not be read as 2.
    for (const char* pszBad : {"0", "1001", "-1", "2x", ""}) {
        // Both forms are tried, the short option with a separate value and the long one with an
        // equals sign.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"-j", pszBad}, {std::string("--parallel=") + pszBad}}) {
            Outcome run = RunIn(dir, args);
            EXPECT_EQ(run.nExit, 2) << pszBad;
            EXPECT_EQ(Count(run.strErr, "\n"), 2u) << run.strErr;
        }
    }
    CamSim::Fleet fleet(16);
    SlowFleet(fleet, dir, 8, 200ms);
    // Here the value is attached to the short option, the third way to write it.
    Outcome run = RunIn(dir, {"-j2", "--no-html", "-q", "admin", "admin"});
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_LE(fleet.MaxConcurrentAnswers(), 2);
    // The upper bound would also hold if no answer had been counted, so this makes sure that the
    // measurement worked.
    EXPECT_GE(fleet.MaxConcurrentAnswers(), 1);
}

TEST(CliSurvey, EitherEngineAsksEveryCameraWithinTheParallelBound) {
    ScratchDir dir;
    // The names must match exactly: a shortened name, capitals and an empty value are all refused,
    // with the option named in the message.
    for (const char* pszBad : {"thread", "EVENTS", ""}) {
        Outcome run = RunIn(dir, {"--engine", pszBad, "admin", "admin"});
        EXPECT_EQ(run.nExit, 2) << pszBad;
        EXPECT_NE(run.strErr.find("option --engine"), std::string::npos) << run.strErr;
    }
    for (const char* pszEngine : {"threads", "events"}) {
        // Each engine gets its own fleet, so the highest count of simultaneous answers starts from
        // zero. SlowFleet then rewrites the list with the new ports.
        CamSim::Fleet fleet(16);
        SlowFleet(fleet, dir, 8, 100ms);
        Outcome run = RunIn(dir, {"--engine", pszEngine, "-j3", "--no-html", "admin", "admin"});
        EXPECT_EQ(run.nExit, 0) << pszEngine << run.strErr;
        // The status alone does not show that nobody was left out or asked twice into the table,
        // so the licence text has to appear exactly 8 times.
        EXPECT_EQ(Count(run.strOut, "LIC"), 8u) << pszEngine << run.strOut;
        EXPECT_LE(fleet.MaxConcurrentAnswers(), 3) << pszEngine;
    }
}

TEST(CliSurvey, NetrcLoginsPerCameraAndTheGlobalLoginForTheRest) {
    CamSim::Fleet fleet(4);
    CamSim::CameraConfig own = Licensed();
    // An entry in a netrc file names a host and no port, so the two cameras need different
    // loopback addresses to have different logins.
    own.strAddress = "127.0.0.81";
    own.strUser = "netrc-user";
    own.strPassword = "netrc-S3cret";
    fleet.Add(own);
    CamSim::CameraConfig global = Licensed();
    global.strAddress = "127.0.0.82";
    fleet.Add(global);
    ScratchDir dir;
    fleet.WriteList(dir.Path() + "/VCAList.txt");
    std::string strNetrc = fleet.NetrcText();
    // The text is cut before the second camera's entry, which leaves that camera to the login
    // given as arguments.
    dir.Write("netrc", strNetrc.substr(0, strNetrc.find("machine 127.0.0.82")));
    Outcome run = RunIn(dir, {"--netrc-file", "netrc", "-v", "--csv", "r.csv", "admin", "admin"});
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    // Each camera accepts only its own login, so two licences show that neither login was used for
    // the wrong one.
    EXPECT_EQ(Count(ReadFile(dir.Path() + "/r.csv"), ",\"LIC\r\n\"\r\n"), 2u);
    for (const std::string& strText : {run.strOut, run.strErr, ReadFile(dir.Path() + "/r.csv")}) {
        EXPECT_EQ(strText.find("S3cret"), std::string::npos) << strText;
    }
    // The first file does not exist, and the second ends in a word that belongs to no entry.
    const std::pair<std::string, std::string> bad[] = {
        {"none", "none"}, {"broken", "machine 127.0.0.81 login a password S3cret-x stray"}};
    for (const auto& [strFile, strText] : bad) {
        if (strFile != "none") {
            dir.Write(strFile, strText);
        }
        Outcome failed = RunIn(dir, {"--netrc-file", strFile, "admin", "admin"});
        EXPECT_EQ(failed.nExit, 2) << strFile;
        EXPECT_NE(failed.strErr.find(strFile), std::string::npos) << failed.strErr;
        // The message about the broken file may name the file but must not quote the line, which
        // holds a password.
        EXPECT_EQ(failed.strErr.find("S3cret"), std::string::npos) << failed.strErr;
    }
    // The single answer is the one from the good run above, so both bad files stopped the program
    // before the survey.
    EXPECT_EQ(fleet.Stats(0).nAnswered, 1) << "a failed netrc file asked a camera";
}

TEST(CliSurvey, ANetrcDefaultEntryIsTheLoginOfEveryCamera) {
    CamSim::Fleet fleet(4);
    CamSim::CameraConfig camera = Licensed();
    camera.strUser = "netrc-user";
    camera.strPassword = "netrc-S3cret";
    fleet.Add(camera);
    ScratchDir dir;
    fleet.WriteList(dir.Path() + "/VCAList.txt");
    // A default entry serves every camera, also when entries for other hosts come before it. One
    // without a password leaves the login incomplete. An entry for the camera's own address does
    // not replace the global login either, so the last case still has to ask for one and fails.
    const struct {
        const char* pszNetrc;
        int nExit;  // without a terminal, a login that is still missing cannot be asked
    } cases[] = {
        {"default login netrc-user password netrc-S3cret\n", 0},
        {"machine 10.9.9.9 login x password y\ndefault login netrc-user password netrc-S3cret\n",
         0},
        {"default login netrc-user\n", 2},
        {"machine 127.0.0.1 login netrc-user password netrc-S3cret\n", 2},
    };
    for (const auto& c : cases) {
        dir.Write("netrc", c.pszNetrc);
        Outcome run = RunIn(dir, {"--netrc-file", "netrc", "--no-html", "-q"});
        EXPECT_EQ(run.nExit, c.nExit) << c.pszNetrc << run.strErr;
        // The two sides must agree: the message about the terminal appears exactly when the run
        // fails.
        EXPECT_EQ(run.strErr.find("no terminal") == std::string::npos, c.nExit == 0)
            << c.pszNetrc << run.strErr;
    }
    // Only the first two cases get as far as the camera.
    EXPECT_EQ(fleet.Stats(0).nAnswered, 2);
}

TEST(CliSurvey, InsecureWarnsAndMarksTheExchangesItLetThrough) {
    CamSim::Fleet fleet(4);
    CamSim::CameraConfig other = Licensed("OTHER");
    // The certificate is for another host. Since the test's CA is given below, the name is the
    // only fault left to find.
    other.tls = CamSim::Tls::OtherName;
    fleet.Add(other);
    // This camera speaks plain HTTP and has no certificate, so --insecure must not mark its
    // exchange.
    fleet.Add(Licensed("PLAIN"));
    ScratchDir dir;
    fleet.WriteList(dir.Path() + "/VCAList.txt");
    fleet.WriteCa(dir.Path() + "/ca.pem");
    std::string strPort0 = std::to_string(fleet.Camera(0).nPort);

    // The control run without the option: the same camera must fail, with the reason in its line.
    Outcome checked = RunIn(dir, {"--cacert", "ca.pem", "-v", "--no-html", "admin", "admin"});
    EXPECT_EQ(checked.nExit, 1) << checked.strErr;
    EXPECT_NE(checked.strErr.find("127.0.0.1," + strPort0 +
                                  ",No response (TLS certificate for another host)"),
              std::string::npos)
        << checked.strErr;
    EXPECT_EQ(checked.strErr.find("warning: --insecure"), std::string::npos);

    for (const char* pszInsecure : {"-k", "--insecure"}) {
        Outcome run =
            RunIn(dir, {"--cacert", "ca.pem", pszInsecure, "-v", "--no-html", "admin", "admin"});
        EXPECT_EQ(run.nExit, 0) << run.strErr;
        EXPECT_NE(run.strErr.find("corvane-cli: warning: --insecure"), std::string::npos);
        EXPECT_NE(run.strErr.find("127.0.0.1," + strPort0 +
                                  ",OTHER (answered (certificate not checked))"),
                  std::string::npos)
            << run.strErr;
        EXPECT_NE(run.strErr.find(",PLAIN\n"), std::string::npos) << "plain HTTP is not marked";
        // The camera with the unchecked certificate counts among the 2 that are ok, and the number
        // after the semicolon says how many of those were let through.
        EXPECT_NE(run.strErr.find("reasons: 2 ok; 1 certificate not checked\n"), std::string::npos)
            << run.strErr;
        // -q keeps stderr for the errors that stop the run.
        Outcome quiet = RunIn(dir, {"-qk", "--no-html", "admin", "admin"});
        // The short flags are joined here. The warning about --insecure is held back as well,
        // because it does not stop the run.
        EXPECT_EQ(quiet.strErr, "");
    }
}

TEST(CliSurvey, TheListIsReadWholeUpToItsCap) {
    CamSim::Fleet fleet(4);
    fleet.Add(Licensed());
    ScratchDir dir;
    std::string strLine = fleet.ListLine(0);
    // A list of exactly the cap (its line, then zero bytes, which end the text) is read; one
    // byte more is refused. The files are sparse.
    for (size_t nSize : {Corvane::kWholeListCapacity, Corvane::kWholeListCapacity + 1}) {
        // The file is written anew each time, so that truncate starts from the one short line and
        // pads it with zero bytes to the wanted size.
        std::string strPath = dir.Write("big.txt", strLine);
        ASSERT_EQ(truncate(strPath.c_str(), static_cast<off_t>(nSize)), 0);
        Outcome run = RunIn(dir, {"--list", "big.txt", "--no-html", "-q", "admin", "admin"});
        if (nSize == kWholeListCapacity) {
            EXPECT_EQ(run.nExit, 0) << run.strErr;
        } else {
            EXPECT_EQ(run.nExit, 2);
            // 67108864 is 64 times 1024 times 1024, the value of the cap. If the constant changes,
            // this text must follow it.
            EXPECT_NE(run.strErr.find("longer than 67108864 bytes"), std::string::npos)
                << run.strErr;
        }
    }
    // The refused list holds the same camera line as the good one, so a single answer shows that
    // it was not surveyed in part.
    EXPECT_EQ(fleet.Stats(0).nAnswered, 1);
    // From stdin, a list beyond the dialog's buffer is read whole: lines with five '|' are
    // skipped.
    std::string strLong;
    // 20000 lines of 6 bytes make 120000 bytes in front of the one line that counts.
    for (int i = 0; i < 20000; ++i) {
        strLong += "|||||\n";
    }
    // The camera's line comes last, so a list that was cut short would lose it and the camera
    // would not be asked.
    Outcome piped =
        RunIn(dir, {"--list", "-", "--no-html", "-q", "admin", "admin"}, strLong + strLine);
    EXPECT_EQ(piped.nExit, 0) << piped.strErr;
    EXPECT_EQ(fleet.Stats(0).nAnswered, 2);
}

TEST(CliSurvey, ACrLfListIsFlaggedWithWhatItsFlagsThenMean) {
    CamSim::Fleet fleet(4);
    fleet.Add(Licensed());
    ScratchDir dir;
    std::string strLine = fleet.ListLine(0);
    // The line's final LF is replaced by CR LF. The CR then belongs to the last field, which reads
    // as "0" plus CR and no longer as plain "0".
    dir.Write("crlf.txt", strLine.substr(0, strLine.size() - 1) + "\r\n");
    dir.Write("lf.txt", strLine);
    Outcome crlf = RunIn(dir, {"--list", "crlf.txt", "--no-html", "admin", "admin"});
    // The camera answers only plain HTTP, so being asked over HTTPS makes it fail, and the status
    // becomes 1.
    EXPECT_EQ(crlf.nExit, 1) << "the camera is asked over HTTPS";
    EXPECT_NE(crlf.strErr.find("CR LF line ends"), std::string::npos) << crlf.strErr;
    EXPECT_NE(crlf.strErr.find("means HTTPS"), std::string::npos) << crlf.strErr;
    // The same line with a plain LF is the control: it must work without any warning.
    Outcome lf = RunIn(dir, {"--list", "lf.txt", "--no-html", "-q", "admin", "admin"});
    EXPECT_EQ(lf.nExit, 0);
    EXPECT_EQ(lf.strErr, "");
}

TEST(CliSurvey, ReasonsInTheTablesTheLinesAndTheSummary) {
    CamSim::Fleet fleet(4);
    fleet.Add(Licensed());
    // The three cameras give three different reasons: an answer, a connection refused and an HTTP
    // error status.
    CamSim::CameraConfig closed;
    closed.answer = CamSim::Answer::Closed;
    fleet.Add(closed);
    CamSim::CameraConfig missing;
    missing.answer = CamSim::Answer::Custom;
    missing.nStatus = 404;
    missing.strBody = "gone";
    fleet.Add(missing);
    ScratchDir dir;
    fleet.WriteList(dir.Path() + "/VCAList.txt");
    std::string strPort1 = std::to_string(fleet.Camera(1).nPort);
    Outcome run = RunIn(dir, {"--reasons", "--csv", "r.csv", "--json", "r.json", "--jsonl",
                              "r.jsonl", "-v", "--no-html", "admin", "admin"});
    EXPECT_EQ(run.nExit, 1) << run.strErr;
    std::string strCsv = ReadFile(dir.Path() + "/r.csv");
    // The six columns from Reason on are there only because of --reasons; without it the table
    // ends at Result.
    EXPECT_EQ(strCsv.rfind(
                  "IP,Port,Mac,USN,Result,Reason,Status,Insecure,Arrived,Duration,Attempts\r\n", 0),
              0u)
        << strCsv;
    // After the reason come the status, the Insecure mark and the start of the arrival time. A
    // refused connection has no status, hence its extra empty field: three commas before the year
    // instead of two.
    for (const char* pszRow : {",\"LIC\r\n\",ok,200,,20", ",No response,connection-refused,,,20",
                               ",No license,http-status,404,,20"}) {
        EXPECT_EQ(Count(strCsv, pszRow), 1u) << pszRow << strCsv;
    }
    // The lines of -v give the reason in words, while the tables and the summary use its key with
    // a hyphen.
    EXPECT_NE(run.strErr.find("127.0.0.1," + strPort1 + ",No response (connection refused)\n"),
              std::string::npos)
        << run.strErr;
    EXPECT_NE(run.strErr.find("reasons: 1 ok, 1 connection-refused, 1 http-status\n"),
              std::string::npos)
        << run.strErr;
    std::string strJsonl = ReadFile(dir.Path() + "/r.jsonl");
    EXPECT_EQ(Count(strJsonl, "\"reason\": "), 3u) << strJsonl;
    EXPECT_NE(strJsonl.find("\"reason\": \"http-status\", \"status\": 404, \"https\": false, "),
              std::string::npos);
    // The JSON report reads back with its reasons.
    std::vector<ReportRow> rows;
    std::string strError;
    ASSERT_TRUE(ReadJsonReport(ReadFile(dir.Path() + "/r.json"), rows, strError)) << strError;
    // The size is checked with ASSERT because the rows are indexed right after it.
    ASSERT_EQ(rows.size(), 3u);
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas inside the braces.
    EXPECT_EQ(rows[0].reason, (ResultReason{Reason::Ok, 200, false}));
    // A row that had no HTTP status reads back as 0.
    EXPECT_EQ(rows[1].reason, (ResultReason{Reason::ConnectionRefused, 0, false}));
    EXPECT_EQ(rows[2].reason, (ResultReason{Reason::HttpStatus, 404, false}));
}

TEST(CliSignals, AnInterruptKeepsTheRunningExchangesResults) {
    CamSim::Fleet fleet(32);
    ScratchDir dir;
    SlowFleet(fleet, dir, 12, 1s);
    // With two exchanges at a time and 12 cameras, at least ten cameras are still waiting when the
    // signal comes.
    PtyRun run(dir, {"-j", "2", "--reasons", "--json", "r.json", "--no-html", "admin", "admin"});
    ASSERT_TRUE(run.ReadUntil("] 0/12 ")) << run.strOutput;
    kill(run.pid, SIGINT);
    EXPECT_EQ(run.End(), 130) << run.strOutput;
    std::vector<ReportRow> rows;
    std::string strError;
    ASSERT_TRUE(ReadJsonReport(ReadFile(dir.Path() + "/r.json"), rows, strError)) << strError;
    ASSERT_EQ(rows.size(), 12u);
    // A camera that was asked gave its licence; one that was not is not surveyed.
    size_t nAsked = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        // The camera's own count of requests decides what its row must say, so the test does not
        // depend on how many exchanges had begun at the signal.
        if (fleet.Stats(i).nRequests > 0) {
            ++nAsked;
            EXPECT_EQ(rows[i].strResult, L"LIC\r\n") << i;
            EXPECT_EQ(rows[i].reason.reason, Reason::Ok) << i;
        } else {
            EXPECT_EQ(rows[i].strResult, L"not surveyed") << i;
            EXPECT_EQ(rows[i].reason.reason, Reason::NotSurveyed) << i;
        }
    }
    // Only exchanges that were already running may finish, and -j 2 allows two of them. A third
    // would mean that the program went on to a new camera after the signal.
    EXPECT_LE(nAsked, 2u);
    // The bar counts the rows given up apart from those done, and its line is cleared at the
    // end instead of being left with a count that never came.
    EXPECT_EQ(run.strOutput.find("12/12 100%"), std::string::npos) << run.strOutput;
    // If two cameras were asked, the bar has to show " 10 not surveyed".
    EXPECT_NE(run.strOutput.find(" " + std::to_string(12 - nAsked) + " not surveyed"),
              std::string::npos)
        << run.strOutput;
    // Either text directly before a line end would be a bar left standing on the screen.
    for (const char* pszBarEnd : {" not surveyed\r\n", " left\r\n"}) {
        EXPECT_EQ(run.strOutput.find(pszBarEnd), std::string::npos) << run.strOutput;
    }
    // The program's line feed arrives as CR LF because the terminal translates it on output.
    EXPECT_NE(run.strOutput.find(", " + std::to_string(12 - nAsked) + " \"not surveyed\"\r\n"),
              std::string::npos)
        << run.strOutput;
}

TEST(CliSurvey, RetryFromKeepsTheReportsHttpsFlagAndAsksTheReasonsNamed) {
    CamSim::Fleet fleet(8);
    CamSim::CameraConfig secure = Licensed("SECURE");
    secure.tls = CamSim::Tls::TestCa;
    fleet.Add(secure);
    CamSim::CameraConfig rejected = Licensed("AGAIN");
    fleet.Add(rejected);
    ScratchDir dir;
    fleet.WriteCa(dir.Path() + "/ca.pem");
    // Builds one row of a report by hand, using the camera's real port. The caller adds the result
    // and the members that follow it.
    auto row = [&](size_t i, const std::string& strMembers) {
        return "{\"ip\": \"127.0.0.1\", \"port\": " + std::to_string(fleet.Camera(i).nPort) +
               ", \"mac\": \"m\", \"usn\": \"u\", " + strMembers + "}";
    };
    // No list: the HTTPS camera is asked over HTTPS, as the report says.
    dir.Write("old.json", "{\"started\": \"x\", \"results\": [" +
                              row(0,
                                  "\"result\": \"No response\", \"reason\": \"connect-timeout\", "
                                  "\"https\": true") +
                              ", " +
                              row(1,
                                  "\"result\": \"Invalid ID/PW\", \"reason\": \"login-rejected\", "
                                  "\"status\": 401, \"https\": false") +
                              "]}\n");
    // Without --list, the addresses, the ports and the HTTPS flag can come only from the old
    // report.
    Outcome run = RunIn(dir, {"--retry-from", "old.json", "--cacert", "ca.pem", "--json",
                              "new.json", "--no-html", "admin", "admin"});
    EXPECT_EQ(run.nExit, 1) << run.strErr;  // the rejected login stays
    std::vector<ReportRow> rows;
    std::string strError;
    ASSERT_TRUE(ReadJsonReport(ReadFile(dir.Path() + "/new.json"), rows, strError)) << strError;
    ASSERT_EQ(rows.size(), 2u);
    // The CR LF shows a fresh answer, and this camera gives one only over TLS, so the flag was
    // taken from the report. On a failure the reason is printed as well.
    EXPECT_EQ(rows[0].strResult, L"SECURE\r\n") << ReasonKey(rows[0].reason.reason);
    EXPECT_EQ(rows[0].https, true);
    EXPECT_EQ(fleet.Stats(1).nRequests, 0) << "a rejected login is not asked again by default";
    // Once the login has changed, the user names the rows to ask again.
    Outcome named = RunIn(dir, {"--retry-from", "old.json", "--retry-on", "login-rejected",
                                "--json", "named.json", "--no-html", "admin", "admin"});
    EXPECT_EQ(named.nExit, 1) << named.strErr;  // the row not named keeps "No response"
    ASSERT_TRUE(ReadJsonReport(ReadFile(dir.Path() + "/named.json"), rows, strError)) << strError;
    // This row was not named, so it keeps its old text, although the camera behind it would answer
    // by now.
    EXPECT_EQ(rows[0].strResult, L"No response");
    EXPECT_EQ(rows[1].strResult, L"AGAIN\r\n");
    // The one answer is from the first run, so the second did not ask this camera again.
    EXPECT_EQ(fleet.Stats(0).nAnswered, 1);
    // An unknown reason, an empty item after a comma and an empty list are all refused, so a
    // typing error cannot quietly narrow the selection.
    for (const char* pszBad : {"no-such-reason", "ok,", ""}) {
        Outcome bad = RunIn(dir, {"--retry-from", "old.json", "--retry-on", pszBad, "a", "b"});
        EXPECT_EQ(bad.nExit, 2) << pszBad;
    }
    EXPECT_EQ(RunIn(dir, {"--retry-on", "ok", "a", "b"}).nExit, 2) << "without --retry-from";
}

TEST(CliSurvey, RetryFromAsksOnlyTheRowsWithoutALicenceAnswer) {
    CamSim::Fleet fleet(8);
    for (int i = 0; i < 3; ++i) {
        fleet.Add(Licensed("L" + std::to_string(i)));
    }
    CamSim::CameraConfig secure = Licensed("L3");
    // This camera answers only over TLS, but the report rows below do not say so. The flag has to
    // come from the list.
    secure.tls = CamSim::Tls::TestCa;
    fleet.Add(secure);
    ScratchDir dir;
    fleet.WriteList(dir.Path() + "/VCAList.txt");  // gives camera 3 its HTTPS flag
    fleet.WriteCa(dir.Path() + "/ca.pem");
    // These rows carry neither a reason nor an HTTPS flag, so the choice of whom to ask again has
    // to rest on the result text alone.
    auto row = [&](size_t i, const std::string& strResult) {
        return "{\"ip\": \"127.0.0.1\", \"port\": " + std::to_string(fleet.Camera(i).nPort) +
               ", \"mac\": \"m\", \"usn\": \"u" + std::to_string(i) + "\", \"result\": \"" +
               strResult + "\"}";
    };
    dir.Write("old.json", "{\"started\": \"x\", \"results\": [" + row(0, "OLD") + ", " +
                              row(1, "No response") + ", " + row(2, "not surveyed") + ", " +
                              row(3, "No response") + ", " + row(0, "No license") + "]}\n");
    Outcome run = RunIn(dir, {"--retry-from", "old.json", "--cacert", "ca.pem", "--reasons",
                              "--json", "new.json", "--csv", "-", "--no-html", "admin", "admin"});
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    // Camera 0 stands in two rows, as "OLD" and as "No license". Both count as answers, so it must
    // not be asked at all.
    EXPECT_EQ(fleet.Stats(0).nRequests, 0) << "an answered row was asked again";
    std::vector<ReportRow> rows;
    std::string strError;
    ASSERT_TRUE(ReadJsonReport(ReadFile(dir.Path() + "/new.json"), rows, strError)) << strError;
    ASSERT_EQ(rows.size(), 5u);
    // Rows that were asked again end in CR LF, as cameras send it, while the kept rows have
    // exactly the text of the old report. The order of the old report is kept too.
    const wchar_t* const wanted[] = {L"OLD", L"L1\r\n", L"L2\r\n", L"L3\r\n", L"No license"};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].strResult, wanted[i]) << i;
        // The serials come from the old rows. The fifth row belongs to camera 0 again, hence u0
        // for index 4.
        EXPECT_EQ(rows[i].strUSN, L"u" + std::to_wstring(i < 4 ? i : 0)) << i;
    }
    EXPECT_EQ(rows[1].reason.reason, Reason::Ok);
    // The table holds the merged report with all five rows, not just the three cameras asked in
    // this run.
    EXPECT_EQ(Count(run.strOut, "\r\n127.0.0.1,"), 5u) << run.strOut;
    // The summary counts the cameras asked in this run, then the merged report.
    EXPECT_NE(run.strErr.find("corvane-cli: 3 cameras asked again in "), std::string::npos)
        << run.strErr;
    // The four licence texts are the kept "OLD" and the new L1, L2 and L3.
    EXPECT_NE(run.strErr.find("corvane-cli: merged report: 5 cameras: 4 licence texts, 1 \"No "
                              "license\"\n"),
              std::string::npos)
        << run.strErr;
    // The merged report keeps the first survey's start and adds the re-survey's.
    std::string strNew = ReadFile(dir.Path() + "/new.json");
    // The old start is the plain text "x", which must be carried over as it is. The new time is
    // compared only up to its century.
    EXPECT_EQ(strNew.rfind("{\"started\": \"x\", \"resurveyed\": \"20", 0), 0u) << strNew;

    // Every row of the merged report now has an answer, so this run has nothing to do and still
    // counts as a success.
    Outcome again = RunIn(dir, {"--retry-from", "new.json", "--no-html", "admin", "admin"});
    EXPECT_EQ(again.nExit, 0) << again.strErr;
    EXPECT_NE(again.strErr.find("nothing to survey again"), std::string::npos) << again.strErr;
    EXPECT_EQ(again.strErr.find("reasons"), std::string::npos) << "no row, no reason counts";
    EXPECT_EQ(fleet.Stats(1).nAnswered, 1);
    // The first file does not exist, and the second does but is a device list and not JSON. Both
    // must give the same kind of message, with the file named.
    for (const char* pszBad : {"none.json", "VCAList.txt"}) {
        Outcome bad = RunIn(dir, {"--retry-from", pszBad, "admin", "admin"});
        EXPECT_EQ(bad.nExit, 2) << pszBad;
        EXPECT_NE(bad.strErr.find(std::string("cannot read the report ") + pszBad),
                  std::string::npos)
            << bad.strErr;
    }
}

}  // namespace
}  // namespace Corvane::Test
