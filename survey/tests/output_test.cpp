// The survey's output: reports that replace what is at their name whole or not at all, and
// write FIFOs and sockets in place or not at all, in Latin-1 with references for other text;
// corvane-cli with many records on a terminal, with a reader that goes away, and with long
// results; camsim's open-file limit.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "camsim.h"
#include "fdio.h"
#include "formats/html.h"
#include "journal.h"
#include "quarn/convert.h"
#include "testsupport.h"

namespace Corvane::Test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kOldContent = "old report\n";

bool IsRegularFile(const std::string& strPath) {
    struct stat st {};
    return lstat(strPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

/// Runs fn in a child process (alarm after 30 s) and returns its wait status.
int InChild(const std::function<int()>& fn) {
    pid_t pid = fork();
    if (pid == 0) {
        alarm(30);
        _exit(fn());
    }
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    return nStatus;
}

/// A one-row table with a result of nResult characters.
struct ExportFixture {
    explicit ExportFixture(size_t nResult = 8)
        : table(MakeTable({{L"192.0.2.7", L"80", L"m", L"u", std::wstring(nResult, L'x')}})) {}
    std::string Report() const {
        return "<html>\n<body>\n<table border=1 width=50% align=\"center\">\n<tr>\n"
               "<td>192.0.2.7</td>\n<td>80</td>\n<td>m</td>\n<td>u</td>\n<td>" +
               Quarn::tcs_to_utf8(table.Rows()[0][kResultColumn].Wide()) +
               "</td>\n</tr>\n</table>\n</body>\n</html>\n";
    }
    /// Exports the table into the file; strError tells why it could not.
    bool Export(const std::string& strPath) {
        return ExportReport(table, Quarn::utf8_to_tcs(strPath), strError);
    }

    ScratchDir dir;
    ResultTable table;
    std::string strError;
};

TEST(ReportFile, ASymlinkAtTheNameIsReplacedNotFollowed) {
    ExportFixture f;
    std::string strTarget = f.dir.Write("target", kOldContent);
    std::string strPath = f.dir.Path() + "/r.html";
    ASSERT_EQ(symlink(strTarget.c_str(), strPath.c_str()), 0);
    ASSERT_TRUE(f.Export(strPath)) << f.strError;
    EXPECT_EQ(ReadFile(strTarget), kOldContent);
    EXPECT_TRUE(IsRegularFile(strPath));
    EXPECT_EQ(ReadFile(strPath), f.Report());
    EXPECT_EQ(Names(f.dir.Path()), (std::vector<std::string>{"r.html", "target"}));
}

/// What is at a path, by lstat: 'f' a regular file, 'l' a symlink, 'p' a FIFO, 's' a socket,
/// 'c' a character device, '-' nothing (or anything else).
char KindAt(const std::string& strPath) {
    struct stat st {};
    if (lstat(strPath.c_str(), &st) != 0) {
        return '-';
    }
    return S_ISREG(st.st_mode)    ? 'f'
           : S_ISLNK(st.st_mode)  ? 'l'
           : S_ISFIFO(st.st_mode) ? 'p'
           : S_ISSOCK(st.st_mode) ? 's'
           : S_ISCHR(st.st_mode)  ? 'c'
                                  : '-';
}

/// Binds a Unix socket at strPath; its descriptor.
int BindSocket(const std::string& strPath) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strPath.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
}

TEST(ReportFile, AFifoOrASocketIsWrittenInPlaceOrRefusedNeverReplaced) {
    struct Case {
        const char* pszName;
        bool bReader;        // a FIFO that the test has open for reading
        bool bLinked;        // the report names a symlink to it
        bool bSocket;        // a socket instead of a FIFO
        const char* pszWhy;  // the refusal's reason, null when the report is written
    };
    const Case cases[] = {
        {"FIFO with a reader", true, false, false, nullptr},
        {"symlink to a FIFO with a reader", true, true, false, nullptr},
        {"FIFO without a reader", false, false, false, "no process has the FIFO open for reading"},
        {"socket", false, false, true, "it is a socket"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ExportFixture f;
        std::string strTarget = f.dir.Path() + "/target";
        int fdSocket = c.bSocket ? BindSocket(strTarget) : -1;
        if (!c.bSocket) {
            ASSERT_EQ(mkfifo(strTarget.c_str(), 0600), 0);
        }
        int fdReader = c.bReader ? open(strTarget.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        std::string strPath = strTarget;
        if (c.bLinked) {
            strPath = f.dir.Path() + "/r.html";
            ASSERT_EQ(symlink(strTarget.c_str(), strPath.c_str()), 0);
        }
        // A blocking open of a FIFO without a reader would wait: the alarm ends such a child.
        int nStatus = InChild([&] {
            if (f.Export(strPath)) {
                return c.pszWhy == nullptr ? 0 : 1;
            }
            return c.pszWhy != nullptr && f.strError.starts_with(strPath + ": " + c.pszWhy) ? 0 : 2;
        });
        EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
        EXPECT_EQ(KindAt(strTarget), c.bSocket ? 's' : 'p');
        EXPECT_EQ(KindAt(strPath), c.bLinked ? 'l' : KindAt(strTarget));
        if (c.bReader) {
            char buffer[4096];
            ssize_t n = read(fdReader, buffer, sizeof buffer);
            EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0))),
                      f.Report());
            close(fdReader);
        }
        if (fdSocket >= 0) {
            close(fdSocket);
        }
        EXPECT_EQ(Names(f.dir.Path()).size(), c.bLinked ? 2u : 1u) << "a temporary was left";
    }
}

