// corvane-cli's inventories and reports as a real process: convert's device lists, messages and
// exit statuses, a survey of --targets against simulated cameras with the inventory's other
// columns in its outputs, and diff of two reports.

#include <gtest/gtest.h>

#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "camsim.h"
#include "testsupport.h"

namespace Corvane::Test {
namespace {

/// Runs corvane-cli in dir, strIn on its stdin, without a terminal.
ProgramRun RunCli(const ScratchDir& dir, const std::vector<std::string>& args,
                  const std::string& strIn = "") {
    return RunProgram(dir, CORVANE_CLI_PATH, args, strIn, true, true);
}

// One run of convert with the exact exit status and output expected of it. All three results are
// compared whole, so any change to a message's wording must be made here too.
struct ConvertCase {
    const char* pszName;
    // It is supplied both ways, so a case chooses between them only by naming "in" or "-" in args.
    std::string strInput;           // the file "in" (also on stdin)
    std::vector<std::string> args;  // after "convert"
    int nExit;
    std::string strOut;
    // An empty string here means that the run must print no message at all, as for -q.
    std::string strErr;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ConvertCase. Failure messages then show the case's name instead of a dump of the struct's bytes.
void PrintTo(const ConvertCase& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

// The instances of this fixture register under "Convert/CliConvert". The plain TEST(CliConvert,
// ...) cases below therefore form a suite of their own, and GoogleTest does not see two fixtures
// in one suite.
class CliConvert : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(CliConvert, WritesTheDeviceListOrRefuses) {
    const ConvertCase& c = GetParam();
    ScratchDir dir;
    dir.Write("in", c.strInput);
    std::vector<std::string> args = c.args;
    // The subcommand has to be the first argument, so it goes in front of the case's own options.
    args.insert(args.begin(), "convert");
    ProgramRun run = RunCli(dir, args, c.strInput);
    EXPECT_EQ(run.nExit, c.nExit) << run.strErr;
    EXPECT_EQ(run.strOut, c.strOut);
    EXPECT_EQ(run.strErr, c.strErr);
}

// Wrong use of the command line ends with this pointer. A refusal because of the input itself,
// such as a missing file or too large a range, does not.
const std::string kTry = "Try 'corvane-cli convert --help' for more information.\n";

INSTANTIATE_TEST_SUITE_P(
    Convert, CliConvert,
    ::testing::Values(
        ConvertCase{"HostsToStdout",
                    "127.0.0.1\n[::1]:8443\n127.0.1.0/30\n",
                    {"in", "-o", "-", "--https"},
                    0,
                    "127.0.0.1|443|||1\n::1|8443|||1\n127.0.1.1|443|||1\n127.0.1.2|443|||1\n",
                    "corvane-cli: 4 devices (host list) written to stdout\n"},
        ConvertCase{"CsvFromStdinWithLineIssues",
                    "IP,Serial,Port\n127.0.0.1,S1,81\n127.0.0.2,S2,x\n\x1b,S3,\n",
                    {"-", "--output=-", "--port", "8080"},
                    1,
                    "127.0.0.1|81||S1|0\n",
                    "corvane-cli: stdin:3: warning: port \"x\" is not a number from 1 to 65535\n"
                    "corvane-cli: stdin:4: warning: \"\\x1b\" is not a host name or address\n"
                    "corvane-cli: 1 device (CSV) written to stdout\n"},
        ConvertCase{"DeviceListKeepsItsLinesAsTheSurveyDoes",
                    "127.0.0.1|80|m|u|0\r\n|81|||0\n",
                    {"in", "-o", "-"},
                    1,
                    "127.0.0.1|80|m|u|1\n|81|||0\n",
                    "corvane-cli: in:2: warning: no IP\n"
                    "corvane-cli: in: warning: the device list has CR LF line ends: the CR ends "
                    "each such line's flag, which then means HTTPS (also for \"0\")\n"
                    "corvane-cli: 2 devices (device list) written to stdout\n"},
        ConvertCase{"QuietLeavesOnlyTheList",
                    "127.0.0.1:0\n127.0.0.2\n",
                    {"-q", "in", "-o", "-"},
                    1,
                    "127.0.0.2|80|||0\n",
                    ""},
        ConvertCase{"StrictRefuses",
                    "127.0.0.1:0\n127.0.0.2\n",
                    {"--strict", "-q", "in", "-o", "-"},
                    2,
                    "",
                    "corvane-cli: in:1: warning: port \"0\" is not a number from 1 to 65535\n"
                    "corvane-cli: in: 1 line gives no device that can be asked as written "
                    "(--strict)\n"},
        ConvertCase{"RangeBeyondTheCap",
                    "127.0.0.0/8\n",
                    {"in", "-o", "-"},
                    2,
                    "",
                    "corvane-cli: in: line 1: the range 127.0.0.0/8 holds more than the 65536 "
                    "addresses one range may give (split it)\n"},
        ConvertCase{"MissingInput",
                    "",
                    {"none", "-o", "-"},
                    2,
                    "",
                    "corvane-cli: none: No such file or directory\n"},
        ConvertCase{"NoOutput", "", {"in"}, 2, "", "corvane-cli: no output (-o FILE)\n" + kTry},
        ConvertCase{"NoInput", "", {"-o", "-"}, 2, "", "corvane-cli: no INPUT\n" + kTry},
        ConvertCase{"TwoInputs",
                    "",
                    {"in", "in", "-o", "-"},
                    2,
                    "",
                    "corvane-cli: more than one INPUT\n" + kTry},
        ConvertCase{"BadPort",
                    "",
                    {"in", "-o", "-", "--port", "0"},
                    2,
                    "",
                    "corvane-cli: option --port: invalid value\n" + kTry},
        ConvertCase{"FlagWithAValue",
                    "",
                    {"in", "-o", "-", "--https=yes"},
                    2,
                    "",
                    "corvane-cli: option --https takes no value\n" + kTry},
        ConvertCase{
            "UnknownOption", "", {"in", "-x"}, 2, "", "corvane-cli: unknown option -x\n" + kTry}));

// A refused conversion must leave the result of an earlier one untouched, so the second run aims
// at the file that the first one wrote.
TEST(CliConvert, WritesAFileWholeAndKeepsItOnRefusal) {
    ScratchDir dir;
    // The quoted comma must not split the cell, and the place column has no field in a device
    // list, so it is dropped. The https column sets only the flag: the port stays 80, where the
    // --https option gives 443.
    dir.Write("in", "ip,https,place\n127.0.0.1,yes,\"hall, east\"\n");
    ProgramRun run = RunCli(dir, {"convert", "in", "-o", "VCAList.txt"});
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_EQ(ReadFile(dir.Path() + "/VCAList.txt"), "127.0.0.1|80|||1\n");
    // 99999 is above 65535, so this line gives no device and --strict turns that into a refusal.
    dir.Write("bad", "127.0.0.1:99999\n");
    run = RunCli(dir, {"convert", "--strict", "bad", "-o", "VCAList.txt"});
    EXPECT_EQ(run.nExit, 2);
    EXPECT_EQ(ReadFile(dir.Path() + "/VCAList.txt"), "127.0.0.1|80|||1\n");
    // The whole directory is compared, so a partial or temporary file left by either run would
    // show. The names stdin, stdout and stderr come from running the program, not from convert.
    EXPECT_EQ(Names(dir.Path()),
              (std::vector<std::string>{"VCAList.txt", "bad", "in", "stderr", "stdin", "stdout"}));
}

TEST(CliConvert, HelpTellsTheFormats) {
    ScratchDir dir;
    ProgramRun run = RunCli(dir, {"convert", "--help"});
    EXPECT_EQ(run.nExit, 0);
    // A position of 0 means that the output starts with the usage line, not just that it contains
    // it.
    EXPECT_EQ(run.strOut.find("usage: corvane-cli convert"), 0u);
    EXPECT_NE(run.strOut.find("Inventory formats"), std::string::npos);
    // The main help must name both subcommands and repeat the inventory formats, because --targets
    // reads them too.
    ProgramRun main = RunCli(dir, {"--help"});
    EXPECT_NE(main.strOut.find("corvane-cli convert INPUT -o FILE"), std::string::npos);
    EXPECT_NE(main.strOut.find("corvane-cli diff OLD.json NEW.json"), std::string::npos);
    EXPECT_NE(main.strOut.find("Inventory formats"), std::string::npos);
}

// Only the licence is set. The tests log in as admin with password admin, so they depend on the
// defaults of CameraConfig accepting that login.
CamSim::CameraConfig Licensed(const std::string& strLicence) {
    CamSim::CameraConfig c;
    c.strLicence = strLicence;
    return c;
}

// The middle row has an unusable port. It costs a warning and is left out of the outputs, but the
// status stays 0 because both cameras that could be asked answered; convert would return 1 for the
// same warning.
TEST(CliTargets, SurveysTheInventoryWithItsOtherColumns) {
    CamSim::Fleet fleet(2);
    fleet.Add(Licensed("A"));
    fleet.Add(Licensed("B"));
    ScratchDir dir;
    // The list must carry the ports that the simulated cameras really have, so they are read back
    // from the fleet after the cameras were added.
    std::string strPort0 = std::to_string(fleet.Camera(0).nPort);
    std::string strPort1 = std::to_string(fleet.Camera(1).nPort);
    // Semicolons separate the columns here, and the quoted cell holds one to show that it does not
    // split. The columns are also in another order than in the outputs, so they must be found by
    // their header.
    dir.Write("fleet.csv", "Place;IP;Port;Serial\n\"hall; east\";127.0.0.1;" + strPort0 +
                               ";S0\nroof;127.0.0.1;x;S9\nyard;127.0.0.1;" + strPort1 + ";S1\n");
    ProgramRun run = RunCli(dir, {"--targets", "fleet.csv", "--no-html", "--csv", "t.csv",
                                  "--jsonl", "t.jsonl", "admin", "admin"});
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    EXPECT_NE(run.strErr.find("corvane-cli: fleet.csv:3: warning: port \"x\" is not a number "
                              "from 1 to 65535\n"),
              std::string::npos)
        << run.strErr;
    // Serial becomes USN, and Mac stays empty because the inventory has no such column. The result
    // is quoted for the CR LF inside it, while "hall; east" needs no quotes in a table separated
    // by commas. Place follows as an added column.
    EXPECT_EQ(ReadFile(dir.Path() + "/t.csv"),
              "IP,Port,Mac,USN,Result,Place\r\n127.0.0.1," + strPort0 +
                  ",,S0,\"A\r\n\",hall; east\r\n127.0.0.1," + strPort1 + ",,S1,\"B\r\n\",yard\r\n");
    std::string strJsonl = ReadFile(dir.Path() + "/t.jsonl");
    // The closing braces and the line feed are part of the match, so "extra" must be the last
    // member of its line.
    EXPECT_NE(strJsonl.find("\"extra\": {\"Place\": \"hall; east\"}}\n"), std::string::npos)
        << strJsonl;
    EXPECT_NE(strJsonl.find("\"extra\": {\"Place\": \"yard\"}}\n"), std::string::npos) << strJsonl;
}

// The list takes up stdin, so the login is given as arguments. The comment line must be skipped,
// and the host without a port takes the one from --port.
TEST(CliTargets, HostListFromStdinWithThePortForAll) {
    CamSim::Fleet fleet(1);
    fleet.Add(Licensed("A"));
    ScratchDir dir;
    ProgramRun run = RunCli(dir,
                            {"--targets", "-", "--port", std::to_string(fleet.Camera(0).nPort),
                             "--no-html", "--json", "t.json", "admin", "admin"},
                            "# the one camera\n127.0.0.1\n");
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    std::string strJson = ReadFile(dir.Path() + "/t.json");
    EXPECT_NE(
        strJson.find("\"ip\": \"127.0.0.1\", \"port\": " + std::to_string(fleet.Camera(0).nPort) +
                     ", \"mac\": \"\", \"usn\": \"\", \"result\": \"A\\r\\n\""),
        std::string::npos)
        << strJson;
    // A host list has no other columns, so the member must be absent, not just empty.
    EXPECT_EQ(strJson.find("extra"), std::string::npos);
}

// The first line of hosts names a camera that would answer. If any of these runs began its survey,
// the request count at the end would show it.
TEST(CliTargets, RefusalsAskNoCamera) {
    CamSim::Fleet fleet(1);
    fleet.Add(Licensed("A"));
    ScratchDir dir;
    dir.Write("hosts", "127.0.0.1:" + std::to_string(fleet.Camera(0).nPort) + "\nbad host\n");
    dir.Write("comments", "# no camera yet\n\n");
    // Each case pairs the arguments with the start of the message. Naming the inventory as the CSV
    // output is among them, since writing that table would destroy the input.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--targets", "hosts", "--strict"},
         "corvane-cli: hosts:2: warning: \"bad host\" is not a host name or address\n"
         "corvane-cli: hosts: 1 line gives no device that can be asked as written (--strict)\n"},
        {{"--targets", "hosts", "--list", "hosts"},
         "corvane-cli: --targets and --list exclude each other\n"},
        {{"--targets", "hosts", "--retry-from", "r.json"},
         "corvane-cli: --targets and --retry-from exclude each other\n"},
        {{"--port", "80"}, "corvane-cli: --port needs --targets\n"},
        {{"--https"}, "corvane-cli: --https needs --targets\n"},
        {{"--targets", "-", "--password-stdin"},
         "corvane-cli: --password-stdin and --targets - cannot both read stdin\n"},
        {{"--targets", "hosts", "--csv", "hosts"},
         "corvane-cli: cannot write hosts: it is the inventory\n"},
        {{"--targets", "comments"}, "corvane-cli: comments holds no device\n"},
    };
    for (const auto& [args, strErr] : cases) {
        std::vector<std::string> all = args;
        // The login is given in every run, so a missing one cannot be what stops it. With
        // --password-stdin these two arguments are a usage error as well, but the clash over stdin
        // must be the one reported.
        all.insert(all.end(), {"--no-html", "admin", "admin"});
        ProgramRun run = RunCli(dir, all);
        EXPECT_EQ(run.nExit, 2) << args[0];
        // Only the start is compared, because a usage error may go on with the pointer to the
        // help.
        EXPECT_EQ(run.strErr.substr(0, strErr.size()), strErr) << run.strErr;
    }
    EXPECT_EQ(fleet.Stats(0).nRequests, 0);
}

/// The report of a survey of the fleet, in dir as strName.
std::string SurveyReport(const CamSim::Fleet& fleet, const ScratchDir& dir,
                         const std::string& strName) {
    // The list is written anew for each call. The program runs in dir, so the plain names "list"
    // and strName lead to the same files as the full paths used here.
    fleet.WriteList(dir.Path() + "/list");
    ProgramRun run =
        RunCli(dir, {"--list", "list", "--no-html", "--json", strName, "-q", "admin", "admin"});
    EXPECT_EQ(run.nExit, 0) << run.strErr;
    return ReadFile(dir.Path() + "/" + strName);
}

// The new report is the old one edited as text: it is cut after the first row's closing brace,
// then the array and the object are closed again. That leaves one camera, whose licence is then
// replaced.
TEST(CliDiff, TellsWhatChangedWithItsExitStatus) {
    CamSim::Fleet fleet(2);
    fleet.Add(Licensed("A"));
    fleet.Add(Licensed("B"));
    ScratchDir dir;
    std::string strReport = SurveyReport(fleet, dir, "old.json");
    std::string strPort0 = std::to_string(fleet.Camera(0).nPort);
    ProgramRun same = RunCli(dir, {"diff", "old.json", "old.json"});
    EXPECT_EQ(same.nExit, 0) << same.strErr;
    EXPECT_EQ(same.strOut, "corvane-cli diff: no changes between 2 cameras before and 2 now\n");
    // The first camera's licence changes; the second is gone.
    std::string strNew = strReport.substr(0, strReport.find("},\n") + 1) + "\n]}\n";
    // These are the characters as they stand in the JSON file, where CR LF is written as the
    // escapes \r\n.
    const std::string strOld = "\"A\\r\\n\", \"licence\": \"A\"";
    size_t nAt = strNew.find(strOld);
    // This has to stop the test, since replace() throws std::out_of_range when given npos.
    ASSERT_NE(nAt, std::string::npos) << strReport;
    // Result and licence are changed together, so the row does not contradict itself.
    strNew.replace(nAt, strOld.size(), "\"C\\r\\n\", \"licence\": \"C\"");
    dir.Write("new.json", strNew);
    ProgramRun changed = RunCli(dir, {"diff", "old.json", "new.json"});
    // Like the diff tool, the subcommand returns 0 for no changes, 1 for changes and 2 when it
    // cannot compare.
    EXPECT_EQ(changed.nExit, 1) << changed.strErr;
    std::string strPort1 = std::to_string(fleet.Camera(1).nPort);
    // Both cameras share the address and the serial SN0, so only the port tells them apart. The CR
    // LF that ends a licence answer is not shown.
    EXPECT_EQ(changed.strOut,
              "corvane-cli diff: 2 changes between 2 cameras before and 1 now: 1 changed, 1 gone\n"
              "changed   127.0.0.1 port " +
                  strPort0 +
                  " serial SN0: \"A\" -> \"C\"\n"
                  "gone      127.0.0.1 port " +
                  strPort1 + " serial SN0: was \"B\"\n");
    EXPECT_EQ(RunCli(dir, {"diff", "new.json", "new.json"}).strOut,
              "corvane-cli diff: no changes between 1 camera before and 1 now\n");
    ProgramRun json = RunCli(dir, {"diff", "--json", "old.json", "new.json"});
    EXPECT_EQ(json.nExit, 1);
    EXPECT_EQ(json.strOut.find("{\"old\": {\"started\": \""), 0u) << json.strOut;
    // Counts of zero are written too, so a reader of the JSON finds the same members in every
    // comparison.
    EXPECT_NE(json.strOut.find("\"counts\": {\"gained\": 0, \"lost\": 0, \"changed\": 1, \"new\": "
                               "0, \"gone\": 1, \"failing\": 0, \"answering\": 0}"),
              std::string::npos)
        << json.strOut;
}

// r.json is a valid report without rows. What fails in each case is therefore the other argument
// or their number, not this file.
TEST(CliDiff, UsageAndUnreadableReports) {
    ScratchDir dir;
    dir.Write("r.json", "{\"results\": []}");
    dir.Write("bad.json", "[1, 2");
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"diff"}, "corvane-cli: two reports needed: OLD.json NEW.json\n"},
        {{"diff", "r.json", "r.json", "r.json"}, "corvane-cli: more than two reports\n"},
        {{"diff", "--bogus", "r.json", "r.json"}, "corvane-cli: unknown option --bogus\n"},
        {{"diff", "r.json", "none.json"},
         "corvane-cli: cannot read the report none.json: No such file or directory\n"},
        {{"diff", "bad.json", "r.json"},
         "corvane-cli: cannot read the report bad.json: not a survey report in JSON\n"},
    };
    // Nothing may reach stdout on a failure, so a script cannot take part of a comparison for a
    // whole one.
    for (const auto& [args, strErr] : cases) {
        ProgramRun run = RunCli(dir, args);
        EXPECT_EQ(run.nExit, 2) << args.back();
        EXPECT_EQ(run.strErr.substr(0, strErr.size()), strErr) << run.strErr;
        EXPECT_EQ(run.strOut, "");
    }
    ProgramRun help = RunCli(dir, {"diff", "-h"});
    EXPECT_EQ(help.nExit, 0);
    EXPECT_EQ(help.strOut.find("usage: corvane-cli diff"), 0u);
}

// After "--" the word diff is the ID and pw the password. The complaint about the list file shows
// that a survey was started and not a comparison, and the missing file ends it before any camera
// is asked.
TEST(CliDiff, ALoginNamedLikeASubcommandGoesAfterTheOptionsEnd) {
    ScratchDir dir;
    ProgramRun run = RunCli(dir, {"--list", "none", "--no-html", "--", "diff", "pw"});
    EXPECT_EQ(run.nExit, 2);
    EXPECT_EQ(run.strErr, "corvane-cli: none: No such file or directory\n");
}

}  // namespace
}  // namespace Corvane::Test
