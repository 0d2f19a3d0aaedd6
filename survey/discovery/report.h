// What a discovery found, written out: as a device list for the survey, as JSON, and as text
// for a person.

#pragma once

#include <string>
#include <vector>

#include "discovery/discover.h"

namespace Corvane {
class FdWriter;
}

namespace Corvane::Discovery {

/// The devices of which some type contains one of the texts (case aside); all when texts is
/// empty.
std::vector<Device> WithTypes(const std::vector<Device>& devices,
                              const std::vector<std::string>& texts);

/// The names of the device's fields that it did not tell: "port", "serial", "manufacturer",
/// "model", "mac".
std::vector<std::string> UnknownFields(const Device& device);

/// Writes the device list (IP|Port|Mac|USN|flag, USN the serial number, flag 1 for HTTPS, LF
/// line ends, Latin-1 as the list is read): one line per address and port, in the devices'
/// order. A device without a port is left out and a serial number that the list cannot hold
/// ('|', a line end, a character beyond U+00FF) left empty; each such case adds a warning.
void WriteDeviceList(const std::vector<Device>& devices, FdWriter& out,
                     std::vector<std::string>& warnings);

/// Writes the devices as a JSON object {"devices": [...], "warnings": [...]}: per device its
/// identity, ip, port (a number, null when unknown), https, interfaces, protocols ("ssdp",
/// "ws-discovery"), serial, manufacturer, model, mac (empty when unknown), unknown (the names of
/// UnknownFields), types, scopes, location, xaddrs, server and notes. UTF-8.
void WriteDevicesJson(const std::vector<Device>& devices, const std::vector<std::string>& warnings,
                      FdWriter& out);

/// Writes the devices for a person: a line per device with address, port and scheme, then its
/// serial number, manufacturer, model and MAC ("unknown" where not told), the interfaces and
/// protocols it answered through, its types and its notes.
void WriteDevicesText(const std::vector<Device>& devices, FdWriter& out);

}  // namespace Corvane::Discovery
