// Bits::FromString on arbitrary text (each input byte one wide character), then the text form,
// the counts, a copy and every operator on the result.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "quarn/bits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    if (nSize == 0) {
        return 0;
    }
    // The first byte picks a shift count and a second set's size.
    const unsigned nShift = pData[0] % 40;
    const std::wstring text(pData + 1, pData + nSize);
    Quarn::Bits bits;
    bits.FromString(text);

    // The set is the final run of "0" and "1" characters.
    std::size_t nRun = 0;
    while (nRun < text.size() &&
           (text[text.size() - 1 - nRun] == L'0' || text[text.size() - 1 - nRun] == L'1')) {
        ++nRun;
    }
    const std::wstring run = text.substr(text.size() - nRun);
    if (bits.ToString() != run) {
        std::abort();
    }
    if (bits.GetSetCount() != static_cast<unsigned>(std::count(run.begin(), run.end(), L'1'))) {
        std::abort();
    }
    if (bits.GetSetCount() + bits.GetUnsetCount() != bits.GetSize()) {
        std::abort();
    }

    Quarn::Bits copy(bits);
    if (!(copy == bits)) {
        std::abort();
    }
    Quarn::Bits other(pData[0] % 24);
    other.SetAll();
    Quarn::Bits combined = (bits & other) | (other ^ bits);
    combined &= bits;
    combined |= other;
    combined ^= bits;
    ~copy;
    copy << nShift;
    copy >> nShift / 2;
    if (copy.GetSize() != bits.GetSize()) {
        std::abort();
    }
    copy = other;
    if (!(copy == other)) {
        std::abort();
    }
    return 0;
}
