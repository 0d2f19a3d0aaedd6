// The login's rules: control characters, and the protection of a process that holds credentials.

#include "login.h"

#include <sys/prctl.h>

#include <algorithm>

namespace Corvane {

bool HasControlCharacter(const std::wstring& str) {
    return std::any_of(str.begin(), str.end(),
                       [](wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); });
}

bool ProtectCredentials() {
    return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

}  // namespace Corvane
