// Tests of library start-up, shut-down and the engine version.

#include "quarn/bases.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <locale>
#include <string>

#include "quarn/xmlreader.h"
#include "scratch_dir.h"

namespace {

// Exercises start-up, shut-down and version queries through state that belongs to the whole
// process: the stored parameter record, the current directory, LC_ALL and the global locale. Tests
// that call BasesInit use a fixture that saves what it must put back before each test and restores
// it afterwards, so they don't depend on one another's order. The directory helpers give the paths
// that the start-up test compares.
std::string CurrentDir() {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? buf : "";
}

// readlink adds no terminator, so its result sets the length. Cutting at the last slash turns
// "/opt/t/app" into "/opt/t"; a failed call gives an empty string.
std::string ExecutableDir() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    const std::string path(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/'));
}

// Restores the current directory, the global locale and LC_ALL when the test ends.
class BasesInitTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = CurrentDir();
        const char* all = std::getenv("LC_ALL");
        // Kept apart from the text, so that an unset LC_ALL is not restored as an empty one.
        m_hadLcAll = all != nullptr;
        if (all) {
            // Copied, because a later setenv may invalidate the pointer from getenv.
            m_lcAll = all;
        }
        Quarn::GetBasesInitParams(m_params);
    }
    void TearDown() override {
        ASSERT_EQ(::chdir(m_dir.c_str()), 0);
        if (m_hadLcAll) {
            setenv("LC_ALL", m_lcAll.c_str(), 1);
        } else {
            unsetenv("LC_ALL");
        }
        // Sets the classic locale, with which every C++ program starts, not a saved one.
        std::locale::global(std::locale::classic());
        Quarn::SetBasesInitParams(m_params);
    }

private:
    std::string m_dir;
    std::string m_lcAll;
    bool m_hadLcAll = false;
    Quarn::BasesInitParams m_params;
};

TEST(BasesParamsTest, DefaultsThenStoredRecord) {
    Quarn::BasesInitParams params;
    params.nUserParam = 99;
    params.strUserParam = L"junk";
    params.strConfigPath = L"junk";
    // The junk values show that the call overwrites all three fields. The defaults expected here
    // require that no other record is still stored.
    Quarn::GetBasesInitParams(params);
    EXPECT_EQ(params.nUserParam, 0u);
    EXPECT_EQ(params.strUserParam, L"");
    EXPECT_EQ(params.strConfigPath, L"/System/Config");

    const Quarn::BasesInitParams stored{7, L"user", L"/etc/x"};
    Quarn::SetBasesInitParams(stored);
    Quarn::BasesInitParams back;
    Quarn::GetBasesInitParams(back);
    EXPECT_EQ(back.nUserParam, 7u);
    EXPECT_EQ(back.strUserParam, L"user");
    EXPECT_EQ(back.strConfigPath, L"/etc/x");
    // This test has no fixture, so it puts the default record back itself.
    Quarn::SetBasesInitParams(Quarn::BasesInitParams{});
}

TEST_F(BasesInitTest, ConfigPathMovesToTheExecutableDirectory) {
    QuarnTest::ScratchDir dir;
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    Quarn::SetBasesInitParams(Quarn::BasesInitParams{});
    EXPECT_EQ(Quarn::BasesInit(), 1);
    EXPECT_EQ(CurrentDir(), ExecutableDir());

    // The first start-up moved away, so the scratch directory must be entered again before the
    // empty path is tried.
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    Quarn::SetBasesInitParams(Quarn::BasesInitParams{0, L"", L""});
    EXPECT_EQ(Quarn::BasesInit(), 1);
    EXPECT_EQ(CurrentDir(), dir.Path()) << "an empty config path leaves the directory alone";
}

TEST_F(BasesInitTest, GlobalLocaleFromTheEnvironment) {
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(Quarn::BasesInit(), 1);
    EXPECT_EQ(std::locale().name(), "C.UTF-8");
    // Must follow the successful start-up above, whose locale is the one expected to survive.
    setenv("LC_ALL", "xx_NOWHERE.bogus", 1);
    EXPECT_EQ(Quarn::BasesInit(), 1) << "an unknown locale keeps the current one";
    EXPECT_EQ(std::locale().name(), "C.UTF-8");
}

TEST_F(BasesInitTest, ReleaseTwiceThenStartAgain) {
    Quarn::BasesRelease();
    Quarn::BasesRelease();
    EXPECT_EQ(Quarn::BasesInit(), 1);
    const std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><a/></root>";
    Quarn::XmlReader reader;
    EXPECT_EQ(reader.Load(reinterpret_cast<const unsigned char*>(doc.data()),
                          static_cast<unsigned int>(doc.size())),
              1)
        << "libxml2 works again after its release";
}

TEST(EngineVersionTest, PackedAndTextForms) {
    // The number is 2^40 + 2^32 + 100001: minor 1 from bit 40, patch 1 from bit 32, and 100001 in
    // the low 32 bits.
    EXPECT_EQ(Quarn::GetEngineVersion(), 1103806695073ULL);
    unsigned long long packed = 0;
    Quarn::GetEngineVersion(packed);
    EXPECT_EQ(packed, 1103806695073ULL);
    std::wstring text = L"stale";
    Quarn::GetEngineVersion(text);
    // The last part is padded with zeros to eight digits, so 100001 reads 00100001.
    EXPECT_EQ(text, L"0.1.1.00100001");
    EXPECT_EQ(Quarn::GetEngineMajorVersion(), 0u);
    EXPECT_EQ(Quarn::GetEngineMinorVersion(), 1u);
    EXPECT_EQ(Quarn::GetEnginePatchVersion(), 1u);
    EXPECT_EQ(Quarn::GetEngineTimesVersion(), 100001u);
}

}  // namespace