TEST(ReportFile, AReplacedReportKeepsItsModeANewOneTakesTheUmasks) {
    const std::pair<mode_t, mode_t> cases[] = {{0600, 0600}, {0640, 0640}, {0, 0644}};
    for (const auto& [nOld, nWanted] : cases) {
        ExportFixture f;
        std::string strPath = f.dir.Path() + "/r.html";
        if (nOld != 0) {
            f.dir.Write("r.html", kOldContent);
            ASSERT_EQ(chmod(strPath.c_str(), nOld), 0);
        }
        mode_t nSaved = umask(022);
        bool bWritten = f.Export(strPath);
        umask(nSaved);
        ASSERT_TRUE(bWritten) << f.strError;
        struct stat st {};
        ASSERT_EQ(stat(strPath.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, nWanted) << std::oct << nOld;
        EXPECT_EQ(ReadFile(strPath), f.Report());
    }
}

TEST(ReportFile, CharactersBeyondLatin1AreCharacterReferences) {
    // The report is Latin-1 without a declared character set: U+00E9 is the byte E9; the euro
    // sign, a character beyond the BMP and U+FFFD (which stands for undecodable bytes) are
    // references; '<', '&' and '>' keep theirs.
    ScratchDir dir;
    ResultTable table =
        MakeTable({{L"192.0.2.7", L"80", L"caf\u00e9", L"\U0001F4F7", L"<\u20ac&\ufffd\ufffd>"}});
    std::string strPath = dir.Path() + "/r.html";
    std::string strError;
    ASSERT_TRUE(ExportReport(table, Quarn::utf8_to_tcs(strPath), strError)) << strError;
    EXPECT_EQ(ReadFile(strPath),
              "<html>\n<body>\n<table border=1 width=50% align=\"center\">\n<tr>\n"
              "<td>192.0.2.7</td>\n<td>80</td>\n<td>caf\xe9</td>\n<td>&#128247;</td>\n"
              "<td>&lt;&#8364;&amp;&#65533;&#65533;&gt;</td>\n</tr>\n</table>\n</body>\n</html>\n");
}

TEST(ReportFile, RemoveTemporariesRemovesTheOpenFilesTemporaries) {
    ScratchDir dir;
    std::string strPath = dir.Write("r.csv", kOldContent);
    // RemoveTemporaries keeps its lock for a program that ends: a child of its own.
    int nStatus = InChild([&] {
        ReplacingFile replaced;
        ReplacingFile created;
        if (replaced.Open(strPath) != 0 || created.Open(dir.Path() + "/new.csv") != 0) {
            return 1;
        }
        replaced.Writer().Write("partial");
        RemoveTemporaries();
        _exit(Names(dir.Path()).size() == 1 ? 0 : 2);
    });
    ASSERT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
    EXPECT_EQ(ReadFile(strPath), kOldContent);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"r.csv"});
}

