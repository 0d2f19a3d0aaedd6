// Inventories read into a device list: the device list itself, host lists with ranges, and CSV
// with a heading record; and a device list written back as bytes.

#include "inventory.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "quarn/convert.h"

namespace Corvane {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

/// The bytes as Latin-1 characters, as the device list reads them.
std::wstring Latin1(std::string_view strBytes) {
    std::wstring str;
    str.reserve(strBytes.size());
    for (char c : strBytes) {
        str.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    return str;
}

/// The bytes of the Latin-1 characters of a text known to hold none beyond U+00FF.
std::string Bytes(std::wstring_view str) {
    std::string strBytes;
    strBytes.reserve(str.size());
    for (wchar_t c : str) {
        strBytes.push_back(static_cast<char>(c));
    }
    return strBytes;
}

std::string_view Trimmed(std::string_view str) {
    size_t nStart = str.find_first_not_of(" \t");
    if (nStart == std::string_view::npos) {
        return {};
    }
    return str.substr(nStart, str.find_last_not_of(" \t") - nStart + 1);
}

/// The line without its CR of a CR LF end.
std::string_view WithoutCr(std::string_view strLine) {
    return !strLine.empty() && strLine.back() == '\r' ? strLine.substr(0, strLine.size() - 1)
                                                      : strLine;
}

/// Calls fnLine(line, number from 1) for each LF-ended line of the text (the last may lack LF).
template <class Fn>
void ForEachLine(std::string_view strText, Fn&& fnLine) {
    size_t nLine = 1;
    for (size_t nStart = 0; nStart < strText.size(); ++nLine) {
        size_t nEnd = std::min(strText.find('\n', nStart), strText.size());
        if (!fnLine(strText.substr(nStart, nEnd - nStart), nLine)) {
            return;
        }
        nStart = nEnd + 1;
    }
}

/// True for a line a host list and detection skip: blank or a '#' comment.
bool IsSkipped(std::string_view strLine) {
    std::string_view str = Trimmed(WithoutCr(strLine));
    return str.empty() || str.front() == '#';
}

/// A port as written: 1 .. 65535 in decimal.
bool IsPort(std::string_view str) {
    if (str.empty() || str.size() > 5 || str.find_first_not_of("0123456789") != str.npos) {
        return false;
    }
    unsigned n = 0;
    for (char c : str) {
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    return n >= 1 && n <= 65535;
}

/// The address of the text (without a NUL, which would end it early) into address, for family
/// AF_INET or AF_INET6; false for another text.
bool ParseAddress(int nFamily, const std::string& str, void* pAddress) {
    return str.find('\0') == std::string::npos && inet_pton(nFamily, str.c_str(), pAddress) == 1;
}

bool IsIpv4(const std::string& str) {
    in_addr address{};
    return ParseAddress(AF_INET, str, &address);
}

bool IsIpv6(const std::string& str) {
    in6_addr address{};
    return ParseAddress(AF_INET6, str, &address);
}

/// Why a host (a name, an IPv4 or an IPv6 address without brackets) cannot be asked; empty when
/// it can.
std::string HostProblem(const std::string& strHost) {
    if (strHost.empty()) {
        return "no host";
    }
    if (strHost.find(':') != std::string::npos) {
        return IsIpv6(strHost) ? "" : "\"" + strHost + "\" is not an IPv6 address";
    }
    if (strHost.find_first_not_of("0123456789.") == std::string::npos) {
        return IsIpv4(strHost) ? "" : "\"" + strHost + "\" is not an IPv4 address";
    }
    bool bNameCharacters = strHost.find_first_not_of(
                               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                               "0123456789.-_") == std::string::npos;
    if (!bNameCharacters || strHost.size() > 253 || strHost.front() == '.' ||
        strHost.front() == '-') {
        return "\"" + strHost + "\" is not a host name or address";
    }
    return "";
}

/// The reading of one inventory: the defaults, the result and its devices' count so far.
class Reader {
public:
    Reader(const InventoryDefaults& defaults, Inventory& inventory)
        : m_defaults(defaults), m_inventory(inventory) {}

    bool ReadHosts(std::string_view strText, std::string& strError);
    bool ReadCsv(std::string_view strText, std::string& strError);

private:
    /// Adds a device; false with strError beyond the inventory's cap.
    bool Add(std::wstring strIP, std::wstring strPort, std::wstring strMac, std::wstring strUSN,
             bool bHttps, std::string& strError);
    void Issue(size_t nLine, const std::string& strWhy) {
        m_inventory.issues.push_back({nLine, Text(strWhy)});
    }
    /// The bytes as characters: UTF-8 for a CSV that is UTF-8, else Latin-1.
    std::wstring Text(std::string_view strBytes) const {
        return m_bUtf8 ? Quarn::Utf8ToWide(strBytes) : Latin1(strBytes);
    }
    std::wstring DefaultPort() const {
        unsigned nPort = m_defaults.nPort != 0 ? m_defaults.nPort : m_defaults.bHttps ? 443 : 80;
        return std::to_wstring(nPort);
    }
    bool ReadHostLine(std::string_view strLine, size_t nLine, std::string& strError);
    bool ReadRange(const std::string& strEntry, size_t nLine, std::string& strError);
    bool ReadRow(const std::vector<std::string>& fields, size_t nLine, std::string& strError);
    bool ReadHeading(const std::vector<std::string>& fields, size_t nLine, std::string& strError);

    const InventoryDefaults& m_defaults;
    Inventory& m_inventory;
    // CSV: the field index of ip, port, mac, usn and https (none when the heading lacks it), and
    // of each extra column.
    std::array<std::optional<size_t>, 5> m_columns;
    std::vector<size_t> m_extras;
    size_t m_nFields = 0;
    bool m_bUtf8 = false;
};

bool Reader::Add(std::wstring strIP, std::wstring strPort, std::wstring strMac, std::wstring strUSN,
                 bool bHttps, std::string& strError) {
    if (m_inventory.devices.size() == kMaxInventoryDevices) {
        strError =
            "more than " + std::to_string(kMaxInventoryDevices) + " devices (split the inventory)";
        return false;
    }
    VCADevice device;
    device.strIP = std::move(strIP);
    device.strPort = std::move(strPort);
    device.strMac = std::move(strMac);
    device.strUSN = std::move(strUSN);
    device.nSecure = bHttps ? 1 : 0;
    m_inventory.devices.push_back(std::move(device));
    return true;
}

bool Reader::ReadHosts(std::string_view strText, std::string& strError) {
    bool bRead = true;
    ForEachLine(strText, [&](std::string_view strLine, size_t nLine) {
        bRead = IsSkipped(strLine) || ReadHostLine(Trimmed(WithoutCr(strLine)), nLine, strError);
        return bRead;
    });
    return bRead;
}

/// Splits a host list entry into its host and port (empty when it gives none): host, host:port,
/// an IPv6 address bare, [IPv6] or [IPv6]:port. Why it is none of them, empty when it is one.
std::string SplitHostPort(const std::string& strEntry, std::string& strHost, std::string& strPort) {
    size_t nColon = strEntry.rfind(':');
    strHost = strEntry;
    strPort.clear();
    if (strEntry.front() == '[') {
        size_t nClose = strEntry.find(']');
        if (nClose == std::string::npos ||
            (nClose + 1 < strEntry.size() && strEntry[nClose + 1] != ':')) {
            return "\"" + strEntry + "\" is not [IPv6 address] or [IPv6 address]:port";
        }
        strHost = strEntry.substr(1, nClose - 1);
        if (!IsIpv6(strHost)) {
            return "\"" + strHost + "\" is not an IPv6 address";
        }
        strPort = nClose + 1 < strEntry.size() ? strEntry.substr(nClose + 2) : "";
        return nClose + 2 == strEntry.size() ? "no port after ':'" : "";
    }
    if (nColon == std::string::npos) {
        return "";
    }
    if (strEntry.find(':') == nColon) {
        strHost = strEntry.substr(0, nColon);
        strPort = strEntry.substr(nColon + 1);
        return strPort.empty() && !strHost.empty() ? "no port after ':'" : "";
    }
    return IsIpv6(strEntry)
               ? ""
               : "\"" + strEntry +
                     "\" is not an IPv6 address (write one with a port as [address]:port)";
}

/// A host list line: a host with or without its port (SplitHostPort), or a range.
bool Reader::ReadHostLine(std::string_view strLine, size_t nLine, std::string& strError) {
    std::string strEntry(strLine);
    if (strEntry.find('/') != std::string::npos) {
        return ReadRange(strEntry, nLine, strError);
    }
    std::string strHost;
    std::string strPort;
    std::string strWhy = SplitHostPort(strEntry, strHost, strPort);
    if (strWhy.empty()) {
        strWhy = HostProblem(strHost);
    }
    if (strWhy.empty() && !strPort.empty() && !IsPort(strPort)) {
        strWhy = "port \"" + strPort + "\" is not a number from 1 to 65535";
    }
    if (!strWhy.empty()) {
        Issue(nLine, strWhy);
        return true;
    }
    return Add(Latin1(strHost), strPort.empty() ? DefaultPort() : Latin1(strPort), L"", L"",
               m_defaults.bHttps, strError);
}

/// A CIDR range: its first address (in network order) and prefix length.
struct Range {
    bool bIpv6 = false;
    std::array<unsigned char, 16> bytes{};
    unsigned nLength = 0;

    unsigned Bits() const { return bIpv6 ? 128 : 32; }
    /// The addresses it gives: all but, for IPv4 ranges of more than two, the network and
    /// broadcast ones; counted up to 2^63.
    uint64_t First() const { return Ends() ? 1 : 0; }
    uint64_t End() const { return (uint64_t{1} << HostBits()) - First(); }
    unsigned HostBits() const { return std::min(Bits() - nLength, 63u); }
    bool Ends() const { return !bIpv6 && Bits() - nLength >= 2; }
};

/// Reads "address/prefix-length" into range; why it is no range, empty when it is one.
std::string ParseRange(const std::string& strEntry, Range& range) {
    size_t nSlash = strEntry.find('/');
    std::string strAddress = strEntry.substr(0, nSlash);
    std::string strLength = strEntry.substr(nSlash + 1);
    range.bIpv6 = strAddress.find(':') != std::string::npos;
    bool bAddress = ParseAddress(range.bIpv6 ? AF_INET6 : AF_INET, strAddress, range.bytes.data());
    bool bLength = !strLength.empty() && strLength.size() <= 3 &&
                   strLength.find_first_not_of("0123456789") == std::string::npos &&
                   (range.nLength = static_cast<unsigned>(std::stoul(strLength))) <= range.Bits();
    if (!bAddress || !bLength) {
        return "\"" + strEntry + "\" is not a range address/prefix-length";
    }
    for (unsigned nBit = range.nLength; nBit < range.Bits(); ++nBit) {
        if ((range.bytes[nBit / 8] & (0x80u >> (nBit % 8))) != 0) {
            return "\"" + strEntry + "\" has bits set after its prefix";
        }
    }
    return "";
}

/// The text of the range's address n (counted from its first).
std::string RangeAddress(const Range& range, uint64_t n) {
    std::array<unsigned char, 16> address = range.bytes;
    size_t nBytes = range.Bits() / 8;
    for (size_t k = 0; k < std::min<size_t>(8, nBytes); ++k) {
        address[nBytes - 1 - k] |= static_cast<unsigned char>(n >> (8 * k));
    }
    char szText[INET6_ADDRSTRLEN];
    inet_ntop(range.bIpv6 ? AF_INET6 : AF_INET, address.data(), szText, sizeof szText);
    return szText;
}

/// A CIDR range: each of its addresses a device.
bool Reader::ReadRange(const std::string& strEntry, size_t nLine, std::string& strError) {
    Range range;
    if (std::string strWhy = ParseRange(strEntry, range); !strWhy.empty()) {
        Issue(nLine, strWhy);
        return true;
    }
    if (range.End() - range.First() > kMaxRangeAddresses) {
        strError = "line " + std::to_string(nLine) + ": the range " + strEntry +
                   " holds more than the " + std::to_string(kMaxRangeAddresses) +
                   " addresses one range may give (split it)";
        return false;
    }
    for (uint64_t n = range.First(); n < range.End(); ++n) {
        if (!Add(Latin1(RangeAddress(range, n)), DefaultPort(), L"", L"", m_defaults.bHttps,
                 strError)) {
            return false;
        }
    }
    return true;
}

/// A heading's name reduced for matching: lower case, without blanks, '_' and '-'.
std::string ColumnKey(std::string_view strName) {
    std::string strKey;
    for (char c : strName) {
        if (c != ' ' && c != '\t' && c != '_' && c != '-') {
            strKey.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        }
    }
    return strKey;
}

/// The column (0 ip, 1 port, 2 mac, 3 usn, 4 https) that a heading's name names, if any.
std::optional<size_t> KnownColumn(std::string_view strName) {
    static const std::pair<const char*, size_t> kNames[] = {
        {"ip", 0},   {"ipaddress", 0}, {"host", 0},         {"hostname", 0}, {"address", 0},
        {"port", 1}, {"mac", 2},       {"macaddress", 2},   {"usn", 3},      {"serial", 3},
        {"sn", 3},   {"https", 4},     {"serialnumber", 3}, {"serialno", 3},
    };
    std::string strKey = ColumnKey(strName);
    for (const auto& [pszName, nColumn] : kNames) {
        if (strKey == pszName) {
            return nColumn;
        }
    }
    return std::nullopt;
}

const char* const kColumnNames[] = {"ip", "port", "mac", "usn", "https"};

/// The separator of a CSV heading line: the first of ',', ';' and TAB it holds (',' for none).
char Separator(std::string_view strLine) {
    size_t nAt = strLine.find_first_of(",;\t");
    return nAt == std::string_view::npos ? ',' : strLine[nAt];
}

/// One record of CSV text: its fields and the line (from 1) it starts on.
struct CsvRecord {
    std::vector<std::string> fields;
    size_t nLine = 0;
};

/// Reads CSV records (RFC 4180, LF or CR LF ends) one at a time.
class CsvReader {
public:
    /// Reads strText, whose first line is line nLine of the inventory.
    CsvReader(std::string_view strText, char cSeparator, size_t nLine)
        : m_strText(strText), m_cSeparator(cSeparator), m_nLine(nLine) {}

    /// The next record into record; false at the end. A record whose quote is not closed (which
    /// ends the text), or that holds text after a closing quote (the rest of its line is
    /// skipped), sets strWhy.
    bool Next(CsvRecord& record, std::string& strWhy);

private:
    std::string_view m_strText;
    char m_cSeparator;
    size_t m_nPos = 0;
    size_t m_nLine;
};

bool CsvReader::Next(CsvRecord& record, std::string& strWhy) {
    if (m_nPos >= m_strText.size()) {
        return false;
    }
    record = {{std::string()}, m_nLine};
    bool bQuoted = false;
    bool bClosed = false;  // the field's closing quote has been read
    for (; m_nPos < m_strText.size(); ++m_nPos) {
        char c = m_strText[m_nPos];
        m_nLine += c == '\n' ? 1 : 0;
        std::string& strField = record.fields.back();
        if (bQuoted) {
            bool bDoubled =
                c == '"' && m_nPos + 1 < m_strText.size() && m_strText[m_nPos + 1] == '"';
            if (c == '"' && !bDoubled) {
                bQuoted = false;
                bClosed = true;
            } else {
                strField.push_back(c);
                m_nPos += bDoubled ? 1 : 0;
            }
        } else if (c == '\n') {
            ++m_nPos;
            return true;
        } else if (c == '\r' && m_nPos + 1 < m_strText.size() && m_strText[m_nPos + 1] == '\n') {
            continue;
        } else if (c == m_cSeparator) {
            record.fields.emplace_back();
            bClosed = false;
        } else if (bClosed && (c == ' ' || c == '\t')) {
            continue;
        } else if (bClosed) {
            strWhy =
                "text after the closing quote of field " + std::to_string(record.fields.size());
            m_nPos = std::min(m_strText.find('\n', m_nPos), m_strText.size());
            m_nLine += m_nPos < m_strText.size() ? 1 : 0;
            ++m_nPos;
            return true;
        } else if (c == '"' && Trimmed(strField).empty()) {
            strField.clear();
            bQuoted = true;
        } else {
            strField.push_back(c);
        }
    }
    if (bQuoted) {
        strWhy = "a quote of field " + std::to_string(record.fields.size()) + " is never closed";
    }
    return true;
}

bool Reader::ReadHeading(const std::vector<std::string>& fields, size_t nLine,
                         std::string& strError) {
    m_nFields = fields.size();
    for (size_t i = 0; i < fields.size(); ++i) {
        std::optional<size_t> column = KnownColumn(Trimmed(fields[i]));
        if (!column) {
            m_extras.push_back(i);
            m_inventory.extra.names.push_back(Text(Trimmed(fields[i])));
        } else if (m_columns[*column]) {
            strError = "line " + std::to_string(nLine) + ": the heading names the " +
                       kColumnNames[*column] + " column twice (fields " +
                       std::to_string(*m_columns[*column] + 1) + " and " + std::to_string(i + 1) +
                       ")";
            return false;
        } else {
            m_columns[*column] = i;
        }
    }
    return true;
}

/// The flag of an https field: true/false, yes/no, 1/0, https/http, on/off in any case; none for
/// another text.
std::optional<bool> HttpsValue(std::string_view strValue) {
    std::string strKey = ColumnKey(strValue);
    for (const char* pszYes : {"true", "yes", "1", "https", "on", "y"}) {
        if (strKey == pszYes) {
            return true;
        }
    }
    for (const char* pszNo : {"false", "no", "0", "http", "off", "n"}) {
        if (strKey == pszNo) {
            return false;
        }
    }
    return std::nullopt;
}

bool Reader::ReadRow(const std::vector<std::string>& fields, size_t nLine, std::string& strError) {
    if (fields.size() != m_nFields) {
        Issue(nLine, std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields") +
                         " where the heading names " + std::to_string(m_nFields));
        return true;
    }
    auto field = [&](size_t nColumn) {
        return m_columns[nColumn] ? std::string(Trimmed(fields[*m_columns[nColumn]])) : "";
    };
    std::string strHost = field(0);
    if (strHost.size() >= 2 && strHost.front() == '[' && strHost.back() == ']') {
        strHost = strHost.substr(1, strHost.size() - 2);
    }
    if (std::count(strHost.begin(), strHost.end(), ':') == 1) {
        Issue(nLine,
              "\"" + strHost + "\" is not a host or address (a port goes in the port column)");
        return true;
    }
    if (std::string strWhy = HostProblem(strHost); !strWhy.empty()) {
        Issue(nLine, strWhy);
        return true;
    }
    std::string strPort = field(1);
    if (!strPort.empty() && !IsPort(strPort)) {
        Issue(nLine, "port \"" + strPort + "\" is not a number from 1 to 65535");
        return true;
    }
    std::string strHttps = field(4);
    std::optional<bool> https = strHttps.empty() ? m_defaults.bHttps : HttpsValue(strHttps);
    if (!https) {
        Issue(nLine, "https \"" + strHttps + "\" is neither yes nor no");
        return true;
    }
    for (size_t nColumn : {size_t{2}, size_t{3}}) {
        std::wstring strValue = Text(field(nColumn));
        if (std::any_of(strValue.begin(), strValue.end(), [](wchar_t c) {
                return c == L'|' || c == L'\r' || c == L'\n' || c == L'\0' || c > 0xFF;
            })) {
            Issue(nLine, std::string("the ") + kColumnNames[nColumn] +
                             " field holds '|', a line end, a NUL or a character beyond U+00FF, "
                             "which the device list cannot hold");
            return true;
        }
    }
    std::vector<std::wstring> extras;
    for (size_t nField : m_extras) {
        extras.push_back(Text(fields[nField]));
    }
    m_inventory.extra.values.push_back(std::move(extras));
    return Add(Latin1(strHost), strPort.empty() ? DefaultPort() : Latin1(strPort), Text(field(2)),
               Text(field(3)), *https, strError);
}

bool Reader::ReadCsv(std::string_view strText, std::string& strError) {
    // UTF-8 when the whole text is (it encodes back to the same bytes and holds no NUL).
    m_bUtf8 = strText.find('\0') == std::string_view::npos &&
              Quarn::WideToUtf8(Quarn::Utf8ToWide(strText)) == strText;
    // The heading is the first line that is neither blank nor a comment.
    size_t nHeadingLine = 1;
    size_t nHeading = 0;
    ForEachLine(strText, [&](std::string_view strLine, size_t nLine) {
        nHeadingLine = nLine;
        nHeading = static_cast<size_t>(strLine.data() - strText.data());
        return IsSkipped(strLine);
    });
    std::string_view strRecords = strText.substr(nHeading);
    CsvReader reader(strRecords, Separator(strRecords.substr(0, strRecords.find('\n'))),
                     nHeadingLine);
    CsvRecord record;
    std::string strWhy;
    bool bHeading = true;
    while (reader.Next(record, strWhy)) {
        if (!strWhy.empty() && bHeading) {
            strError = "line " + std::to_string(record.nLine) + ": " + strWhy;
            return false;
        }
        if (!strWhy.empty()) {
            Issue(record.nLine, strWhy);
            strWhy.clear();
            continue;
        }
        bool bBlank = record.fields.size() == 1 && Trimmed(WithoutCr(record.fields[0])).empty();
        if (bBlank) {
            continue;
        }
        if (!(bHeading ? ReadHeading(record.fields, record.nLine, strError)
                       : ReadRow(record.fields, record.nLine, strError))) {
            return false;
        }
        bHeading = false;
    }
    return true;
}

/// The text after a byte-order mark at its start.
std::string_view WithoutBom(std::string_view strBytes) {
    return strBytes.substr(0, kUtf8Bom.size()) == kUtf8Bom ? strBytes.substr(kUtf8Bom.size())
                                                           : strBytes;
}

/// The device list read as the survey reads it; false with strError for one it refuses.
bool ReadList(std::string_view strBytes, Inventory& inventory, std::string& strError) {
    ListLoadOptions options;
    options.nMaxBytes = kWholeListCapacity;
    options.bRefuseLonger = true;
    ListLoadResult loaded;
    LoadVCAListBytes(strBytes, L"", L"", inventory.devices, nullptr, options, loaded);
    if (loaded.bTooLong || loaded.nNulLine != 0) {
        strError = Bytes(loaded.bTooLong ? ListTooLongText(options.nMaxBytes)
                                         : ListNulText(loaded.nNulLine));
        return false;
    }
    inventory.issues = std::move(loaded.lineIssues);
    return true;
}

}  // namespace

const char* InventoryFormatName(InventoryFormat format) {
    switch (format) {
        case InventoryFormat::List:
            return "device list";
        case InventoryFormat::Hosts:
            return "host list";
        case InventoryFormat::Csv:
            break;
    }
    return "CSV";
}

InventoryFormat DetectInventoryFormat(std::string_view strBytes) {
    std::string_view strFirst;
    ForEachLine(WithoutBom(strBytes), [&](std::string_view strLine, size_t) {
        strFirst = strLine;
        return IsSkipped(strLine);
    });
    if (strFirst.find('|') != std::string_view::npos) {
        return InventoryFormat::List;
    }
    char cSeparator = Separator(strFirst);
    for (size_t nStart = 0; nStart <= strFirst.size();) {
        size_t nEnd = std::min(strFirst.find(cSeparator, nStart), strFirst.size());
        std::string_view strName = Trimmed(WithoutCr(strFirst.substr(nStart, nEnd - nStart)));
        if (strName.size() >= 2 && strName.front() == '"' && strName.back() == '"') {
            strName = strName.substr(1, strName.size() - 2);
        }
        if (KnownColumn(strName) == size_t{0}) {
            return InventoryFormat::Csv;
        }
        nStart = nEnd + 1;
    }
    return InventoryFormat::Hosts;
}

bool ReadInventory(std::string_view strBytes, const InventoryDefaults& defaults,
                   Inventory& inventory, std::string& strError) {
    inventory = Inventory();
    inventory.format = DetectInventoryFormat(strBytes);
    if (inventory.format == InventoryFormat::List) {
        return ReadList(strBytes, inventory, strError);
    }
    if (strBytes.size() > kWholeListCapacity) {
        strError = Bytes(ListTooLongText(kWholeListCapacity));
        return false;
    }
    Reader reader(defaults, inventory);
    std::string_view strText = WithoutBom(strBytes);
    return inventory.format == InventoryFormat::Csv ? reader.ReadCsv(strText, strError)
                                                    : reader.ReadHosts(strText, strError);
}

bool FormatVCAList(const VCADeviceList& devices, std::string& strBytes, std::string& strError) {
    strBytes.clear();
    size_t nDevice = 1;
    for (const VCADevice& device : devices) {
        for (const std::wstring& strField :
             {std::wstring(device.strIP), std::wstring(device.strPort), std::wstring(device.strMac),
              std::wstring(device.strUSN)}) {
            auto bad = std::find_if(strField.begin(), strField.end(), [](wchar_t c) {
                return c == L'|' || c == L'\n' || c == L'\r' || c == L'\0' || c > 0xFF;
            });
            if (bad != strField.end()) {
                strError = "device " + std::to_string(nDevice) +
                           ": a field holds '|', a line end, a NUL or a character beyond U+00FF, "
                           "which the device list cannot hold";
                return false;
            }
            strBytes += Bytes(strField);
            strBytes += '|';
        }
        strBytes += device.nSecure != 0 ? "1\n" : "0\n";
        ++nDevice;
    }
    return true;
}

}  // namespace Corvane
