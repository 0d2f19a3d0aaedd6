// Tests of the TZif reader and the POSIX rule parser.

#include "timezone_tzif.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "scratch_dir.h"
#include "timezone_posix.h"

namespace {

using namespace Quarn::Impl::Tzif;

constexpr int32_t kHour = 3600;

// ---- fixtures ---------------------------------------------------------------------------------

// Seconds since 1970 of a UTC civil time.
int64_t Utc(int y, unsigned m, unsigned d, int64_t seconds = 0) {
    using namespace std::chrono;
    // The day count is multiplied in 64 bits, so 1883 and dates after 2038 do not overflow. The
    // seconds may be more than a day or negative, since they are simply added.
    return sys_days{year{y} / month{m} / day{d}}.time_since_epoch().count() * int64_t{86400} +
           seconds;
}

// A TZif image put together field by field. Version '\0' writes the 32-bit block alone; later
// versions write it (with the transitions that fit in 32 bits, as zic does), then the header and
// block with 64-bit times and the footer line.
class ZoneImage {
public:
    explicit ZoneImage(char version) : m_version(version) {}

    /// A local time type whose abbreviation is added to the table unless already there.
    ZoneImage& Type(int32_t offset, bool dst, const std::string& abbr) {
        // The search includes the NUL, so an abbreviation that is the tail of one already there
        // shares its bytes: "ST" after "EST\0" gets index 1.
        size_t at = m_chars.find(abbr + '\0');
        if (at == std::string::npos) {
            at = m_chars.size();
            m_chars += abbr + '\0';
        }
        // The index is stored in one byte, so the abbreviations must start within the first 256
        // characters of the table.
        return RawType(offset, dst, static_cast<uint8_t>(at));
    }
    /// A local time type with an abbreviation index as given.
    ZoneImage& RawType(int32_t offset, bool dst, uint8_t abbrIndex) {
        m_types.push_back({offset, dst, abbrIndex});
        return *this;
    }
    // Transitions are kept in call order with no check of time or type, which lets tests build
    // descending times and type indices that do not exist.
    ZoneImage& At(int64_t t, uint8_t type) {
        m_times.push_back({t, type});
        return *this;
    }
    ZoneImage& Leap(int64_t t, int32_t correction) {
        m_leaps.push_back({t, correction});
        return *this;
    }
    /// Writes standard/wall and UT/local indicators for every type.
    ZoneImage& Indicators() {
        // Only a flag is set here; Block counts the types when it writes, so the call may come
        // before or after those to Type.
        m_indicators = true;
        return *this;
    }
    // Replaces the whole table, including what Type has added, so it is used with RawType, whose
    // index is not looked up.
    ZoneImage& Chars(std::string chars) {
        m_chars = std::move(chars);
        return *this;
    }
    /// The footer line's text, without its two newlines.
    ZoneImage& Footer(std::string text) {
        m_footer = std::move(text);
        return *this;
    }

    // The image is built anew from the fields on each call, so one ZoneImage can give many
    // separate copies to damage.
    std::string Bytes() const {
        std::string out = Block(4);
        if (m_version != '\0') {
            out += Block(8) + '\n' + m_footer + '\n';
        }
        return out;
    }
    /// Where the header of the 64-bit block starts.
    size_t SecondHeader() const { return Block(4).size(); }

private:
    struct TypeRecord {
        int32_t offset;
        bool dst;
        uint8_t abbrIndex;
    };
    struct Change {
        int64_t t;
        uint8_t type;
    };
    struct LeapRecord {
        int64_t t;
        int32_t correction;
    };

    // Writes the low width bytes of the value, highest first, as TZif wants them. Negative numbers
    // come out in two's complement: -17762 in four bytes is FF FF BA 9E.
    static void Put(std::string& out, int64_t v, size_t width) {
        for (size_t i = width; i-- > 0;) {
            out += static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF);
        }
    }

    // Writes one header and its data with times of the given width, 4 or 8 bytes. The header takes
    // 44 bytes: 4 of magic, 1 of version, 15 unused and six counts of 4 bytes each.
    std::string Block(size_t width) const {
        std::vector<Change> times;
        for (const Change& c : m_times) {
            // Transitions outside the 32-bit range are left out of the narrow block, so its time
            // count can be lower than that of the wide one.
            if (width == 8 || (c.t >= INT32_MIN && c.t <= INT32_MAX)) {
                times.push_back(c);
            }
        }
        // The indicator counts are either zero or equal to the number of types.
        const uint32_t flags = m_indicators ? static_cast<uint32_t>(m_types.size()) : 0;
        std::string out = "TZif";
        out += m_version;
        out.append(15, '\0');
        // The order of the counts is fixed by the format: UT indicators, standard indicators,
        // leaps, times, types, characters. The Field offsets used by SetCount depend on it.
        for (const size_t n : {size_t{flags}, size_t{flags}, m_leaps.size(), times.size(),
                               m_types.size(), m_chars.size()}) {
            Put(out, static_cast<int64_t>(n), 4);
        }
        // The times and their type indices are two separate arrays, not pairs, hence two loops
        // over the same list.
        for (const Change& c : times) {
            Put(out, c.t, width);
        }
        for (const Change& c : times) {
            out += static_cast<char>(c.type);
        }
        // Each type takes six bytes: a 4-byte offset, the daylight flag and the abbreviation
        // index.
        for (const TypeRecord& type : m_types) {
            Put(out, type.offset, 4);
            out += static_cast<char>(type.dst ? 1 : 0);
            out += static_cast<char>(type.abbrIndex);
        }
        out += m_chars;
        // A leap record grows with the time width, 8 bytes in the narrow block and 12 in the wide
        // one, since the correction stays at 4.
        for (const LeapRecord& leap : m_leaps) {
            Put(out, leap.t, width);
            Put(out, leap.correction, 4);
        }
        // One zero byte per type for each of the two indicator arrays.
        out.append(2 * flags, '\0');
        return out;
    }