TEST(ReportFile, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    // The report is far larger than the file-size limit: the write fails half-way.
    ExportFixture f(64 * 1024);
    std::string strPath = f.dir.Write("r.html", kOldContent);
    int nStatus = InChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{16 * 1024, 16 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        return !f.Export(strPath) && f.strError.find(strPath + ": ") == 0 ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0) << nStatus;
    EXPECT_EQ(ReadFile(strPath), kOldContent);
    EXPECT_EQ(Names(f.dir.Path()), std::vector<std::string>{"r.html"});
}

TEST(ReportFile, ADirectoryThatCannotBeWrittenGivesTheReason) {
    ExportFixture f;
    // /proc takes no new files, for root too; a directory without write permission shows the
    // same for other users.
    std::vector<std::string> paths = {"/proc/self/r.html"};
    std::string strLocked = f.dir.Path() + "/locked";
    ASSERT_EQ(mkdir(strLocked.c_str(), 0500), 0);
    if (geteuid() != 0) {
        paths.push_back(strLocked + "/r.html");
    }
    for (const std::string& strPath : paths) {
        EXPECT_FALSE(f.Export(strPath)) << strPath;
        EXPECT_EQ(f.strError.find(strPath + ": "), 0u) << f.strError;
        EXPECT_GT(f.strError.size(), strPath.size() + 2);
    }
    EXPECT_TRUE(Names(strLocked).empty());
}

TEST(ReportFile, AnExceptionWhileWritingRemovesTheTemporary) {
    ScratchDir dir;
    std::string strPath = dir.Write("r.csv", kOldContent);
    EXPECT_THROW(WriteFileReplacing(strPath,
                                    [](FdWriter& out) {
                                        out.Write("partial");
                                        throw std::runtime_error("cannot narrow");
                                    }),
                 std::runtime_error);
    EXPECT_EQ(ReadFile(strPath), kOldContent);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"r.csv"});
}

struct ChildOutcome {
    int nStatus = 0;
    std::string strErr;
};

