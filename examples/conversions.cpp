// Conversions and encodings: UTF-8 to wide text and back, Base64 of binary data, a GUID as text
// and back, and byte order.
#include <quarn/base64.h>
#include <quarn/convert.h>
#include <quarn/endian.h>
#include <quarn/guid.h>

#include <cstdio>
#include <string>
#include <vector>

int main() {
    // UTF-8 <-> wide text (UTF-32 on Linux).
    const std::string utf8 =
        "K\xc3\xb8"
        "benhavn \xe2\x82\xac";  // "København €"
    const std::wstring wide = Quarn::utf8_to_wcs(utf8);
    const bool bRoundTrip = Quarn::wcs_to_utf8(wide) == utf8 && wide.size() == 11;

    // Base64 of bytes that include a zero byte.
    const char data[] = {'Q', 'u', '\0', 'a', 'r', 'n'};
    Quarn::Base64 base64;
    std::string encoded;
    base64.Encode(data, sizeof data, encoded);
    std::vector<char> decoded(encoded.size() + 1);
    const unsigned nDecoded = base64.Decode(encoded.c_str(), decoded.data());

    // A GUID as text and back.
    Quarn::Guid guid, parsed;
    guid.Generate();
    parsed.FromString(guid.ToString());

    // Network byte order.
    const unsigned int port = Quarn::Endian::ntoh32(Quarn::Endian::hton32(8080));

    std::printf("%zu characters, Base64 %s, GUID %s, port %u\n", wide.size(), encoded.c_str(),
                Quarn::wcs_to_utf8(guid.ToString()).c_str(), port);
    return bRoundTrip && encoded == "UXUAYXJu" && nDecoded == sizeof data && parsed == guid &&
                   port == 8080
               ? 0
               : 1;
}
