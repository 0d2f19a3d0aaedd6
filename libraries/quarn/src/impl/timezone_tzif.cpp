// Reader of TZif files and the local time types of their data, the footer rule's included.

#include "timezone_tzif.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>

namespace Quarn::Impl::Tzif {

namespace {

using namespace std::chrono;

constexpr int32_t kHour = 3600;
// The offsets a local time type may have: those of a POSIX rule, whose standard offset lies within
// 24:59:59 either side and whose daylight offset may lie an hour east of that.
constexpr int32_t kMinOffset = -(24 * kHour + 59 * 60 + 59);
constexpr int32_t kMaxOffset = 25 * kHour + 59 * 60 + 59;
constexpr off_t kMaxFileSize = 1 << 20;  // zone files are a few kilobytes

int YearOf(int64_t t) {
    const auto day = floor<days>(sys_seconds{seconds{t}});
    return static_cast<int>(year_month_day{day}.year());
}

// The changes of a daylight rule in the years `first` .. `last`, ascending. Of changes at one
// instant the earlier year's come first, so that the last of them sets the type: under a rule of
// daylight time all year, one year's end and the next year's start fall together and leave
// daylight time in force.
std::vector<Transition> RuleChanges(const PosixRule& rule, int first, int last) {
    std::vector<Transition> out;
    for (int y = first; y <= last; ++y) {
        out.push_back({RuleChangeTime(rule.start, y, rule.std.nOffset), rule.std, rule.dst});
        out.push_back({RuleChangeTime(rule.end, y, rule.dst.nOffset), rule.dst, rule.std});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Transition& a, const Transition& b) { return a.nAt < b.nAt; });
    return out;
}

// The type that a daylight rule gives at `t`: the one set by the latest change at or before `t`,
// also where one year's end falls after the next year's start. A change lies within nine days of
// its year, so the changes of the year two years back all come before `t`.
LocalType RuleTypeAt(const PosixRule& rule, int64_t t) {
    if (!rule.bHasDst) {
        return rule.std;
    }
    const int y = YearOf(t);
    LocalType type = rule.std;
    for (const Transition& change : RuleChanges(rule, y - 2, y + 1)) {
        if (change.nAt > t) {
            break;
        }
        type = change.after;
    }
    return type;
}

// ---- TZif image ---------------------------------------------------------------------------

class Cursor {
public:
    Cursor(const unsigned char* data, size_t size) : m_data(data), m_size(size) {}

    bool Has(size_t n) const { return m_size - m_pos >= n; }
    size_t Pos() const { return m_pos; }
    void Skip(size_t n) { m_pos += n; }
    const unsigned char* Here() const { return m_data + m_pos; }

    int64_t Signed(size_t width) {
        uint64_t v = 0;
        for (size_t i = 0; i < width; ++i) {
            v = (v << 8) | m_data[m_pos + i];
        }
        m_pos += width;
        if (width == 4) {
            return static_cast<int32_t>(static_cast<uint32_t>(v));
        }
        return static_cast<int64_t>(v);
    }
    uint32_t Count() { return static_cast<uint32_t>(Signed(4)); }

private:
    const unsigned char* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

struct Header {
    char nVersion = 0;
    uint32_t isutcnt = 0, isstdcnt = 0, leapcnt = 0, timecnt = 0, typecnt = 0, charcnt = 0;

