// The netrc reader's bounds: what it refuses to parse (naming the line, never a value) and the
// files it refuses to read.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "netrc.h"
#include "testsupport.h"

namespace Corvane::Test {
namespace {

struct BadText {
    const char* pszName;
    const char* pszText;
    const char* pszError;  // the whole error
};

class NetrcRefuses : public ::testing::TestWithParam<BadText> {};

TEST_P(NetrcRefuses, NamingTheLineAndNoValue) {
    const BadText& c = GetParam();
    Netrc netrc;
    std::string strError;
    EXPECT_FALSE(netrc.Parse(c.pszText, strError));
    EXPECT_EQ(strError, c.pszError);
    EXPECT_EQ(strError.find("s3cret"), std::string::npos);
    // Nothing of a refused text stays to be found.
    EXPECT_EQ(netrc.Find("other"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetrcRefuses,
    ::testing::Values(
        // An empty name would make the entry the default one: every camera that no machine
        // names would get its password.
        BadText{"EmptyMachineName",
                "machine a login l password p\nmachine \"\" login x password s3cret\n",
                "line 2: a machine without a name"},
        BadText{"EmptyMachineNameAtTheEnd", "machine a login l\n\n  machine \"\"",
                "line 3: a machine without a name"},
        BadText{"ValueMissing", "machine a\nlogin l\npassword",
                "line 3: \"password\" without a value"},
        BadText{"UnclosedQuote", "machine a\nlogin l password \"s3cret\nmore",
                "line 2: an unclosed quote"},
        BadText{"StrayToken", "machine a login l password p s3cret", "line 1: an unknown token"},
        BadText{"LoginBeforeAnyMachine", "\n\nlogin s3cret",
                "line 3: \"login\" before any machine"},
        // Line ends inside a quoted value and a macro count too.
        BadText{"LinesOfQuotesAndMacrosCount",
                "machine a password \"s3\ncret\"\nmacdef m\nx\ny\n\nmachine \"\"",
                "line 7: a machine without a name"}),
    [](const auto& param) { return std::string(param.param.pszName); });

TEST(NetrcText, DefaultStillCoversTheUnnamed) {
    Netrc netrc;
    std::string strError;
    ASSERT_TRUE(netrc.Parse("machine a login l password p\ndefault login d password pd", strError))
        << strError;
    ASSERT_NE(netrc.Find("b"), nullptr);
    EXPECT_EQ(netrc.Find("b")->strLogin, "d");
    EXPECT_EQ(netrc.Find("")->strLogin, "d") << "an empty IP is no machine of the file";
}

TEST(NetrcFile, OnlyARegularFileWithinTheCapIsRead) {
    ScratchDir dir;
    const std::string strFifo = dir / "fifo";
    ASSERT_EQ(mkfifo(strFifo.c_str(), 0600), 0);
    // Sparse: far beyond the cap, which only the first kNetrcCapacity + 1 bytes are read to tell.
    const std::string strHuge = dir.Write("huge", "machine a login l password p\n");
    ASSERT_EQ(truncate(strHuge.c_str(), off_t{64} << 30), 0);
    const std::string strFull = dir.Write("full", "machine a login l password p\n");
    ASSERT_EQ(truncate(strFull.c_str(), static_cast<off_t>(kNetrcCapacity)), 0);
    const struct {
        std::string strPath;
        std::string strReason;  // empty: read
    } cases[] = {
        {strFifo, "not a regular file"},  // never waited for: no writer comes
        {"/dev/zero", "not a regular file"},
        {dir.Path(), "Is a directory"},
        {dir / "missing", "No such file or directory"},
        {strHuge, "longer than 67108864 bytes"},
        // Exactly at the cap it is read: NUL bytes are no blanks, so they make a stray token.
        {strFull, "line 2: an unknown token"},
    };
    for (const auto& c : cases) {
        Netrc netrc;
        std::string strError;
        EXPECT_FALSE(netrc.Load(c.strPath, strError)) << c.strPath;
        EXPECT_EQ(strError, c.strPath + ": " + c.strReason);
    }
}

}  // namespace
}  // namespace Corvane::Test
