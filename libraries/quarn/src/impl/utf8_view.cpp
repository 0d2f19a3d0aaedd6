// Wide text as UTF-8 bytes and back, from and into views.

#include "utf8_view.h"

#include <algorithm>

#include "quarn/convert.h"

namespace Quarn::Impl {

std::string WideToUtf8(std::wstring_view text) {
    return wcs_to_utf8(std::wstring(text));
}

std::wstring Utf8ToWide(std::string_view bytes) {
    return utf8_to_wcs(std::string(bytes));
}

size_t Utf8ToWide(std::string_view bytes, wchar_t* out, size_t capacity) {
    const std::wstring wide = Utf8ToWide(bytes);
    const size_t count = std::min(wide.size(), capacity);
    std::copy_n(wide.begin(), count, out);
    return count;
}

}  // namespace Quarn::Impl
