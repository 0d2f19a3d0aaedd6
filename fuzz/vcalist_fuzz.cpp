// The device-list parser on arbitrary text (each input byte one wide character, zeros included),
// and the loader on the same bytes as a file. Every line of the text with at most four bars must
// give one record, in order, after the records already in the list: its fields the pieces before
// the bars, the rest empty, secure 0 exactly when the last piece is "0", the given ID and PW.
// The loader must give what the parser gives for the file's text: its bytes up to the first zero
// byte, read as Latin-1.

#include <sys/mman.h>
#include <unistd.h>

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
    std::wstring* fields[] = {&device.strIP, &device.strPort, &device.strMac, &device.strUSN};
    size_t nBars = 0;
    std::wstring strPiece;
    for (const wchar_t c : strLine) {
        if (c != L'|') {
            strPiece += c;
            continue;
        }
        if (nBars == 4)
            return false;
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
    if (devices.empty() || !SameRecord(devices.front(), sentinel))
        std::abort();
    devices.pop_front();

    auto it = devices.begin();
    size_t nStart = 0;
    while (nStart < strText.size()) {
        size_t nEnd = strText.find(L'\n', nStart);
        if (nEnd == std::wstring::npos)
            nEnd = strText.size();
        Corvane::VCADevice expected;
        if (ExpectedRecord(strText.substr(nStart, nEnd - nStart), expected)) {
            if (it == devices.end() || !SameRecord(*it, expected))
                std::abort();
            ++it;
        }
        nStart = nEnd + 1;
    }
    if (it != devices.end())
        std::abort();
    return devices;
}

/// Loads the bytes through a memory file, as the survey loads VCAList.txt.
void CheckLoad(const std::uint8_t* pData, std::size_t nSize) {
    int fd = memfd_create("VCAList.txt", MFD_CLOEXEC);
    if (fd < 0 || write(fd, pData, nSize) != static_cast<ssize_t>(nSize))
        std::abort();
    Corvane::VCADeviceList devices(2);  // stale records: the load must replace them
    const bool bLoaded = Corvane::LoadVCAListFile(L"/proc/self/fd/" + std::to_wstring(fd), kID, kPW,
                                                  devices, nullptr);
    close(fd);

    std::wstring strText;
    for (std::size_t i = 0; i < nSize && i + 1 < Corvane::kListTextCapacity && pData[i] != 0; ++i)
        strText += static_cast<wchar_t>(pData[i]);
    const Corvane::VCADeviceList expected = CheckParse(strText);
    if (bLoaded != !expected.empty() || devices.size() != expected.size())
        std::abort();
    auto it = expected.begin();
    for (const Corvane::VCADevice& device : devices) {
        if (!SameRecord(device, *it++))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    CheckParse(std::wstring(pData, pData + nSize));
    CheckLoad(pData, nSize);
    return 0;
}
