// Inventories of cameras in the formats that sites keep them in, read into a device list: the
// device list itself, a plain list of hosts and address ranges, and CSV with a heading record.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "vcadevice.h"

namespace Corvane {

/// The formats of an inventory.
enum class InventoryFormat {
    List,   ///< the device list: IP|Port|Mac|USN|flag lines
    Hosts,  ///< one host[:port], [IPv6]:port or CIDR range per line
    Csv,    ///< CSV whose heading record names an ip column
};

/// The name of a format for messages: "device list", "host list", "CSV".
const char* InventoryFormatName(InventoryFormat format);

/// What an inventory leaves to the reader: the port and the flag of the devices whose entry
/// gives none (every host line and range, the CSV rows without them).
struct InventoryDefaults {
    unsigned nPort = 0;  ///< 0: 443 with bHttps, else 80
    bool bHttps = false;
};

/// The most addresses one range may give (a /16 of IPv4, a /112 of IPv6).
constexpr size_t kMaxRangeAddresses = size_t{1} << 16;

/// The most devices an inventory may give in all.
constexpr size_t kMaxInventoryDevices = size_t{1} << 18;

/// The columns of an inventory that are none of the device's (a CSV heading's others), kept for
/// the outputs: row n of a survey of the inventory's devices has values[n].
struct InventoryColumns {
    /// The columns' names, in the heading's order.
    std::vector<std::wstring> names;
    /// One entry per device, in the order of the devices: its value of each column.
    std::vector<std::vector<std::wstring>> values;

    /// Row nRow's value of column k; empty for a row or column beyond the values.
    std::wstring Value(size_t nRow, size_t k) const {
        return nRow < values.size() && k < values[nRow].size() ? values[nRow][k] : std::wstring();
    }
};

/// An inventory read: its devices (without a login) in the order of its lines, and for CSV the
/// heading's other columns and each device's values of them.
struct Inventory {
    InventoryFormat format = InventoryFormat::List;
    VCADeviceList devices;
    /// The CSV heading's other columns (none for the other formats).
    InventoryColumns extra;
    /// The lines that give no device the survey can ask, in order: for the device list its
    /// loader's issues (the device is kept, as the survey keeps it), for the other formats the
    /// lines that give no device at all.
    std::vector<ListLineIssue> issues;
};

/// The format of an inventory's text, from its first line that is neither blank nor a comment
/// ('#'): the device list when it holds '|', CSV when its fields (split at the first of ',', ';'
/// and TAB that it holds) name an ip column (ip, host or address, in any case), else a host list.
InventoryFormat DetectInventoryFormat(std::string_view strBytes);

/// Reads the inventory of strBytes (a UTF-8 byte-order mark at its start skipped; the bytes read
/// as Latin-1, as the device list's are, but for a CSV that is UTF-8 without a NUL, whose mac or
/// usn must then hold no character beyond U+00FF). The device list is read as the survey reads
/// it (ParseVCAList). A host list holds
/// one entry per line, blanks around it and blank or '#' lines skipped: a host name or IPv4
/// address with an optional ":port", an IPv6 address bare or in brackets ("[addr]:port"), or a
/// CIDR range whose every address becomes a device (without the network and broadcast
/// addresses of an IPv4 range of more than two). CSV (RFC 4180, quoted fields may hold the
/// separator, quotes doubled and line ends) names its columns in its first record: ip (or host,
/// address), port, mac, usn (or serial), https (true/false, yes/no, 1/0, https/http; empty
/// takes the default), case and blanks aside. False, with strError, for an inventory that
/// cannot be read at all (a CSV heading that names a column twice, a range or a whole inventory
/// beyond the caps); every line that gives no device is in inventory.issues.
bool ReadInventory(std::string_view strBytes, const InventoryDefaults& defaults,
                   Inventory& inventory, std::string& strError);

/// The device list of the devices (IP|Port|Mac|USN|flag, LF line ends) as bytes, each character
/// as its Latin-1 byte. False, with strError naming the first device, when a field holds a
/// character the list cannot hold: '|', a line end, a NUL or one beyond U+00FF.
bool FormatVCAList(const VCADeviceList& devices, std::string& strBytes, std::string& strError);

}  // namespace Corvane
