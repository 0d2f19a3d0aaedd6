// Tests of Base64 encoding and decoding, against OpenSSL's.

#include "quarn/base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The plain bit-stream coder, one 6-bit group at a time through the protected interface; the
// bulk paths of `Base64` must give exactly its answers.
class BitStreamCoder : public Quarn::Base64 {
public:
    std::string PlainEncode(const std::string& data) const {
        std::string out;
        unsigned nIndex = 0, nHeld = 0, nBuffer = 0, nBits = 6;
        for (;;) {
            const unsigned v = ReadBits(nBits, nBits, data.data(),
                                        static_cast<unsigned>(data.size()), nIndex, nHeld, nBuffer);
            if (nBits == 0) {
                break;
            }
            out += kAlphabet[v];
        }
        while (out.size() % 4) {
            out += '=';
        }
        return out;
    }

    unsigned PlainDecode(const std::string& text, char* out) const {
        std::memset(out, 0, text.size() + 1);
        unsigned nIndex = 0, nHeld = 0, nBuffer = 0;
        for (const char c : text) {
            const char low = static_cast<char>(c & 0x7f);
            if (low == '=') {
                continue;
            }
            const char* p = std::strchr(kAlphabet, low);
            if (p == nullptr || low == '\0') {
                return 0;
            }
            WriteBits(static_cast<unsigned>(p - kAlphabet), 6, out, nIndex, nHeld, nBuffer);
        }
        return nIndex;
    }

private:
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
};

std::string RandomBytes(std::mt19937& rng, std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) {
        c = static_cast<char>(rng());
    }
    return s;
}

