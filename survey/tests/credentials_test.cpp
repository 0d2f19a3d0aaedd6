// corvane-cli and the login: where Basic credentials may not go, a process that dumps no core,
// and a login that leaves no copy in the process's memory once its exchange is done.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "camsim.h"
#include "testsupport.h"

namespace Corvane::Test {
namespace {

using namespace std::chrono_literals;
using CamSim::Auth;
using CamSim::Tls;

/// Generous limit for what the program does in moments on a loaded machine.
constexpr auto kPatience = 60s;

TEST(Credentials, BasicGoesOnlyToACheckedPeerAndOnlyForAnIdWithoutColon) {
    struct Case {
        const char* pszName;
        Auth auth;
        Tls tls;
        const char* pszUser;
        std::vector<std::string> args;
        bool bLicence;  // else "Invalid ID/PW"
        const char* pszReason;
    };
    const Case cases[] = {
        {"unchecked HTTPS is plain HTTP to Basic",
         Auth::Basic,
         Tls::SelfSigned,
         "admin",
         {"-k"},
         false,
         "basic-withheld"},
        {"unchecked HTTPS, allowed",
         Auth::Basic,
         Tls::SelfSigned,
         "admin",
         {"-k", "--allow-basic-http"},
         true,
         "ok"},
        {"checked HTTPS", Auth::Basic, Tls::TestCa, "admin", {}, true, "ok"},
        {"ID with ':' over checked HTTPS",
         Auth::Basic,
         Tls::TestCa,
         "ad:min",
         {},
         false,
         "basic-colon-id"},
        {"ID with ':' over HTTP, allowed",
         Auth::Basic,
         Tls::Off,
         "ad:min",
         {"--allow-basic-http"},
         false,
         "basic-colon-id"},
        {"ID with ':' with Digest", Auth::Digest, Tls::Off, "ad:min", {}, true, "ok"},
    };
    CamSim::Fleet fleet(4);
    ScratchDir dir;
    std::string strCa = dir.Path() + "/ca.pem";
    fleet.WriteCa(strCa);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        CamSim::CameraConfig camera;
        camera.auth = c.auth;
        camera.tls = c.tls;
        camera.strUser = c.pszUser;
        camera.strLicence = "LIC";
        fleet.Add(camera);
        std::string strList = dir.Write("list", fleet.ListLine(i));
        std::vector<std::string> args = {"--list", strList, "--cacert",  strCa, "--no-html",
                                         "--csv",  "-",     "--reasons", "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--", c.pszUser, "admin"});
        ProgramRun run = RunProgram(dir, CORVANE_CLI_PATH, args, "", false, false);
        std::string strResult = c.bLicence ? "\"LIC\r\n\"" : "Invalid ID/PW";
        EXPECT_NE(run.strOut.find("," + strResult + "," + c.pszReason + ","), std::string::npos)
            << c.pszName << "\n"
            << run.strOut << run.strErr;
        EXPECT_EQ(SawBasic(fleet, i), c.auth == Auth::Basic && c.bLicence) << c.pszName;
    }
}

/// A program started on a terminal of its own, as user nobody when the test runs as root (so
/// that whether its /proc entries belong to it tells whether it is dumpable).
struct TerminalRun {
    pid_t pid = -1;
    int fdMaster = -1;
    std::string strOutput;
};

