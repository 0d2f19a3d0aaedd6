// iconv converters between the wide text of the library and libxml2's UTF-8.

#include "xml_iconv.h"

#include <cstdint>

namespace Quarn::Impl {

iconv_t NoConverter() {
    return reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1));
}

void CloseConverter(iconv_t& hConverter) {
    if (hConverter == NoConverter())
        return;
    iconv_close(hConverter);
    hConverter = NoConverter();
}

bool ConvertBytes(iconv_t hConverter, const void* pIn, std::size_t nInBytes, void* pOut,
                  std::size_t nOutBytes) {
    char* pInBytes = static_cast<char*>(const_cast<void*>(pIn));
    char* pOutBytes = static_cast<char*>(pOut);
    return iconv(hConverter, &pInBytes, &nInBytes, &pOutBytes, &nOutBytes) !=
           static_cast<std::size_t>(-1);
}

}  // namespace Quarn::Impl
