#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <locale>
#include <string>
#include <vector>

#include "quarn/convert.h"
#include "testsupport.h"
#include "vcadevice.h"

namespace Corvane::Test {
namespace {

struct Record {
    std::wstring strIP, strPort, strMac, strUSN;
    uint32_t nSecure;
};

struct ListCase {
    const char* pszName;
    std::string strBytes;
    std::vector<Record> records;  // empty: the load fails
};

class ListGrammar : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListGrammar, LoadsTheRecordsOfTheFile) {
    const ListCase& c = GetParam();
    ScratchDir dir;
    dir.Write("VCAList.txt", c.strBytes);
    TestWindow window;
    VCADeviceList devices(1);  // a record of an earlier load, which must not survive
    bool bLoaded =
        LoadVCAListFile(DefaultListPath(dir.Wide()), L"admin", L"secret", devices, &window);
    EXPECT_EQ(bLoaded, !c.records.empty());
    EXPECT_TRUE(window.messages.empty());
    ASSERT_EQ(devices.size(), c.records.size());
    auto it = devices.begin();
    for (const Record& r : c.records) {
        EXPECT_EQ(it->strIP, r.strIP);
        EXPECT_EQ(it->strPort, r.strPort);
        EXPECT_EQ(it->strMac, r.strMac);
        EXPECT_EQ(it->strUSN, r.strUSN);
        EXPECT_EQ(it->nSecure, r.nSecure);
        EXPECT_EQ(it->strID, L"admin");
        EXPECT_EQ(it->strPW, L"secret");
        ++it;
    }
}

const std::string kLine = "192.0.2.10|80|00:11:22:33:44:55|SN1|0";

INSTANTIATE_TEST_SUITE_P(
    Cases, ListGrammar,
    ::testing::Values(
        ListCase{"FullLineWithoutLineEnd",
                 kLine,
                 {{L"192.0.2.10", L"80", L"00:11:22:33:44:55", L"SN1", 0}}},
        ListCase{"FinalLfMakesNoExtraLine",
                 kLine + "\n",
                 {{L"192.0.2.10", L"80", L"00:11:22:33:44:55", L"SN1", 0}}},
        ListCase{"CrLfLeavesCrInTheFlag",
                 kLine + "\r\n",
                 {{L"192.0.2.10", L"80", L"00:11:22:33:44:55", L"SN1", 1}}},
        ListCase{"FlagOtherThanZeroIsHttps",
                 "h|443|m|u|1\nh|80|m|u| 0\n",
                 {{L"h", L"443", L"m", L"u", 1}, {L"h", L"80", L"m", L"u", 1}}},
        ListCase{"FiveBarsDropTheLine",
                 "a|b|c|d|e|0\n" + kLine + "\n",
                 {{L"192.0.2.10", L"80", L"00:11:22:33:44:55", L"SN1", 0}}},
        ListCase{"OnlyLineWithFiveBarsFails", "a|b|c|d|e|0\n", {}},
        ListCase{"LastPieceIsAlwaysTheFlag", "cam1|80", {{L"cam1", L"", L"", L"", 1}}},
        ListCase{"LineWithoutBarIsOnlyAFlag", "0\n", {{L"", L"", L"", L"", 0}}},
        ListCase{"EachLfEndsAnEmptyLine",
                 "\n\n\n",
                 {{L"", L"", L"", L"", 1}, {L"", L"", L"", L"", 1}, {L"", L"", L"", L"", 1}}},
        ListCase{"SpacesStay", " h | 80 |m|u|0", {{L" h ", L" 80 ", L"m", L"u", 0}}},
        ListCase{"TextEndsAtTheFirstZeroByte",
                 kLine + "\n" + std::string(1, '\0') + "x|1|m|u|0\n",
                 {{L"192.0.2.10", L"80", L"00:11:22:33:44:55", L"SN1", 0}}},
        ListCase{"LeadingZeroByteFails", std::string(1, '\0') + kLine, {}},
        ListCase{"EmptyFileFails", "", {}},
        ListCase{
            "BytesAreLatin1", "c\xE4m|80|\xFF|u|0", {{L"c\u00E4m", L"80", L"\u00FF", L"u", 0}}},
        ListCase{"Utf8IsNotDecoded",
                 "caf\xC3\xA9|80|m|u|0",
                 {{L"caf\u00C3\u00A9", L"80", L"m", L"u", 0}}},
        ListCase{"FourBarsWithEmptyPieces",
                 "||||0\na|b|c|d|\n",
                 {{L"", L"", L"", L"", 0}, {L"a", L"b", L"c", L"d", 1}}},
        ListCase{"MoreThanFiveBarsDropTheLine",
                 "a|b|c|d|e|f|g|0\n" + kLine,
                 {{L"192.0.2.10", L"80", L"00:11:22:33:44:55", L"SN1", 0}}},
        ListCase{"MissingFieldsStayEmpty",
                 "h|80|0\nh|81|m|0\n",
                 {{L"h", L"80", L"", L"", 0}, {L"h", L"81", L"m", L"", 0}}},
        ListCase{"FlagZeroMustStandAlone",
                 "h|1|m|u|00\nh|2|m|u|0 \nh|3|m|u|\n",
                 {{L"h", L"1", L"m", L"u", 1},
                  {L"h", L"2", L"m", L"u", 1},
                  {L"h", L"3", L"m", L"u", 1}}},
        ListCase{"EmptyLineBetweenRecords",
                 kLine + "\n\nh|81|m|u|0",
                 {{L"192.0.2.10", L"80", L"00:11:22:33:44:55", L"SN1", 0},
                  {L"", L"", L"", L"", 1},
                  {L"h", L"81", L"m", L"u", 0}}},
        ListCase{"CrLfLinesThenAnUnterminatedOne",
                 kLine + "\r\nh|81|m|u|0",
                 {{L"192.0.2.10", L"80", L"00:11:22:33:44:55", L"SN1", 1},
                  {L"h", L"81", L"m", L"u", 0}}},
        ListCase{"CrIsNoLineEnd", "h|80\r|m|u|0", {{L"h", L"80\r", L"m", L"u", 0}}},
        ListCase{"RepeatedLinesStay",
                 kLine + "\n" + kLine,
                 {{L"192.0.2.10", L"80", L"00:11:22:33:44:55", L"SN1", 0},
                  {L"192.0.2.10", L"80", L"00:11:22:33:44:55", L"SN1", 0}}},
        ListCase{
            "ZeroByteCutsTheLine", std::string("h|80|m\0|u|0", 11), {{L"h", L"80", L"", L"", 1}}},
        ListCase{"Utf8ByteOrderMarkIsSkipped",
                 "\xEF\xBB\xBF" + kLine,
                 {{L"192.0.2.10", L"80", L"00:11:22:33:44:55", L"SN1", 0}}},
        ListCase{"LongFieldsStayWhole",
                 std::string(40, 'h') + "|80|00:11:22:33:44:55:66:77|USN-\xE9" +
                     std::string(30, 'x') + "|0\n" + kLine,
                 {{std::wstring(40, L'h'), L"80", L"00:11:22:33:44:55:66:77",
                   L"USN-\u00E9" + std::wstring(30, L'x'), 0},
                  {L"192.0.2.10", L"80", L"00:11:22:33:44:55", L"SN1", 0}}},
        ListCase{"ByteOrderMarkOnlyAtTheStart",
                 "\xEF\xBB\xBF\xEF\xBB\xBFh|1|m|u|0\n\xEF\xBB\xBFh|2|m|u|0",
                 {{L"\u00EF\u00BB\u00BFh", L"1", L"m", L"u", 0},
                  {L"\u00EF\u00BB\u00BFh", L"2", L"m", L"u", 0}}}),
    [](const auto& param) { return std::string(param.param.pszName); });

/// How a list with NUL bytes loads in each mode: by default its text ends at the first one
/// silently; read whole, it is refused or loaded up to the byte, with a message naming the line,
/// unless the NUL bytes only pad the list after its last line end.
struct NulCase {
    const char* pszName;
    std::string strBytes;
    size_t nNulLine;      // 0: the NUL bytes lose nothing
    size_t nRecordsUpTo;  // the records before the first NUL byte
};

class ListNul : public ::testing::TestWithParam<NulCase> {};

TEST_P(ListNul, NoLineIsLostWithoutAMessage) {
    const NulCase& c = GetParam();
    ScratchDir dir;
    const std::wstring strPath = Quarn::utf8_to_tcs(dir.Write("list", c.strBytes));
    const struct {
        const char* pszMode;
        ListLoadOptions options;
        size_t nRecords;       // when the line is lost
        std::wstring strText;  // the message when the line is lost
    } modes[] = {
        {"default", ListLoadOptions(), c.nRecordsUpTo, L""},
        {"whole", {kWholeListCapacity, true}, 0, ListNulText(c.nNulLine)},
        {"up to the NUL",
         {kWholeListCapacity, true, true},
         c.nRecordsUpTo,
         ListEndsEarlyText(c.nNulLine)},
    };
    for (const auto& mode : modes) {
        TestWindow window;
        VCADeviceList devices(1);
        ListLoadResult result;
        const bool bLoaded =
            LoadVCAListFile(strPath, L"i", L"p", devices, &window, mode.options, result);
        EXPECT_EQ(result.nNulLine, c.nNulLine) << mode.pszMode;
        const bool bLost = c.nNulLine != 0;
        const size_t nRecords = bLost ? mode.nRecords : c.nRecordsUpTo;
        EXPECT_EQ(devices.size(), nRecords) << mode.pszMode;
        EXPECT_EQ(bLoaded, nRecords > 0) << mode.pszMode;
        if (!bLost || mode.strText.empty()) {
            EXPECT_TRUE(window.messages.empty()) << mode.pszMode;
            continue;
        }
        ASSERT_EQ(window.messages.size(), 1u) << mode.pszMode;
        EXPECT_EQ(window.messages[0].strText, mode.strText);
        EXPECT_NE(mode.strText.find(L"line " + std::to_wstring(c.nNulLine)), std::wstring::npos);
        EXPECT_EQ(window.messages[0].icon, MessageIcon::Warning);
    }
}

const std::string kFour = "a|1|m|u|0\nb|2|m|u|0\nc|3|m|u|0\nd|4|m|u|0\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ListNul,
    ::testing::Values(
        NulCase{"InTheSecondOfFourLines", std::string(kFour).replace(14, 1, 1, '\0'), 2, 2},
        NulCase{"AtTheStartOfALine", std::string(kFour).insert(20, 1, '\0'), 3, 2},
        NulCase{"BeforeAnyText", std::string(1, '\0') + kFour, 1, 0},
        NulCase{"PaddingAfterTheLastLineEnd", kFour + std::string(300, '\0'), 0, 4},
        NulCase{"PaddingThenMoreText", kFour + std::string(3, '\0') + "e|5|m|u|0\n", 5, 4},
        NulCase{"AfterAnUnterminatedLine", "a|1|m|u|0\nb|2" + std::string(3, '\0'), 2, 2},
        NulCase{"OnlyNulBytes", std::string(8, '\0'), 0, 0}),
    [](const auto& param) { return std::string(param.param.pszName); });

