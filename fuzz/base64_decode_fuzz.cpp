// Base64::Decode on arbitrary NUL-terminated text, into a buffer of exactly the n + 1 bytes it
// may touch. Checks the answer's bounds, the zero fill after the data, and that a successful
// decode survives an encode-decode round trip.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quarn/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    const std::string text(reinterpret_cast<const char*>(pData), nSize);
    const std::size_t n = std::strlen(text.c_str());
    if (n == 0) {
        return 0;
    }
    const Quarn::Base64 codec;
    std::vector<char> decoded(n + 1, '\x5a');
    const unsigned nAnswer = codec.Decode(text.c_str(), decoded.data());
    if (nAnswer > n * 3 / 4) {
        std::abort();
    }
    for (std::size_t i = nAnswer; i <= n; ++i) {
        if (nAnswer > 0 && decoded[i] != 0) {
            std::abort();
        }
    }
    if (nAnswer == 0) {
        return 0;
    }

    std::string encoded;
    if (!codec.Encode(decoded.data(), nAnswer, encoded) || encoded.size() % 4 != 0) {
        std::abort();
    }
    std::vector<char> again(encoded.size() + 1);
    if (codec.Decode(encoded.c_str(), again.data()) != nAnswer) {
        std::abort();
    }
    if (std::memcmp(again.data(), decoded.data(), nAnswer) != 0) {
        std::abort();
    }
    return 0;
}
