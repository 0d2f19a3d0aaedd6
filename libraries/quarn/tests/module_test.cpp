// Tests of the module paths and process queries.

#include "quarn/module.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "peer.h"
#include "quarn/convert.h"

namespace {

namespace fs = std::filesystem;

struct PeerResult {
    int nExitCode = -1;
    std::vector<std::string> lines;
};

// Runs `program` with `args`, optionally as user `uid`, and splits its output into lines.
PeerResult RunPeer(const std::string& program, const std::vector<std::string>& args,
                   uid_t uid = static_cast<uid_t>(-1)) {
    PeerResult result;
    std::string output;
    result.nExitCode = QuarnTest::RunPeer(program, args, &output, uid);
    for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos;
         start = end + 1) {
        result.lines.push_back(output.substr(start, end - start));
    }
    return result;
}

std::wstring DirOf(const std::wstring& path) {
    return path.substr(0, path.rfind(L'/'));
}

std::wstring ExpectedPath() {
    return Quarn::utf8_to_wcs(fs::read_symlink("/proc/self/exe").string());
}

// The string forms deliver at most 255 characters, wherever the build tree lies.
TEST(ModulePathTest, StringFormsGiveTheExecutableAndItsDirectory) {
    std::wstring path, dir;
    Quarn::GetModulePath(path);
    Quarn::GetModuleDir(dir);
    const std::wstring expected = ExpectedPath().substr(0, 255);
    EXPECT_EQ(path, expected);
    EXPECT_EQ(dir, DirOf(expected));
    EXPECT_NE(dir.back(), L'/');
}

TEST(ModulePathTest, BufferFormCutsToCapacityAndTerminates) {
    const std::wstring expected = ExpectedPath();
    for (std::uint32_t nSize : {1u, 2u, 5u, static_cast<std::uint32_t>(expected.size()),
                                static_cast<std::uint32_t>(expected.size() + 1)}) {
        std::wstring buffer(nSize + 4, L'#');
        Quarn::GetModulePath(buffer.data(), nSize);
        const std::wstring text = expected.substr(0, nSize - 1);
        EXPECT_EQ(std::wstring(buffer.c_str()), text) << nSize;
        EXPECT_EQ(buffer[nSize], L'#') << "wrote past the capacity " << nSize;
    }
}

TEST(ModulePathTest, BufferFormsIgnoreNullOrEmptyBuffer) {
    wchar_t sz[4] = {L'#', L'#', L'#', 0};
    Quarn::GetModulePath(sz, 0);
    Quarn::GetModuleDir(sz, 0);
    EXPECT_EQ(std::wstring(sz), L"###");
    Quarn::GetModulePath(nullptr, 10);
    Quarn::GetModuleDir(nullptr, 10);
}

TEST(ModuleDirTest, BufferFormCutsAtLastSeparatorOfWhatFits) {
    const std::wstring expected = ExpectedPath();
    const std::size_t nSlash = expected.rfind(L'/');
    wchar_t sz[4096];
    Quarn::GetModuleDir(sz, 4096);
    EXPECT_EQ(std::wstring(sz), expected.substr(0, nSlash));
    // A capacity that cuts inside the directory part cuts at the separator before it.
    const auto nSize = static_cast<std::uint32_t>(nSlash);
    Quarn::GetModuleDir(sz, nSize);
    EXPECT_EQ(std::wstring(sz), DirOf(expected.substr(0, nSize - 1)));
    // Two characters: "/" and the first letter of the first directory, cut at the "/".
    Quarn::GetModuleDir(sz, 3);
    EXPECT_EQ(std::wstring(sz), L"");
    // One character of room leaves an empty text without separator, which stays whole.
    Quarn::GetModuleDir(sz, 1);
    EXPECT_EQ(std::wstring(sz), L"");
}

