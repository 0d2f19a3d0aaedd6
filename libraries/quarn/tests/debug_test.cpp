// The debug log is process-wide and sets itself up on a process's first line, so every case
// runs the log in helper processes (quarn_debug_peer) whose TMPDIR is the test's scratch
// directory. This process never logs.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "fifo.h"
#include "peer.h"
#include "quarn/fileio.h"
#include "quarn/time.h"
#include "scratch_dir.h"

namespace {

using QuarnTest::Peer;
using QuarnTest::ReadFile;
using QuarnTest::ScratchDir;
using QuarnTest::WriteFile;

constexpr off_t kLimit = 20971520;

// A debug-log peer whose TMPDIR is `tmpdir`, or that has none when it is empty; it runs as the
// user `uid` when one is given (the test runs as root then).
std::unique_ptr<Peer> StartPeerIn(const std::string& tmpdir, uid_t uid = static_cast<uid_t>(-1)) {
    signal(SIGPIPE, SIG_IGN);
    const char* saved = std::getenv("TMPDIR");
    const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
    if (tmpdir.empty()) {
        unsetenv("TMPDIR");
    } else {
        setenv("TMPDIR", tmpdir.c_str(), 1);
    }
    auto peer = std::make_unique<Peer>(QUARN_DEBUG_PEER, std::vector<std::string>{}, uid);
    if (old) {
        setenv("TMPDIR", old->c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    return peer;
}

// A debug-log peer whose TMPDIR is `dir`.
std::unique_ptr<Peer> StartPeer(const ScratchDir& dir) {
    return StartPeerIn(dir.Path());
}

// Sends one command and waits for its answer.
bool Command(Peer& peer, const std::string& command) {
    return peer.WriteLine(command) && peer.ReadLine() == "ok";
}

std::string LogFile(const ScratchDir& dir, int run, int file) {
    return dir /
           ("QuarnDebug/" + std::to_string(run) + "/QuarnDebugLog" + std::to_string(file) + ".txt");
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

off_t SizeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

void SetSize(const std::string& path, off_t size) {
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

// ASCII text of UTF-16LE bytes (every unit below 0x80).
std::string NarrowOfUtf16(const std::string& bytes) {
    std::string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        EXPECT_EQ(bytes[i + 1], '\0');
        text.push_back(bytes[i]);
    }
    return text;
}

// Starts `processes` peers, logging one set-up line each, one after the other: each rotates the
// runs, so run 0 holds only the set-up line of the last one.
std::vector<std::unique_ptr<Peer>> StartLoggingPeers(const ScratchDir& dir, int processes) {
    std::vector<std::unique_ptr<Peer>> peers;
    for (int p = 0; p < processes; ++p) {
        peers.push_back(StartPeer(dir));
        EXPECT_TRUE(Command(*peers.back(), "a set-up\\n"));
    }
    return peers;
}

// Lets every peer log `lines` burst lines from each of `threads` threads, all at the same time.
void RunBursts(std::vector<std::unique_ptr<Peer>>& peers, int lines, int threads) {
    for (size_t p = 0; p < peers.size(); ++p) {
        ASSERT_TRUE(peers[p]->WriteLine("burst " + std::to_string(lines) + " P" +
                                        std::to_string(p) + " " + std::to_string(threads)));
    }
    for (auto& peer : peers) {
        EXPECT_EQ(peer->ReadLine(), "ok");
    }
}

// Counts the burst lines of one log file in `seen` (by process/thread/number), checking that
// each is whole. Zero bytes that the test put into the file to bring it near the size limit come
// before the lines and are skipped, with the line end that the first line put after them.
void CountBurstLines(const std::string& content, std::map<std::string, int>& seen) {
    static const std::regex lineForm(R"(Lv1:\d+ peer\.cpp {22}\(    7\) P(\d) t(\d) (\d+) #+)");
    const size_t filler = content.find_last_of('\0');
    size_t start = filler == std::string::npos ? 0 : filler + 1;
    if (filler != std::string::npos && content.compare(start, 2, "\r\n") == 0) {
        start += 2;
    }
    for (size_t end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = content.substr(start, end - start);
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, lineForm)) << "torn or mixed: " << line;
        EXPECT_EQ(line.size() - static_cast<size_t>(match.position(1)) + 1, 120u)
            << "message length";
        ++seen[match[1].str() + "/" + match[2].str() + "/" + match[3].str()];
    }
    EXPECT_EQ(start, content.size()) << "a partial line at the end";
}

// Expects every burst line of `processes` x `threads` x `lines` exactly once in `seen`.
void ExpectEveryLineOnce(const std::map<std::string, int>& seen, int processes, int threads,
                         int lines) {
    EXPECT_EQ(seen.size(), static_cast<size_t>(processes * threads * lines)) << "lines lost";
    for (const auto& [key, count] : seen) {
        EXPECT_EQ(count, 1) << key;
    }
}

TEST(DebugLogTest, LineFormatNarrowAndWideInOneFile) {
    ScratchDir dir;
    const long long before = Quarn::GetCurTime();
    {
        auto peer = StartPeer(dir);
        ASSERT_TRUE(Command(*peer, "w3"));
        ASSERT_TRUE(Command(*peer, "a3"));
        ASSERT_TRUE(Command(*peer, "a no end"));
        ASSERT_TRUE(Command(*peer, "a next\\n"));
    }
    const long long after = Quarn::GetCurTime();
    const std::string content = ReadFile(LogFile(dir, 0, 1));
    const std::regex wideLine(R"(Lv3:(\d+) a\.cpp {25}\(   12\) x=5\r\n)");
    const size_t wideEnd = content.find(std::string("\r\0\n\0", 4));
    ASSERT_NE(wideEnd, std::string::npos);
    std::smatch match;
    const std::string wide = NarrowOfUtf16(content.substr(0, wideEnd + 4));
    ASSERT_TRUE(std::regex_match(wide, match, wideLine)) << wide;
    const long long stamp = std::stoll(match[1]);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    const std::string narrow = content.substr(wideEnd + 4);
    const std::regex narrowLines(
        R"(Lv3:\d+ a\.cpp {25}\(   12\) x=5\r\n)"
        R"(Lv1:\d+ peer\.cpp {22}\(    7\) no endLv1:\d+ peer\.cpp {22}\(    7\) next\r\n)");
    EXPECT_TRUE(std::regex_match(narrow, narrowLines)) << narrow;
}

TEST(DebugLogTest, FirstLineRotatesTheRunDirectories) {
    ScratchDir dir;
    ::mkdir((dir / "QuarnDebug").c_str(), 0700);
    for (int n = 0; n <= 10; ++n) {
        ::mkdir((dir / ("QuarnDebug/" + std::to_string(n))).c_str(), 0700);
        WriteFile(dir / ("QuarnDebug/" + std::to_string(n) + "/run.txt"), std::to_string(n));
    }
    {
        auto peer = StartPeer(dir);
        ASSERT_TRUE(Command(*peer, "a line\\n"));
    }
    for (int n = 1; n <= 10; ++n) {
        EXPECT_EQ(ReadFile(dir / ("QuarnDebug/" + std::to_string(n) + "/run.txt")),
                  std::to_string(n - 1))
            << "run " << n;
    }
    EXPECT_FALSE(Exists(dir / "QuarnDebug/11"));
    EXPECT_FALSE(Exists(dir / "QuarnDebug/0/run.txt")) << "a new, empty run 0";
    EXPECT_NE(ReadFile(LogFile(dir, 0, 1)).find("line\r\n"), std::string::npos);
}

TEST(DebugLogTest, OlderProcessKeepsLoggingIntoTheNewRun) {
    ScratchDir dir;
    auto older = StartPeer(dir);
    ASSERT_TRUE(Command(*older, "a older-1\\n"));
    auto newer = StartPeer(dir);
    ASSERT_TRUE(Command(*newer, "a newer-1\\n"));
    ASSERT_TRUE(Command(*older, "a older-2\\n"));
    older.reset();
    newer.reset();
    const std::string previous = ReadFile(LogFile(dir, 1, 1));
    const std::string current = ReadFile(LogFile(dir, 0, 1));
    EXPECT_NE(previous.find("older-1"), std::string::npos);
    EXPECT_EQ(previous.find("older-2"), std::string::npos);
    EXPECT_NE(current.find("newer-1"), std::string::npos);
    EXPECT_NE(current.find("older-2"), std::string::npos);
    EXPECT_EQ(current.find("older-1"), std::string::npos);
}

TEST(DebugLogTest, TwentyMiBBoundaryAndTheRing) {
    ScratchDir dir;
    auto peer = StartPeer(dir);
    ASSERT_TRUE(Command(*peer, "a first\\n"));
    const std::string file1 = LogFile(dir, 0, 1);
    const off_t lineSize = SizeOf(file1);

    SetSize(file1, kLimit - 1);  // zeros: the line starts after a line end of its own
    ASSERT_TRUE(Command(*peer, "a one-byte-short\\n"));
    EXPECT_EQ(SizeOf(file1), kLimit - 1 + 2 + lineSize + 9) << "one byte short still receives it";
    EXPECT_FALSE(Exists(LogFile(dir, 0, 2)));

    SetSize(file1, kLimit);
    WriteFile(LogFile(dir, 0, 2), "stale content of an older ring pass\n");
    ASSERT_TRUE(Command(*peer, "a moved-on\\n"));
    EXPECT_EQ(SizeOf(file1), kLimit);
    const std::string file2 = ReadFile(LogFile(dir, 0, 2));
    EXPECT_EQ(file2.find("stale"), std::string::npos) << "the next file is deleted first";
    EXPECT_NE(file2.find("moved-on\r\n"), std::string::npos);

    for (int full = 2; full <= 4; ++full) {
        SetSize(LogFile(dir, 0, full), kLimit);
        ASSERT_TRUE(Command(*peer, "a into-" + std::to_string(full + 1) + "\\n"));
        EXPECT_NE(ReadFile(LogFile(dir, 0, full + 1)).find("into-" + std::to_string(full + 1)),
                  std::string::npos);
    }
    SetSize(LogFile(dir, 0, 5), kLimit);
    ASSERT_TRUE(Command(*peer, "a back-to-1\\n"));
    const std::string ring = ReadFile(file1);
    EXPECT_EQ(ring.rfind("Lv1:"), 0u) << "file 1 starts afresh: " << ring.substr(0, 200);
    EXPECT_EQ(ring.size(), ring.find("back-to-1\r\n") + 11);
}

TEST(DebugLogTest, OlderProcessFollowsTheRingOfTheNewRun) {
    ScratchDir dir;
    auto older = StartPeer(dir);
    ASSERT_TRUE(Command(*older, "a older-1\\n"));
    SetSize(LogFile(dir, 0, 1), kLimit);
    ASSERT_TRUE(Command(*older, "a older-in-2\\n"));  // the ring is on file 2 now
    auto newer = StartPeer(dir);
    ASSERT_TRUE(Command(*newer, "a newer-1\\n"));  // a new run, its ring on file 1
    ASSERT_TRUE(Command(*older, "a older-2\\n"));
    SetSize(LogFile(dir, 0, 1), kLimit);
    ASSERT_TRUE(Command(*newer, "a newer-in-2\\n"));  // moves the ring on for both
    ASSERT_TRUE(Command(*older, "a older-3\\n"));
    SetSize(LogFile(dir, 0, 2), kLimit);
    ASSERT_TRUE(Command(*older, "a older-in-3\\n"));  // and the other way round
    ASSERT_TRUE(Command(*newer, "a newer-3\\n"));
    older.reset();
    newer.reset();
    EXPECT_NE(ReadFile(LogFile(dir, 1, 2)).find("older-in-2\r\n"), std::string::npos);
    const std::string file1 = ReadFile(LogFile(dir, 0, 1));
    EXPECT_NE(file1.find("newer-1\r\n"), std::string::npos);
    EXPECT_NE(file1.find("older-2\r\n"), std::string::npos) << "into the run's current file";
    const std::string file2 = ReadFile(LogFile(dir, 0, 2));
    EXPECT_EQ(file2.find("older-2"), std::string::npos);
    EXPECT_NE(file2.find("newer-in-2\r\n"), std::string::npos);
    EXPECT_NE(file2.find("older-3\r\n"), std::string::npos);
    const std::string file3 = ReadFile(LogFile(dir, 0, 3));
    EXPECT_NE(file3.find("older-in-3\r\n"), std::string::npos) << "not deleted by the other";
    EXPECT_NE(file3.find("newer-3\r\n"), std::string::npos);
}

TEST(DebugLogTest, ProcessesLoggingAcrossARingStepLoseNothing) {
    ScratchDir dir;
    constexpr int kProcesses = 4;
    constexpr int kThreads = 2;
    constexpr int kLines = 400;
    auto peers = StartLoggingPeers(dir, kProcesses);
    // About 550 lines before the limit: the ring moves on while every process still has hundreds
    // of lines to log, and each of them then finds file 1 full.
    const std::string file1 = LogFile(dir, 0, 1);
    SetSize(file1, 0);
    SetSize(file1, kLimit - 100000);
    RunBursts(peers, kLines, kThreads);
    peers.clear();

    std::map<std::string, int> seen;
    for (int file = 1; file <= 5; ++file) {
        CountBurstLines(ReadFile(LogFile(dir, 0, file)), seen);
    }
    ExpectEveryLineOnce(seen, kProcesses, kThreads, kLines);
    EXPECT_GE(SizeOf(file1), kLimit);
    EXPECT_GT(SizeOf(LogFile(dir, 0, 2)), 0);
    EXPECT_FALSE(Exists(LogFile(dir, 0, 3)));
}

TEST(DebugLogTest, ManyProcessesAndThreadsLoseAndMixNothing) {
    ScratchDir dir;
    constexpr int kProcesses = 4;
    constexpr int kThreads = 2;
    constexpr int kLines = 400;
    std::vector<std::unique_ptr<Peer>> peers;
    for (int p = 0; p < kProcesses; ++p) {
        peers.push_back(StartPeer(dir));
    }
    RunBursts(peers, kLines, kThreads);
    peers.clear();

    std::map<std::string, int> seen;
    int runs = 0;
    for (int run = 0; run <= 10; ++run) {
        for (int file = 1; file <= 5; ++file) {
            const std::string content = ReadFile(LogFile(dir, run, file));
            runs += file == 1 && !content.empty();
            CountBurstLines(content, seen);
        }
    }
    ExpectEveryLineOnce(seen, kProcesses, kThreads, kLines);
    EXPECT_GE(runs, 1);
}

TEST(DebugLogTest, ChildOfAForkLogsBesideItsParent) {
    ScratchDir dir;
    constexpr int kLines = 300;
    {
        auto peer = StartPeer(dir);
        ASSERT_TRUE(Command(*peer, "a before-fork\\n"));  // the parent has its file open
        ASSERT_TRUE(Command(*peer, "fork " + std::to_string(kLines)));
        ASSERT_TRUE(Command(*peer, "a after-fork\\n"));
    }
    const std::string content = ReadFile(LogFile(dir, 0, 1));
    const std::regex lineForm(R"(Lv1:\d+ peer\.cpp {22}\(    7\) (.*)\r\n)");
    std::vector<std::string> messages;
    for (auto it = std::sregex_iterator(content.begin(), content.end(), lineForm);
         it != std::sregex_iterator(); ++it) {
        messages.push_back((*it)[1].str());
    }
    std::set<std::string> unique(messages.begin(), messages.end());
    EXPECT_EQ(messages.size(), static_cast<size_t>(2 * kLines + 2)) << "lines lost or torn";
    EXPECT_EQ(unique.size(), messages.size());
    for (const char* who : {"parent", "child"}) {
        for (int i = 0; i < kLines; i += kLines - 1) {
            EXPECT_EQ(unique.count(std::string(who) + " " + std::to_string(i)), 1u) << who << i;
        }
    }
    EXPECT_EQ(messages.back(), "after-fork");
}

TEST(DebugLogTest, MutexAbandonedByADeadProcessIsTakenOver) {
    ScratchDir dir;
    auto first = StartPeer(dir);
    ASSERT_TRUE(Command(*first, "a before\\n"));  // keeps the named mutex in existence
    {
        auto dead = StartPeer(dir);
        ASSERT_TRUE(Command(*dead, "abandon"));
        EXPECT_EQ(dead->Wait(), 0);
    }
    ASSERT_TRUE(Command(*first, "a after-abandon\\n"));
    auto second = StartPeer(dir);
    ASSERT_TRUE(Command(*second, "a second\\n")) << "the abandoned mutex was given back";
    ASSERT_TRUE(Command(*first, "a first-again\\n"));
    first.reset();
    second.reset();
    const std::string previous = ReadFile(LogFile(dir, 1, 1));
    const std::string current = ReadFile(LogFile(dir, 0, 1));
    EXPECT_NE(previous.find("after-abandon\r\n"), std::string::npos);
    EXPECT_NE(current.find("second\r\n"), std::string::npos);
    EXPECT_NE(current.find("first-again\r\n"), std::string::npos);
}

TEST(DebugLogTest, LogRootIsPrivate) {
    {
        ScratchDir dir;
        auto peer = StartPeer(dir);
        ASSERT_TRUE(Command(*peer, "a created\\n"));
        struct stat info {};
        ASSERT_EQ(::stat((dir / "QuarnDebug").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << "a new root is owner-only";
    }
    {
        ScratchDir dir;
        ::mkdir((dir / "QuarnDebug").c_str(), 0700);
        ::chmod((dir / "QuarnDebug").c_str(), 0777);
        auto peer = StartPeer(dir);
        ASSERT_TRUE(Command(*peer, "a tightened\\n"));
        struct stat info {};
        ASSERT_EQ(::stat((dir / "QuarnDebug").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << "an open root of our own is closed";
        EXPECT_NE(ReadFile(LogFile(dir, 0, 1)).find("tightened"), std::string::npos);
    }
    {
        // A planted link: the log must neither rotate, delete nor write through it.
        ScratchDir dir;
        ::mkdir((dir / "victim").c_str(), 0700);
        ::mkdir((dir / "victim/0").c_str(), 0700);
        ::mkdir((dir / "victim/10").c_str(), 0700);
        WriteFile(dir / "victim/0/QuarnDebugLog1.txt", "victim data");
        WriteFile(dir / "victim/10/keep", "oldest");
        ::symlink((dir / "victim").c_str(), (dir / "QuarnDebug").c_str());
        auto peer = StartPeer(dir);
        ASSERT_TRUE(Command(*peer, "a dropped\\n"));
        peer.reset();
        EXPECT_EQ(ReadFile(dir / "victim/0/QuarnDebugLog1.txt"), "victim data");
        EXPECT_EQ(ReadFile(dir / "victim/10/keep"), "oldest");
        EXPECT_FALSE(Exists(dir / "victim/1"));
    }
    {
        ScratchDir dir;
        WriteFile(dir / "QuarnDebug", "not a directory");
        auto peer = StartPeer(dir);
        ASSERT_TRUE(Command(*peer, "a dropped\\n"));
        peer.reset();
        EXPECT_EQ(ReadFile(dir / "QuarnDebug"), "not a directory");
    }
}

// The messages of the narrow peer lines (1, "peer.cpp", 7) of a log file, in file order.
std::vector<std::string> PeerMessages(const std::string& content) {
    static const std::regex lineForm(R"(Lv1:\d+ peer\.cpp {22}\(    7\) (.*)\r\n)");
    std::vector<std::string> messages;
    for (auto it = std::sregex_iterator(content.begin(), content.end(), lineForm);
         it != std::sregex_iterator(); ++it) {
        messages.push_back((*it)[1].str());
    }
    return messages;
}

// The current log file is deleted between two lines of a process that keeps it open, by that
// process itself or by another one: the next line creates the file afresh.
TEST(DebugLogTest, LineAfterItsFileWasDeletedCreatesItAfresh) {
    for (const bool bySelf : {true, false}) {
        SCOPED_TRACE(bySelf ? "deleted by the logging process" : "deleted by another process");
        ScratchDir dir;
        auto logger = StartPeer(dir);
        auto other = StartPeer(dir);  // never logs, so it never rotates the runs
        ASSERT_TRUE(Command(*logger, "a before\\n"));
        const std::string file1 = LogFile(dir, 0, 1);
        ASSERT_TRUE(Command(bySelf ? *logger : *other, "delete " + file1));
        ASSERT_FALSE(Exists(file1));
        ASSERT_TRUE(Command(*logger, "a after-1\\n"));
        ASSERT_TRUE(Command(*logger, "a after-2\\n"));
        logger.reset();
        EXPECT_EQ(PeerMessages(ReadFile(file1)), (std::vector<std::string>{"after-1", "after-2"}));
    }
}

// Two processes have the current log file open when it is deleted from outside the log: the
// first line after it creates the file again, and the other process appends to that new file.
TEST(DebugLogTest, ProcessesGoOnTogetherInTheFileMadeAfterADeletion) {
    ScratchDir dir;
    auto first = StartPeer(dir);
    ASSERT_TRUE(Command(*first, "a set-up\\n"));
    auto second = StartPeer(dir);
    ASSERT_TRUE(Command(*second, "a second-before\\n"));  // a new run for both
    ASSERT_TRUE(Command(*first, "a first-before\\n"));
    const std::string file1 = LogFile(dir, 0, 1);
    ASSERT_EQ(::unlink(file1.c_str()), 0);
    ASSERT_TRUE(Command(*first, "a first-after\\n"));
    ASSERT_TRUE(Command(*second, "a second-after\\n"));
    ASSERT_TRUE(Command(*first, "a first-again\\n"));
    first.reset();
    second.reset();
    EXPECT_EQ(PeerMessages(ReadFile(file1)),
              (std::vector<std::string>{"first-after", "second-after", "first-again"}));
}

// The current log file is replaced by a FIFO that nobody reads while another process starts a
// new run: a writer would block in the FIFO once the pipe is full, holding the log's mutex for
// every process. The older process drops its lines instead, and goes on as soon as the path is
// free again.
TEST(DebugLogTest, FifoInPlaceOfTheLogFileIsNotWrittenInto) {
    ScratchDir dir;
    auto older = StartPeer(dir);
    ASSERT_TRUE(Command(*older, "a set-up\\n"));
    auto newer = StartPeer(dir);
    ASSERT_TRUE(Command(*newer, "a newer\\n"));  // the older process looks its path up again
    const std::string file1 = LogFile(dir, 0, 1);
    ASSERT_EQ(::unlink(file1.c_str()), 0);
    ASSERT_TRUE(QuarnTest::MakeFifo(file1));
    bool answered = false;
    EXPECT_TRUE(QuarnTest::ReturnsWithoutPartner(file1, [&] {
        answered = Command(*older, "burst 1000 P0 1");  // more than a pipe holds
    }));
    EXPECT_TRUE(answered);
    ASSERT_EQ(::unlink(file1.c_str()), 0);
    ASSERT_TRUE(Command(*older, "a after\\n"));
    older.reset();
    newer.reset();
    EXPECT_EQ(PeerMessages(ReadFile(file1)), std::vector<std::string>{"after"});
}

// The current log file loses its name between two lines of a process that keeps it open: the
// next line goes to a new file at the path, and the file under its other name keeps only what it
// had.
TEST(DebugLogTest, LineAfterItsFileLostItsNameGoesToThePath) {
    struct Case {
        const char* name;
        // Takes the name from the log file of run 0 and answers where that file is now.
        std::string (*move)(const ScratchDir& dir, const std::string& file1);
    };
    const Case cases[] = {
        {"renamed away",
         [](const ScratchDir& dir, const std::string& file1) {
             const std::string other = dir / "other.txt";
             EXPECT_EQ(::rename(file1.c_str(), other.c_str()), 0);
             return other;
         }},
        {"deleted while another name is left",
         [](const ScratchDir& dir, const std::string& file1) {
             const std::string other = dir / "other.txt";
             EXPECT_EQ(::link(file1.c_str(), other.c_str()), 0);
             EXPECT_EQ(::unlink(file1.c_str()), 0);
             return other;
         }},
        {"its run directory moved away and made again",
         [](const ScratchDir& dir, const std::string&) {
             EXPECT_EQ(::rename((dir / "QuarnDebug/0").c_str(), (dir / "QuarnDebug/moved").c_str()),
                       0);
             EXPECT_EQ(::mkdir((dir / "QuarnDebug/0").c_str(), 0700), 0);
             return dir / "QuarnDebug/moved/QuarnDebugLog1.txt";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        auto logger = StartPeer(dir);
        ASSERT_TRUE(Command(*logger, "a before\\n"));
        const std::string file1 = LogFile(dir, 0, 1);
        const std::string moved = c.move(dir, file1);
        ASSERT_TRUE(Command(*logger, "a after-1\\n"));
        ASSERT_TRUE(Command(*logger, "a after-2\\n"));
        logger.reset();
        EXPECT_EQ(PeerMessages(ReadFile(file1)), (std::vector<std::string>{"after-1", "after-2"}));
        EXPECT_EQ(PeerMessages(ReadFile(moved)), std::vector<std::string>{"before"});
    }
}

// What one process leaves unfinished at the end of the log file does not take in the next line
// of another process: that line starts after a line end in its own form.
TEST(DebugLogTest, LineOfAnotherProcessStartsOnALineOfItsOwn) {
    const std::string narrowEnd = "\r\n";
    const std::string wideEnd("\r\0\n\0", 4);
    struct Case {
        const char* name;
        std::vector<std::string> left;  // the commands of the process that leaves its line
        bool killed;                    // the last of them kills it
        const char* next;               // the line of the other process
        std::string lineStart;          // how that line begins
        std::string lineEnd;
    };
    const Case cases[] = {
        {"killed in the middle of a narrow line",
         {"cut 40", "a a line that its writer never finishes\\n"},
         true,
         "a next\\n",
         "Lv1:",
         narrowEnd},
        {"killed in the middle of a wide line",
         {"cut 41", "w3"},
         true,
         "w3",
         std::string("L\0v\0"
                     "3\0:\0",
                     8),
         wideEnd},
        {"a message without a line end", {"a no end"}, false, "a next\\n", "Lv1:", narrowEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        auto next = StartPeer(dir);
        ASSERT_TRUE(Command(*next, "a set-up\\n"));
        auto left = StartPeer(dir);
        ASSERT_TRUE(Command(*left, "a set-up\\n"));  // a new run, in which both go on
        const std::string file1 = LogFile(dir, 0, 1);
        const auto start = static_cast<size_t>(SizeOf(file1));
        for (size_t i = 0; i + 1 < c.left.size(); ++i) {
            ASSERT_TRUE(Command(*left, c.left[i]));
        }
        if (c.killed) {
            ASSERT_TRUE(left->WriteLine(c.left.back()));
            EXPECT_EQ(left->Wait(), -1) << "killed by its own signal";
        } else {
            ASSERT_TRUE(Command(*left, c.left.back()));
        }
        ASSERT_TRUE(Command(*next, c.next));
        next.reset();
        const std::string written = ReadFile(file1).substr(start);
        const size_t lineAt = written.rfind(c.lineStart);
        ASSERT_NE(lineAt, std::string::npos);
        ASSERT_GT(lineAt, c.lineEnd.size());
        const size_t leftSize = lineAt - c.lineEnd.size();
        EXPECT_EQ(written.find('\n'), leftSize + c.lineEnd.find('\n'))
            << "the unfinished line ends where the next line's line end begins";
        EXPECT_EQ(written.substr(leftSize, c.lineEnd.size()), c.lineEnd);
        const std::string line = written.substr(lineAt);
        EXPECT_EQ(line.find('\n'), line.size() - c.lineEnd.size() + c.lineEnd.find('\n'))
            << "one whole line";
    }
}

// While a process logs into a file, a `FileIo` cannot have it for itself alone; while a `FileIo`
// has it so, the log drops its lines instead of writing into it.
TEST(DebugLogTest, LogAndExclusiveFileIoKeepEachOtherOut) {
    ScratchDir dir;
    auto logger = StartPeer(dir);
    ASSERT_TRUE(Command(*logger, "a first\\n"));
    const std::string file1 = LogFile(dir, 0, 1);
    const std::wstring path(file1.begin(), file1.end());
    Quarn::FileIo exclusive;
    EXPECT_EQ(exclusive.Open(path, Quarn::GENERIC_READ, 0, Quarn::OPEN_EXISTING), 0);
    EXPECT_EQ(errno, EBUSY);
    ASSERT_EQ(::unlink(file1.c_str()), 0);
    ASSERT_EQ(
        exclusive.Open(path, Quarn::GENERIC_READ | Quarn::GENERIC_WRITE, 0, Quarn::CREATE_ALWAYS),
        1);
    ASSERT_TRUE(Command(*logger, "a dropped\\n"));
    exclusive.Close();
    ASSERT_TRUE(Command(*logger, "a after\\n"));
    logger.reset();
    EXPECT_EQ(PeerMessages(ReadFile(file1)), std::vector<std::string>{"after"});
}

constexpr uid_t kNobody = 65534;

// `dir`/tmp, made to stand for the temporary directory of all users (mode 1777, as /tmp, in a
// directory that other users may enter).
std::string SharedTemp(const ScratchDir& dir) {
    EXPECT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string shared = dir / "tmp";
    EXPECT_EQ(::mkdir(shared.c_str(), 0700), 0);
    EXPECT_EQ(::chmod(shared.c_str(), 01777), 0);
    return shared;
}

// A debug-log peer without TMPDIR whose temporary directory of all users is `shared`.
std::unique_ptr<Peer> StartPeerWithoutTmpdir(const std::string& shared,
                                             uid_t uid = static_cast<uid_t>(-1)) {
    auto peer = StartPeerIn("", uid);
    EXPECT_TRUE(Command(*peer, "shared-tmp " + shared));
    return peer;
}

std::string RootWithoutTmpdir(const std::string& shared, uid_t uid) {
    return shared + "/QuarnDebug-" + std::to_string(uid);
}

TEST(DebugLogTest, WithoutTmpdirEachUserLogsUnderARootOfTheirOwn) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "logging as a second user needs root";
    }
    ScratchDir dir;
    const std::string shared = SharedTemp(dir);
    auto root = StartPeerWithoutTmpdir(shared);
    ASSERT_TRUE(Command(*root, "a root-1\\n"));
    auto nobody = StartPeerWithoutTmpdir(shared, kNobody);
    ASSERT_TRUE(Command(*nobody, "a nobody\\n"));
    ASSERT_TRUE(Command(*root, "a root-2\\n"));
    root.reset();
    nobody.reset();
    const auto log = [&](uid_t uid) {
        return ReadFile(RootWithoutTmpdir(shared, uid) + "/0/QuarnDebugLog1.txt");
    };
    EXPECT_EQ(PeerMessages(log(0)), (std::vector<std::string>{"root-1", "root-2"}));
    EXPECT_EQ(PeerMessages(log(kNobody)), std::vector<std::string>{"nobody"});
    struct stat info {};
    ASSERT_EQ(::lstat(RootWithoutTmpdir(shared, kNobody).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// A log root that is not the user's own is left alone: nothing is written, moved or deleted in
// it, and the process tells once on standard error why its lines are dropped.
TEST(DebugLogTest, LogRootOfSomeoneElseIsRefusedAndTold) {
    struct Case {
        const char* name;
        bool tmpdir;  // the root lies under TMPDIR, else in the shared temporary directory
        bool link;    // the root is a link to the squatter's directory, else that directory
        const char* problem;
    };
    const Case cases[] = {
        {"another user's root under TMPDIR", true, false, "belongs to user 65534"},
        {"another user's root in the shared directory", false, false, "belongs to user 65534"},
        {"a link in the shared directory", false, true, "is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.link && ::geteuid() != 0) {
            continue;  // giving a directory to another user needs root
        }
        ScratchDir dir;
        const std::string shared = SharedTemp(dir);
        const std::string root =
            c.tmpdir ? dir / "QuarnDebug" : RootWithoutTmpdir(shared, ::geteuid());
        const std::string squat = c.link ? dir / "elsewhere" : root;
        const std::string theirs = squat + "/0/QuarnDebugLog1.txt";
        ASSERT_EQ(::mkdir(squat.c_str(), 0777), 0);
        ASSERT_EQ(::mkdir((squat + "/0").c_str(), 0777), 0);
        WriteFile(theirs, "theirs");
        if (c.link) {
            ASSERT_EQ(::symlink(squat.c_str(), root.c_str()), 0);
        } else {
            for (const std::string& path : {squat, squat + "/0", theirs}) {
                ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
            }
        }
        auto peer = c.tmpdir ? StartPeer(dir) : StartPeerWithoutTmpdir(shared);
        ASSERT_TRUE(Command(*peer, "stderr " + dir / "stderr.txt"));
        ASSERT_TRUE(Command(*peer, "a dropped-1\\n"));
        ASSERT_TRUE(Command(*peer, "a dropped-2\\n"));
        peer.reset();
        EXPECT_EQ(ReadFile(theirs), "theirs");
        EXPECT_FALSE(Exists(squat + "/1"));
        EXPECT_EQ(ReadFile(dir / "stderr.txt"),
                  "quarn: debug log lines are dropped: " + root + " " + c.problem + "\n");
    }
}

}  // namespace