    size_t BodySize(size_t timeWidth) const {
        return size_t{timecnt} * timeWidth + timecnt + size_t{typecnt} * 6 + charcnt +
               size_t{leapcnt} * (timeWidth + 4) + isstdcnt + isutcnt;
    }
};

bool ReadHeader(Cursor& in, Header& h) {
    if (!in.Has(44) || std::string_view(reinterpret_cast<const char*>(in.Here()), 4) != "TZif") {
        return false;
    }
    h.nVersion = static_cast<char>(in.Here()[4]);
    in.Skip(20);
    h.isutcnt = in.Count();
    h.isstdcnt = in.Count();
    h.leapcnt = in.Count();
    h.timecnt = in.Count();
    h.typecnt = in.Count();
    h.charcnt = in.Count();
    if (h.typecnt == 0 || h.typecnt > 256 || h.charcnt == 0) {
        return false;
    }
    if ((h.isutcnt != 0 && h.isutcnt != h.typecnt) ||
        (h.isstdcnt != 0 && h.isstdcnt != h.typecnt)) {
        return false;
    }
    return true;
}

bool ReadBody(Cursor& in, const Header& h, size_t timeWidth, ZoneData& zone) {
    if (!in.Has(h.BodySize(timeWidth))) {
        return false;
    }
    zone.lstTimes.clear();
    for (uint32_t i = 0; i < h.timecnt; ++i) {
        zone.lstTimes.push_back(in.Signed(timeWidth));
        if (i > 0 && zone.lstTimes[i] <= zone.lstTimes[i - 1]) {
            return false;
        }
    }
    zone.lstIndex.assign(in.Here(), in.Here() + h.timecnt);
    in.Skip(h.timecnt);
    std::vector<uint8_t> abbrIndex;
    zone.lstTypes.clear();
    for (uint32_t i = 0; i < h.typecnt; ++i) {
        LocalType type;
        type.nOffset = static_cast<int32_t>(in.Signed(4));
        type.bDst = in.Here()[0] != 0;
        abbrIndex.push_back(in.Here()[1]);
        in.Skip(2);
        if (type.nOffset < kMinOffset || type.nOffset > kMaxOffset) {
            return false;
        }
        zone.lstTypes.push_back(type);
    }
    const char* chars = reinterpret_cast<const char*>(in.Here());
    for (uint32_t i = 0; i < h.typecnt; ++i) {
        if (abbrIndex[i] >= h.charcnt) {
            return false;
        }
        const char* begin = chars + abbrIndex[i];
        zone.lstTypes[i].strAbbr.assign(begin, std::find(begin, chars + h.charcnt, '\0'));
    }
    in.Skip(h.BodySize(timeWidth) - (size_t{timeWidth} + 1) * h.timecnt - size_t{6} * h.typecnt);
    return std::all_of(zone.lstIndex.begin(), zone.lstIndex.end(),
                       [&](uint8_t index) { return index < h.typecnt; });
}

bool ReadFooter(Cursor& in, ZoneData& zone) {
    zone.bHasFooter = false;
    if (!in.Has(1) || in.Here()[0] != '\n') {
        return false;
    }
    in.Skip(1);
    const char* begin = reinterpret_cast<const char*>(in.Here());
    size_t n = 0;
    while (in.Has(n + 1) && begin[n] != '\n') {
        ++n;
    }
    if (!in.Has(n + 1)) {
        return false;
    }
    const std::string_view text(begin, n);
    // An empty footer means no rule; a rule this reader does not understand is ignored.
    zone.bHasFooter = !text.empty() && ParsePosixRule(text, zone.footer);
    return true;
}

}  // namespace

// ---- public ---------------------------------------------------------------------------------

bool ParseZoneData(const unsigned char* data, size_t size, ZoneData& zone) {
    Cursor in(data, size);
    Header h;
    if (!ReadHeader(in, h)) {
        return false;
    }
    ZoneData parsed;
    if (h.nVersion == '\0') {
        if (!ReadBody(in, h, 4, parsed)) {
            return false;
        }
    } else {
        // Version 2 and later repeat the data with 64-bit times after the 32-bit block.
        if (!in.Has(h.BodySize(4))) {
            return false;
        }
        in.Skip(h.BodySize(4));
        if (!ReadHeader(in, h) || !ReadBody(in, h, 8, parsed) || !ReadFooter(in, parsed)) {
            return false;
        }
    }
    zone = std::move(parsed);
    return true;
}

bool ReadZoneFile(const std::string& path, ZoneData& zone) {
    // Only a regular file of a zone file's size: TZ may name anything (a device, a FIFO).
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    std::vector<unsigned char> image;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFileSize;
    if (ok) {
        image.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (ok && done < image.size()) {
            const ssize_t n = read(fd, image.data() + done, image.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            ok = n > 0;
            done += ok ? static_cast<size_t>(n) : 0;
        }
    }
    close(fd);
    return ok && ParseZoneData(image.data(), image.size(), zone);
}

ZoneData ZoneDataFromRule(const PosixRule& rule) {
    ZoneData zone;
    zone.lstTypes.push_back(rule.std);
    zone.bHasFooter = true;
    zone.footer = rule;
    return zone;
}

LocalType ZoneData::TypeAt(int64_t t) const {
    if (bHasFooter && (lstTimes.empty() || t > lstTimes.back())) {
        return RuleTypeAt(footer, t);
    }
    const auto next = std::upper_bound(lstTimes.begin(), lstTimes.end(), t);
    if (next == lstTimes.begin()) {
        return lstTypes.front();
    }
    return lstTypes[lstIndex[static_cast<size_t>(next - lstTimes.begin()) - 1]];
}

std::vector<Transition> ZoneData::TransitionsBetween(int64_t from, int64_t to) const {
    std::vector<Transition> out;
    for (size_t i = 0; i < lstTimes.size(); ++i) {
        if (lstTimes[i] < from || lstTimes[i] >= to) {
            continue;
        }
        const LocalType& before = i == 0 ? lstTypes.front() : lstTypes[lstIndex[i - 1]];
        out.push_back({lstTimes[i], before, lstTypes[lstIndex[i]]});
    }
    const int64_t last = lstTimes.empty() ? std::numeric_limits<int64_t>::min() : lstTimes.back();
    if (!bHasFooter || !footer.bHasDst || std::max(from, last) >= to) {
        return out;
    }
    // The rule's changes from two years before the range on, so that the type before the first
    // one in the range is known. Changes at one instant are one change, and none when they leave
    // the type as it was.
    const std::vector<Transition> rule =
        RuleChanges(footer, YearOf(std::max(from, last)) - 2, YearOf(to) + 1);
    LocalType current = footer.std;
    for (size_t i = 0; i < rule.size(); ++i) {
        if (i + 1 < rule.size() && rule[i + 1].nAt == rule[i].nAt) {
            continue;
        }
        const Transition& change = rule[i];
        if (change.nAt > last && change.nAt >= from && change.nAt < to && current != change.after) {
            out.push_back({change.nAt, current, change.after});
        }
        current = change.after;
    }
    return out;
}

PosixRule ZoneData::CurrentRule() const {
    if (bHasFooter) {
        return footer;
    }
    PosixRule rule;
    rule.std = lstIndex.empty() ? lstTypes.front() : lstTypes[lstIndex.back()];
    rule.std.bDst = false;
    return rule;
}

}  // namespace Quarn::Impl::Tzif