    char m_version;
    std::vector<TypeRecord> m_types;
    std::vector<Change> m_times;
    std::vector<LeapRecord> m_leaps;
    std::string m_chars;
    std::string m_footer;
    bool m_indicators = false;
};

// New York from 1883 to 2007 in brief, with the rule that follows.
ZoneImage NewYork(char version) {
    ZoneImage image(version);
    // The order gives the indices used below: 0 is LMT, 1 is EDT and 2 is EST. Many tests also
    // expect LMT as the first type.
    image.Type(-17762, false, "LMT").Type(-14400, true, "EDT").Type(-18000, false, "EST");
    // Transition times are in UTC. Clocks change at 02:00 local time, which is 07:00 UTC when
    // leaving EST and 06:00 UTC when leaving EDT.
    image.At(-2717650800, 2).At(Utc(2006, 4, 2, 7 * kHour), 1).At(Utc(2006, 10, 29, 6 * kHour), 2);
    image.At(Utc(2007, 3, 11, 7 * kHour), 1).At(Utc(2007, 11, 4, 6 * kHour), 2);
    return image.Footer("EST5EDT,M3.2.0,M11.1.0");
}

// Version 1 is marked by a NUL byte in the file, which would not be readable in a failure message,
// so it is shown as '1'.
std::string VersionName(char version) {
    return "version " + std::string(1, version == '\0' ? '1' : version);
}

bool Parse(const std::string& image, ZoneData& zone) {
    return ParseZoneData(reinterpret_cast<const unsigned char*>(image.data()), image.size(), zone);
}

// A copy of some bytes that ends where an inaccessible page begins, so that reading one byte
// past the end faults.
class GuardedBytes {
public:
    // Maps enough whole pages for the bytes plus one guard page, and places the bytes flush
    // against the guard. With 4096-byte pages, 100 bytes need a map of 8192 and start at 3996. An
    // empty input gets the guard page alone, so reading even its first byte faults.
    explicit GuardedBytes(const std::string& bytes) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        m_size = (bytes.size() + page - 1) / page * page + page;
        void* map =
            mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // On failure m_map stays null; Valid reports this and the destructor then has nothing to
        // unmap.
        if (map == MAP_FAILED) {
            return;
        }
        m_map = static_cast<unsigned char*>(map);
        // The guard can be set before the copy because the bytes end exactly where that page
        // begins.
        mprotect(m_map + m_size - page, page, PROT_NONE);
        m_data = m_map + m_size - page - bytes.size();
        std::memcpy(m_data, bytes.data(), bytes.size());
    }
    ~GuardedBytes() {
        if (m_map != nullptr) {
            munmap(m_map, m_size);
        }
    }
    // A copy would share the mapping and unmap it a second time.
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    const unsigned char* Data() const { return m_data; }
    bool Valid() const { return m_map != nullptr; }

private:
    unsigned char* m_map = nullptr;
    unsigned char* m_data = nullptr;
    size_t m_size = 0;
};

void ExpectType(const LocalType& type, int32_t offset, bool dst, const std::string& abbr,
                const std::string& where) {
    EXPECT_EQ(type.nOffset, offset) << where;
    EXPECT_EQ(type.bDst, dst) << where;
    EXPECT_EQ(type.strAbbr, abbr) << where;
}

// All three parts count: two types with the same offset still differ if the daylight flag or the
// abbreviation does.
bool SameType(const LocalType& a, const LocalType& b) {
    return a.nOffset == b.nOffset && a.bDst == b.bDst && a.strAbbr == b.strAbbr;
}

// ---- TZif images ------------------------------------------------------------------------------

TEST(TzifParseTest, EachVersionReadsItsOwnBlock) {
    for (const char version : {'\0', '2', '3'}) {
        const std::string where = VersionName(version);
        ZoneData zone;
        // The leap record and the indicators lie between the abbreviations and the footer, so a
        // reader that gets their sizes wrong will not find the footer where it looks.
        ASSERT_TRUE(Parse(NewYork(version).Leap(78796800, 1).Indicators().Bytes(), zone)) << where;
        ASSERT_EQ(zone.lstTypes.size(), 3u) << where;
        ExpectType(zone.lstTypes[0], -17762, false, "LMT", where);
        ExpectType(zone.lstTypes[1], -14400, true, "EDT", where);
        ExpectType(zone.lstTypes[2], -18000, false, "EST", where);
        // Version 1 holds 32-bit times only: 1883 does not fit.
        const size_t skipped = version == '\0' ? 1 : 0;
        ASSERT_EQ(zone.lstTimes.size(), 5u - skipped) << where;
        // 1143961200 is 2 April 2006, 07:00 UTC, the first transition left once 1883 is dropped.
        EXPECT_EQ(zone.lstTimes.front(), version == '\0' ? 1143961200 : -2717650800) << where;
        EXPECT_EQ(zone.lstTimes.back(), Utc(2007, 11, 4, 6 * kHour)) << where;
        const std::vector<uint8_t> indices{2, 1, 2, 1, 2};
        // The index list must lose its first entry together with the time list, or the remaining
        // times would be paired with the wrong types.
        EXPECT_EQ(zone.lstIndex,
                  std::vector<uint8_t>(indices.begin() + static_cast<long>(skipped), indices.end()))
            << where;
        EXPECT_EQ(zone.bHasFooter, version != '\0') << where;
        // Month 3 comes from M3.2.0, which shows that the footer was parsed and not merely found.
        if (zone.bHasFooter) {
            EXPECT_EQ(zone.footer.std.strAbbr, "EST") << where;
            EXPECT_EQ(zone.footer.start.nMonth, 3) << where;
        }
    }
}

