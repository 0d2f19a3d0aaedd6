/*
 * Runs the built corvane-cli as a process of its own against simulated cameras and checks what a
 * caller gets: exit code, standard output, standard error and report files. For a survey, a test
 * adds cameras to a Fleet, writes their list into a ScratchDir and gives the program that path;
 * the cameras must be added before the list is written. Expected texts take the ports from the
 * fleet. RunCli serves the runs without dialogue, while the login test starts the program on a
 * pseudo-terminal to type into it. The exit codes expected are 0 when all cameras gave a licence,
 * 1 when one did not and 2 when no survey could start.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "camsim.h"
#include "testsupport.h"

namespace Corvane::Test {
namespace {

using namespace std::chrono_literals;

using CliRun = ProgramRun;

/// Generous limit for what the program does in moments on a loaded machine.
constexpr auto kPatience = 60s;

/// Runs the program with an empty input and its output into files of dir; without a controlling
/// terminal when bDetach. Kills it after a minute.
CliRun RunCli(const ScratchDir& dir, const std::vector<std::string>& args, bool bDetach = false,
              const std::string& strProgram = CORVANE_CLI_PATH) {
    return RunProgram(dir, strProgram, args, "", false, bDetach);
}

// The other fields keep their defaults, which the tests rely on: such a camera accepts admin/admin
// and reports the MAC 00:11:22:33:44:55 and the USN SN0.
CamSim::CameraConfig Licensed(const std::string& strLicence = "LIC") {
    CamSim::CameraConfig c;
    c.strLicence = strLicence;
    return c;
}

// The bad command lines are an unknown option, one argument too many, an option without its value,
// an empty value and a certificate file that does not exist. Each must end with 2 and a message
// carrying the program's name.
TEST(Cli, HelpAndUsageErrors) {
    ScratchDir dir;
    CliRun help = RunCli(dir, {"--help"});
    EXPECT_EQ(help.nExit, 0);
    EXPECT_NE(help.strOut.find("usage: corvane-cli"), std::string::npos);
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"a", "b", "c"},
        {"--list"},
        {"--html="},
        {"--cacert", dir.Path() + "/none", "a", "b"}};
    for (const auto& args : bad) {
        CliRun run = RunCli(dir, args);
        EXPECT_EQ(run.nExit, 2) << args[0];
        EXPECT_NE(run.strErr.find("corvane-cli: "), std::string::npos) << args[0];
    }
}

// Only the ID is given, so the password would have to be asked. The run is detached because the
// program could otherwise find the terminal the tests were started from and wait there for an
// answer.
TEST(Cli, WithoutTerminalALoginMustBeGiven) {
    ScratchDir dir;
    std::string strList = dir.Write("list", "127.0.0.1|1|m|u|0\n");
    CliRun run = RunCli(dir, {"--list", strList, "admin"}, true);
    EXPECT_EQ(run.nExit, 2);
    EXPECT_NE(run.strErr.find("no terminal"), std::string::npos) << run.strErr;
}

// Two failures share exit code 2: a file that cannot be opened, reported with the system's error
// text, and a file that opens but yields no device.
TEST(Cli, ListThatCannotBeLoaded) {
    ScratchDir dir;
    CliRun missing = RunCli(dir, {"--list", dir.Path() + "/none", "a", "b"});
    EXPECT_EQ(missing.nExit, 2);
    EXPECT_EQ(missing.strErr, "corvane-cli: " + dir.Path() + "/none: No such file or directory\n");
    CliRun empty = RunCli(dir, {"--list", dir.Write("list", "a|b|c|d|e|0\n"), "a", "b"});
    EXPECT_EQ(empty.nExit, 2);
    EXPECT_NE(empty.strErr.find("no device"), std::string::npos);
}

TEST(Cli, SurveyPrintsResultsTableAndReport) {
    CamSim::Fleet fleet(8);
    fleet.Add(Licensed("A,\"B\""));
    fleet.Add(Licensed());
    ScratchDir dir;
    fleet.WriteList(dir.Path() + "/list");
    std::string strHtml = dir.Path() + "/report.html";
    CliRun run =
        RunCli(dir, {"--list", dir.Path() + "/list", "--html", strHtml, "--csv",
                     dir.Path() + "/t.csv", "--json", dir.Path() + "/t.json", "admin", "admin"});
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    std::string strPort0 = std::to_string(fleet.Camera(0).nPort);
    std::string strPort1 = std::to_string(fleet.Camera(1).nPort);
    EXPECT_EQ(run.strOut.find("IP         Port"), 0u) << run.strOut;
    EXPECT_NE(run.strOut.find(strPort1 + "  00:11:22:33:44:55  SN0  LIC     ok\n"),
              std::string::npos)
        << run.strOut;
    EXPECT_NE(run.strErr.find("corvane-cli: HTML report " + strHtml + "\n"), std::string::npos);
    EXPECT_NE(run.strErr.find("corvane-cli: 2 cameras in "), std::string::npos) << run.strErr;
    EXPECT_NE(run.strErr.find(": 2 licence texts\n"), std::string::npos) << run.strErr;
    // Only the port and the result differ between the two cameras' rows. The result is passed with
    // the CR LF that ends a licence text, which the report keeps inside the cell.
    auto row = [](const std::string& strPort, const std::string& strResult) {
        return "<tr>\n<td>127.0.0.1</td>\n<td>" + strPort +
               "</td>\n<td>00:11:22:33:44:55</td>\n<td>SN0</td>\n<td>" + strResult +
               "</td>\n</tr>\n";
    };
    // The whole file is compared, so the rows must also stand in the order of the list, whichever
    // camera answers first.
    EXPECT_EQ(ReadFile(strHtml), "<html>\n<body>\n<table border=1 width=50% align=\"center\">\n" +
                                     row(strPort0, "A,\"B\"\r\n") + row(strPort1, "LIC\r\n") +
                                     "</table>\n</body>\n</html>\n");
    // Both results are quoted, LIC too, because the CR LF belongs to the field. Quotes inside are
    // doubled: A,"B" becomes "A,""B""" with the line end before the closing quote.
    EXPECT_EQ(ReadFile(dir.Path() + "/t.csv"),
              "IP,Port,Mac,USN,Result\r\n127.0.0.1," + strPort0 +
                  ",00:11:22:33:44:55,SN0,\"A,\"\"B\"\"\r\n\"\r\n127.0.0.1," + strPort1 +
                  ",00:11:22:33:44:55,SN0,\"LIC\r\n\"\r\n");
    std::string strJson = ReadFile(dir.Path() + "/t.json");
    EXPECT_EQ(strJson.find("{\"started\": \""), 0u) << strJson;
    // The result keeps the line end, written as \r\n escapes, while the licence field holds the
    // same text without it.
    for (const auto& [strPort, strResult, strLicence] :
         {std::tuple{strPort0, "A,\\\"B\\\"\\r\\n", "A,\\\"B\\\""},
          std::tuple{strPort1, "LIC\\r\\n", "LIC"}}) {
        // The match stops after the first two digits of the arrival time, since the rest changes
        // with each run.
        EXPECT_NE(
            strJson.find("{\"ip\": \"127.0.0.1\", \"port\": " + strPort +
                         ", \"mac\": \"00:11:22:33:44:55\", \"usn\": \"SN0\", \"result\": \"" +
                         strResult + "\", \"licence\": \"" + strLicence +
                         "\", \"reason\": \"ok\", \"status\": 200, \"https\": false, "
                         "\"arrived\": \"20"),
            std::string::npos)
            << strJson;
    }
}

// One camera answers and one refuses the connection: a single failure is enough for exit code 1,
// and the table still gives its row with the reason.
TEST(Cli, ExitsWithOneWhenADeviceDidNotAnswer) {
    CamSim::Fleet fleet(4);
    fleet.Add(Licensed());
    CamSim::CameraConfig closed;
    closed.answer = CamSim::Answer::Closed;
    fleet.Add(closed);
    ScratchDir dir;
    fleet.WriteList(dir.Path() + "/list");
    CliRun run = RunCli(
        dir, {"--list", dir.Path() + "/list", "--html", dir.Path() + "/r.html", "admin", "admin"});
    EXPECT_EQ(run.nExit, 1) << run.strErr;
    EXPECT_NE(run.strOut.find("  No response  connection-refused\n"), std::string::npos)
        << run.strOut;
}

// Neither a list nor a report path is given, so VCAList.txt must be found in the working directory
// and the report written there. The shell takes the words after its script as $0, the directory,
// and $1, the program; exec puts the program in the shell's place.
TEST(Cli, DefaultsToTheWorkingDirectory) {
    CamSim::Fleet fleet(4);
    fleet.Add(Licensed());
    ScratchDir dir;
    fleet.WriteList(dir.Path() + "/VCAList.txt");
    // Started in dir through a shell, which changes into it first.
    CliRun run =
        RunCli(dir, {"-c", "cd \"$0\" && exec \"$1\" admin admin", dir.Path(), CORVANE_CLI_PATH},
               false, "/bin/sh");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    size_t nReports = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        // The comparison adds 1 or 0. Other files in the directory, such as the list, do not
        // count.
        nReports += entry.path().extension() == ".html";
    }
    EXPECT_EQ(nReports, 1u);
    EXPECT_NE(run.strErr.find("HTML report " + dir.Path() + "/"), std::string::npos) << run.strErr;
}

TEST(Cli, AsksTheLoginOnTheTerminalAndDrawsProgress) {
    CamSim::Fleet fleet(4);
    CamSim::CameraConfig camera = Licensed();
    camera.strPassword = "s3cret";
    fleet.Add(camera);
    ScratchDir dir;
    fleet.WriteList(dir.Path() + "/list");
    std::string strList = dir.Path() + "/list";
    std::string strHtml = dir.Path() + "/r.html";
    int fdMaster = -1;
    pid_t pid = forkpty(&fdMaster, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    // The child does nothing but start the program. If that fails, _exit leaves without running
    // the cleanup of the copied test process, and 127 fails the status check below.
    if (pid == 0) {
        execl(CORVANE_CLI_PATH, CORVANE_CLI_PATH, "--list", strList.c_str(), "--html",
              strHtml.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string strOutput;
    // An empty ID: both are asked, then the message, then the ID again (the password is kept).
    EXPECT_TRUE(ReadUntil(fdMaster, strOutput, "ID : ", kPatience));
    EXPECT_EQ(write(fdMaster, "\n", 1), 1);
    EXPECT_TRUE(ReadUntil(fdMaster, strOutput, "PW : ", kPatience));
    EXPECT_EQ(write(fdMaster, "s3cret\n", 7), 7);
    // The message is part of the awaited text because an ID prompt has already appeared once. The
    // terminal turns the program's newline into CR LF.
    EXPECT_TRUE(ReadUntil(fdMaster, strOutput,
                          "Plerase insert identify and password!\r\nID : ", kPatience));
    EXPECT_EQ(write(fdMaster, "admin\n", 6), 6);
    EXPECT_TRUE(ReadUntil(fdMaster, strOutput, "1 licence text", kPatience)) << strOutput;
    // This text never comes, so the call reads until the output ends and its result is ignored.
    // Without reading on, the program could block on a full terminal buffer and never exit.
    ReadUntil(fdMaster, strOutput, "\x01never", kPatience);  // to the end of the output
    close(fdMaster);  // a program still waiting for input gets a hang-up
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    // The exit status means something only after a normal exit, so an end by a signal fails here
    // too.
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << strOutput;
    // The terminal's echo of typed input arrives in the same output, so a password typed with echo
    // on would show up here.
    EXPECT_EQ(strOutput.find("s3cret"), std::string::npos) << "the password was echoed";
    EXPECT_NE(strOutput.find("] 1/1 100%"), std::string::npos) << strOutput;
    EXPECT_NE(strOutput.find("  LIC     ok\r\n"), std::string::npos) << strOutput;
}

}  // namespace
}  // namespace Corvane::Test

namespace Corvane::Test {
namespace {

// Three runs over the same two cameras, of which only the first asks for Basic: by default, with
// -v, and with Basic allowed. The second camera must give its licence even when the first one's
// login is withheld.
TEST(Cli, BasicOverPlainHttpOnlyWhenAllowed) {
    CamSim::Fleet fleet(4);
    CamSim::CameraConfig basic = Licensed();
    basic.auth = CamSim::Auth::Basic;
    fleet.Add(basic);
    fleet.Add(Licensed());
    ScratchDir dir;
    std::string strList = dir.Path() + "/list";
    fleet.WriteList(strList);
    std::string strPort = std::to_string(fleet.Camera(0).nPort);
    std::vector<std::string> args = {"--list", strList, "--html", dir.Path() + "/r.html",
                                     "admin",  "admin"};
    CliRun withheld = RunCli(dir, args);
    EXPECT_EQ(withheld.nExit, 1) << withheld.strErr;
    // corvane-cli does not claim a wrong password for a login it did not send.
    EXPECT_NE(withheld.strOut.find(strPort +
                                   "  00:11:22:33:44:55  SN0  Login withheld  basic-withheld\n"),
              std::string::npos)
        << withheld.strOut;
    EXPECT_NE(withheld.strOut.find(std::to_string(fleet.Camera(1).nPort) +
                                   "  00:11:22:33:44:55  SN0  LIC"),
              std::string::npos);
    EXPECT_NE(withheld.strErr.find("corvane-cli: 1 camera asked for Basic credentials over plain "
                                   "HTTP or HTTPS whose certificate was not checked; the login was "
                                   "not sent (--allow-basic-http sends it, -v lists them)\n"),
              std::string::npos)
        << withheld.strErr;
    EXPECT_NE(withheld.strErr.find(": 1 licence text, 1 \"Login withheld\"\n"), std::string::npos)
        << withheld.strErr;
    EXPECT_EQ(withheld.strErr.find(" port "), std::string::npos) << "listed with -v only";
    std::vector<std::string> verboseArgs = args;
    // The option goes into a copy, so that the last run starts from the plain arguments.
    verboseArgs.insert(verboseArgs.begin(), "-v");
    CliRun verbose = RunCli(dir, verboseArgs);
    EXPECT_NE(verbose.strErr.find("\n  127.0.0.1 port " + strPort + "\n"), std::string::npos)
        << verbose.strErr;
    // The search resumes one character after the first match, so any hit is a second listed
    // camera.
    EXPECT_EQ(verbose.strErr.find(" port ", verbose.strErr.find(" port ") + 1), std::string::npos)
        << "only the Basic camera is named";
    EXPECT_NE(verbose.strErr.find("127.0.0.1," + strPort +
                                  ",Login withheld (Basic credentials withheld over plain HTTP or "
                                  "an unchecked certificate; --allow-basic-http sends it)\n"),
              std::string::npos)
        << verbose.strErr;
    // This must come before the run that allows Basic, which would add such a header to the same
    // record. Searching backwards from position 0 matches only at the start of the text.
    for (const std::string& strAuthorization : fleet.Stats(0).authorizations) {
        EXPECT_NE(strAuthorization.rfind("Basic ", 0), 0u);
    }

    args.insert(args.begin(), {"--allow-basic-http", "-q"});
    CliRun allowed = RunCli(dir, args);
    EXPECT_EQ(allowed.nExit, 0) << allowed.strErr;
    EXPECT_NE(allowed.strOut.find(strPort + "  00:11:22:33:44:55  SN0  LIC"), std::string::npos);
    // With -q and no failure, standard error must stay entirely empty.
    EXPECT_EQ(allowed.strErr, "");
}

// A line break in the ID, an escape in the password and a tab in the ID are each refused with the
// same message.
TEST(Cli, RefusesALoginWithControlCharacters) {
    CamSim::Fleet fleet(4);
    fleet.Add(Licensed());
    ScratchDir dir;
    std::string strList = dir.Path() + "/list";
    fleet.WriteList(strList);
    const std::pair<const char*, const char*> logins[] = {
        {"admin\r\nX-Injected: 1", "admin"}, {"admin", "admin\x1B"}, {"ad\tmin", "admin"}};
    for (const auto& [pszID, pszPW] : logins) {
        CliRun run =
            RunCli(dir, {"--list", strList, "--html", dir.Path() + "/r.html", pszID, pszPW});
        EXPECT_EQ(run.nExit, 2) << pszID;
        EXPECT_EQ(run.strErr,
                  "corvane-cli: the ID and the password must not hold control characters\n");
    }
    // The camera is there to show that the refusal comes before any request is sent, not after a
    // failed login.
    EXPECT_EQ(fleet.Stats(0).nRequests, 0);
}

}  // namespace
}  // namespace Corvane::Test
