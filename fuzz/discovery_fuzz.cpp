// The readers of what discovery receives, on arbitrary bytes: the first byte picks the reader
// (an SSDP answer, a WS-Discovery ProbeMatches, a UPnP device description, a /proc/net/arp
// table), the rest is its input. None may crash, and what they give holds together: every
// answer names the protocol it came by, the texts read through the XML reader are UTF-8 (the
// facts of scopes also without control characters), each URL that parses has a port and a
// path, and every neighbour has an address and a MAC.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/description.h"
#include "discovery/messages.h"
#include "discovery/neighbours.h"
#include "quarn/convert.h"

namespace {

using namespace Corvane::Discovery;

bool IsUtf8(const std::string& str) {
    return Quarn::wcs_to_utf8(Quarn::utf8_to_wcs(str)) == str;
}

/// UTF-8 without control characters, as a decoded scope value is.
bool IsPlainUtf8(const std::string& str) {
    return IsUtf8(str) && std::none_of(str.begin(), str.end(), [](char c) {
               return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
           });
}

void Check(bool bHolds) {
    if (!bHolds) {
        std::abort();
    }
}

/// Checks an answer's URLs and scopes, and its texts' UTF-8 when they came through the XML
/// reader.
void CheckAnswer(const Answer& answer, Protocol protocol) {
    Check(answer.protocol == protocol);
    for (const std::string& strUrl : answer.urls) {
        if (std::optional<Url> url = ParseUrl(strUrl)) {
            Check(!url->strPort.empty() && url->strPath.starts_with('/'));
        }
    }
    ScopeFacts facts = FactsOfScopes(answer.scopes);
    Check(IsPlainUtf8(facts.strManufacturer) && IsPlainUtf8(facts.strModel) &&
          IsPlainUtf8(facts.strSerial));
    if (protocol == kWsDiscovery) {
        for (const auto* pTexts : {&answer.types, &answer.scopes, &answer.urls}) {
            for (const std::string& str : *pTexts) {
                Check(IsUtf8(str));
            }
        }
        Check(IsUtf8(answer.strIdentity));
    }
}

void CheckDescription(std::string_view strXml) {
    DeviceDescription description;
    if (!ParseDescription(strXml, description)) {
        return;
    }
    for (const std::string* pText :
         {&description.strDeviceType, &description.strManufacturer, &description.strModel,
          &description.strSerial, &description.strUdn, &description.strPresentationUrl}) {
        Check(IsUtf8(*pText));
    }
    if (std::optional<Url> url = ParseUrl(description.strPresentationUrl)) {
        Check(!url->strPort.empty() && url->strPath.starts_with('/'));
    }
}

void CheckNeighbours(std::string_view strTable) {
    for (const auto& [strIp, strMac] : ParseArpTable(strTable)) {
        Check(!strIp.empty() && !strMac.empty() && strMac != "00:00:00:00:00:00");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    if (nSize == 0) {
        return 0;
    }
    std::string_view strBytes(reinterpret_cast<const char*>(pData) + 1, nSize - 1);
    switch (pData[0] % 4) {
        case 0:
            if (std::optional<Answer> answer = ParseSsdpAnswer(strBytes)) {
                CheckAnswer(*answer, kSsdp);
            }
            break;
        case 1:
            if (std::optional<std::vector<Answer>> answers = ParseProbeMatches(strBytes)) {
                for (const Answer& answer : *answers) {
                    CheckAnswer(answer, kWsDiscovery);
                }
            }
            break;
        case 2:
            CheckDescription(strBytes);
            break;
        default:
            CheckNeighbours(strBytes);
            break;
    }
    return 0;
}