/// Runs corvane-cli with stdout into fdOut (closed here afterwards) and stderr into a file of dir.
ChildOutcome RunCliTo(const ScratchDir& dir, int fdOut, const std::vector<std::string>& args) {
    std::string strErr = dir.Path() + "/stderr";
    std::vector<char*> argv = {const_cast<char*>(CORVANE_CLI_PATH)};
    for (const std::string& strArg : args) {
        argv.push_back(const_cast<char*>(strArg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        int fdErr = open(strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fdOut, 1);
        dup2(fdErr, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fdOut);
    ChildOutcome outcome;
    waitpid(pid, &outcome.nStatus, 0);
    outcome.strErr = ReadFile(strErr);
    return outcome;
}

TEST(CliOutput, ReportsAreWrittenAfterTheReaderHasGone) {
    ScratchDir dir;
    // A device without IP and Port is not queried: its result is "No IP/Port" (exit status 1).
    std::string strList = dir.Write("list", "\n");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);  // every write to stdout fails with EPIPE
    ChildOutcome run = RunCliTo(dir, fds[1],
                                {"--list", strList, "--html", dir.Path() + "/r.html", "--csv",
                                 dir.Path() + "/r.csv", "a", "b"});
    ASSERT_TRUE(WIFEXITED(run.nStatus)) << "signal " << WTERMSIG(run.nStatus);
    EXPECT_EQ(WEXITSTATUS(run.nStatus), 1) << run.strErr;
    EXPECT_NE(ReadFile(dir.Path() + "/r.html").find("<td>No IP/Port</td>"), std::string::npos);
    EXPECT_EQ(ReadFile(dir.Path() + "/r.csv"), "IP,Port,Mac,USN,Result\r\n,,,,No IP/Port\r\n");
}

TEST(CliOutput, EveryReportReplacesASymlinkAtItsName) {
    ScratchDir dir;
    std::string strList = dir.Write("list", "\n");
    std::string strTarget = dir.Write("target", kOldContent);
    std::vector<std::string> args = {"--list", strList};
    for (const char* pszOption : {"--html", "--csv", "--json"}) {
        std::string strPath = dir.Path() + "/r" + (pszOption + 1);
        ASSERT_EQ(symlink(strTarget.c_str(), strPath.c_str()), 0);
        args.insert(args.end(), {pszOption, strPath});
    }
    args.insert(args.end(), {"a", "b"});
    ChildOutcome run = RunCliTo(dir, open("/dev/null", O_WRONLY), args);
    EXPECT_TRUE(WIFEXITED(run.nStatus) && WEXITSTATUS(run.nStatus) == 1) << run.strErr;
    EXPECT_EQ(ReadFile(strTarget), kOldContent);
    for (const char* pszName : {"/r-html", "/r-csv", "/r-json"}) {
        EXPECT_TRUE(IsRegularFile(dir.Path() + pszName)) << pszName;
    }
    EXPECT_EQ(ReadFile(dir.Path() + "/r-json"),
              std::string("{\"started\": \"") + ReadFile(dir.Path() + "/r-json").substr(13, 20) +
                  "\", \"host\": \"" + ThisHostName() +
                  "\", \"results\": [\n  {\"ip\": \"\", \"port\": \"\", \"mac\": \"\", \"usn\": "
                  "\"\", \"result\": \"No IP/Port\", \"reason\": \"no-address\", \"status\": 0, "
                  "\"https\": true}\n]}\n");
}

TEST(CliOutput, AReportThatCannotBeWrittenSaysWhy) {
    ScratchDir dir;
    std::string strList = dir.Write("list", "\n");
    const std::string strPath = "/proc/self/r.html";
    ChildOutcome html = RunCliTo(dir, open("/dev/null", O_WRONLY),
                                 {"--list", strList, "--html", strPath, "a", "b"});
    EXPECT_TRUE(WIFEXITED(html.nStatus) && WEXITSTATUS(html.nStatus) == 2);
    EXPECT_NE(html.strErr.find("cannot write " + strPath + ": "), std::string::npos) << html.strErr;
    ChildOutcome csv =
        RunCliTo(dir, open("/dev/null", O_WRONLY),
                 {"--list", strList, "--html", dir.Path() + "/r.html", "--csv", strPath, "a", "b"});
    EXPECT_TRUE(WIFEXITED(csv.nStatus) && WEXITSTATUS(csv.nStatus) == 2);
    EXPECT_NE(csv.strErr.find("cannot write " + strPath + ": "), std::string::npos) << csv.strErr;
}

TEST(CliOutput, MoreRecordsThanTheProgressRangeOnATerminal) {
    // 70 000 records pass the progress bar's 16-bit range (70 000 mod 65 536 = 4464).
    constexpr size_t kRecords = 70000;
    ScratchDir dir;
    std::string strList = dir.Write("list", std::string(kRecords, '\n'));
    std::string strHtml = dir.Path() + "/r.html";
    int fdMaster = -1;
    pid_t pid = forkpty(&fdMaster, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(CORVANE_CLI_PATH, CORVANE_CLI_PATH, "--list", strList.c_str(), "--html",
              strHtml.c_str(), "a", "b", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Read the terminal until the program has closed it; keep the end of the output.
    std::string strTail;
    auto deadline = std::chrono::steady_clock::now() + 240s;
    for (;;) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "corvane-cli did not end";
            kill(pid, SIGKILL);
            break;
        }
        pollfd pfd{fdMaster, POLLIN, 0};
        if (poll(&pfd, 1, 1000) == 0) {
            continue;
        }
        char buffer[65536];
        ssize_t n = read(fdMaster, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        strTail.append(buffer, static_cast<size_t>(n));
        if (strTail.size() > 8192) {
            strTail.erase(0, strTail.size() - 4096);
        }
    }
    close(fdMaster);
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    ASSERT_TRUE(WIFEXITED(nStatus)) << "signal " << WTERMSIG(nStatus) << "\n" << strTail;
    EXPECT_EQ(WEXITSTATUS(nStatus), 1) << strTail;
    EXPECT_NE(strTail.find("70000 cameras in "), std::string::npos) << strTail;
    std::string strReport = ReadFile(strHtml);
    size_t nRows = 0;
    for (size_t n = strReport.find("<tr>"); n != std::string::npos;
         n = strReport.find("<tr>", n + 1)) {
        ++nRows;
    }
    EXPECT_EQ(nRows, kRecords);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

/// corvane-cli's peak resident memory in MiB for nRows rows of one camera with the licence,
/// writing all three reports.
double PeakMiB(const std::string& strLicence, int nRows) {
    CamSim::Fleet fleet(8);
    CamSim::CameraConfig camera;
    camera.strLicence = strLicence;
    fleet.Add(camera);
    ScratchDir dir;
    std::string strListText;
    for (int i = 0; i < nRows; ++i) {
        strListText += fleet.ListLine(0);
    }
    std::string strList = dir.Write("list", strListText);
    pid_t pid = fork();
    if (pid == 0) {
        int fdNull = open("/dev/null", O_WRONLY);
        dup2(fdNull, 1);
        dup2(fdNull, 2);
        execl(CORVANE_CLI_PATH, CORVANE_CLI_PATH, "--list", strList.c_str(), "--html",
              (dir.Path() + "/r.html").c_str(), "--csv", (dir.Path() + "/r.csv").c_str(), "--json",
              (dir.Path() + "/r.json").c_str(), "admin", "admin", static_cast<char*>(nullptr));
        _exit(127);
    }
    int nStatus = 0;
    rusage usage{};
    wait4(pid, &nStatus, 0, &usage);
    EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
    EXPECT_NE(ReadFile(dir.Path() + "/r.csv").find(strLicence), std::string::npos);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

TEST(CliOutput, LongResultsAreHeldOnce) {
    if (kSanitized) {
        GTEST_SKIP() << "the sanitizer's own memory hides the program's";
    }
    constexpr int kRows = 200;
    constexpr size_t kLicence = 100000;
    const double dResultsMiB = kRows * (kLicence + 2) / (1024.0 * 1024.0);
    double dShort = PeakMiB("LIC", kRows);
    double dLong = PeakMiB(std::string(kLicence, 'L'), kRows);
    // Held once, one byte a character, with the reports streamed: about the results' bytes more.
    EXPECT_LT(dLong - dShort, 2 * dResultsMiB) << dShort << " MiB, " << dLong << " MiB";
}

/// camsim's exit status and stderr with the open-file limit set to nSoft and nHard first.
ChildOutcome RunCamsim(const ScratchDir& dir, rlim_t nSoft, rlim_t nHard, const char* pszCount) {
    std::string strErr = dir.Path() + "/camsim.err";
    std::string strList = dir.Path() + "/fleet.txt";
    pid_t pid = fork();
    if (pid == 0) {
        rlimit limit{nSoft, nHard};
        int fdErr = open(strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fdErr, 2);
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            _exit(126);
        }
        execl(CAMSIM_PATH, CAMSIM_PATH, "--uniform", pszCount, "--list", strList.c_str(), "--",
              "true", static_cast<char*>(nullptr));
        _exit(127);
    }
    ChildOutcome outcome;
    waitpid(pid, &outcome.nStatus, 0);
    outcome.strErr = ReadFile(strErr);
    return outcome;
}

TEST(Camsim, RaisesItsOpenFileLimitOrSaysWhyItCannot) {
    ScratchDir dir;
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 4096) {
        GTEST_SKIP() << "the hard open-file limit is " << limit.rlim_max;
    }
    // 1500 cameras do not fit the usual soft limit of 1024, but the hard limit.
    ChildOutcome raised = RunCamsim(dir, 1024, limit.rlim_max, "1500");
    EXPECT_TRUE(WIFEXITED(raised.nStatus) && WEXITSTATUS(raised.nStatus) == 0) << raised.strErr;
    std::string strFleet = ReadFile(dir.Path() + "/fleet.txt");
    EXPECT_EQ(std::count(strFleet.begin(), strFleet.end(), '\n'), 1500);
    // With a hard limit of 512, 400 cameras cannot be held: camsim says so before it starts.
    ChildOutcome refused = RunCamsim(dir, 512, 512, "400");
    EXPECT_TRUE(WIFEXITED(refused.nStatus) && WEXITSTATUS(refused.nStatus) == 1);
    EXPECT_NE(refused.strErr.find("400 cameras need"), std::string::npos) << refused.strErr;
    EXPECT_NE(refused.strErr.find("limit is 512"), std::string::npos) << refused.strErr;
}

}  // namespace
}  // namespace Corvane::Test