TEST(ListFile, MissingFileShowsTheOneMessage) {
    ScratchDir dir;
    TestWindow window;
    VCADeviceList devices;
    devices.push_back(VCADevice());
    EXPECT_FALSE(LoadVCAListFile(DefaultListPath(dir.Wide()), L"id", L"pw", devices, &window));
    EXPECT_TRUE(devices.empty());
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].strText, L"Cannot open VCAList.txt");
    EXPECT_EQ(window.messages[0].strCaption, L"VCA License");
    EXPECT_EQ(window.messages[0].icon, MessageIcon::Warning);
}

TEST(ListFile, DirectoryCannotBeOpened) {
    ScratchDir dir;
    ASSERT_EQ(mkdir((dir.Path() + "/VCAList.txt").c_str(), 0700), 0);
    TestWindow window;
    VCADeviceList devices;
    EXPECT_FALSE(LoadVCAListFile(DefaultListPath(dir.Wide()), L"id", L"pw", devices, &window));
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].strText, L"Cannot open VCAList.txt");
}

TEST(ListFile, OnlyTheFirst102399BytesAreRead) {
    // 10239 lines of ten bytes fill 102390 bytes; the last line is cut after nine more.
    std::string strBytes;
    for (int i = 0; i < 10239; ++i) {
        strBytes += "h|12345|0\n";
    }
    strBytes += "h|2|m|u|0123\n";
    ScratchDir dir;
    VCADeviceList devices;
    ASSERT_TRUE(LoadVCAListFile(Quarn::utf8_to_tcs(dir.Write("list", strBytes)), L"i", L"p",
                                devices, nullptr));
    ASSERT_EQ(devices.size(), 10240u);
    EXPECT_EQ(devices.back().strPort, L"2");
    EXPECT_EQ(devices.back().nSecure, 0u);  // the cut flag reads "0"
}

