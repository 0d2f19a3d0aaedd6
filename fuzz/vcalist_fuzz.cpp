// The device-list parser on arbitrary text (each input byte one wide character, zeros included),
// and the loader on the same bytes as a file. Every line of the text with at most four bars must
// give one record, in order, after the records already in the list: its fields the pieces before
// the bars, the rest empty, secure 0 exactly when the last piece is "0", the given ID and PW.
// The loader must give what the parser gives for the file's text: its bytes after a UTF-8
// byte-order mark up to the first zero byte, read as Latin-1. Read whole, the same bytes must be
// refused exactly when a zero byte loses text (one that neither only pads the list after its
// last line end nor fills it), with the zero byte's line.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vcadevice.h"

namespace {

const std::wstring kID = L"id";
const std::wstring kPW = L"pw";

/// The record that the line should give, or false when the line has five or more bars.
bool ExpectedRecord(const std::wstring& strLine, Corvane::VCADevice& device) {
    Corvane::CellText* fields[] = {&device.strIP, &device.strPort, &device.strMac, &device.strUSN};
    size_t nBars = 0;
    std::wstring strPiece;
    for (const wchar_t c : strLine) {
        if (c != L'|') {
            strPiece += c;
            continue;
        }
        if (nBars == 4) {
            return false;
        }
        *fields[nBars++] = strPiece;
        strPiece.clear();
    }
    device.nSecure = strPiece == L"0" ? 0 : 1;
    device.strID = kID;
    device.strPW = kPW;
    return true;
}

bool SameRecord(const Corvane::VCADevice& a, const Corvane::VCADevice& b) {
    return a.strIP == b.strIP && a.strPort == b.strPort && a.strMac == b.strMac &&
           a.strUSN == b.strUSN && a.nSecure == b.nSecure && a.strID == b.strID &&
           a.strPW == b.strPW;
}

/// Checks the parser's records for the text; they follow a sentinel record that must stay first.
Corvane::VCADeviceList CheckParse(const std::wstring& strText) {
    Corvane::VCADevice sentinel;
    sentinel.strIP = L"sentinel";
    Corvane::VCADeviceList devices{sentinel};
    Corvane::ParseVCAList(strText, kID, kPW, devices);
    if (devices.empty() || !SameRecord(devices.front(), sentinel)) {
        std::abort();
    }
    devices.erase(devices.begin());

    auto it = devices.begin();
    size_t nStart = 0;
    while (nStart < strText.size()) {
        size_t nEnd = strText.find(L'\n', nStart);
        if (nEnd == std::wstring::npos) {
            nEnd = strText.size();
        }
        Corvane::VCADevice expected;
        if (ExpectedRecord(strText.substr(nStart, nEnd - nStart), expected)) {
            if (it == devices.end() || !SameRecord(*it, expected)) {
                std::abort();
            }
            ++it;
        }
        nStart = nEnd + 1;
    }
    if (it != devices.end()) {
        std::abort();
    }
    return devices;
}

/// The text of the bytes (at most nMax of them) as the loader reads it: after a byte-order mark,
/// up to the first zero byte.
std::wstring LoadedText(const std::uint8_t* pData, std::size_t nSize, std::size_t nMax) {
    nSize = std::min(nSize, nMax);
    std::size_t i = nSize >= 3 && pData[0] == 0xEF && pData[1] == 0xBB && pData[2] == 0xBF ? 3 : 0;
    std::wstring strText;
    for (; i < nSize && pData[i] != 0; ++i) {
        strText += static_cast<wchar_t>(pData[i]);
    }
    return strText;
}

/// The line of the first zero byte when it loses text, else 0.
std::size_t LostLine(const std::uint8_t* pData, std::size_t nSize) {
    std::size_t nStart =
        nSize >= 3 && pData[0] == 0xEF && pData[1] == 0xBB && pData[2] == 0xBF ? 3 : 0;
    std::size_t nLine = 1;
    for (std::size_t i = nStart; i < nSize; ++i) {
        if (pData[i] == '\n') {
            ++nLine;
        }
        if (pData[i] != 0) {
            continue;
        }
        const bool bAfterLineEnd = i == nStart || pData[i - 1] == '\n';
        for (std::size_t k = i; k < nSize; ++k) {
            if (pData[k] != 0 || !bAfterLineEnd) {
                return nLine;
            }
        }
        return 0;
    }
    return 0;
}

/// Loads the bytes whole, as corvane-cli does: refused with the line of a zero byte that loses
/// text, else as the parser reads the text.
void CheckWholeLoad(const std::uint8_t* pData, std::size_t nSize) {
    Corvane::VCADeviceList devices;
    Corvane::ListLoadResult result;
    const bool bLoaded = Corvane::LoadVCAListBytes(
        std::string_view(reinterpret_cast<const char*>(pData), nSize), kID, kPW, devices, nullptr,
        {Corvane::kWholeListCapacity, true}, result);
    const std::size_t nLost = LostLine(pData, nSize);
    if (result.nNulLine != nLost) {
        std::abort();
    }
    const std::size_t nExpected =
        nLost != 0 ? 0 : CheckParse(LoadedText(pData, nSize, nSize)).size();
    if (bLoaded != (nExpected > 0) || devices.size() != nExpected) {
        std::abort();
    }
}

/// Loads the bytes through a memory file, as the survey loads VCAList.txt.
void CheckLoad(const std::uint8_t* pData, std::size_t nSize) {
    int fd = memfd_create("VCAList.txt", MFD_CLOEXEC);
    if (fd < 0 || write(fd, pData, nSize) != static_cast<ssize_t>(nSize)) {
        std::abort();
    }
    Corvane::VCADeviceList devices(2);  // stale records: the load must replace them
    const bool bLoaded = Corvane::LoadVCAListFile(L"/proc/self/fd/" + std::to_wstring(fd), kID, kPW,
                                                  devices, nullptr);
    close(fd);

    const Corvane::VCADeviceList expected =
        CheckParse(LoadedText(pData, nSize, Corvane::kListTextCapacity - 1));
    if (bLoaded != !expected.empty() || devices.size() != expected.size()) {
        std::abort();
    }
    auto it = expected.begin();
    for (const Corvane::VCADevice& device : devices) {
        if (!SameRecord(device, *it++)) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    CheckParse(std::wstring(pData, pData + nSize));
    CheckLoad(pData, nSize);
    CheckWholeLoad(pData, nSize);
    return 0;
}