TEST(TzifParseTest, EveryTruncationIsRefusedWithoutReadingPastTheEnd) {
    for (const char version : {'\0', '2', '3'}) {
        const std::string image = NewYork(version).Leap(78796800, 1).Indicators().Bytes();
        // The sizes run from nothing to one byte short, so the cut falls in each header field,
        // array and footer byte in turn. The guard page sits right behind each cut, which turns an
        // overread into a crash.
        for (size_t size = 0; size < image.size(); ++size) {
            const GuardedBytes bytes(image.substr(0, size));
            ASSERT_TRUE(bytes.Valid());
            ZoneData zone;
            EXPECT_FALSE(ParseZoneData(bytes.Data(), size, zone))
                << VersionName(version) << ", " << size << " of " << image.size() << " bytes";
        }
        // The uncut image must pass under the same guard, which shows that the refusals above come
        // from the cut and not from the image.
        const GuardedBytes whole(image);
        ZoneData zone;
        EXPECT_TRUE(ParseZoneData(whole.Data(), image.size(), zone)) << VersionName(version);
    }
}

// Header fields, by their place in a header.
enum Field : size_t { kIsUt = 20, kIsStd = 24, kLeaps = 28, kTimes = 32, kTypes = 36, kChars = 40 };

// Overwrites one big-endian count and leaves the length of the image as it was, so the header no
// longer agrees with the data behind it.
void SetCount(std::string& image, size_t header, Field field, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        image[header + field + i] = static_cast<char>(value >> (8 * (3 - i)));
    }
}

TEST(TzifParseTest, DamagedImagesAreRefused) {
    const ZoneImage sample = NewYork('2');
    // The first block of the sample has 4 times, as 1883 does not fit, and the second has 5;
    // counts of 5 and 6 are therefore each one too many. There are 3 types and no indicators, so
    // indicator counts other than 0 and 3 disagree. A header is 44 bytes long, so cutting at
    // second + 43 leaves it one byte short.
    const size_t second = sample.SecondHeader();
    using Damage = std::function<std::string()>;
    auto patched = [&](size_t header, Field field, uint32_t value) {
        // The count and its place are copied into the returned function, because the parameters
        // are gone when it runs; the sample lives as long as the test and is taken by reference.
        return [=, &sample] {
            std::string image = sample.Bytes();
            SetCount(image, header, field, value);
            return image;
        };
    };
    // The image is copied into the function, since the temporary it was built from ends with the
    // table's initializer.
    auto built = [](ZoneImage image) { return [=] { return image.Bytes(); }; };
    const struct {
        const char* name;
        Damage damage;
    } cases[] = {
        {"bad magic", [&] { return "TZiF" + sample.Bytes().substr(4); }},
        {"bad second magic", [&] { return sample.Bytes().replace(second, 4, "TZix"); }},
        {"time count past the file", patched(second, kTimes, 6)},
        {"time count at its maximum", patched(second, kTimes, 0xFFFFFFFF)},
        {"first-block time count at its maximum", patched(0, kTimes, 0xFFFFFFFF)},
        {"first-block time count one high", patched(0, kTimes, 5)},
        {"type count zero", patched(second, kTypes, 0)},
        {"type count over 256", patched(second, kTypes, 257)},
        {"type count at its maximum", patched(second, kTypes, 0xFFFFFFFF)},
        {"char count zero", patched(second, kChars, 0)},
        {"char count at its maximum", patched(second, kChars, 0xFFFFFFFF)},
        {"leap count at its maximum", patched(second, kLeaps, 0xFFFFFFFF)},
        {"UT indicators disagree with types", patched(second, kIsUt, 2)},
        {"standard indicators disagree with types", patched(second, kIsStd, 4)},
        {"first-block standard indicators disagree", patched(0, kIsStd, 1)},
        {"type index equal to the type count",
         built(ZoneImage('2').Type(0, false, "UTC").At(0, 1).Footer("UTC0"))},
        {"type index at its maximum",
         built(ZoneImage('2').Type(0, false, "UTC").At(0, 255).Footer("UTC0"))},
        {"abbreviation index at the end of the table",
         built(ZoneImage('2').RawType(0, false, 4).Chars("UTC").Footer("UTC0"))},
        {"abbreviation index past the table",
         built(ZoneImage('2').RawType(0, false, 200).Chars("UTC").Footer("UTC0"))},
        {"equal transition times",
         built(ZoneImage('2').Type(0, false, "UTC").At(100, 0).At(100, 0).Footer("UTC0"))},
        {"descending transition times",
         built(ZoneImage('2').Type(0, false, "UTC").At(100, 0).At(-100, 0).Footer("UTC0"))},
        {"offset east of 25:59:59",
         built(ZoneImage('2').Type(26 * kHour, false, "AAA").Footer("UTC0"))},
        {"offset west of -24:59:59",
         built(ZoneImage('2').Type(-25 * kHour, false, "AAA").Footer("UTC0"))},
        {"offset at its minimum",
         built(ZoneImage('2').Type(INT32_MIN, false, "AAA").Footer("UTC0"))},
        {"no footer",
         [&] {
             std::string s = sample.Bytes();
             // This finds the newline that opens the footer only as long as no byte before it is
             // 0x0A. None of the times, offsets and counts of NewYork holds one; keep that true
             // when changing them.
             return s.substr(0, s.find('\n'));
         }},
        {"footer without its first newline",
         [&] {
             std::string s = sample.Bytes();
             return s.replace(s.find('\n'), 1, "x");
         }},
        {"footer without its last newline",
         [&] {
             std::string s = sample.Bytes();
             s.pop_back();
             return s;
         }},
        {"second header cut short", [&] { return sample.Bytes().substr(0, second + 43); }},
        {"version 1 body cut short",
         [] {
             std::string s = NewYork('\0').Bytes();
             // A version 1 image ends with its abbreviations here, so this removes the NUL of
             // "EST". The character count in the header still includes it.
             s.pop_back();
             return s;
         }},
    };
    for (const auto& c : cases) {
        const std::string image = c.damage();
        const GuardedBytes bytes(image);
        ZoneData zone;
        // A marker value to show that a refused image leaves the caller's zone as it was, with no
        // half-read data in it.
        zone.lstTimes = {42};
        EXPECT_FALSE(ParseZoneData(bytes.Data(), image.size(), zone)) << c.name;
        EXPECT_EQ(zone.lstTimes, std::vector<int64_t>{42}) << c.name << ": zone changed";
    }
}

