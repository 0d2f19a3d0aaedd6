// The datagrams of camera discovery: the SSDP search and the WS-Discovery probe that are sent,
// and what is read from their answers.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Corvane::Discovery {

/// The multicast group of both protocols.
constexpr const char* kMulticastGroup = "239.255.255.250";
/// SSDP's port.
constexpr uint16_t kSsdpPort = 1900;
/// WS-Discovery's port.
constexpr uint16_t kWsDiscoveryPort = 3702;

/// The protocols an answer came by, as bits.
enum Protocol : unsigned {
    kSsdp = 1,
    kWsDiscovery = 2,
};

/// The SSDP search (M-SEARCH for every root device) with the longest answer delay nMxSeconds.
std::string SsdpSearch(unsigned nMxSeconds);

/// The WS-Discovery types that probes ask for, one probe each: network video transmitters and
/// devices.
const std::vector<std::string>& ProbeTypes();

/// A WS-Discovery Probe (SOAP over UDP) for strType (a prefixed name of ProbeTypes), with the
/// message ID "urn:uuid:<strMessageUuid>".
std::string WsDiscoveryProbe(const std::string& strMessageUuid, const std::string& strType);

/// The parts of an http or https URL.
struct Url {
    bool bHttps = false;
    std::string strHost;  ///< as written, IPv6 without its brackets
    std::string strPort;  ///< the port given, else the scheme's ("80" or "443")
    std::string strPath;  ///< from the first '/' on, "/" when none
};

/// Parses an absolute http or https URL (a user part is refused); none for anything else.
std::optional<Url> ParseUrl(std::string_view strUrl);

/// What one answer says about a device.
struct Answer {
    Protocol protocol = kSsdp;
    /// The device's identity: the UUID of SSDP's USN or the WS-Discovery endpoint address
    /// ("urn:uuid:" and "uuid:" cut, lower case); empty when it gave none.
    std::string strIdentity;
    std::vector<std::string> types;   ///< SSDP's ST, WS-Discovery's Types
    std::vector<std::string> scopes;  ///< WS-Discovery's Scopes
    std::vector<std::string> urls;    ///< SSDP's LOCATION, WS-Discovery's XAddrs
    std::string strServer;            ///< SSDP's SERVER header
};

/// Reads an SSDP answer ("HTTP/1.1 200 OK" and header lines); none when it is none.
std::optional<Answer> ParseSsdpAnswer(std::string_view strDatagram);

/// Reads the ProbeMatch entries of a WS-Discovery ProbeMatches message through the library's XML
/// reader; none when the bytes are no such message (malformed XML included).
std::optional<std::vector<Answer>> ParseProbeMatches(std::string_view strDatagram);

/// The identity in a USN or endpoint address: the UUID after "uuid:" (or "urn:uuid:") up to
/// "::", lower case; other texts as they are.
std::string IdentityOf(std::string_view strText);

/// What WS-Discovery scopes tell about a device; the scheme's last segments are
/// percent-decoded.
struct ScopeFacts {
    std::string strManufacturer;  ///< ".../mfr/X" or ".../manufacturer/X"
    std::string strModel;         ///< ".../hardware/X" or ".../model/X"
    std::string strSerial;        ///< ".../serial/X" or ".../serialnumber/X"
};

/// Reads the facts of ONVIF-style scopes (onvif://www.onvif.org/<key>/<value>).
ScopeFacts FactsOfScopes(const std::vector<std::string>& scopes);

}  // namespace Corvane::Discovery
