/*
 * Converts between wide strings, taken as one code point per element, and UTF-8, putting U+FFFD in
 * place of malformed input instead of reporting an error. Encoding passes each element through
 * AppendUtf8; decoding asks SequenceLength about the lead byte, gathers continuation bytes and
 * then validates the result. The string-returning decoder sizes a buffer and leaves the work to
 * the buffer-filling one.
 */
#include "ostext.h"

namespace Quarn::Impl {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsScalarValue(char32_t c) {
    return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF);
}

// Requires a scalar value, since nothing is checked here. U+20AC takes the three-byte branch and
// becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    auto put = [&out](unsigned v) { out.push_back(static_cast<char>(v)); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6));
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    }
}

// Length of the sequence that the lead byte announces and the smallest code point it may encode;
// 0 for a byte that cannot start a sequence.
unsigned SequenceLength(unsigned char lead, char32_t& value, char32_t& minimum) {
    if (lead < 0x80) {
        value = lead;
        minimum = 0;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        value = lead & 0x1F;
        minimum = 0x80;
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        value = lead & 0x0F;
        minimum = 0x800;
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        value = lead & 0x07;
        minimum = 0x10000;
        return 4;
    }
    return 0;
}

}  // namespace

std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        const auto c = static_cast<char32_t>(w);
        AppendUtf8(out, IsScalarValue(c) ? c : kReplacement);
    }
    return out;
}

size_t Utf8ToWide(std::string_view bytes, wchar_t* out, size_t capacity) {
    size_t written = 0;
    size_t i = 0;
    while (i < bytes.size() && written < capacity) {
        char32_t value = 0;
        char32_t minimum = 0;
        const unsigned length =
            SequenceLength(static_cast<unsigned char>(bytes[i]), value, minimum);
        unsigned used = 1;
        // Stops at the first byte that is no continuation and leaves it for the next round: E2 82
        // 41 yields one U+FFFD for the first two bytes, then 'A'.
        while (length > 0 && used < length && i + used < bytes.size() &&
               (static_cast<unsigned char>(bytes[i + used]) & 0xC0) == 0x80) {
            value = (value << 6) | (static_cast<unsigned char>(bytes[i + used]) & 0x3F);
            ++used;
        }
        // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80, and becomes one
        // U+FFFD.
        const bool good = length > 0 && used == length && value >= minimum && IsScalarValue(value);
        out[written++] = static_cast<wchar_t>(good ? value : kReplacement);
        i += used;
    }
    return written;
}

std::wstring Utf8ToWide(std::string_view bytes) {
    // Each round writes one element and consumes at least one byte, so the byte count is room
    // enough.
    std::wstring out(bytes.size(), L'\0');
    out.resize(Utf8ToWide(bytes, out.data(), out.size()));
    return out;
}

}  // namespace Quarn::Impl
