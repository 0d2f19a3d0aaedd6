#pragma once

#include <string>

namespace Corvane {

/// What the front ends say when the ID or the password is missing.
inline constexpr const wchar_t* kLoginMissing = L"Plerase insert identify and password!";
/// What the login dialog says for an ID or password with control characters.
inline constexpr const wchar_t* kLoginControl =
    L"The ID and the password must not hold control characters.";

/// True when the text holds a control character: U+0000 to U+001F or U+007F to U+009F. Such a
/// login is never sent: a CR or LF would end a header line of the request early.
bool HasControlCharacter(const std::wstring& str);

}  // namespace Corvane