TEST(ListFile, FifoIsNotWaitedForAndCannotBeOpened) {
    ScratchDir dir;
    const std::string strFifo = dir.Path() + "/VCAList.txt";
    ASSERT_EQ(mkfifo(strFifo.c_str(), 0600), 0);
    TestWindow window;
    VCADeviceList devices;
    auto load = std::async(std::launch::async, [&] {
        return LoadVCAListFile(DefaultListPath(dir.Wide()), L"id", L"pw", devices, &window);
    });
    const bool bReturned = load.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Only a broken build still waits: opening the other end lets its open go on.
    while (load.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        const int fd = open(strFifo.c_str(), O_RDWR | O_NONBLOCK);
        if (fd >= 0) {
            close(fd);
        }
    }
    ASSERT_TRUE(bReturned) << "the loader waited for a writer of the FIFO";
    EXPECT_FALSE(load.get());
    EXPECT_TRUE(devices.empty());
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].strText, L"Cannot open VCAList.txt");
}

/// A conversion facet of an encoding of its own: ASCII bytes as they are, every other byte b as
/// U+0100 + b, beyond Latin-1.
class ShiftedFacet : public std::codecvt<wchar_t, char, std::mbstate_t> {
protected:
    result do_in(state_type&, const char* pFrom, const char* pFromEnd, const char*& pFromNext,
                 wchar_t* pTo, wchar_t* pToEnd, wchar_t*& pToNext) const override {
        for (; pFrom < pFromEnd && pTo < pToEnd; ++pFrom, ++pTo) {
            const auto c = static_cast<unsigned char>(*pFrom);
            *pTo = c < 0x80 ? c : static_cast<wchar_t>(0x100 + c);
        }
        pFromNext = pFrom;
        pToNext = pTo;
        return ok;
    }
};