TEST(TzifParseTest, OdditiesThatDoNotHideTheDataAreRead) {
    // A footer that is empty or cannot be parsed ("CET" has no offset) only clears bHasFooter; the
    // types are still read. An abbreviation runs from its index to the next NUL or the end of the
    // table, so index 1 in "XUTC" gives "UTC". Bytes behind the parsed part are ignored.
    const struct {
        const char* name;
        std::string image;
        bool footer;
        const char* abbr;  // of the first type
    } cases[] = {
        {"empty footer", ZoneImage('2').Type(3600, false, "CET").Footer("").Bytes(), false, "CET"},
        {"footer not understood", ZoneImage('2').Type(3600, false, "CET").Footer("CET").Bytes(),
         false, "CET"},
        {"bytes after the footer", NewYork('3').Bytes() + "tail", true, "LMT"},
        {"bytes after a version 1 body", NewYork('\0').Bytes() + "tail", false, "LMT"},
        {"abbreviation without its NUL",
         ZoneImage('2').RawType(0, false, 1).Chars("XUTC").Footer("UTC0").Bytes(), true, "UTC"},
        {"abbreviations sharing a tail",
         ZoneImage('2').RawType(0, false, 1).Chars(std::string("AUTC\0", 5)).Footer("UTC0").Bytes(),
         true, "UTC"},
        {"version 4", NewYork('4').Bytes(), true, "LMT"},
        // A standard offset of 24:59:59 with daylight time an hour east of it, as a rule has it.
        {"offsets at their limits",
         ZoneImage('2')
             .Type(-(24 * kHour + 3599), false, "AAA")
             .Type(24 * kHour + 3599, false, "BBB")
             .Type(25 * kHour + 3599, true, "CCC")
             .Footer("BBB-24:59:59CCC")
             .Bytes(),
         true, "AAA"},
    };
    for (const auto& c : cases) {
        ZoneData zone;
        ASSERT_TRUE(Parse(c.image, zone)) << c.name;
        EXPECT_EQ(zone.bHasFooter, c.footer) << c.name;
        EXPECT_EQ(zone.lstTypes.front().strAbbr, c.abbr) << c.name;
    }
}

TEST(TzifParseTest, VersionOneBlockOfASlimFileIsSkipped) {
    // zic -b slim writes a first block of one type and one NUL; the 64-bit block holds the data.
    const ZoneImage slim = ZoneImage('2').RawType(0, false, 0).Chars(std::string(1, '\0'));
    const ZoneImage full = NewYork('2');
    // Joins the first block of one image to the second block of another. The slim block is 44 + 6
    // + 1 = 51 bytes long and the full one 94, so the reader finds the second header only by using
    // the counts of the first.
    const std::string image =
        slim.Bytes().substr(0, slim.SecondHeader()) + full.Bytes().substr(full.SecondHeader());
    ZoneData zone;
    ASSERT_TRUE(Parse(image, zone));
    // Five transitions with 1883 in front can only come from the 64-bit block, as the first block
    // has none.
    EXPECT_EQ(zone.lstTimes.size(), 5u);
    EXPECT_EQ(zone.lstTimes.front(), -2717650800);
    EXPECT_TRUE(zone.bHasFooter);
}

