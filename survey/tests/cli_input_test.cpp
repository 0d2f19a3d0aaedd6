// corvane-cli's inputs and their bounds, run as a real process: the --retry-from report, the
// netrc file, the device list and the password line. What cannot be read whole is refused with a
// message and exit status 2 before any camera is asked; nothing waits for a FIFO or reads an
// endless file.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "camsim.h"
#include "testsupport.h"

namespace Corvane::Test {
namespace {

using Outcome = ProgramRun;

/// Runs corvane-cli in dir (its working directory) without a terminal, its stdin the file
/// strStdin (relative to dir, or absolute).
Outcome RunWithStdin(const ScratchDir& dir, const std::string& strStdin,
                     const std::vector<std::string>& args) {
    std::vector<std::string> shArgs = {"-c", "f=$1; shift; exec \"$0\" \"$@\" < \"$f\"",
                                       CORVANE_CLI_PATH, strStdin};
    shArgs.insert(shArgs.end(), args.begin(), args.end());
    return RunProgram(dir, "/bin/sh", shArgs, "", true, true);
}

/// A list whose one device has no IP: the survey asks no camera and ends with exit status 1.
const std::string kNoCameraList = "||m|u|0\n";

/// Four devices, the second holding a NUL byte in its Mac field.
const std::string kNulList = std::string("||a|u|0\n||b\0|u|0\n||c|u|0\n||d|u|0\n", 32);

/// A report of one row to survey again.
const std::string kRetryReport =
    "{\"results\": [{\"ip\": \"\", \"port\": \"\", \"mac\": \"m\", \"usn\": \"u\", "
    "\"result\": \"No IP/Port\"}]}";

void MakeFifo(const ScratchDir& dir, const std::string& strName) {
    ASSERT_EQ(mkfifo((dir / strName).c_str(), 0600), 0);
}

void MakeSparse(const ScratchDir& dir, const std::string& strName, const std::string& strHead,
                off_t nSize) {
    ASSERT_EQ(truncate(dir.Write(strName, strHead).c_str(), nSize), 0);
}

struct Refusal {
    const char* pszName;
    std::function<void(const ScratchDir&)> fnSetup;
    std::vector<std::string> args;  // options and login
    std::string strStdin;           // the file on stdin
    std::string strMessage;         // a line of stderr
};

void PrintTo(const Refusal& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

class CliInput : public ::testing::TestWithParam<Refusal> {};

TEST_P(CliInput, IsRefusedWithAMessage) {
    const Refusal& c = GetParam();
    ScratchDir dir;
    dir.Write("VCAList.txt", kNoCameraList);
    c.fnSetup(dir);
    if (IsSkipped()) {
        return;
    }
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--no-html");
    Outcome run = RunWithStdin(dir, c.strStdin, args);
    EXPECT_EQ(run.nExit, 2) << run.strErr;
    EXPECT_NE(("\n" + run.strErr).find("\n" + c.strMessage + "\n"), std::string::npos)
        << run.strErr;
    EXPECT_EQ(run.strOut, "");
    EXPECT_EQ(run.strErr.find("S3cret"), std::string::npos) << run.strErr;
}

const auto kNothing = [](const ScratchDir&) {};

INSTANTIATE_TEST_SUITE_P(
    Cases, CliInput,
    ::testing::Values(
        Refusal{"ReportNestedAMillionDeep",
                [](const ScratchDir& dir) {
                    dir.Write("r.json", "{\"x\": " + std::string(1000000, '['));
                },
                {"--retry-from", "r.json", "admin", "admin"},
                "/dev/null",
                "corvane-cli: cannot read the report r.json: nested deeper than 64 levels"},
        Refusal{"ReportFromAnEndlessDevice",
                kNothing,
                {"--retry-from", "/dev/zero", "admin", "admin"},
                "/dev/null",
                "corvane-cli: cannot read the report /dev/zero: not a regular file"},
        Refusal{"ReportFromAFifo",
                [](const ScratchDir& dir) { MakeFifo(dir, "r.json"); },
                {"--retry-from", "r.json", "admin", "admin"},
                "/dev/null",
                "corvane-cli: cannot read the report r.json: not a regular file"},
        Refusal{
            "ReportBeyondTheCap",
            [](const ScratchDir& dir) { MakeSparse(dir, "r.json", kRetryReport, off_t{64} << 30); },
            {"--retry-from", "r.json", "admin", "admin"},
            "/dev/null",
            "corvane-cli: cannot read the report r.json: longer than 67108864 bytes"},
        Refusal{"NetrcFromAFifo",
                [](const ScratchDir& dir) { MakeFifo(dir, "netrc"); },
                {"--netrc-file", "netrc", "admin", "admin"},
                "/dev/null",
                "corvane-cli: Cannot read the netrc file netrc: not a regular file"},
        Refusal{"NetrcBeyondTheCap",
                [](const ScratchDir& dir) {
                    MakeSparse(dir, "netrc", "default login a password S3cret\n", off_t{64} << 30);
                },
                {"--netrc-file", "netrc", "admin", "admin"},
                "/dev/null",
                "corvane-cli: Cannot read the netrc file netrc: longer than 67108864 bytes"},
        Refusal{"NetrcMachineWithoutAName",
                [](const ScratchDir& dir) {
                    dir.Write("netrc",
                              "machine 10.0.0.1 login a password p\n"
                              "machine \"\" login b password S3cret\n");
                },
                {"--netrc-file", "netrc", "admin", "admin"},
                "/dev/null",
                "corvane-cli: Cannot read the netrc file netrc: line 2: a machine without a name"},
        Refusal{"ListWithANulByte",
                [](const ScratchDir& dir) { dir.Write("VCAList.txt", kNulList); },
                {"admin", "admin"},
                "/dev/null",
                "corvane-cli: The device list cannot be read: line 2 holds a NUL byte"},
        Refusal{"ListFromStdinWithANulByte",
                [](const ScratchDir& dir) { dir.Write("list", kNulList); },
                {"--list", "-", "admin", "admin"},
                "list",
                "corvane-cli: The device list cannot be read: line 2 holds a NUL byte"},
        Refusal{"ListFromAStdinBeyondTheCap",
                [](const ScratchDir& dir) {
                    MakeSparse(dir, "list", kNoCameraList, off_t{64} * 1024 * 1024 + 1);
                },
                {"--list", "-", "admin", "admin"},
                "list",
                "corvane-cli: The device list is longer than 67108864 bytes"},
        Refusal{"ListFromAStdinThatCannotBeRead",
                kNothing,
                {"--list", "-", "admin", "admin"},
                ".",  // a directory: opened, but every read fails
                "corvane-cli: cannot read the device list from stdin: Is a directory"},
        Refusal{"ListThatDoesNotExist",
                kNothing,
                {"--list", "site-b.txt", "admin", "admin"},
                "/dev/null",
                "corvane-cli: site-b.txt: No such file or directory"},
        Refusal{"DefaultListThatDoesNotExist",
                [](const ScratchDir& dir) { ASSERT_EQ(unlink((dir / "VCAList.txt").c_str()), 0); },
                {"admin", "admin"},
                "/dev/null",
                "corvane-cli: VCAList.txt: No such file or directory"},
        Refusal{"ListThatIsADirectory",
                [](const ScratchDir& dir) { ASSERT_EQ(mkdir((dir / "d").c_str(), 0700), 0); },
                {"--list", "d", "admin", "admin"},
                "/dev/null",
                "corvane-cli: d: Is a directory"},
        Refusal{"ListThatIsAFifo",
                [](const ScratchDir& dir) { MakeFifo(dir, "f"); },
                {"--list", "f", "admin", "admin"},
                "/dev/null",
                "corvane-cli: f: not a regular file"},
        Refusal{"ListThatCannotBeRead",
                [](const ScratchDir& dir) {
                    if (geteuid() == 0) {
                        GTEST_SKIP() << "root reads a file without read permission";
                    }
                    ASSERT_EQ(chmod(dir.Write("l.txt", kNoCameraList).c_str(), 0), 0);
                },
                {"--list", "l.txt", "admin", "admin"},
                "/dev/null",
                "corvane-cli: l.txt: Permission denied"},
        Refusal{"StrictListWithLinesThatCannotBeAsked",
                [](const ScratchDir& dir) {
                    dir.Write("l.txt", "no host|notaport|m|u|0\n\nno host|80|m|u|0\n");
                },
                {"--strict", "--list", "l.txt", "admin", "admin"},
                "/dev/null",
                "corvane-cli: l.txt: 2 lines give a device that cannot be asked as written "
                "(--strict)"},
        Refusal{"ListOfARetryWithANulByte",
                [](const ScratchDir& dir) {
                    dir.Write("l.txt", kNulList);
                    dir.Write("r.json", kRetryReport);
                },
                {"--list", "l.txt", "--retry-from", "r.json", "admin", "admin"},
                "/dev/null",
                "corvane-cli: l.txt: The device list cannot be read: line 2 holds a NUL byte"},
        Refusal{"PasswordFromAnEndlessStdin",
                kNothing,
                {"--password-stdin", "admin"},
                "/dev/zero",
                "corvane-cli: cannot read the password from stdin: the line holds a NUL byte"},
        Refusal{"PasswordLineWithANulByte",
                [](const ScratchDir& dir) { dir.Write("pw", std::string("S3cret\0x\n", 9)); },
                {"--password-stdin", "admin"},
                "pw",
                "corvane-cli: cannot read the password from stdin: the line holds a NUL byte"},
        Refusal{"PasswordLineTooLong",
                [](const ScratchDir& dir) { dir.Write("pw", std::string(4097, 'x') + "\n"); },
                {"--password-stdin", "admin"},
                "pw",
                "corvane-cli: cannot read the password from stdin: the line is longer than 4096 "
                "bytes"},
        Refusal{"PasswordFileEndless",
                kNothing,
                {"--password-file", "/dev/zero", "admin"},
                "/dev/null",
                "corvane-cli: cannot read the password file /dev/zero: the line holds a NUL "
                "byte"}),
    [](const auto& param) { return std::string(param.param.pszName); });

TEST(CliInputBounds, APasswordLineAtTheCapIsTaken) {
    ScratchDir dir;
    dir.Write("VCAList.txt", kNoCameraList);
    dir.Write("pw", std::string(4096, 'x') + "\n");
    Outcome run = RunWithStdin(dir, "pw", {"--password-stdin", "--no-html", "admin"});
    EXPECT_EQ(run.nExit, 1) << run.strErr;  // the list's device has no IP
    EXPECT_EQ(run.strErr.find("password"), std::string::npos) << run.strErr;
}

TEST(CliInputBounds, AListFromStdinIsReadWholeAcrossManyReads) {
    ScratchDir dir;
    std::string strList;
    for (int i = 0; i < 30000; ++i) {  // 240 000 bytes, several reads' worth
        strList += "||m" + std::to_string(i) + "|u|0\n";
    }
    dir.Write("list", strList);
    Outcome run = RunWithStdin(dir, "list", {"--list", "-", "--no-html", "--csv", "-", "a", "b"});
    EXPECT_EQ(run.nExit, 1) << run.strErr;  // no device has an IP
    EXPECT_NE(run.strOut.find(",m29999,"), std::string::npos);
    EXPECT_NE(run.strErr.find("30000 cameras"), std::string::npos) << run.strErr;
}

TEST(CliInputBounds, AByteOrderMarkBeforeTheListIsSkipped) {
    CamSim::Fleet fleet(4);
    CamSim::CameraConfig licensed;
    licensed.strLicence = "LIC";
    fleet.Add(licensed);
    ScratchDir dir;
    const std::string strList = "\xEF\xBB\xBF" + fleet.ListText();
    dir.Write("VCAList.txt", strList);
    dir.Write("list", strList);
    for (const char* pszFrom : {"VCAList.txt", "-"}) {
        Outcome run = RunWithStdin(dir, "list", {"--list", pszFrom, "--no-html", "admin", "admin"});
        EXPECT_EQ(run.nExit, 0) << pszFrom << ": " << run.strErr;
        EXPECT_NE(run.strOut.find("LIC"), std::string::npos) << run.strOut;
    }
    EXPECT_EQ(fleet.Stats(0).nAnswered, 2);
}

TEST(CliListLines, LinesThatCannotBeAskedAreWarnedAboutByNumber) {
    ScratchDir dir;
    dir.Write("l.txt",
              "no host|notaport|m|u|0\n"  // no host name: nothing is sent
              "\n"
              "junk\n"
              "127.0.0.1||m|u|0\n"
              "|80|m|u|0\n"
              "a|b|c|d|e|0\n"  // five '|': no device, no warning
              "127.0.0.1|70000|m\x1b[2J|u|0\n"
              "no host|8\x1b]0;x\a|m|u|0\n");
    Outcome run = RunWithStdin(dir, "/dev/null", {"--list", "l.txt", "--no-html", "a", "b"});
    EXPECT_EQ(run.nExit, 1) << run.strErr;
    for (const char* pszLine : {
             "corvane-cli: l.txt:1: warning: port \"notaport\" is not a number from 1 to 65535",
             "corvane-cli: l.txt:2: warning: no IP and no port",
             "corvane-cli: l.txt:3: warning: no IP and no port",
             "corvane-cli: l.txt:4: warning: no port",
             "corvane-cli: l.txt:5: warning: no IP",
             "corvane-cli: l.txt:7: warning: port \"70000\" is not a number from 1 to 65535",
             "corvane-cli: l.txt:8: warning: port \"8\\x1b]0;x\\x07\" is not a number from 1 to "
             "65535",
         }) {
        EXPECT_NE(("\n" + run.strErr).find(std::string("\n") + pszLine + "\n"), std::string::npos)
            << pszLine << "\n"
            << run.strErr;
    }
    EXPECT_EQ(run.strErr.find(":6: warning"), std::string::npos) << run.strErr;
    EXPECT_EQ(run.strErr.find('\x1b'), std::string::npos)
        << "nothing of the list reaches stderr raw";
    // The rows stay as the list gives them.
    EXPECT_NE(run.strErr.find("7 cameras"), std::string::npos) << run.strErr;
    Outcome quiet =
        RunWithStdin(dir, "/dev/null", {"-q", "--list", "l.txt", "--no-html", "a", "b"});
    EXPECT_EQ(quiet.strErr, "");
}

}  // namespace
}  // namespace Corvane::Test
