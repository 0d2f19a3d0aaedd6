// The device list: the list file (or its bytes, already read) read and its lines parsed.

#include "vcadevice.h"

#include <algorithm>
#include <cerrno>
#include <locale>
#include <stdexcept>
#include <vector>

#include "fdio.h"
#include "quarn/convert.h"
#include "surveywindow.h"

namespace Corvane {
namespace {

/// The byte-order mark that some editors put at the start of a UTF-8 file.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

/// True when the locale reads bytes as Latin-1: it has the classic locale's conversion facet,
/// which the library's conversions read so (see quarn/convert.h).
bool IsLatin1Locale(const std::locale& locale) {
    using Codecvt = std::codecvt<wchar_t, char, std::mbstate_t>;
    return &std::use_facet<Codecvt>(locale) == &std::use_facet<Codecvt>(std::locale::classic());
}

/// Shows a warning of the loader, owned by pOwner when it is not null.
void Warn(SurveyWindow* pOwner, const std::wstring& strText) {
    if (pOwner) {
        pOwner->ShowMessageBox(strText, L"VCA License", MessageIcon::Warning);
    }
}

/// Refuses a list longer than the cap: tells the owner and the result; false.
bool RefuseTooLong(SurveyWindow* pOwner, size_t nMaxBytes, ListLoadResult& result) {
    result.bTooLong = true;
    Warn(pOwner, ListTooLongText(nMaxBytes));
    return false;
}

/// The line (from 1) of the first NUL byte, where it ends the text early; 0 when the bytes hold
/// none or only NUL bytes follow a line end (or the start), as in a list padded with them.
size_t NulLine(std::string_view strBytes) {
    size_t nNul = strBytes.find('\0');
    if (nNul == std::string_view::npos ||
        ((nNul == 0 || strBytes[nNul - 1] == '\n') &&
         strBytes.find_first_not_of('\0', nNul) == std::string_view::npos)) {
        return 0;
    }
    return static_cast<size_t>(std::count(strBytes.begin(), strBytes.begin() + nNul, '\n')) + 1;
}

/// A field's text: bytes as Latin-1, wide characters as they are.
CellText FieldText(std::string_view strField) {
    return CellText::FromLatin1(strField);
}

CellText FieldText(std::wstring_view strField) {
    return CellText(strField);
}

/// Reads one line into device (whose login is set already); false for a line with five or more
/// '|', which gives no device.
template <class Char>
bool ParseLine(std::basic_string_view<Char> strLine, VCADevice& device) {
    CellText* const fields[] = {&device.strIP, &device.strPort, &device.strMac, &device.strUSN};
    size_t k = 0;
    for (size_t nBar = strLine.find(Char('|')); nBar != strLine.npos;
         nBar = strLine.find(Char('|'))) {
        if (k == 4) {
            return false;
        }
        *fields[k++] = FieldText(strLine.substr(0, nBar));
        strLine.remove_prefix(nBar + 1);
    }
    device.nSecure = strLine.size() == 1 && strLine[0] == Char('0') ? 0 : 1;
    return true;
}

/// True for a port text of decimal digits only, from 1 to 65535.
bool IsPortNumber(const CellText& port) {
    long nPort = 0;
    for (size_t i = 0; i < port.Size(); ++i) {
        const wchar_t c = port.At(i);
        if (c < L'0' || c > L'9' || i == 5) {
            return false;
        }
        nPort = nPort * 10 + (c - L'0');
    }
    return nPort >= 1 && nPort <= 65535;
}

/// Why the device cannot be asked as written; empty when it can.
std::wstring LineIssue(const VCADevice& device) {
    if (device.strIP.empty() || device.strPort.empty()) {
        return device.strIP.empty() && device.strPort.empty() ? L"no IP and no port"
               : device.strIP.empty()                         ? L"no IP"
                                                              : L"no port";
    }
    if (!IsPortNumber(device.strPort)) {
        return L"port \"" + device.strPort.Wide() + L"\" is not a number from 1 to 65535";
    }
    return L"";
}

/// Appends the devices of the text's lines, each with the login, in one pass over the text.
template <class Char>
void ParseLines(std::basic_string_view<Char> strText, const std::wstring& strID,
                const std::wstring& strPW, VCADeviceList& lstDevices,
                std::vector<ListLineIssue>* pIssues) {
    VCADevice blank;
    blank.strID = strID;
    blank.strPW = strPW;
    const auto nLines = std::count(strText.begin(), strText.end(), Char('\n'));
    lstDevices.reserve(lstDevices.size() + static_cast<size_t>(nLines) + 1);
    size_t nStart = 0;
    for (size_t nLine = 1; nStart < strText.size(); ++nLine) {
        size_t nEnd = strText.find(Char('\n'), nStart);
        if (nEnd == strText.npos) {
            nEnd = strText.size();
        }
        VCADevice device = blank;
        if (!ParseLine(strText.substr(nStart, nEnd - nStart), device)) {
            WipeText(device.strID);
            WipeText(device.strPW);
        } else {
            if (std::wstring strWhy = pIssues ? LineIssue(device) : L""; !strWhy.empty()) {
                pIssues->push_back({nLine, std::move(strWhy)});
            }
            lstDevices.push_back(std::move(device));
        }
        nStart = nEnd + 1;
    }
    WipeText(blank.strID);
    WipeText(blank.strPW);
}

}  // namespace

void ParseVCAList(const std::wstring& strText, const std::wstring& strID, const std::wstring& strPW,
                  VCADeviceList& lstDevices, std::vector<ListLineIssue>* pIssues) {
    ParseLines(std::wstring_view(strText), strID, strPW, lstDevices, pIssues);
}

void ParseVCAListBytes(std::string_view strText, const std::wstring& strID,
                       const std::wstring& strPW, VCADeviceList& lstDevices,
                       std::vector<ListLineIssue>* pIssues) {
    ParseLines(strText, strID, strPW, lstDevices, pIssues);
}

std::wstring ListTooLongText(size_t nMaxBytes) {
    return L"The device list is longer than " + std::to_wstring(nMaxBytes) + L" bytes";
}

std::wstring ListNulText(size_t nLine) {
    return L"The device list cannot be read: line " + std::to_wstring(nLine) + L" holds a NUL byte";
}

std::wstring ListEndsEarlyText(size_t nLine) {
    return L"The device list ends early, in line " + std::to_wstring(nLine) +
           L": a NUL byte there ends its text, and nothing after it is surveyed";
}

bool LoadVCAListBytes(std::string_view strBytes, const std::wstring& strID,
                      const std::wstring& strPW, VCADeviceList& lstDevices, SurveyWindow* pOwner,
                      const ListLoadOptions& options, ListLoadResult& result) {
    lstDevices.clear();
    result = ListLoadResult();
    if (strBytes.size() > options.nMaxBytes) {
        if (options.bRefuseLonger) {
            return RefuseTooLong(pOwner, options.nMaxBytes, result);
        }
        strBytes = strBytes.substr(0, options.nMaxBytes);
    }
    if (strBytes.starts_with(kUtf8Bom)) {
        strBytes.remove_prefix(kUtf8Bom.size());
    }
    result.nNulLine = NulLine(strBytes);
    const bool bEndsEarly = result.nNulLine != 0 && options.bRefuseLonger;
    if (bEndsEarly && !options.bLoadUpToNul) {
        Warn(pOwner, ListNulText(result.nNulLine));
        return false;
    }
    strBytes = strBytes.substr(0, strBytes.find('\0'));
    result.bCrLf = strBytes.find("\r\n") != std::string_view::npos;
    if (IsLatin1Locale(std::locale())) {
        ParseVCAListBytes(strBytes, strID, strPW, lstDevices, &result.lineIssues);
    } else {
        std::wstring strText;
        try {
            strText = Quarn::MultibyteToWide(strBytes, std::locale());
        } catch (const std::runtime_error&) {
            return false;
        }
        ParseVCAList(strText, strID, strPW, lstDevices, &result.lineIssues);
    }
    if (options.bRefuseLineIssues && !result.lineIssues.empty()) {
        return false;  // the caller wipes the logins of what was loaded
    }
    if (bEndsEarly) {
        Warn(pOwner, ListEndsEarlyText(result.nNulLine));
    }
    return !lstDevices.empty();
}

bool LoadVCAListFile(const std::wstring& strPath, const std::wstring& strID,
                     const std::wstring& strPW, VCADeviceList& lstDevices, SurveyWindow* pOwner,
                     const ListLoadOptions& options, ListLoadResult& result) {
    lstDevices.clear();
    result = ListLoadResult();
    std::string strBytes;
    // A directory, a FIFO (never waited for) or a device cannot be opened as a list either.
    int nError = ReadRegularFile(Quarn::tcs_to_utf8(strPath), options.nMaxBytes, strBytes);
    if (nError == EFBIG && options.bRefuseLonger) {
        return RefuseTooLong(pOwner, options.nMaxBytes, result);
    }
    if (nError != 0 && nError != EFBIG) {
        result.nReadError = nError;
        Warn(options.bSilentReadError ? nullptr : pOwner, L"Cannot open VCAList.txt");
        return false;
    }
    return LoadVCAListBytes(strBytes, strID, strPW, lstDevices, pOwner, options, result);
}

bool LoadVCAListFile(const std::wstring& strPath, const std::wstring& strID,
                     const std::wstring& strPW, VCADeviceList& lstDevices, SurveyWindow* pOwner) {
    ListLoadResult result;
    return LoadVCAListFile(strPath, strID, strPW, lstDevices, pOwner, ListLoadOptions(), result);
}

std::wstring DefaultListPath(const std::wstring& strDir) {
    return strDir + L"/VCAList.txt";
}

}  // namespace Corvane
