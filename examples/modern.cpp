// The library through its modern forms alone: text parsed into Expected results, std::chrono time
// points, a Windows-model zone found by its key, the exact zone of an IANA id, a Cs under
// std::scoped_lock with a move-only callable posted to a pool, and SEED and MD5 over byte spans.
// The example's test runs it on the zone data pinned for the library's tests (TZDIR).
#include <quarn/quarn.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

/// Parsers: a value or the reason there is none, never an out-parameter and a 1/0.
bool Parse() {
    const auto guid = Quarn::ParseGuid("6b29fc40-ca47-1067-b31d-00dc010f0d41");
    const auto bytes = Quarn::Base64Decode("UXUAYXJu");
    const auto bits = Quarn::ParseBits("1010");
    const auto bad = Quarn::ParseBits("10x0");
    std::printf("GUID %s, %zu bytes, bits %s, \"10x0\": %s\n",
                guid ? Quarn::GuidToString(*guid).c_str() : "-", bytes ? bytes->size() : 0,
                bits ? Quarn::BitsToString(*bits).c_str() : "-",
                bad ? "parsed" : bad.error().message.c_str());
    return guid && Quarn::GuidToString(*guid) == "{6B29FC40-CA47-1067-B31D-00DC010F0D41}" &&
           bytes && Quarn::Base64Encode(*bytes) == "UXUAYXJu" && bits && bits->Test(1) &&
           !bits->Test(0) && !bad && bad.error().code == EINVAL;
}

/// Time points and a zone of the Windows model, found by its key: one instant of summer and one
/// of winter as New York's wall-clock time.
bool Eastern() {
    const auto eastern = Quarn::FindTimeZone(L"Eastern Standard Time");
    if (!eastern) {
        return false;
    }
    std::string lines;
    for (const Quarn::TimePoint utc : {Quarn::TimePoint{sys_days{2024y / July / 1} + 16h},
                                       Quarn::TimePoint{sys_days{2024y / December / 1} + 16h}}) {
        const Quarn::LocalTimePoint wall = Quarn::ToLocal(utc, *eastern);
        lines += Quarn::FormatDateTime("yyyy-MM-dd HH:mm", utc) + " UTC is " +
                 std::to_string(floor<hours>(wall - floor<days>(wall)).count()) + ":00" +
                 (Quarn::IsDst(wall, *eastern) ? " daylight time\n" : " standard time\n");
    }
    std::fputs(lines.c_str(), stdout);
    const auto range = Quarn::FindDstRange(2024y, *eastern);
    return lines ==
               "2024-07-01 16:00 UTC is 12:00 daylight time\n"
               "2024-12-01 16:00 UTC is 11:00 standard time\n" &&
           range && range->begin == local_days{2024y / March / 10} + 2h;
}

/// The exact zone: Almaty left +06 for +05 on 1 March 2024, a change of the standard offset within
/// a year that the zone's Windows-model record, with one bias for every year, cannot hold.
bool Almaty() {
    const auto almaty = Quarn::ExactZone::Load("Asia/Almaty");
    if (!almaty) {
        std::printf("Asia/Almaty: %s\n", almaty.error().message.c_str());
        return false;
    }
    const Quarn::ExactZone::Local before = almaty->ToLocal(sys_days{2024y / February / 1});
    const Quarn::ExactZone::Local after = almaty->ToLocal(sys_days{2024y / April / 1});
    const Quarn::ExactZone::Civil civil =
        almaty->ToUtc(local_days{2024y / February / 29} + 23h + 30min);
    // The Windows-model zone of Almaty keeps today's bias for February as well.
    const auto model = Quarn::FindTimeZone(L"Central Asia Standard Time");
    const Quarn::TimePoint february{sys_days{2024y / February / 1}};
    const auto modelOffset =
        model ? floor<hours>(Quarn::ToLocal(february, *model).time_since_epoch() -
                             february.time_since_epoch())
              : 0h;
    std::printf(
        "Asia/Almaty: UTC%+lld in February (the Windows model: UTC%+lld), UTC%+lld in April 2024\n",
        static_cast<long long>(floor<hours>(before.offset).count()),
        static_cast<long long>(modelOffset.count()),
        static_cast<long long>(floor<hours>(after.offset).count()));
    // At midnight the clocks went back an hour: the last hour of 29 February came twice.
    return before.offset == 6h && after.offset == 5h && !after.dst && modelOffset == 5h &&
           civil.kind == Quarn::ExactZone::Civil::Kind::Repeated && civil.post - civil.pre == 1h;
}

/// A pool runs a move-only callable that sets a text under a Cs held by std::scoped_lock.
bool Pool() {
    Quarn::Event done;
    if (!done.Create(false, false, {}, Quarn::OpenMode::CreateOnly)) {
        return false;
    }
    Quarn::Cs cs;
    std::string text;
    Quarn::ThreadTaskPool pool;
    if (!pool.StartThread()) {
        return false;
    }
    pool.Post([&, word = std::make_unique<std::string>("posted")] {
        std::scoped_lock lock(cs);
        text = *word;
        done.Set();
    });
    const bool bRan = done.Wait(milliseconds::max());  // no time limit
    pool.StopThreadFor(milliseconds::max(), false);
    std::scoped_lock lock(cs);
    std::printf("the pool ran a callable that %s\n", text.c_str());
    return bRan && text == "posted";
}

/// SEED over byte spans, the owner handing the object back, and an MD5 digest.
bool Crypto() {
    const Quarn::CryptoPtr seed = Quarn::MakeCrypto(Quarn::Crypto::BlockCipherSeed);
    std::array<std::byte, 16> key{};
    std::array<std::byte, 16> plain{};
    for (std::size_t i = 0; i < plain.size(); ++i) {
        plain[i] = static_cast<std::byte>(i);
    }
    if (!seed || !Quarn::SetKey(*seed, key)) {
        return false;
    }
    const auto cipher = Quarn::Encrypt(*seed, plain);
    const auto back = cipher ? Quarn::Decrypt(*seed, *cipher) : cipher;
    const std::string digest = Quarn::Base64Encode(Quarn::Md5(std::as_bytes(std::span("abc", 3))));
    std::printf("SEED gives %s, MD5 of \"abc\" %s\n",
                cipher ? Quarn::Base64Encode(*cipher).c_str() : "-", digest.c_str());
    return cipher && Quarn::Base64Encode(*cipher) == "XrrG4AVOFmgZr/HMbTRs2w==" && back &&
           std::ranges::equal(*back, plain) && digest == "kAFQmDzST7DWlj99KOF/cg==";
}

}  // namespace

int main() {
    const bool bParsed = Parse();
    const bool bEastern = Eastern();
    const bool bAlmaty = Almaty();
    const bool bPool = Pool();
    const bool bCrypto = Crypto();
    return bParsed && bEastern && bAlmaty && bPool && bCrypto ? 0 : 1;
}
