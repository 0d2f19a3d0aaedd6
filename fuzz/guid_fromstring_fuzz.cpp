// Guid::FromString on arbitrary text (each input byte one wide character), in both forms.
// A text that parses must give the same value in both forms and survive a round trip through
// ToString.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "quarn/guid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    const std::wstring text(pData, pData + nSize);
    Quarn::Guid fromString, fromPointer;
    const int nString = fromString.FromString(text);
    if (text.find(L'\0') == std::wstring::npos) {
        if (fromPointer.FromString(text.c_str()) != nString) {
            std::abort();
        }
        if (nString && fromPointer != fromString) {
            std::abort();
        }
    }
    if (!nString) {
        return 0;
    }

    const std::wstring braced = fromString.ToString(1), bare = fromString.ToString(0);
    if (braced.size() != 38 || bare != braced.substr(1, 36)) {
        std::abort();
    }
    Quarn::Guid again;
    if (!again.FromString(braced) || again != fromString) {
        std::abort();
    }
    if (!again.FromString(bare) || again != fromString) {
        std::abort();
    }
    return 0;
}
