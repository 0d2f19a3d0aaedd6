// Characters written as UTF-8, for the formats whose files are UTF-8 (CSV and JSON).

#pragma once

namespace Corvane {

class FdWriter;

/// Writes one character as UTF-8.
void PutUtf8(wchar_t c, FdWriter& out);

}  // namespace Corvane
