// Tzif::ParseZoneData on arbitrary bytes. An image that parses holds what the reader promises: at
// least one type, ascending times and a type index within the types for each. The local time type
// is asked for at every transition and around the last one, and the zone model is built, which
// walks TypeAt and TransitionsBetween over every year it covers.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "timezone_model.h"
#include "timezone_tzif.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    Quarn::Impl::Tzif::ZoneData zone;
    if (!Quarn::Impl::Tzif::ParseZoneData(pData, nSize, zone)) {
        return 0;
    }
    if (zone.lstTypes.empty() || zone.lstIndex.size() != zone.lstTimes.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < zone.lstTimes.size(); ++i) {
        if (i > 0 && zone.lstTimes[i] <= zone.lstTimes[i - 1]) {
            std::abort();
        }
        if (zone.lstIndex[i] >= zone.lstTypes.size()) {
            std::abort();
        }
        zone.TypeAt(zone.lstTimes[i]);
    }
    if (!zone.lstTimes.empty()) {
        const std::int64_t last = zone.lstTimes.back();
        if (last > std::numeric_limits<std::int64_t>::min()) {
            zone.TypeAt(last - 1);
        }
        if (last < std::numeric_limits<std::int64_t>::max()) {
            zone.TypeAt(last + 1);
        }
    }
    zone.CurrentRule();
    Quarn::Impl::BuildZoneModel(zone);
    return 0;
}