// A copy of the helper program in a directory whose path is long and not ASCII.
class LongPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarn_module_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        fs::path dir = m_root;
        for (int i = 0; i < 3; ++i) {
            dir /= std::string(90, static_cast<char>('a' + i));
        }
        dir /= "\xe6\x97\xa5\xe6\x9c\xac";  // two CJK characters
        fs::create_directories(dir);
        m_program = dir / "peer";
        fs::copy_file(QUARN_MODULE_PEER, m_program);
    }
    void TearDown() override {
        std::error_code ec;
        if (!m_root.empty()) {
            fs::remove_all(m_root, ec);
        }
    }

    fs::path m_root;
    fs::path m_program;
};

TEST_F(LongPathTest, StringFormsDeliverAtMost255Characters) {
    const PeerResult r = RunPeer(m_program.string(), {"path"});
    ASSERT_EQ(r.nExitCode, 0);
    ASSERT_EQ(r.lines.size(), 4u);
    const std::wstring full = Quarn::utf8_to_wcs(fs::canonical(m_program).string());
    ASSERT_GT(full.size(), 255u);
    const std::wstring cut = full.substr(0, 255);
    EXPECT_EQ(Quarn::utf8_to_wcs(r.lines[0]), cut);
    EXPECT_EQ(Quarn::utf8_to_wcs(r.lines[1]), DirOf(cut));
    EXPECT_EQ(Quarn::utf8_to_wcs(r.lines[2]), full);
    EXPECT_EQ(Quarn::utf8_to_wcs(r.lines[3]), DirOf(full));
}

TEST(ProcessTest, CurrentProcessExists) {
    EXPECT_EQ(Quarn::GetProcessId(), static_cast<std::uint32_t>(getpid()));
    EXPECT_EQ(Quarn::IsExistProcess(Quarn::GetProcessId()), 1);
}

TEST(ProcessTest, InvalidIdentifiersDoNotExist) {
    EXPECT_EQ(Quarn::IsExistProcess(0), 0);
    // As pid_t these would be -1 (every process) and a process group.
    EXPECT_EQ(Quarn::IsExistProcess(0xFFFFFFFFu), 0);
    EXPECT_EQ(Quarn::IsExistProcess(static_cast<std::uint32_t>(INT_MAX) + 2u), 0);
    EXPECT_EQ(Quarn::IsExistProcess(static_cast<std::uint32_t>(INT_MAX)), 0);
}

TEST(ProcessTest, IdentifierOfAThreadIsNoProcess) {
    std::uint32_t nThreadId = 0;
    int nResult = -1;
    std::thread([&] {
        nThreadId = static_cast<std::uint32_t>(gettid());
        nResult = Quarn::IsExistProcess(nThreadId);
    }).join();
    ASSERT_NE(nThreadId, Quarn::GetProcessId());
    EXPECT_EQ(nResult, 0);
}

TEST(ProcessTest, ReapedChildNoLongerExists) {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(Quarn::IsExistProcess(static_cast<std::uint32_t>(pid)), 0);
}

TEST(ProcessTest, ProcessOfAnotherUserCountsAsMissing) {
    if (geteuid() != 0) {
        // Process 1 usually belongs to root; in a container it may be this user's own.
        struct stat st {};
        if (::stat("/proc/1", &st) == 0 && st.st_uid == geteuid()) {
            GTEST_SKIP() << "process 1 belongs to this user";
        }
        EXPECT_EQ(Quarn::IsExistProcess(1), 0);
        return;
    }
    // As root: ask from a helper running as "nobody" about this (root) process.
    const PeerResult r = RunPeer(QUARN_MODULE_PEER, {"exists", std::to_string(getpid())}, 65534);
    if (r.nExitCode == 101 || r.nExitCode == 102) {
        GTEST_SKIP() << "cannot run the helper as nobody";
    }
    EXPECT_EQ(r.nExitCode, 0);
    EXPECT_EQ(RunPeer(QUARN_MODULE_PEER, {"exists", std::to_string(getpid())}).nExitCode, 1);
}

}  // namespace