TEST(TzifParseTest, VersionOneTimesAreSigned) {
    ZoneData zone;
    ASSERT_TRUE(Parse(ZoneImage('\0')
                          .Type(0, false, "AAA")
                          .Type(3600, false, "BBB")
                          .At(INT32_MIN, 1)
                          .At(-1, 0)
                          .At(INT32_MAX, 1)
                          .Bytes(),
                      zone));
    // Read as unsigned, -1 would become 4294967295 and INT32_MIN 2147483648, and the times would
    // no longer ascend.
    EXPECT_EQ(zone.lstTimes, (std::vector<int64_t>{INT32_MIN, -1, INT32_MAX}));
}

TEST(ReadZoneFileTest, ReadsRegularFilesOfAZoneFilesSizeOnly) {
    QuarnTest::ScratchDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string image = NewYork('2').Bytes();
    QuarnTest::WriteFile(dir / "zone", image);
    QuarnTest::WriteFile(dir / "empty", "");
    // The file begins with a valid image, and bytes behind an image are accepted by the parser, so
    // it is the size of more than 1 MiB that gets it refused.
    QuarnTest::WriteFile(dir / "huge", image + std::string(size_t{1} << 20, '\0'));
    ASSERT_EQ(mkdir((dir / "directory").c_str(), 0700), 0);
    // Opening a FIFO for reading normally waits for a writer. None exists here, so a reader that
    // does not guard against this would hang the test.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const struct {
        std::string name;
        bool ok;
    } cases[] = {
        {"zone", true},       {"empty", false}, {"huge", false},
        {"directory", false}, {"fifo", false},  {"missing", false},
    };
    for (const auto& c : cases) {
        ZoneData zone;
        EXPECT_EQ(ReadZoneFile(dir / c.name, zone), c.ok) << c.name;
        // The five transitions show that the file was really read; zero shows that a refused one
        // left the new zone empty.
        EXPECT_EQ(zone.lstTimes.size(), c.ok ? 5u : 0u) << c.name;
    }
}

// ---- POSIX rules ------------------------------------------------------------------------------

struct RuleCase {
    // Offsets are in seconds east of UTC, the opposite sign of the text: "EST5" is -18000 and
    // "JST-9" is 32400.
    const char* text;
    const char* stdAbbr;
    int32_t stdOffset;
    const char* dstAbbr;  ///< nullptr: no daylight time
    int32_t dstOffset;
    RuleDate start, end;
};

// The fields run day, week, month, while the text runs month, week, day: M3.2.0 becomes 0, 2, 3.
// The 7200 is 02:00, the time used when a rule gives none.
constexpr RuleDate kUsStart{RuleDate::kMonthWeekDay, 0, 2, 3, 7200};
constexpr RuleDate kUsEnd{RuleDate::kMonthWeekDay, 0, 1, 11, 7200};

// Takes its arguments in the order of the text and swaps them into the order of the fields.
RuleDate Mwd(int m, int w, int d, int32_t t = 7200) {
    return {RuleDate::kMonthWeekDay, d, w, m, t};
}
// For Jn dates, counted from 1 to 365 with 29 February left out, so a number means the same date
// in each year.
RuleDate Julian(int n, int32_t t = 7200) {
    return {RuleDate::kJulianNoLeap, n, 0, 0, t};
}
// For dates written as a bare n, counted from 0 to 365 with 29 February included, so numbers from
// 59 on shift by a day in leap years.
RuleDate Day(int n, int32_t t = 7200) {
    return {RuleDate::kDayOfYear, n, 0, 0, t};
}

// Compares all fields, so the week and month of the two day-number kinds must be zero as well.
void ExpectDate(const RuleDate& got, const RuleDate& want, const std::string& where) {
    EXPECT_EQ(got.nKind, want.nKind) << where;
    EXPECT_EQ(got.nDay, want.nDay) << where;
    EXPECT_EQ(got.nWeek, want.nWeek) << where;
    EXPECT_EQ(got.nMonth, want.nMonth) << where;
    EXPECT_EQ(got.nTime, want.nTime) << where;
}

