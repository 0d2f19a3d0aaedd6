// Uses the installed library through its modern forms alone, built with -std=c++20 -Wall -Wextra
// -Wpedantic -Werror: parsers into Expected, time points, locks under std::scoped_lock, a
// move-only callable posted to a pool, crypto over spans, the exact zone. Nothing here may need
// Boost or the machine's zone data.
#include <quarn/quarn.h>
#include <quarn/version.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// The conversions of time values are constant expressions.
static_assert(Quarn::ToTimeValue(Quarn::ToTimePoint(Quarn::kUnixEpochTimeValue)) ==
              Quarn::kUnixEpochTimeValue);
static_assert(Quarn::ToTimePoint(Quarn::kUnixEpochTimeValue) == Quarn::TimePoint{});
static_assert(Quarn::ToTimeout(1500us) == 2);

bool Parsers() {
    const auto guid = Quarn::ParseGuid("{6B29FC40-CA47-1067-B31D-00DC010F0D41}");
    const auto bytes = Quarn::Base64Decode("cXVhcm4=");
    const auto bits = Quarn::ParseBits("101");
    return guid && Quarn::GuidToString(*guid, false) == "6B29FC40-CA47-1067-B31D-00DC010F0D41" &&
           bytes && bytes->size() == 5 && bits && Quarn::BitsToString(*bits) == "101" &&
           !Quarn::Base64Decode("c!") &&
           Quarn::Base64Encode(std::string_view("quarn")) == "cXVhcm4=";
}

bool Times() {
    const Quarn::TimePoint t{sys_days{2024y / March / 1} + 12h};
    const auto st = Quarn::ToSysTime(Quarn::ToTimeValue(t));
    return st && st->nYear == 2024 && st->nMonth == 3 && st->nHour == 12 &&
           Quarn::FormatDateTime("yyyy-MM-dd HH:mm", t) == "2024-03-01 12:00" &&
           !Quarn::ToTimeValue(Quarn::SysTime{});  // the all-zero record is out of range
}

bool Locks() {
    Quarn::Cs cs;
    Quarn::Mutex mutex;
    if (!mutex.Create({}, Quarn::OpenMode::CreateOnly)) {
        return false;
    }
    std::scoped_lock lock(cs, mutex);
    if (!mutex.try_lock_for(10ms)) {  // recursive: its owner takes it again at once
        return false;
    }
    mutex.unlock();
    return true;
}

bool Pool() {
    Quarn::Event done;
    if (!done.Create(true, false, {}, Quarn::OpenMode::CreateOnly)) {
        return false;
    }
    Quarn::ThreadTaskPool pool;
    if (!pool.StartThread()) {
        return false;
    }
    auto flag = std::make_unique<bool>(false);
    bool* pFlag = flag.get();
    pool.Post([&done, flag = std::move(flag)] {
        *flag = true;
        done.Set();
    });
    const bool bSignalled = done.Wait(milliseconds::max());
    pool.StopThreadFor(milliseconds::max(), false);
    return bSignalled && *pFlag;
}

bool Crypto() {
    const Quarn::CryptoPtr md5 = Quarn::MakeCrypto(Quarn::Crypto::HashMd5);
    if (!md5) {
        return false;
    }
    const std::string text = "abc";
    const auto digest = Quarn::Encrypt(*md5, std::as_bytes(std::span(text)));
    return digest && *digest == Quarn::Md5(std::as_bytes(std::span(text))) &&
           Quarn::Base64Encode(*digest) == "kAFQmDzST7DWlj99KOF/cg==";
}

bool Zone() {
    const Quarn::ExactZone utc;
    const Quarn::ExactZone::Local local = utc.ToLocal(sys_days{2024y / July / 1});
    return local.offset == 0s && local.Date() == 2024y / July / 1 && !Quarn::ExactZone::Load("");
}

}  // namespace

int main() {
    if (!Parsers() || !Times() || !Locks() || !Pool() || !Crypto() || !Zone()) {
        return 1;
    }
    std::printf("Quarn %s, modern forms\n", QUARN_VERSION_STRING);
    return 0;
}
