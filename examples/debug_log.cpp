// The debug log: lines of any thread or process go to $TMPDIR/QuarnDebug/0/QuarnDebugLog1.txt
// (run directories 0 to 10, five files of 20 MiB in a ring each). The example writes a narrow
// and a wide line and prints what the current log file holds, the wide line read as UTF-16LE.
// Its test runs it with TMPDIR set to a directory of its own.
#include <quarn/convert.h>
#include <quarn/debug.h>
#include <quarn/fileio.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main() {
    Quarn::OutputDebugLogA(1, __FILE__, __LINE__, "survey of %d cameras started\n", 36);
    Quarn::OutputDebugLogW(2, L"" __FILE__, __LINE__, L"camera %s answered\n", L"192.0.2.10");

    // Without TMPDIR the root is /tmp/QuarnDebug-<uid>, one per user.
    const char* tmp = std::getenv("TMPDIR");
    const std::string root = tmp != nullptr && *tmp != '\0'
                                 ? std::string(tmp) + "/QuarnDebug"
                                 : "/tmp/QuarnDebug-" + std::to_string(::geteuid());
    const std::string path = root + "/0/QuarnDebugLog1.txt";
    // The process holds its log file open with full sharing; a reader shares reading and writing.
    Quarn::FileIo log;
    if (!log.Open(Quarn::utf8_to_wcs(path), Quarn::GENERIC_READ,
                  Quarn::FILE_SHARE_READ | Quarn::FILE_SHARE_WRITE, Quarn::OPEN_EXISTING)) {
        return 1;
    }
    std::string bytes(static_cast<std::string::size_type>(log.GetFileSize()), '\0');
    bytes.resize(log.Read(bytes.data(), static_cast<unsigned int>(bytes.size())));
    // The narrow line ends at its CR LF; the wide line after it has two bytes per character.
    const std::string::size_type nEnd = bytes.find("\r\n");
    if (nEnd == std::string::npos) {
        return 1;
    }
    std::wstring wide;
    for (std::string::size_type i = nEnd + 2; i + 1 < bytes.size(); i += 2) {
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                            static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    const std::string narrow = bytes.substr(0, nEnd);
    std::printf("%s\n%s", narrow.c_str(), Quarn::wcs_to_utf8(wide).c_str());
    return narrow.find("survey of 36 cameras started") != std::string::npos &&
                   wide.find(L"camera 192.0.2.10 answered\r\n") != std::wstring::npos
               ? 0
               : 1;
}
