// Tests of the trace output.

#include "quarn/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Captures what the library writes to standard error while it is alive.
class StderrCapture {
public:
    StderrCapture() {
        const char* tmp = std::getenv("TMPDIR");
        m_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarn_trace_XXXXXX";
        m_fd = mkstemp(m_path.data());
        m_saved = dup(STDERR_FILENO);
        dup2(m_fd, STDERR_FILENO);
    }
    ~StderrCapture() {
        Restore();
        close(m_fd);
        unlink(m_path.c_str());
    }
    std::string Take() {
        Restore();
        std::ifstream in(m_path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    void Restore() {
        if (m_saved < 0) {
            return;
        }
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }
    std::string m_path;
    int m_fd = -1;
    int m_saved = -1;
};

TEST(OutputTraceTest, WideFormatTakesWideStringsAndWritesUtf8Unchanged) {
    StderrCapture capture;
    Quarn::OutputTraceW(L"%s|%hs|%S|%c|%C|%I64d|%I64u|%5.1f", L"w\u00e9", "n", "N", L'\u20ac', 'c',
                        -1234567890123LL, 18446744073709551615ULL, 2.25);
    EXPECT_EQ(capture.Take(),
              "w\xc3\xa9|n|N|\xe2\x82\xac|c|-1234567890123|18446744073709551615|  2.2");
}

TEST(OutputTraceTest, NarrowFormatTakesNarrowStringsAndAddsNoLineEnd) {
    StderrCapture capture;
    Quarn::OutputTraceA("%s=%d %I64x %S %%\n", "x", 5, 0xABCDEF0123LL, L"wide");
    EXPECT_EQ(capture.Take(), "x=5 abcdef0123 wide %\n");
}

TEST(OutputTraceTest, LongWideMessageIsWrittenInFull) {
    const std::wstring big(100000, L'q');
    StderrCapture capture;
    Quarn::OutputTraceW(L"<%s>", big.c_str());
    EXPECT_EQ(capture.Take(), "<" + std::string(100000, 'q') + ">");
}

TEST(OutputTraceTest, NoteTracesWriteNothing) {
    StderrCapture capture;
    Quarn::OutputNoteTraceA("note %s\n", "a");
    Quarn::OutputNoteTraceW(L"note %s\n", L"w");
    EXPECT_EQ(capture.Take(), "");
}

}  // namespace