std::string OpenSslEncode(const std::string& data) {
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(data.data()),
                                  static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Decodes `text` into a buffer one byte longer than the n + 1 that Decode may touch, filled
// with a marker, and checks that exactly the n + 1 bytes after the data are zeroed.
struct Decoded {
    unsigned nAnswer;
    std::string bytes;  // the first n + 1 bytes of the buffer
};

Decoded DecodeChecked(const std::string& text) {
    std::vector<char> buffer(text.size() + 2, '\x5a');
    Decoded d;
    d.nAnswer = Quarn::Base64().Decode(text.c_str(), buffer.data());
    EXPECT_EQ(buffer.back(), '\x5a') << "wrote past n + 1 bytes for " << text;
    d.bytes.assign(buffer.data(), text.size() + 1);
    return d;
}

TEST(Base64Test, EncodeGivesTheStandardText) {
    const struct {
        const char* data;
        const char* text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(Quarn::Base64().Encode(c.data, static_cast<unsigned>(std::strlen(c.data)), out),
                  1);
        EXPECT_EQ(out, c.text);
    }
    std::string out;
    Quarn::Base64().Encode("\0\0\xff\0", 4, out);
    EXPECT_EQ(out, "AAD/AA==");
}

TEST(Base64Test, MatchesAnIndependentEncoderAndRoundTripsForEveryLengthUpTo1000) {
    std::mt19937 rng(4648);
    const Quarn::Base64 codec;
    for (std::size_t n = 0; n <= 1000; ++n) {
        const std::string data = RandomBytes(rng, n);
        std::string text;
        ASSERT_EQ(codec.Encode(data.data(), static_cast<unsigned>(n), text), 1);
        ASSERT_EQ(text, OpenSslEncode(data)) << "length " << n;
        if (n == 0) {
            continue;
        }
        const Decoded d = DecodeChecked(text);
        ASSERT_EQ(d.nAnswer, n);
        ASSERT_EQ(d.bytes.substr(0, n), data);
        ASSERT_EQ(d.bytes.substr(n), std::string(text.size() + 1 - n, '\0'));
    }
}

TEST(Base64Test, DecodeCases) {
    const struct {
        std::string text;
        unsigned nAnswer;
        std::string data;  // the bytes the buffer starts with
    } cases[] = {
        {"Zg", 1, "f"},  // no padding needed
        {"Zm8", 2, "fo"},
        {"Zm9v", 3, "foo"},
        {"Zm=9v", 3, "foo"},  // "=" in the middle is skipped
        {"=Z=m=9=v=", 3, "foo"},
        {"Zm9vYmFy====", 6, "foobar"},
        {"Zm9vY", 3, "foo"},  // the last six bits make no byte
        {"Z", 0, ""},
        {"====", 0, ""},
        {"=", 0, ""},
        {"\xc1\xc1\xc1\xc1", 3, std::string(3, '\0')},  // 0xC1 reads as "A"
        {"\xda\xe7==", 1, "f"},                         // "Zg" with the top bits set
        {"Zm9v Zm9v", 0, "foo"},                        // invalid: the bytes before it stay
        {"Zm9v\tZm9v", 0, "foo"},
        {"Zm9v\r\n", 0, "foo"},
        {"\nZm9v", 0, ""},
        {"Zm9v-", 0, "foo"},
        {"Zm9v_", 0, "foo"},
        {"Zm9v\x80", 0, "foo"},  // 0x80 reads as NUL, which is invalid
        {"Zm9v\xa0", 0, "foo"},  // 0xA0 reads as a space
        {"Zm!", 0, "f"},
    };
    for (const auto& c : cases) {
        const Decoded d = DecodeChecked(c.text);
        EXPECT_EQ(d.nAnswer, c.nAnswer) << c.text;
        EXPECT_EQ(d.bytes.substr(0, c.data.size()), c.data) << c.text;
        EXPECT_EQ(d.bytes.find_first_not_of('\0', c.data.size()), std::string::npos) << c.text;
    }
}

TEST(Base64Test, DecodeOfEmptyTextTouchesNothing) {
    char buffer[4] = {'x', 'y', 'z', 'w'};
    EXPECT_EQ(Quarn::Base64().Decode("", buffer), 0u);
    EXPECT_EQ(std::string(buffer, 4), "xyzw");
}

TEST(Base64Test, BulkPathsGiveTheBitStreamAnswers) {
    // Texts mixing alphabet characters, "=" anywhere, bytes with the top bit set and now and
    // then an invalid character, so that the bulk decoder leaves and rejoins the bit stream.
    std::mt19937 rng(1321);
    const BitStreamCoder model;
    const std::string pool =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
        "=\xc1\xf3\xab\xaf";
    for (int round = 0; round < 3000; ++round) {
        const std::size_t n = rng() % 200;
        std::string text(n, 'A');
        for (auto& c : text) {
            c = pool[rng() % pool.size()];
        }
        if (round % 4 == 0 && n > 0) {
            text[rng() % n] = " \t\n!-\x80\x7f"[rng() % 7];
        }
        if (n == 0) {
            continue;
        }
        std::vector<char> expected(n + 1);
        const unsigned nExpected = model.PlainDecode(text, expected.data());
        const Decoded d = DecodeChecked(text);
        ASSERT_EQ(d.nAnswer, nExpected) << text;
        ASSERT_EQ(d.bytes, std::string(expected.data(), n + 1)) << text;

        const std::string data = RandomBytes(rng, n);
        std::string encoded;
        Quarn::Base64().Encode(data.data(), static_cast<unsigned>(n), encoded);
        ASSERT_EQ(encoded, model.PlainEncode(data));
    }
}

std::string AsText(const std::vector<std::byte>& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The value-returning forms against the buffer forms on the same texts: where Decode counts
// bytes, Base64Decode gives them; where Decode answers 0, Base64Decode tells an empty result
// (no whole byte) from an invalid character.
TEST(Base64Test, ModernFormsGiveTheAnswersOfTheBufferForms) {
    const struct {
        std::string text;
        unsigned nAnswer;  // Decode's
        bool bValid;       // Base64Decode has a value
        std::string data;
    } cases[] = {
        {"", 0, true, ""},           {"Zg", 1, true, "f"},
        {"Zm=9v", 3, true, "foo"},   {"Zm9vYmFy====", 6, true, "foobar"},
        {"Zm9vY", 3, true, "foo"},   {"Z", 0, true, ""},
        {"====", 0, true, ""},       {"\xda\xe7==", 1, true, "f"},
        {"Zm9v Zm9v", 0, false, ""}, {"Zm9v\r\n", 0, false, ""},
        {"Zm9v\x80", 0, false, ""},  {"Zm!", 0, false, ""},
    };
    for (const auto& c : cases) {
        if (!c.text.empty()) {
            EXPECT_EQ(DecodeChecked(c.text).nAnswer, c.nAnswer) << c.text;
        }
        const auto decoded = Quarn::Base64Decode(c.text);
        ASSERT_EQ(decoded.has_value(), c.bValid) << c.text;
        if (c.bValid) {
            EXPECT_EQ(AsText(*decoded), c.data) << c.text;
        } else {
            EXPECT_EQ(decoded.error().code, EINVAL) << c.text;
        }
    }

    // A NUL ends Decode's text; in a view it is a character outside the alphabet.
    EXPECT_EQ(Quarn::Base64Decode(std::string_view("Zm9v\0Zm9v", 9)).error().code, EINVAL);

    std::mt19937 rng(2045);
    for (std::size_t n = 0; n <= 300; ++n) {
        const std::string data = RandomBytes(rng, n);
        std::string twin;
        Quarn::Base64().Encode(data.data(), static_cast<unsigned>(n), twin);
        ASSERT_EQ(Quarn::Base64Encode(data), twin) << "length " << n;
        ASSERT_EQ(Quarn::Base64Encode(std::as_bytes(std::span(data))), twin) << "length " << n;
        const auto decoded = Quarn::Base64Decode(twin);
        ASSERT_TRUE(decoded.has_value()) << "length " << n;
        ASSERT_EQ(AsText(*decoded), data) << "length " << n;
    }
}

TEST(Base64Test, NullPointersAreRefused) {
    std::string out = "kept";
    char buffer[8];
    const Quarn::Base64 codec;
#ifdef NDEBUG
    EXPECT_EQ(codec.Encode(nullptr, 3, out), 0);
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(codec.Decode(nullptr, buffer), 0u);
    EXPECT_EQ(codec.Decode("Zm9v", nullptr), 0u);
#else
    EXPECT_DEATH(codec.Encode(nullptr, 3, out), "pData != 0");
    EXPECT_DEATH(codec.Decode(nullptr, buffer), "pszEnc != 0");
    EXPECT_DEATH(codec.Decode("Zm9v", nullptr), "pDecData != 0");
#endif
}

}  // namespace
