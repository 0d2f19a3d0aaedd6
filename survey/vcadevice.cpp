#include "vcadevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <locale>
#include <stdexcept>
#include <vector>

#include "fdio.h"
#include "quarn/convert.h"
#include "quarn/module.h"
#include "surveywindow.h"

namespace Corvane {
namespace {

/// The file's bytes, at most nMax of them; empty when the file is empty or yields nothing.
/// False when the file cannot be opened or is a directory (which opens for reading here, but holds
/// no text). A FIFO is opened without waiting for a writer (which a blocking open would do for
/// good) and refused like a directory, as is anything else that is no regular file.
bool ReadHead(const std::wstring& strPath, size_t nMax, std::string& strBytes) {
    int fd = open(Quarn::tcs_to_utf8(strPath).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool bStat = fstat(fd, &st) == 0;
    if ((bStat && !S_ISREG(st.st_mode)) || fcntl(fd, F_SETFL, 0) != 0) {  // blocking again
        close(fd);
        return false;
    }
    if (bStat && st.st_size > 0) {
        strBytes.resize(std::min(nMax, static_cast<size_t>(st.st_size)));
        size_t nRead = ReadFully(fd, strBytes.data(), strBytes.size());
        strBytes.resize(nRead);
    }
    close(fd);
    return true;
}

VCADevice ParseLine(std::wstring strLine, const std::wstring& strID, const std::wstring& strPW,
                    bool& bValid) {
    VCADevice device;
    device.strID = strID;
    device.strPW = strPW;
    std::wstring* fields[] = {&device.strIP, &device.strPort, &device.strMac, &device.strUSN};
    size_t k = 0;
    bValid = true;
    for (size_t nBar = strLine.find(L'|'); nBar != std::wstring::npos; nBar = strLine.find(L'|')) {
        if (k == 4) {
            bValid = false;
            return device;
        }
        *fields[k++] = strLine.substr(0, nBar);
        strLine.erase(0, nBar + 1);
    }
    device.nSecure = strLine == L"0" ? 0 : 1;
    return device;
}

}  // namespace

bool GetProgramDir(std::wstring& strDir) {
    std::wstring strPath;
    Quarn::GetModulePath(strPath);
    size_t nSlash = strPath.rfind(L'/');
    if (nSlash == std::wstring::npos || nSlash == 0) {
        return false;
    }
    strDir = strPath.substr(0, nSlash);
    return true;
}

std::wstring GetAppName() {
    std::wstring strPath;
    Quarn::GetModulePath(strPath);
    std::wstring strName = strPath.substr(strPath.rfind(L'/') + 1);
    size_t nDot = strName.rfind(L'.');
    return nDot == std::wstring::npos || nDot == 0 ? strName : strName.substr(0, nDot);
}

void ParseVCAList(const std::wstring& strText, const std::wstring& strID, const std::wstring& strPW,
                  VCADeviceList& lstDevices) {
    size_t nStart = 0;
    while (nStart < strText.size()) {
        size_t nEnd = strText.find(L'\n', nStart);
        if (nEnd == std::wstring::npos) {
            nEnd = strText.size();
        }
        bool bValid = false;
        VCADevice device = ParseLine(strText.substr(nStart, nEnd - nStart), strID, strPW, bValid);
        if (bValid) {
            lstDevices.push_back(std::move(device));
        }
        nStart = nEnd + 1;
    }
}

std::wstring ListTooLongText(size_t nMaxBytes) {
    return L"The device list is longer than " + std::to_wstring(nMaxBytes) + L" bytes";
}

bool LoadVCAListBytes(std::string_view strBytes, const std::wstring& strID,
                      const std::wstring& strPW, VCADeviceList& lstDevices, SurveyWindow* pOwner,
                      const ListLoadOptions& options, ListLoadResult& result) {
    lstDevices.clear();
    result = ListLoadResult();
    if (strBytes.size() > options.nMaxBytes) {
        if (options.bRefuseLonger) {
            result.bTooLong = true;
            if (pOwner) {
                pOwner->ShowMessageBox(ListTooLongText(options.nMaxBytes), L"VCA License",
                                       MessageIcon::Warning);
            }
            return false;
        }
        strBytes = strBytes.substr(0, options.nMaxBytes);
    }
    strBytes = strBytes.substr(0, strBytes.find('\0'));
    result.bCrLf = strBytes.find("\r\n") != std::string_view::npos;
    std::wstring strText;
    try {
        strText = Quarn::mbs_to_tcs(std::string(strBytes), std::locale());
    } catch (const std::runtime_error&) {
        return false;
    }
    ParseVCAList(strText, strID, strPW, lstDevices);
    return !lstDevices.empty();
}

bool LoadVCAListFile(const std::wstring& strPath, const std::wstring& strID,
                     const std::wstring& strPW, VCADeviceList& lstDevices, SurveyWindow* pOwner,
                     const ListLoadOptions& options, ListLoadResult& result) {
    lstDevices.clear();
    result = ListLoadResult();
    std::string strBytes;
    // One byte beyond the cap tells a list that is too long from one that fills it.
    size_t nRead = options.bRefuseLonger ? options.nMaxBytes + 1 : options.nMaxBytes;
    if (!ReadHead(strPath, nRead, strBytes)) {
        if (pOwner) {
            pOwner->ShowMessageBox(L"Cannot open VCAList.txt", L"VCA License",
                                   MessageIcon::Warning);
        }
        return false;
    }
    return LoadVCAListBytes(strBytes, strID, strPW, lstDevices, pOwner, options, result);
}

bool LoadVCAListFile(const std::wstring& strPath, const std::wstring& strID,
                     const std::wstring& strPW, VCADeviceList& lstDevices, SurveyWindow* pOwner) {
    ListLoadResult result;
    return LoadVCAListFile(strPath, strID, strPW, lstDevices, pOwner, ListLoadOptions(), result);
}

bool LoadVCAList(const std::wstring& strDir, const std::wstring& strID, const std::wstring& strPW,
                 VCADeviceList& lstDevices, SurveyWindow* pOwner) {
    return LoadVCAListFile(strDir + L"/VCAList.txt", strID, strPW, lstDevices, pOwner);
}

}  // namespace Corvane
