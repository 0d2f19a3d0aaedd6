// Characters written as UTF-8, for the formats whose files are UTF-8 (CSV and JSON).

#include "formats/utf8.h"

#include <string>

#include "fdio.h"
#include "quarn/convert.h"

namespace Corvane {

void PutUtf8(wchar_t c, FdWriter& out) {
    if (c < 0x80) {
        out.Put(static_cast<char>(c));
    } else {
        out.Write(Quarn::tcs_to_utf8(std::wstring(1, c)));
    }
}

}  // namespace Corvane
