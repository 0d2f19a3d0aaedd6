// What a discovery found, written as a device list, as JSON and as text.

#include "discovery/report.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "fdio.h"
#include "formats/json.h"
#include "quarn/convert.h"

namespace Corvane::Discovery {
namespace {

std::string Lower(std::string str) {
    std::transform(str.begin(), str.end(), str.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return str;
}

/// The text as Latin-1 bytes for a list field; none when a character cannot be in one.
std::optional<std::string> ListField(const std::string& strUtf8) {
    std::string strBytes;
    for (wchar_t c : Quarn::utf8_to_wcs(strUtf8)) {
        if (c > 0xFF || c == L'|' || c == L'\n' || c == L'\r') {
            return std::nullopt;
        }
        strBytes += static_cast<char>(static_cast<unsigned char>(c));
    }
    return strBytes;
}

void WriteJsonString(const std::string& strUtf8, FdWriter& out) {
    Corvane::WriteJsonString(CellText(Quarn::utf8_to_wcs(strUtf8)), out);
}

void WriteJsonStrings(const std::vector<std::string>& values, FdWriter& out) {
    out.Put('[');
    for (size_t i = 0; i < values.size(); ++i) {
        out.Write(i > 0 ? ", " : "");
        WriteJsonString(values[i], out);
    }
    out.Put(']');
}

std::vector<std::string> ProtocolNames(unsigned protocols) {
    std::vector<std::string> names;
    if ((protocols & kSsdp) != 0) {
        names.emplace_back("ssdp");
    }
    if ((protocols & kWsDiscovery) != 0) {
        names.emplace_back("ws-discovery");
    }
    return names;
}

std::string Joined(const std::vector<std::string>& values) {
    std::string strJoined;
    for (const std::string& str : values) {
        strJoined += (strJoined.empty() ? "" : ", ") + str;
    }
    return strJoined;
}

std::string OrUnknown(const std::string& str) {
    return str.empty() ? "unknown" : str;
}

/// The text as one line for a person: control characters as '?'.
std::string Shown(std::string str) {
    std::replace_if(
        str.begin(), str.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
    return str;
}

}  // namespace

std::vector<Device> WithTypes(const std::vector<Device>& devices,
                              const std::vector<std::string>& texts) {
    std::vector<Device> chosen;
    for (const Device& device : devices) {
        bool bMatch = texts.empty() ||
                      std::any_of(device.types.begin(), device.types.end(), [&](const auto& t) {
                          return std::any_of(texts.begin(), texts.end(), [&](const auto& text) {
                              return Lower(t).find(Lower(text)) != std::string::npos;
                          });
                      });
        if (bMatch) {
            chosen.push_back(device);
        }
    }
    return chosen;
}

std::vector<std::string> UnknownFields(const Device& device) {
    std::vector<std::string> unknown;
    const std::pair<const char*, const std::string*> fields[] = {
        {"port", &device.strPort},
        {"serial", &device.strSerial},
        {"manufacturer", &device.strManufacturer},
        {"model", &device.strModel},
        {"mac", &device.strMac},
    };
    for (const auto& [pszName, pValue] : fields) {
        if (pValue->empty()) {
            unknown.emplace_back(pszName);
        }
    }
    return unknown;
}

void WriteDeviceList(const std::vector<Device>& devices, FdWriter& out,
                     std::vector<std::string>& warnings) {
    std::set<std::pair<std::string, std::string>> written;
    for (const Device& device : devices) {
        std::string strShown = device.strAddress + " (" + Shown(device.strIdentity) + ")";
        if (device.strPort.empty()) {
            warnings.push_back(strShown + " told no port on its own address: not in the list");
            continue;
        }
        if (!written.insert({device.strAddress, device.strPort}).second) {
            continue;
        }
        std::optional<std::string> serial = ListField(device.strSerial);
        if (!serial) {
            warnings.push_back(strShown + ": its serial number cannot be held by the list");
        }
        out.Write(device.strAddress + "|" + device.strPort + "|" + device.strMac + "|" +
                  serial.value_or("") + "|" + (device.bHttps ? "1" : "0") + "\n");
    }
}

void WriteDevicesJson(const std::vector<Device>& devices, const std::vector<std::string>& warnings,
                      FdWriter& out) {
    out.Write("{\"devices\": [");
    for (size_t i = 0; i < devices.size(); ++i) {
        const Device& d = devices[i];
        out.Write(i > 0 ? ",\n  {" : "\n  {");
        const std::pair<const char*, const std::string*> head[] = {
            {"identity", &d.strIdentity},
            {"ip", &d.strAddress},
        };
        for (const auto& [pszKey, pValue] : head) {
            out.Write(std::string("\"") + pszKey + "\": ");
            WriteJsonString(*pValue, out);
            out.Write(", ");
        }
        out.Write("\"port\": " + (d.strPort.empty() ? std::string("null") : d.strPort));
        out.Write(std::string(", \"https\": ") + (d.bHttps ? "true" : "false"));
        const std::pair<const char*, const std::string*> texts[] = {
            {"serial", &d.strSerial},     {"manufacturer", &d.strManufacturer},
            {"model", &d.strModel},       {"mac", &d.strMac},
            {"location", &d.strLocation}, {"server", &d.strServer},
        };
        for (const auto& [pszKey, pValue] : texts) {
            out.Write(std::string(", \"") + pszKey + "\": ");
            WriteJsonString(*pValue, out);
        }
        const std::pair<const char*, std::vector<std::string>> lists[] = {
            {"unknown", UnknownFields(d)},
            {"interfaces", d.interfaces},
            {"protocols", ProtocolNames(d.protocols)},
            {"types", d.types},
            {"scopes", d.scopes},
            {"xaddrs", d.xaddrs},
            {"notes", d.notes},
        };
        for (const auto& [pszKey, values] : lists) {
            out.Write(std::string(", \"") + pszKey + "\": ");
            WriteJsonStrings(values, out);
        }
        out.Put('}');
    }
    out.Write(devices.empty() ? "], \"warnings\": " : "\n], \"warnings\": ");
    WriteJsonStrings(warnings, out);
    out.Write("}\n");
}

void WriteDevicesText(const std::vector<Device>& devices, FdWriter& out) {
    for (const Device& d : devices) {
        std::string strPort = d.strPort.empty()
                                  ? "port unknown"
                                  : "port " + d.strPort + (d.bHttps ? " https" : " http");
        out.Write(d.strAddress + "  " + strPort + "  identity " + OrUnknown(Shown(d.strIdentity)) +
                  "\n");
        out.Write("  serial " + OrUnknown(Shown(d.strSerial)) + ", manufacturer " +
                  OrUnknown(Shown(d.strManufacturer)) + ", model " + OrUnknown(Shown(d.strModel)) +
                  ", mac " + OrUnknown(d.strMac) + "\n");
        out.Write("  seen through " + Joined(d.interfaces) + " by " +
                  Joined(ProtocolNames(d.protocols)) + "\n");
        if (!d.types.empty()) {
            out.Write("  types " + Shown(Joined(d.types)) + "\n");
        }
        for (const std::string& strNote : d.notes) {
            out.Write("  note: " + Shown(strNote) + "\n");
        }
    }
}

}  // namespace Corvane::Discovery