TEST(PosixRuleTest, RulesAtTheEdgesOfTheGrammar) {
    const int32_t h = kHour;
    // Daylight time without an offset is one hour east of standard time: AAA-24:59:59BBB gives
    // 25:59:59. Missing dates mean the US ones. A written offset may also lie west of standard
    // time, as in IST-1GMT0, where standard time is 3600 and the other 0. Times of change run from
    // -167:59:59 to 167:59:59.
    const RuleCase cases[] = {
        {"EST5EDT,M3.2.0,M11.1.0", "EST", -5 * h, "EDT", -4 * h, kUsStart, kUsEnd},
        {"EST5EDT", "EST", -5 * h, "EDT", -4 * h, kUsStart, kUsEnd},
        {"JST-9", "JST", 9 * h, nullptr, 0, {}, {}},
        {"UTC0", "UTC", 0, nullptr, 0, {}, {}},
        {"utc+0", "utc", 0, nullptr, 0, {}, {}},
        {"<+0330>-3:30", "+0330", 3 * h + 1800, nullptr, 0, {}, {}},
        {"<-00>0", "-00", 0, nullptr, 0, {}, {}},
        {"<A1b2C3>-1:02:03", "A1b2C3", h + 123, nullptr, 0, {}, {}},
        {"AAA-24:59:59", "AAA", 24 * h + 3599, nullptr, 0, {}, {}},
        {"AAA+24:59:59", "AAA", -(24 * h + 3599), nullptr, 0, {}, {}},
        {"AAA-24:59:59BBB", "AAA", 24 * h + 3599, "BBB", 25 * h + 3599, kUsStart, kUsEnd},
        {"AAA+01:02:03BBB-04:05:06,J1/0,J365/24", "AAA", -3723, "BBB", 4 * h + 306, Julian(1, 0),
         Julian(365, 24 * h)},
        {"NZST-12NZDT-13,M9.5.0,M4.1.0/3", "NZST", 12 * h, "NZDT", 13 * h, Mwd(9, 5, 0),
         Mwd(4, 1, 0, 3 * h)},
        {"<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45", "+1245", 12 * h + 2700, "+1345",
         13 * h + 2700, Mwd(9, 5, 0, 2 * h + 2700), Mwd(4, 1, 0, 3 * h + 2700)},
        {"IST-1GMT0,M10.5.0,M3.5.0/1", "IST", h, "GMT", 0, Mwd(10, 5, 0), Mwd(3, 5, 0, h)},
        {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", "-03", -3 * h, "-02", -2 * h, Mwd(3, 5, 0, -2 * h),
         Mwd(10, 5, 0, -h)},
        {"IST-2IDT,M3.4.4/26,M10.5.0", "IST", 2 * h, "IDT", 3 * h, Mwd(3, 4, 4, 26 * h),
         Mwd(10, 5, 0)},
        {"XXX3EDT4,0/0,J365/23", "XXX", -3 * h, "EDT", -4 * h, Day(0, 0), Julian(365, 23 * h)},
        {"AAA0BBB,J60/167,M12.5.6/-167", "AAA", 0, "BBB", h, Julian(60, 167 * h),
         Mwd(12, 5, 6, -167 * h)},
        {"AAA0BBB,0/167:59:59,365/-167:59:59", "AAA", 0, "BBB", h, Day(0, 167 * h + 3599),
         Day(365, -(167 * h + 3599))},
        {"AAA0BBB,M1.1.0/+1,M12.4.6/00:00:01", "AAA", 0, "BBB", h, Mwd(1, 1, 0, h),
         Mwd(12, 4, 6, 1)},
    };
    for (const RuleCase& c : cases) {
        PosixRule rule;
        ASSERT_TRUE(ParsePosixRule(c.text, rule)) << c.text;
        ExpectType(rule.std, c.stdOffset, false, c.stdAbbr, c.text);
        EXPECT_EQ(rule.bHasDst, c.dstAbbr != nullptr) << c.text;
        // Without daylight time the remaining columns are only fillers, so they are not compared.
        if (c.dstAbbr == nullptr) {
            continue;
        }
        ExpectType(rule.dst, c.dstOffset, true, c.dstAbbr, c.text);
        ExpectDate(rule.start, c.start, std::string(c.text) + " start");
        ExpectDate(rule.end, c.end, std::string(c.text) + " end");
    }
}

TEST(PosixRuleTest, MalformedRulesAreRefused) {
    // Views carry their length, so the two cases with a NUL inside reach the parser whole. As C
    // strings they would end early, and the first would look like a valid rule. Several others sit
    // one step past a limit: hour 25 in an offset, 168 in a time of change, month 13, week 6,
    // weekday 7, J366 and day 366.
    const std::string_view cases[] = {
        "",
        "EST",
        "ES5",
        "5EST",
        "EST+",
        "EST-",
        "EST25",
        "EST-25",
        "EST5:60",
        "EST5:00:60",
        "EST5:",
        "EST5:00:",
        "EST5 ",
        "EST00005",
        "<+03",
        "<+3>-3",
        "<+0 3>-3",
        "<>0",
        "EST5ED",
        "EST5EDT4x",
        "EST5EDT,",
        "EST5EDT,M3.2.0",
        "EST5EDT,M3.2.0,",
        "EST5EDT,,M11.1.0",
        "EST5EDT,M3.2.0,M11.1.0,",
        "EST5EDT,M3.2.0,M11.1.0x",
        "EST5EDT,M0.1.0,M11.1.0",
        "EST5EDT,M13.1.0,M11.1.0",
        "EST5EDT,M3.0.0,M11.1.0",
        "EST5EDT,M3.6.0,M11.1.0",
        "EST5EDT,M3.2.7,M11.1.0",
        "EST5EDT,M3..0,M11.1.0",
        "EST5EDT,M3.2,M11.1.0",
        "EST5EDT,J0,J365",
        "EST5EDT,J366,J1",
        "EST5EDT,366,1",
        "EST5EDT,-1,1",
        "EST5EDT,Jx,J1",
        "EST5EDT,M3.2.0/,M11.1.0",
        "EST5EDT,M3.2.0/168,M11.1.0",
        "EST5EDT,M3.2.0/-168,M11.1.0",
        "EST5EDT,M3.2.0/2:,M11.1.0",
        "EST5EDT,M3.2.0/2:60,M11.1.0",
        std::string_view("EST5EDT,M3.2.0,M11.1.0\0", 23),
        std::string_view("EST5\0EDT", 8),
        "EST5EDT,M3.2.0,M11.1.0\n",
    };
    for (const std::string_view text : cases) {
        PosixRule rule;
        // A marker, as a refused rule must not leave parts of itself in the caller's object.
        rule.std.strAbbr = "untouched";
        EXPECT_FALSE(ParsePosixRule(text, rule)) << '"' << text << '"';
        EXPECT_EQ(rule.std.strAbbr, "untouched") << '"' << text << '"';
    }
}

