#pragma once

#include <string.h>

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

/// True when the process may not write a core dump nor be traced by its user's other processes
/// (it holds credentials); false when that could not be set.
bool ProtectCredentials();

/// Overwrites the whole storage of a text that held a credential (its capacity, so also what a
/// longer earlier value left there) and empties it.
template <class Char>
void WipeText(std::basic_string<Char>& str) {
    str.resize(str.capacity());
    explicit_bzero(str.data(), str.size() * sizeof(Char));
    str.clear();
}

/// Wipes a text (WipeText) when it goes out of scope, on every way out.
template <class Char>
class TextWiper {
public:
    explicit TextWiper(std::basic_string<Char>& str) : m_str(str) {}
    ~TextWiper() { WipeText(m_str); }
    TextWiper(const TextWiper&) = delete;
    TextWiper& operator=(const TextWiper&) = delete;

private:
    std::basic_string<Char>& m_str;
};

}  // namespace Corvane
