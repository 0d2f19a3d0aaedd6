// Helper process of the shared-memory tests. NAME is UTF-8; BYTE is a number.
//
//   quarn_shm_peer fill NAME SIZE BYTE    opens NAME for writing and sets SIZE bytes to BYTE
//   quarn_shm_peer check NAME SIZE BYTE   opens NAME read-only; exits 0 if SIZE bytes are BYTE
//   quarn_shm_peer abandon NAME SIZE BYTE creates NAME, sets SIZE bytes to BYTE and exits without
//                                         closing it
//   quarn_shm_peer hold NAME              opens NAME, prints "ready", then keeps it open until
//                                         its standard input ends
//
// Exit codes: 0 done, 1 content differs, 2 cannot open, 3 cannot map, 100 bad arguments.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quarn/convert.h"
#include "quarn/shm.h"

namespace {

int FillOrCheck(const std::wstring& name, std::size_t nSize, int nByte, bool bFill) {
    Quarn::Shm shm;
    if (!shm.Open(name.c_str(), bFill ? 0 : 1)) {
        return 2;
    }
    std::uint8_t* pView = shm.Map();
    if (!pView) {
        return 3;
    }
    int rc = 0;
    if (bFill) {
        std::memset(pView, nByte, nSize);
    } else {
        for (std::size_t i = 0; i < nSize; ++i) {
            if (pView[i] != nByte) {
                rc = 1;
            }
        }
    }
    shm.Unmap(pView);
    return rc;
}

int Abandon(const std::wstring& name, std::size_t nSize, int nByte) {
    static Quarn::Shm s_shm;  // never destroyed: _exit leaves it open
    if (!s_shm.Create(static_cast<std::uint32_t>(nSize), name.c_str(), 0, 0)) {
        return 2;
    }
    std::uint8_t* pView = s_shm.Map();
    if (!pView) {
        return 3;
    }
    std::memset(pView, nByte, nSize);
    _exit(0);
}

int Hold(const std::wstring& name) {
    Quarn::Shm shm;
    if (!shm.Open(name.c_str(), 0)) {
        return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char c;
    while (read(STDIN_FILENO, &c, 1) > 0) {
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return 100;
    }
    const std::string command = argv[1];
    const std::wstring name = Quarn::utf8_to_wcs(argv[2]);
    if (command == "hold" && argc == 3) {
        return Hold(name);
    }
    if (command == "abandon" && argc == 5) {
        return Abandon(name, std::strtoul(argv[3], nullptr, 10),
                       static_cast<int>(std::strtol(argv[4], nullptr, 10)));
    }
    if ((command == "fill" || command == "check") && argc == 5) {
        return FillOrCheck(name, std::strtoul(argv[3], nullptr, 10),
                           static_cast<int>(std::strtol(argv[4], nullptr, 10)), command == "fill");
    }
    return 100;
}
