// The UPnP device description that an SSDP answer's LOCATION names: fetched from the answering
// device only, read through the library's XML reader.

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Corvane::Discovery {

/// What a UPnP device description says about its root device; empty where it says nothing.
struct DeviceDescription {
    std::string strDeviceType;
    std::string strManufacturer;
    std::string strModel;   ///< modelName
    std::string strSerial;  ///< serialNumber
    std::string strUdn;     ///< UDN, as IdentityOf gives it
    std::string strPresentationUrl;
};

/// Reads a device description (root/device); false when the bytes are no XML document with a
/// device element.
bool ParseDescription(std::string_view strXml, DeviceDescription& description);

/// The largest description that is read; longer ones are refused.
constexpr size_t kMaxDescriptionBytes = 64 * 1024;

/// Time limits of a description fetch.
struct FetchLimits {
    unsigned nConnectTimeoutMs = 3000;
    unsigned nMaxTimeSeconds = 10;
};

/// The environment's proxy variables that HttpGet (libcurl) honours: http_proxy, https_proxy,
/// all_proxy and their upper-case forms.
const std::vector<const char*>& ProxyVariables();

/// Fetches strUrl (http or https, its host an address) with HttpGet within the limits, without
/// credentials and without checking certificates (a description carries no secret and is no
/// more trusted than the unauthenticated answer that named it). The body goes to strBody, at
/// most kMaxDescriptionBytes. False, with strError, when the exchange failed, the status was not
/// 200 or the body was longer. A description comes from the device itself: while one of
/// ProxyVariables is set nothing is fetched (the caller removes them first).
bool FetchDescription(const std::string& strUrl, const FetchLimits& limits, std::string& strBody,
                      std::string& strError);

}  // namespace Corvane::Discovery
