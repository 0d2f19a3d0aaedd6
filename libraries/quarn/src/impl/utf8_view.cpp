// UTF-8 text into a caller's buffer of wide characters.

#include "utf8_view.h"

#include <algorithm>

namespace Quarn::Impl {

size_t Utf8ToWide(std::string_view bytes, wchar_t* out, size_t capacity) {
    const std::wstring wide = Utf8ToWide(bytes);
    const size_t count = std::min(wide.size(), capacity);
    std::copy_n(wide.begin(), count, out);
    return count;
}

}  // namespace Quarn::Impl