/// Under a global locale whose facet is not the classic one's, the list is decoded by the facet,
/// as the library's conversions read it, and its fields hold what it gives.
TEST(ListFile, AnotherGlobalLocaleDecodesTheList) {
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new ShiftedFacet));
    VCADeviceList devices;
    ListLoadResult result;
    const bool bLoaded = LoadVCAListBytes("c\xE4m|80|m|" + std::string(30, '\xFF') + "|0\n", L"i",
                                          L"p", devices, nullptr, ListLoadOptions(), result);
    std::locale::global(previous);
    ASSERT_TRUE(bLoaded);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].strIP, L"c\u01E4m");
    EXPECT_EQ(devices[0].strPort, L"80");
    EXPECT_EQ(devices[0].strUSN, std::wstring(30, L'\u01FF'));
    EXPECT_EQ(devices[0].nSecure, 0u);
}

/// The texts of the list and the table: in the object up to CellText::kInline Latin-1 characters,
/// on the heap beyond, wide when a character is beyond U+00FF.
TEST(CellText, HoldsEveryTextWhole) {
    const std::wstring texts[] = {L"",
                                  L"127.0.0.1",
                                  std::wstring(CellText::kInline, L'a'),
                                  std::wstring(CellText::kInline + 1, L'b'),
                                  L"caf\u00E9 \u00FF\u0001",
                                  L"\u20AC",
                                  L"licence " + std::wstring(200, L'\u4E2D')};
    for (const std::wstring& strText : texts) {
        const CellText text(strText);
        EXPECT_EQ(text.Size(), strText.size());
        EXPECT_EQ(text.Wide(), strText);
        EXPECT_EQ(std::wstring(text), strText);
        EXPECT_TRUE(text == strText);
        EXPECT_EQ(text.Wide(1, 3), strText.substr(std::min<size_t>(1, strText.size()), 3));
        EXPECT_FALSE(text == strText + L"x");
        CellText copy(text);
        EXPECT_TRUE(copy == text);
        CellText moved(std::move(copy));
        EXPECT_TRUE(moved == text);
        EXPECT_TRUE(copy.empty());
        copy = moved;
        EXPECT_TRUE(copy == text);
        moved = std::move(copy);
        EXPECT_TRUE(moved == strText);
        moved.Wipe();
        EXPECT_TRUE(moved.empty());
        EXPECT_EQ(moved.Wide(), L"");
    }
}

TEST(CellText, Latin1BytesAreOneCharacterEach) {
    for (const std::string& strBytes : {std::string(), std::string("a\xE4\xFF"),
                                        std::string(30, '\x80'), std::string("x\0y", 3)}) {
        std::wstring strExpected;
        for (unsigned char c : strBytes) {
            strExpected += static_cast<wchar_t>(c);
        }
        EXPECT_TRUE(CellText::FromLatin1(strBytes) == strExpected);
        EXPECT_TRUE(CellText::FromLatin1(strBytes) == CellText(strExpected));
    }
}

TEST(CellText, AssignedTextsReplaceTheOldOnes) {
    CellText text(std::wstring(40, L'x'));
    text = L"short";
    EXPECT_EQ(text.Wide(), L"short");
    text = std::wstring(30, L'\u20AC');
    EXPECT_EQ(text.Wide(), std::wstring(30, L'\u20AC'));
    EXPECT_FALSE(text == CellText(std::wstring(30, L'\u00AC')));
    text = L"";
    EXPECT_TRUE(text.empty());
}

}  // namespace
}  // namespace Corvane::Test