TEST(RuleChangeTimeTest, DatesAtTheEdgesOfTheYear) {
    const int32_t h = kHour;
    // The time in a rule is local, by the offset in force before the change, so UTC is that time
    // minus offsetBefore: 02:00 at -5 h gives 07:00 UTC. Week 5 means the last such weekday, even
    // when the month has four. J60 is 1 March in each year, whereas day 59 is 29 February in a
    // leap year and 1 March otherwise. Day 365 of a common year runs on to 1 January: 2023 gives 1
    // January 2024.
    const struct {
        const char* name;
        RuleDate date;
        int year;
        int32_t offsetBefore;
        int64_t utc;
    } cases[] = {
        {"US start", Mwd(3, 2, 0), 2007, -5 * h, Utc(2007, 3, 11, 7 * h)},
        {"US end", Mwd(11, 1, 0), 2007, -4 * h, Utc(2007, 11, 4, 6 * h)},
        {"first Sunday on the 1st", Mwd(1, 1, 0, 0), 2023, 0, Utc(2023, 1, 1)},
        {"fifth Sunday of a month with five", Mwd(3, 5, 0, 0), 2024, 0, Utc(2024, 3, 31)},
        {"fifth Sunday of a month with four", Mwd(2, 5, 0, 0), 2023, 0, Utc(2023, 2, 26)},
        {"last Thursday on 29 February", Mwd(2, 5, 4, 0), 2024, 0, Utc(2024, 2, 29)},
        {"last Saturday on 31 December", Mwd(12, 5, 6, 0), 2022, 0, Utc(2022, 12, 31)},
        {"last Saturday before 31 December", Mwd(12, 5, 6, 0), 2023, 0, Utc(2023, 12, 30)},
        {"-167 h into the year before", Mwd(1, 1, 0, -167 * h), 2023, 0, Utc(2022, 12, 25, h)},
        {"167 h into the year after", Mwd(12, 5, 6, 167 * h), 2022, 0, Utc(2023, 1, 6, 23 * h)},
        {"167:59:59 into the year after", Mwd(12, 5, 6, 167 * h + 3599), 2022, 0,
         Utc(2023, 1, 6, 23 * h + 3599)},
        {"J1", Julian(1, 0), 2023, 0, Utc(2023, 1, 1)},
        {"J59 in a leap year", Julian(59, 0), 2024, 0, Utc(2024, 2, 28)},
        {"J60 in a leap year", Julian(60, 0), 2024, 0, Utc(2024, 3, 1)},
        {"J60 in a common year", Julian(60, 0), 2023, 0, Utc(2023, 3, 1)},
        {"J60 in 1900", Julian(60, 0), 1900, 0, Utc(1900, 3, 1)},
        {"J365 in a leap year", Julian(365, 0), 2024, 0, Utc(2024, 12, 31)},
        {"J365/24", Julian(365, 24 * h), 2023, 0, Utc(2024, 1, 1)},
        {"day 0", Day(0, 0), 2023, 0, Utc(2023, 1, 1)},
        {"day 59 in a leap year", Day(59, 0), 2000, 0, Utc(2000, 2, 29)},
        {"day 59 in a common year", Day(59, 0), 1900, 0, Utc(1900, 3, 1)},
        {"day 365 in a leap year", Day(365, 0), 2024, 0, Utc(2024, 12, 31)},
        {"day 365 in a common year", Day(365, 0), 2023, 0, Utc(2024, 1, 1)},
        {"east offset moves into the year before", Julian(1, 0), 2023, 12 * h,
         Utc(2022, 12, 31, 12 * h)},
        {"west offset moves into the year after", Julian(365, 23 * h), 2023, -2 * h,
         Utc(2024, 1, 1, h)},
        {"before 1970", Julian(365, 23 * h), 1969, 0, -3600},
        {"beyond 32-bit times", Mwd(3, 1, 1, 0), 2038, 0, Utc(2038, 3, 1)},
    };
    for (const auto& c : cases) {
        // The time of day is added as plain seconds and may leave the year: 1 January 2023 less
        // 167 hours is 25 December 2022, 01:00.
        EXPECT_EQ(RuleChangeTime(c.date, c.year, c.offsetBefore), c.utc) << c.name;
    }
}

// ---- zone data --------------------------------------------------------------------------------

