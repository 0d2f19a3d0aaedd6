// Tests of the trace output.

#include "quarn/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

// Captures what the library writes to standard error while it is alive.
class StderrCapture {
public:
    // The redirection works on descriptor 2 itself, so it catches text however it is written,
    // through stdio or by a direct write.
    StderrCapture() {
        const char* tmp = std::getenv("TMPDIR");
        m_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarn_trace_XXXXXX";
        // mkstemp fills in the X's in place, so m_path then holds the real name that Take reads
        // and the destructor unlinks.
        m_fd = mkstemp(m_path.data());
        m_saved = dup(STDERR_FILENO);
        dup2(m_fd, STDERR_FILENO);
    }
    ~StderrCapture() {
        Restore();
        close(m_fd);
        unlink(m_path.c_str());
    }
    // Puts the real standard error back before reading, so later test failure messages reach the
    // terminal and not the file. The file is opened anew by name because the offset of m_fd,
    // shared with the redirected descriptor, stands at the end of what was written.
    std::string Take() {
        Restore();
        std::ifstream in(m_path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    // Called by both Take and the destructor; m_saved set to -1 marks the work as done, so the
    // second call returns at once.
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
    // In a wide format %s and %c take wide arguments, while %hs, %S and %C take narrow ones. 2.25
    // lies exactly between 2.2 and 2.3 and rounds to the even digit, then is padded to five
    // columns.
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

// Text, integers and strings without flags, width or precision take a formatting of their own;
// the cases next to them that need the printf engine must still get it, and both must write what
// printf writes.
TEST(OutputTraceTest, PlainConversionsWriteWhatPrintfWrites) {
    struct Case {
        const char* name;
        std::function<void()> trace;
        std::string expected;
    };
    const Case cases[] = {
        {"integers of every length",
         [] {
             // The extreme values of each length show up a conversion that reads too few bytes or
             // loses the sign; -1 under %x comes out as ffffffff.
             Quarn::OutputTraceA("%d %i %u %x|%ld %lu %lx|%lld %llu|%I64d %I64u %I32d", INT_MIN, -7,
                                 UINT_MAX, -1, LONG_MIN, ULONG_MAX, 0xABCL, LLONG_MIN, ULLONG_MAX,
                                 -5LL, 6ULL, 7);
         },
         "-2147483648 -7 4294967295 ffffffff|-9223372036854775808 18446744073709551615 abc|"
         "-9223372036854775808 18446744073709551615|-5 6 7"},
        {"strings, a null one and percent signs",
         [] { Quarn::OutputTraceA("100%% %s|%s|%%d%s", "text", nullptr, ""); },
         "100% text|(null)|%d"},
        {"width, flags and precision",
         [] {
             Quarn::OutputTraceA("[%5d][%-4s][%03x][%.2s][%+d][%c]", 42, "ab", 10, "xyz", 3, 'q');
         },
         "[   42][ab  ][00a][xy][+3][q]"},
        {"a plain format with a conversion that is not",
         [] { Quarn::OutputTraceA("%d %s %.1f", 1, "two", 3.0); }, "1 two 3.0"},
        {"wide plain format",
         [] {
             Quarn::OutputTraceW(L"%s|%s|%d|%x|%I64u|%%", L"w\u00e9", nullptr, INT_MIN, 255u,
                                 ULLONG_MAX);
         },
         "w\xc3\xa9|(null)|-2147483648|ff|18446744073709551615|%"},
        {"wide format with a narrow string and a width",
         [] { Quarn::OutputTraceW(L"%hs|%3d", "n", 7); }, "n|  7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps its text apart from that of the others.
        StderrCapture capture;
        c.trace();
        EXPECT_EQ(capture.Take(), c.expected);
    }
}

TEST(OutputTraceTest, LongWideMessageIsWrittenInFull) {
    const std::wstring big(100000, L'q');
    StderrCapture capture;
    // The brackets show that both ends of the text arrive, not just its length.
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
