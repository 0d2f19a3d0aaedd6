// The datagrams of camera discovery: the SSDP search, the WS-Discovery probe and their answers.

#include "discovery/messages.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "discovery/xmltext.h"
#include "quarn/convert.h"

namespace Corvane::Discovery {
namespace {

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes from 0x80 up may be as plain char.
std::string Lower(std::string_view str) {
    std::string strLower(str);
    std::transform(strLower.begin(), strLower.end(), strLower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return strLower;
}

// Only str is lowered, so strPrefix has to be given in lower case or it cannot match.
bool StartsWithNoCase(std::string_view str, std::string_view strPrefix) {
    return str.size() >= strPrefix.size() && Lower(str.substr(0, strPrefix.size())) == strPrefix;
}

// Also takes off the carriage return that stays at the end when CRLF lines are split at the line
// feed.
std::string_view TrimmedLine(std::string_view str) {
    while (!str.empty() && (str.front() == ' ' || str.front() == '\t')) {
        str.remove_prefix(1);
    }
    while (!str.empty() && (str.back() == ' ' || str.back() == '\t' || str.back() == '\r')) {
        str.remove_suffix(1);
    }
    return str;
}

// False for empty text, so callers that allow a missing number test for that themselves.
bool IsDigits(std::string_view str) {
    return !str.empty() && std::all_of(str.begin(), str.end(),
                                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Returns -1 for anything but a hex digit, which PercentDecoded uses to tell an escape from a
// plain percent sign.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    char cLower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return cLower >= 'a' && cLower <= 'f' ? cLower - 'a' + 10 : -1;
}

// Bytes from 0x80 up do not count as control characters, since they may be parts of UTF-8
// sequences.
bool IsControl(int nByte) {
    return nByte < 0x20 || nByte == 0x7F;
}

/// The text with its %XX escapes decoded, but for those of control characters: a control
/// character, escaped or not, stands as its escape, so that the value holds none. Bytes that
/// then make no UTF-8 become U+FFFD.
std::string PercentDecoded(std::string_view str) {
    std::string strOut;
    for (size_t i = 0; i < str.size(); ++i) {
        // An escape counts only with two hex digits after the percent sign: "%4A" gives 4 * 16 +
        // 10 = 74, the letter J. In "%zz" or a trailing "%4" nLow stays -1 and the percent sign is
        // copied as it is.
        int nHigh = i + 2 < str.size() && str[i] == '%' ? HexValue(str[i + 1]) : -1;
        int nLow = nHigh >= 0 ? HexValue(str[i + 2]) : -1;
        int nByte = nLow >= 0 ? nHigh * 16 + nLow : static_cast<unsigned char>(str[i]);
        if (IsControl(nByte)) {
            // Room for the percent sign, two hex digits and the terminating zero. An escaped "%0a"
            // thus comes out as "%0A", as does a raw line feed.
            char szEscape[4];
            snprintf(szEscape, sizeof szEscape, "%%%02X", static_cast<unsigned>(nByte));
            strOut += szEscape;
        } else {
            strOut += static_cast<char>(nByte);
        }
        i += nLow >= 0 ? 2 : 0;
    }
    // Done on the whole text, because one character may come from several escapes: "%C3%A9" is
    // valid UTF-8 only once both bytes are together.
    return Quarn::wcs_to_utf8(Quarn::utf8_to_wcs(strOut));
}

}  // namespace

// The search target upnp:rootdevice asks for one answer per root device instead of one for each
// embedded device and service. The empty line at the end closes the header and is part of the
// request.
std::string SsdpSearch(unsigned nMxSeconds) {
    return "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: " +
           std::to_string(nMxSeconds) + "\r\nST: upnp:rootdevice\r\n\r\n";
}

// Each type goes out in a probe of its own, because a device answers a probe only if it matches
// all the types listed in it. The prefixes dn and tds must be declared in the envelope of
// WsDiscoveryProbe, and the number of entries also sets the pace of the unicast sweep.
const std::vector<std::string>& ProbeTypes() {
    static const std::vector<std::string> kTypes = {"dn:NetworkVideoTransmitter", "tds:Device"};
    return kTypes;
}

// Both arguments are put into the XML without escaping, so they must not hold markup characters.
// strType has to use a prefix that the envelope declares.
std::string WsDiscoveryProbe(const std::string& strMessageUuid, const std::string& strType) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
           "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
           "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" "
           "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\">"
           "<s:Header>"
           "<a:Action s:mustUnderstand=\"1\">"
           "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</a:Action>"
           "<a:MessageID>urn:uuid:" +
           strMessageUuid +
           "</a:MessageID>"
           "<a:ReplyTo><a:Address>"
           "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous"
           "</a:Address></a:ReplyTo>"
           "<a:To s:mustUnderstand=\"1\">urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To>"
           "</s:Header>"
           "<s:Body><d:Probe><d:Types>" +
           strType + "</d:Types></d:Probe></s:Body></s:Envelope>";
}

std::optional<Url> ParseUrl(std::string_view strUrl) {
    Url url;
    size_t nScheme = strUrl.find("://");
    if (nScheme == std::string_view::npos) {
        return std::nullopt;
    }
    std::string strScheme = Lower(strUrl.substr(0, nScheme));
    if (strScheme != "http" && strScheme != "https") {
        return std::nullopt;
    }
    url.bHttps = strScheme == "https";
    std::string_view strRest = strUrl.substr(nScheme + 3);
    // find_first_of gives npos when only the authority is there; the minimum turns that into the
    // end of the text.
    size_t nPath = std::min(strRest.find_first_of("/?#"), strRest.size());
    std::string_view strAuthority = strRest.substr(0, nPath);
    url.strPath =
        nPath < strRest.size() && strRest[nPath] == '/' ? std::string(strRest.substr(nPath)) : "/";
    // User information is refused; otherwise "user@cam" would be taken as the host.
    if (strAuthority.find('@') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view strPort;
    // An IPv6 address holds colons itself, so the one before the port can be looked for only after
    // the closing bracket. The host is stored without its brackets.
    if (strAuthority.starts_with("[")) {
        size_t nClose = strAuthority.find(']');
        if (nClose == std::string_view::npos) {
            return std::nullopt;
        }
        url.strHost = strAuthority.substr(1, nClose - 1);
        std::string_view strAfter = strAuthority.substr(nClose + 1);
        if (!strAfter.empty() && !strAfter.starts_with(":")) {
            return std::nullopt;
        }
        // A colon with nothing after it counts as no port, here and in the branch below, and leads
        // to the default of the scheme.
        strPort = strAfter.empty() ? strAfter : strAfter.substr(1);
    } else {
        size_t nColon = strAuthority.find(':');
        url.strHost = strAuthority.substr(0, nColon);
        strPort = nColon == std::string_view::npos ? "" : strAuthority.substr(nColon + 1);
    }
    if (url.strHost.empty() || (!strPort.empty() && !IsDigits(strPort))) {
        return std::nullopt;
    }
    int nPort = strPort.empty() ? (url.bHttps ? 443 : 80) : 0;
    for (char c : strPort) {
        // The cap keeps the int from overflowing on a long run of digits: once 100000 is reached
        // every further digit leaves it there, and the range check below refuses it.
        nPort = std::min(nPort * 10 + (c - '0'), 100000);
    }
    if (nPort < 1 || nPort > 65535) {
        return std::nullopt;
    }
    // Written back from the number, so "0080" and "80" give the same port text.
    url.strPort = std::to_string(nPort);
    return url;
}

// Brings the identities of both protocols to one form, so that a device answering both is found
// under one key: "uuid:AB-1::upnp:rootdevice" and "urn:uuid:ab-1" both give "ab-1". Text without
// such a prefix is returned unchanged, upper case included.
std::string IdentityOf(std::string_view strText) {
    std::string strLower = Lower(strText);
    std::string_view str = strLower;
    for (std::string_view strPrefix : {"urn:uuid:", "uuid:"}) {
        if (str.starts_with(strPrefix)) {
            str.remove_prefix(strPrefix.size());
            return std::string(str.substr(0, str.find("::")));
        }
    }
    return std::string(strText);
}

// Only a 200 status line makes this an answer; the headers are optional. Without a USN the
// identity stays empty, and if there are several the last one counts.
std::optional<Answer> ParseSsdpAnswer(std::string_view strDatagram) {
    size_t nLineEnd = std::min(strDatagram.find('\n'), strDatagram.size());
    if (!StartsWithNoCase(strDatagram, "http/1.1 200")) {
        return std::nullopt;
    }
    Answer answer;
    answer.protocol = kSsdp;
    // nLineEnd is the end of the line before, so each turn starts one character further on and the
    // loop ends with the text, whether or not a line feed closes it. The status line itself is
    // skipped.
    while (nLineEnd < strDatagram.size()) {
        size_t nStart = nLineEnd + 1;
        nLineEnd = std::min(strDatagram.find('\n', nStart), strDatagram.size());
        std::string_view strLine = strDatagram.substr(nStart, nLineEnd - nStart);
        // Split at the first colon only, so those within a LOCATION URL or a USN stay in the
        // value.
        size_t nColon = strLine.find(':');
        if (nColon == std::string_view::npos) {
            continue;
        }
        std::string strName = Lower(TrimmedLine(strLine.substr(0, nColon)));
        std::string strValue(TrimmedLine(strLine.substr(nColon + 1)));
        if (strName == "location" && !strValue.empty()) {
            answer.urls.push_back(strValue);
        } else if (strName == "usn") {
            answer.strIdentity = IdentityOf(strValue);
        } else if (strName == "st" && !strValue.empty()) {
            answer.types.push_back(strValue);
        } else if (strName == "server") {
            answer.strServer = strValue;
        }
    }
    return answer;
}

// None means that the datagram is no ProbeMatches message; an empty list means that it is one
// without matches. Take warns only about the first.
std::optional<std::vector<Answer>> ParseProbeMatches(std::string_view strDatagram) {
    XmlDocument doc;
    if (!doc.Load(strDatagram)) {
        return std::nullopt;
    }
    XmlDocument::Element* pBody = doc.Child(doc.Root(), L"Body");
    XmlDocument::Element* pMatches = doc.Child(pBody, L"ProbeMatches");
    if (pMatches == nullptr) {
        return std::nullopt;
    }
    std::vector<Answer> answers;
    for (XmlDocument::Element* pMatch : doc.Children(pMatches, L"ProbeMatch")) {
        Answer answer;
        answer.protocol = kWsDiscovery;
        XmlDocument::Element* pReference = doc.Child(pMatch, L"EndpointReference");
        // An endpoint address without a uuid prefix is kept as it stands and still serves as the
        // identity.
        answer.strIdentity = IdentityOf(doc.ChildText(pReference, L"Address"));
        answer.types = Words(doc.ChildText(pMatch, L"Types"));
        answer.scopes = Words(doc.ChildText(pMatch, L"Scopes"));
        answer.urls = Words(doc.ChildText(pMatch, L"XAddrs"));
        answers.push_back(std::move(answer));
    }
    return answers;
}

// Reads the key and value that follow the ONVIF prefix of a scope: "hardware/AX%2D1" sets the
// model to "AX-1". The first scope with a non-empty value wins, whichever of the two keys of a
// field it uses.
ScopeFacts FactsOfScopes(const std::vector<std::string>& scopes) {
    struct Key {
        std::string_view strKey;
        // A pointer to member lets the table name the field to fill, so a further key needs only a
        // further row. The keys must be in lower case, as strKey is lowered before the comparison.
        std::string ScopeFacts::*pField;
    };
    static const Key kKeys[] = {
        {"mfr", &ScopeFacts::strManufacturer}, {"manufacturer", &ScopeFacts::strManufacturer},
        {"hardware", &ScopeFacts::strModel},   {"model", &ScopeFacts::strModel},
        {"serial", &ScopeFacts::strSerial},    {"serialnumber", &ScopeFacts::strSerial},
    };
    constexpr std::string_view kOnvif = "onvif://www.onvif.org/";
    ScopeFacts facts;
    for (const std::string& strScope : scopes) {
        if (!StartsWithNoCase(strScope, kOnvif)) {
            continue;
        }
        std::string_view strRest = std::string_view(strScope).substr(kOnvif.size());
        size_t nSlash = strRest.find('/');
        std::string strKey = Lower(strRest.substr(0, nSlash));
        for (const Key& key : kKeys) {
            std::string& strField = facts.*key.pField;
            // Without a second slash there is a key but no value, and the scope is passed over.
            // Slashes after that one belong to the value.
            if (nSlash != std::string_view::npos && strKey == key.strKey && strField.empty()) {
                strField = PercentDecoded(strRest.substr(nSlash + 1));
            }
        }
    }
    return facts;
}

}  // namespace Corvane::Discovery