TEST(ZoneDataTest, TypesComeFromTheTableThenFromTheFooter) {
    ZoneData zone;
    ASSERT_TRUE(Parse(NewYork('2').Bytes(), zone));
    // The last transition in the table; from here on the answers must come from the footer's rule.
    const int64_t lastChange = Utc(2007, 11, 4, 6 * kHour);
    // A transition belongs to the new type: its own second has the type after it, the second
    // before still the old one. Times before the first transition get the first type, LMT.
    const struct {
        const char* name;
        int64_t t;
        const char* abbr;
    } cases[] = {
        {"before the first transition", -2717650801, "LMT"},
        {"at the first transition", -2717650800, "EST"},
        {"just before a transition", Utc(2007, 3, 11, 7 * kHour) - 1, "EST"},
        {"at a transition", Utc(2007, 3, 11, 7 * kHour), "EDT"},
        {"at the last transition", lastChange, "EST"},
        {"after the last, in winter", Utc(2030, 1, 15), "EST"},
        {"after the last, in summer", Utc(2030, 7, 15), "EDT"},
        {"rule start", Utc(2030, 3, 10, 7 * kHour), "EDT"},
        {"just before the rule end", Utc(2030, 11, 3, 6 * kHour) - 1, "EDT"},
        {"rule end", Utc(2030, 11, 3, 6 * kHour), "EST"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zone.TypeAt(c.t).strAbbr, c.abbr) << c.name;
    }

    // The range spans the join between the two sources: the 2007 changes are in the table and
    // those of 2008 come from the rule. The rule also describes the 2007 changes, so this checks
    // that they are not listed twice.
    const std::vector<Transition> changes =
        zone.TransitionsBetween(Utc(2007, 1, 1), Utc(2009, 1, 1));
    const std::vector<int64_t> want{Utc(2007, 3, 11, 7 * kHour), lastChange,
                                    Utc(2008, 3, 9, 7 * kHour), Utc(2008, 11, 2, 6 * kHour)};
    ASSERT_EQ(changes.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(changes[i].nAt, want[i]) << i;
        // The list begins with a change in spring, so even places go to daylight time and odd ones
        // to standard time.
        EXPECT_EQ(changes[i].after.strAbbr, i % 2 == 0 ? "EDT" : "EST") << i;
    }
    EXPECT_EQ(zone.CurrentRule().dst.strAbbr, "EDT");
}

TEST(ZoneDataTest, WithoutAFooterTheLastTypeStaysAsStandardTime) {
    ZoneData zone;
    ASSERT_TRUE(Parse(ZoneImage('2')
                          .Type(0, false, "LMT")
                          .Type(2 * kHour, true, "DST")
                          .At(Utc(2010, 1, 1), 1)
                          .Footer("")
                          .Bytes(),
                      zone));
    // Before the only transition the first type holds, as it does in a zone with a footer.
    EXPECT_EQ(zone.TypeAt(Utc(2000, 1, 1)).strAbbr, "LMT");
    ExpectType(zone.TypeAt(Utc(2030, 1, 1)), 2 * kHour, true, "DST", "after the last");
    // The range starts after the one transition, in 2010, and without a footer nothing follows it.
    EXPECT_TRUE(zone.TransitionsBetween(Utc(2011, 1, 1), Utc(2040, 1, 1)).empty());
    const PosixRule rule = zone.CurrentRule();
    // The rule takes over offset and abbreviation of the last type but clears its daylight flag,
    // although TypeAt still reports the flag as set for the same time.
    ExpectType(rule.std, 2 * kHour, false, "DST", "current rule");
    EXPECT_FALSE(rule.bHasDst);
}

// Every change listed between two times is one that TypeAt sees: the type just before it and
// the type from it on.
TEST(ZoneDataTest, ListedChangesAgreeWithTypeAt) {
    // In the rule with J1/4 and 365/24, daylight time starts at 05:02:03 UTC on 1 January. After a
    // leap year the end falls at 19:54:54 UTC on 31 December, before that start; after a common
    // year it falls at 19:54:54 UTC on 1 January, behind it. The changes then come out of their
    // usual order and must still be listed rightly.
    const char* const rules[] = {
        "EST5EDT,M3.2.0,M11.1.0",
        "NZST-12NZDT-13,M9.5.0,M4.1.0/3",
        "IST-1GMT0,M10.5.0,M3.5.0/1",
        "<-02>2<-01>,M3.5.0/-1,M10.5.0/0",
        "XXX3EDT4,0/0,J365/23",
        "AAA0BBB,J60/167,M12.5.6/-167",
        // Each year's end falls after the next year's start in some years and before it in
        // others (day 365 is 1 January in a common year).
        "AAA+01:02:03BBB-04:05:06,J1/4,365/24",
        "JST-9",
    };
    for (const char* text : rules) {
        PosixRule rule;
        ASSERT_TRUE(ParsePosixRule(text, rule)) << text;
        const ZoneData zone = ZoneDataFromRule(rule);
        EXPECT_EQ(zone.CurrentRule().std.strAbbr, rule.std.strAbbr) << text;
        const std::vector<Transition> changes =
            zone.TransitionsBetween(Utc(1990, 1, 1), Utc(2040, 1, 1));
        // XXX3EDT4 starts on 1 January at 00:00 by -3 h, which is 03:00 UTC, and ends on 31
        // December at 23:00 by -4 h, again 03:00 UTC on 1 January. End and next start cancel out,
        // daylight time lasts all year and no change may be listed. The std::string makes this a
        // comparison of text and not of pointers.
        EXPECT_EQ(changes.empty(), !rule.bHasDst || text == std::string("XXX3EDT4,0/0,J365/23"))
            << text;
        for (size_t i = 0; i < changes.size(); ++i) {
            const Transition& change = changes[i];
            const std::string where = std::string(text) + " at " + std::to_string(change.nAt);
            if (i > 0) {
                // Strictly ascending, so two changes at the same second are not accepted either.
                EXPECT_LT(changes[i - 1].nAt, change.nAt) << where;
            }
            // A change that leaves offset, flag and abbreviation alike is no change and must not
            // be listed.
            EXPECT_FALSE(SameType(change.before, change.after)) << where;
            // Asking one second before and at the change itself pins it to the exact second.
            EXPECT_TRUE(SameType(zone.TypeAt(change.nAt - 1), change.before)) << where;
            EXPECT_TRUE(SameType(zone.TypeAt(change.nAt), change.after)) << where;
        }
    }
}

}  // namespace