TerminalRun StartOnTerminal(const std::vector<std::string>& args, bool bAsNobody) {
    std::vector<char*> argv = {const_cast<char*>(CORVANE_CLI_PATH)};
    for (const std::string& strArg : args) {
        argv.push_back(const_cast<char*>(strArg.c_str()));
    }
    argv.push_back(nullptr);
    TerminalRun run;
    run.pid = forkpty(&run.fdMaster, nullptr, nullptr, nullptr);
    if (run.pid == 0) {
        constexpr uid_t kNobody = 65534;
        if (bAsNobody && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            _exit(126);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    return run;
}

/// Ends a program started on a terminal: its terminal closes, then a SIGKILL.
void End(TerminalRun& run) {
    close(run.fdMaster);
    kill(run.pid, SIGKILL);
    WaitExit(run.pid);
}

TEST(Credentials, TheProcessCannotDumpACore) {
    bool bAsNobody = getuid() == 0;
    TerminalRun run = StartOnTerminal({"--no-html"}, bAsNobody);
    ASSERT_GT(run.pid, 0);
    // At the prompt the program runs its own code: it is non-dumpable from the start of main.
    ASSERT_TRUE(ReadUntil(run.fdMaster, run.strOutput, "ID : ", kPatience)) << run.strOutput;
    struct stat st {};
    ASSERT_EQ(stat(("/proc/" + std::to_string(run.pid) + "/status").c_str(), &st), 0);
    // The kernel gives the files of a non-dumpable process's /proc entry to root.
    EXPECT_EQ(st.st_uid, 0u) << "the process may dump a core";
    End(run);
}

/// How often a text occurs, in bytes and as wide (UTF-32) characters, in the writable memory
/// of a process; -1 when its memory cannot be read. Mappings beyond 1 GiB (a sanitizer's shadow
/// and reserves, mostly never touched) are left out.
int CountInMemory(pid_t pid, const std::string& strText) {
    std::string strWide;
    for (char c : strText) {
        strWide += std::string(1, c) + std::string(3, '\0');
    }
    const std::string* const texts[] = {&strText, &strWide};
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    int fd = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (!maps || fd < 0) {
        return -1;
    }
    constexpr off_t kChunk = 1 << 20;
    const off_t nOverlap = static_cast<off_t>(strWide.size());
    int nCount = 0;
    std::string strLine;
    while (std::getline(maps, strLine)) {
        std::istringstream fields(strLine);
        std::string strRange;
        std::string strPerms;
        fields >> strRange >> strPerms;
        size_t nDash = strRange.find('-');
        off_t nStart = static_cast<off_t>(std::stoull(strRange.substr(0, nDash), nullptr, 16));
        off_t nEnd = static_cast<off_t>(std::stoull(strRange.substr(nDash + 1), nullptr, 16));
        if (strPerms.size() < 2 || strPerms[1] != 'w' || nEnd - nStart > (off_t{1} << 30)) {
            continue;
        }
        // Chunks overlap by a text's length, so that none is missed at a chunk's end; a text
        // found in the overlap is counted where it starts.
        for (off_t nAt = nStart; nAt < nEnd; nAt += kChunk) {
            std::string strBytes(static_cast<size_t>(std::min(kChunk + nOverlap, nEnd - nAt)),
                                 '\0');
            ssize_t nRead = pread(fd, strBytes.data(), strBytes.size(), nAt);
            strBytes.resize(static_cast<size_t>(std::max<ssize_t>(nRead, 0)));
            for (const std::string* p : texts) {
                for (size_t n = strBytes.find(*p); n != std::string::npos && n < kChunk;
                     n = strBytes.find(*p, n + 1)) {
                    ++nCount;
                }
            }
        }
    }
    close(fd);
    return nCount;
}

TEST(Credentials, ALoginLeavesNoCopyOnceItsExchangeIsDone) {
    // The first camera's login comes from the netrc file; once its result is out, the program
    // waits for the second camera, which never answers.
    const std::string strSecret = "Netrc-Pa55word-only-first";
    CamSim::Fleet fleet(4);
    CamSim::CameraConfig first;
    first.strAddress = "127.0.0.2";
    first.strUser = "netrc-user";
    first.strPassword = strSecret;
    first.strLicence = "LIC-FIRST";
    fleet.Add(first);
    CamSim::CameraConfig silent;
    silent.strAddress = "127.0.0.3";
    silent.answer = CamSim::Answer::Stall;
    fleet.Add(silent);
    ScratchDir dir;
    std::string strList = dir.Path() + "/list";
    fleet.WriteList(strList);
    std::string strNetrc =
        dir.Write("netrc", "machine 127.0.0.2 login netrc-user password \"" + strSecret + "\"\n");
    TerminalRun run = StartOnTerminal({"--list", strList, "--netrc-file", strNetrc, "-j", "1",
                                       "--no-html", "-v", "admin", "admin"},
                                      false);
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(ReadUntil(run.fdMaster, run.strOutput,
                          "127.0.0.2," + std::to_string(fleet.Camera(0).nPort) + ",LIC-FIRST",
                          kPatience))
        << run.strOutput;
    int nCopies = CountInMemory(run.pid, strSecret);
    End(run);
    if (nCopies < 0) {
        GTEST_SKIP() << "the program's memory cannot be read here";
    }
    EXPECT_EQ(nCopies, 0) << "copies of the password";
}

}  // namespace
}  // namespace Corvane::Test
