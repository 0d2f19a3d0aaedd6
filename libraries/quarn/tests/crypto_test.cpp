// Tests of the ciphers and hashes, against OpenSSL's.

#include "quarn/crypto.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Takes two digits at a time, in upper or lower case: "5EBA" gives the bytes 0x5E 0xBA. An odd
// last digit is ignored, and a pair that does not start with a hex digit makes std::stoi throw.
Bytes FromHex(const std::string& hex) {
    Bytes b;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        b.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return b;
}

// Keeps the low eight bits of each number. The tests seed the generator with constants, so a
// failing input comes back on the next run; passing it by reference makes successive calls give
// different bytes.
Bytes RandomBytes(std::mt19937& rng, std::size_t n) {
    Bytes b(n);
    for (auto& c : b) {
        c = static_cast<unsigned char>(rng());
    }
    return b;
}

// A factory-made object, handed back to the factory at the end of the test.
struct CryptoPtr {
    // For a type the factory does not know, p is null, and operator-> does not check for that.
    explicit CryptoPtr(Quarn::Crypto::Type type) : p(Quarn::CreateCrypto(type)) {}
    ~CryptoPtr() { Quarn::DestroyCrypto(p); }
    // A copy would hand the same object back to the factory twice.
    CryptoPtr(const CryptoPtr&) = delete;
    CryptoPtr& operator=(const CryptoPtr&) = delete;
    Quarn::Crypto* operator->() const { return p; }
    Quarn::Crypto* p;
};

// The result of one Encrypt or Decrypt call; the out-parameters start at marker values so that
// a test can see which ones a failing call touched.
struct Output {
    // Neither 0 nor 1, the two answers the tests expect, so a call that never happened cannot pass
    // for either.
    int nAnswer = -1;
    unsigned nProcessed = 0xdeadbeef;
    unsigned nOutSize = 0xdeadbeef;
    unsigned char* pOut = reinterpret_cast<unsigned char*>(&nOutSize);  // not from array new
    Bytes bytes;
    bool Untouched() const {
        return nProcessed == 0xdeadbeef && nOutSize == 0xdeadbeef &&
               pOut == reinterpret_cast<const unsigned char*>(&nOutSize);
    }
};

Output Call(const Quarn::Crypto& crypto, bool bEncrypt, const unsigned char* pData,
            unsigned nSize) {
    Output o;
    o.nAnswer = bEncrypt ? crypto.Encrypt(pData, nSize, o.nProcessed, o.pOut, o.nOutSize)
                         : crypto.Decrypt(pData, nSize, o.nProcessed, o.pOut, o.nOutSize);
    // On success the buffer comes from array new and belongs to the caller. It is copied and freed
    // here, so tests read bytes and not pOut afterwards. After a refusal there is nothing to free:
    // pOut still holds its marker, which must not reach delete[].
    if (o.nAnswer) {
        o.bytes.assign(o.pOut, o.pOut + o.nOutSize);
        delete[] o.pOut;
    }
    return o;
}

// For an empty vector data() may be null, so an empty message can reach the cipher as a null
// pointer with size zero.
Output Call(const Quarn::Crypto& crypto, bool bEncrypt, const Bytes& data) {
    return Call(crypto, bEncrypt, data.data(), static_cast<unsigned>(data.size()));
}

// --- OpenSSL as the reference ---------------------------------------------------------------

Bytes OpenSslMd5(const Bytes& data) {
    Bytes digest(16);
    unsigned n = 0;
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest.data(), &n, EVP_md5(), nullptr), 1);
    return digest;
}

// SEED lives in OpenSSL's legacy provider, which may be missing: then the SEED comparisons skip.
class OpenSslSeed {
public:
    // Loading a provider explicitly stops OpenSSL from loading the default one by itself, so it is
    // loaded here too; otherwise other OpenSSL calls, such as the MD5 reference, could find no
    // algorithms.
    OpenSslSeed()
        : m_pLegacy(OSSL_PROVIDER_load(nullptr, "legacy")),
          m_pDefault(OSSL_PROVIDER_load(nullptr, "default")),
          m_pCipher(m_pLegacy ? EVP_CIPHER_fetch(nullptr, "SEED-ECB", nullptr) : nullptr) {}
    // The cipher came from the legacy provider and goes before it. EVP_CIPHER_free takes a null
    // pointer, while the providers are checked first.
    ~OpenSslSeed() {
        EVP_CIPHER_free(m_pCipher);
        if (m_pDefault) {
            OSSL_PROVIDER_unload(m_pDefault);
        }
        if (m_pLegacy) {
            OSSL_PROVIDER_unload(m_pLegacy);
        }
    }
    // A copy would free the cipher and unload the providers a second time.
    OpenSslSeed(const OpenSslSeed&) = delete;
    OpenSslSeed& operator=(const OpenSslSeed&) = delete;

    bool Available() const { return m_pCipher != nullptr; }

    // ECB over whole blocks, no padding of OpenSSL's own.
    Bytes Run(bool bEncrypt, const Bytes& key, const Bytes& data) const {
        // The context is freed on leaving the function, whichever way it is left.
        std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                            EVP_CIPHER_CTX_free);
        // The null after the key is the initialisation vector, which ECB does not use.
        EXPECT_EQ(EVP_CipherInit_ex2(ctx.get(), m_pCipher, key.data(), nullptr, bEncrypt ? 1 : 0,
                                     nullptr),
                  1);
        // With padding on, encryption would append a whole block to aligned data and the sizes
        // would differ from the library's. With it off, the data must be a multiple of 16 bytes or
        // the final call fails; callers pad first.
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
        Bytes out(data.size() + 16);
        int n = 0, nFinal = 0;
        EXPECT_EQ(
            EVP_CipherUpdate(ctx.get(), out.data(), &n, data.data(), static_cast<int>(data.size())),
            1);
        EXPECT_EQ(EVP_CipherFinal_ex(ctx.get(), out.data() + n, &nFinal), 1);
        // The buffer was made one block larger than the data; this cuts it to what was written.
        out.resize(static_cast<std::size_t>(n + nFinal));
        return out;
    }

private:
    // Members are initialised in the order of declaration, so the providers have to stand before
    // the cipher that is fetched from them.
    OSSL_PROVIDER* m_pLegacy;
    OSSL_PROVIDER* m_pDefault;
    EVP_CIPHER* m_pCipher;
};

// --- Factory --------------------------------------------------------------------------------

TEST(CryptoFactoryTest, MakesOnlyTheKnownTypes) {
    // Values on either side of the two known types, and some far off, must give a null pointer and
    // not an object.
    for (int n : {0, 3, -1, 100}) {
        EXPECT_EQ(Quarn::CreateCrypto(static_cast<Quarn::Crypto::Type>(n)), nullptr) << n;
    }
    const struct {
        Quarn::Crypto::Type type;
        // A hash has neither blocks nor a key from the caller's view and reports zero for both.
        unsigned nBlock, nKey;
    } cases[] = {{Quarn::Crypto::HashMd5, 0, 0}, {Quarn::Crypto::BlockCipherSeed, 16, 16}};
    for (const auto& c : cases) {
        Quarn::Crypto* p = Quarn::CreateCrypto(c.type);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetBlockSize(), c.nBlock);
        EXPECT_EQ(p->GetKeySize(), c.nKey);
        Quarn::DestroyCrypto(p);
        // DestroyCrypto clears the caller's pointer, which is what makes the second call below
        // meaningful.
        EXPECT_EQ(p, nullptr);
        Quarn::DestroyCrypto(p);  // a second time is harmless
        EXPECT_EQ(p, nullptr);
    }
}

// --- MD5 ------------------------------------------------------------------------------------

TEST(Md5Test, Rfc1321TestSuite) {
    const struct {
        std::string message, digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    CryptoPtr md5(Quarn::Crypto::HashMd5);
    for (const auto& c : cases) {
        // Encrypt on the hash object computes the digest.
        const Output o = Call(*md5.p, true, Bytes(c.message.begin(), c.message.end()));
        EXPECT_EQ(o.nAnswer, 1);
        // Counts the message's own bytes, without the padding that MD5 adds inside.
        EXPECT_EQ(o.nProcessed, c.message.size());
        EXPECT_EQ(o.nOutSize, 16u);
        EXPECT_EQ(o.bytes, FromHex(c.digest)) << c.message;
    }
    // The empty message may come as a null pointer.
    EXPECT_EQ(Call(*md5.p, true, nullptr, 0).bytes, FromHex(cases[0].digest));
}

TEST(Md5Test, MatchesOpenSslForEveryLengthUpTo1000) {
    std::mt19937 rng(1321);
    CryptoPtr md5(Quarn::Crypto::HashMd5);
    // The lengths cross many edges of MD5's 64-byte blocks. 55 bytes still fit one block with the
    // 9 bytes of padding and length, while 56 need a second.
    for (std::size_t n = 0; n <= 1000; ++n) {
        const Bytes data = RandomBytes(rng, n);
        const Output o = Call(*md5.p, true, data);
        ASSERT_EQ(o.bytes, OpenSslMd5(data)) << "length " << n;
        ASSERT_EQ(o.nProcessed, n);
    }
    // Two calls are independent: the same input gives the same digest.
    const Bytes data = RandomBytes(rng, 100);
    EXPECT_EQ(Call(*md5.p, true, data).bytes, Call(*md5.p, true, data).bytes);
}

TEST(Md5Test, HasNoKeyAndNoInverse) {
    CryptoPtr md5(Quarn::Crypto::HashMd5);
    // The hash has no use for a key and answers 1 even to a null pointer.
    EXPECT_EQ(md5->SetKey(nullptr), 1);
    const unsigned char key[16] = {1};
    EXPECT_EQ(md5->SetKey(key), 1);
    // A digest cannot be turned back, so Decrypt answers 0 and leaves the out-parameters as they
    // were.
    const Output o = Call(*md5.p, false, Bytes(16));
    EXPECT_EQ(o.nAnswer, 0);
    EXPECT_TRUE(o.Untouched());
}

// --- SEED -----------------------------------------------------------------------------------

TEST(SeedTest, Rfc4269TestVectors) {
    const struct {
        std::string key, plain, cipher;
    } cases[] = {
        {"00000000000000000000000000000000", "000102030405060708090A0B0C0D0E0F",
         "5EBAC6E0054E166819AFF1CC6D346CDB"},
        {"000102030405060708090A0B0C0D0E0F", "00000000000000000000000000000000",
         "C11F22F20140505084483597E4370F43"},
        {"4706480851E61BE85D74BFB3FD956185", "83A2F8A288641FB9A4E9A5CC2F131C7D",
         "EE54D13EBCAE706D226BC3142CD40D4A"},
        {"28DBC3BC49FFD87DCFA509B11D422BE7", "B41E6BE2EBA84A148E2EED84593C5EC7",
         "9B9B7BFCD1813CB95D0B3618F40F5122"},
    };
    CryptoPtr seed(Quarn::Crypto::BlockCipherSeed);
    for (const auto& c : cases) {
        // The key bytes are a temporary that is gone after this statement. The calls below still
        // work because the object keeps what it derived from the key and not the pointer.
        ASSERT_EQ(seed->SetKey(FromHex(c.key).data()), 1);
        const Output e = Call(*seed.p, true, FromHex(c.plain));
        EXPECT_EQ(e.bytes, FromHex(c.cipher)) << c.key;
        // The same SetKey serves both directions; no separate key is set for decryption.
        const Output d = Call(*seed.p, false, FromHex(c.cipher));
        EXPECT_EQ(d.bytes, FromHex(c.plain)) << c.key;
    }
}

TEST(SeedTest, MatchesOpenSslForEveryLengthUpTo1000) {
    const OpenSslSeed reference;
    if (!reference.Available()) {
        GTEST_SKIP() << "OpenSSL's legacy provider (SEED) is not available";
    }
    std::mt19937 rng(4269);
    CryptoPtr seed(Quarn::Crypto::BlockCipherSeed);
    // Starts at 1 because the cipher refuses an empty input.
    for (std::size_t n = 1; n <= 1000; ++n) {
        const Bytes key = RandomBytes(rng, 16);
        const Bytes data = RandomBytes(rng, n);
        ASSERT_EQ(seed->SetKey(key.data()), 1);
        Bytes padded = data;
        // Rounds up to whole blocks and fills with zeros: n = 17 gives 32 / 16 * 16 = 32, and n =
        // 16 gives 31 / 16 * 16 = 16.
        padded.resize((n + 15) / 16 * 16, 0);
        const Output e = Call(*seed.p, true, data);
        ASSERT_EQ(e.nAnswer, 1);
        // The count of processed bytes is that of the input, not of the padded output.
        ASSERT_EQ(e.nProcessed, n);
        ASSERT_EQ(e.bytes, reference.Run(true, key, padded)) << "length " << n;
        const Output d = Call(*seed.p, false, e.bytes);
        // Decryption returns the padded text, since the ciphertext does not record the original
        // length.
        ASSERT_EQ(d.bytes, padded) << "length " << n;
        // Decryption of any block-aligned data matches as well.
        ASSERT_EQ(d.bytes, reference.Run(false, key, e.bytes)) << "length " << n;
    }
}

TEST(SeedTest, PadsTheLastBlockWithZeros) {
    CryptoPtr seed(Quarn::Crypto::BlockCipherSeed);
    const Bytes key(16, 0x42);
    seed->SetKey(key.data());
    const struct {
        // An aligned input gains no extra block: 16 bytes stay 16, while 17 become 32.
        std::size_t nIn, nOut;
    } sizes[] = {{1, 16}, {15, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 48}};
    for (const auto& s : sizes) {
        EXPECT_EQ(Call(*seed.p, true, Bytes(s.nIn, 7)).nOutSize, s.nOut) << s.nIn;
    }
    const Output one = Call(*seed.p, true, Bytes{0xab});
    Bytes expected(16, 0);
    expected[0] = 0xab;
    EXPECT_EQ(Call(*seed.p, false, one.bytes).bytes, expected);

    Bytes trailingZeros = {1, 2, 3, 0, 0, 0};
    // Both inputs are the same block once padded, so their ciphertexts are equal. A caller who
    // needs the exact length has to keep it separately.
    EXPECT_EQ(Call(*seed.p, true, trailingZeros).bytes, Call(*seed.p, true, Bytes{1, 2, 3}).bytes);

    // Electronic codebook: equal blocks give equal ciphertext blocks.
    const Output two = Call(*seed.p, true, Bytes(32, 9));
    EXPECT_TRUE(std::equal(two.bytes.begin(), two.bytes.begin() + 16, two.bytes.begin() + 16));
}

TEST(SeedTest, KeyHandling) {
    CryptoPtr seed(Quarn::Crypto::BlockCipherSeed);
    const Bytes block(16, 0x5c);
    // Before SetKey the round keys are all zero, which is not the schedule of a zero key.
    const Bytes unkeyed = Call(*seed.p, true, block).bytes;
    const Bytes zeroKey(16, 0);
    ASSERT_EQ(seed->SetKey(zeroKey.data()), 1);
    const Bytes keyedWithZeros = Call(*seed.p, true, block).bytes;
    EXPECT_NE(unkeyed, keyedWithZeros);

    const Bytes key = FromHex("4706480851E61BE85D74BFB3FD956185");
    ASSERT_EQ(seed->SetKey(key.data()), 1);
    const Bytes keyed = Call(*seed.p, true, block).bytes;
    // A null key is refused before the round keys change, as the next comparison shows.
    EXPECT_EQ(seed->SetKey(nullptr), 0);  // the previous key stays in force
    EXPECT_EQ(Call(*seed.p, true, block).bytes, keyed);
}

TEST(SeedTest, RefusesWhatItCannotTransform) {
    CryptoPtr seed(Quarn::Crypto::BlockCipherSeed);
    // Only 64 bytes are there, far fewer than the largest size in the table claims, so that case
    // must be refused before the data is read.
    const Bytes data(64, 1);
    const struct {
        const char* name;
        bool bEncrypt;
        const unsigned char* p;
        unsigned n;
    } cases[] = {
        {"encrypt null", true, nullptr, 16},
        {"encrypt empty", true, data.data(), 0},
        {"encrypt past 32 bits", true, data.data(), 0xfffffff1u},
        {"decrypt null", false, nullptr, 16},
        {"decrypt empty", false, data.data(), 0},
        {"decrypt 15", false, data.data(), 15},
        {"decrypt 17", false, data.data(), 17},
    };
    for (const auto& c : cases) {
        const Output o = Call(*seed.p, c.bEncrypt, c.p, c.n);
        EXPECT_EQ(o.nAnswer, 0) << c.name;
        EXPECT_TRUE(o.Untouched()) << c.name;
    }
}

// --- Value-returning forms -------------------------------------------------------------------

std::span<const std::byte> AsBytes(const Bytes& b) {
    // A view and not a copy: the vector must live as long as the span is used. A temporary lasts
    // to the end of the full expression, which is enough for the calls below.
    return std::as_bytes(std::span(b));
}

Bytes FromBytes(const std::vector<std::byte>& v) {
    Bytes b(v.size());
    // std::byte does not convert to unsigned char by itself; both are one byte wide, so copying
    // the memory keeps the values.
    std::memcpy(b.data(), v.data(), v.size());
    return b;
}

// The span forms against the pointer forms of the same object on the same inputs: the same
// bytes where the member answers 1, EINVAL where it answers 0.
TEST(CryptoModernTest, SpanFormsGiveTheAnswersOfTheMemberForms) {
    const struct {
        Quarn::Crypto::Type type;
        bool bEncrypt;
        std::size_t nSize;
    } cases[] = {
        {Quarn::Crypto::HashMd5, true, 0},           {Quarn::Crypto::HashMd5, true, 1},
        {Quarn::Crypto::HashMd5, true, 64},          {Quarn::Crypto::HashMd5, true, 1000},
        {Quarn::Crypto::HashMd5, false, 16},         {Quarn::Crypto::BlockCipherSeed, true, 0},
        {Quarn::Crypto::BlockCipherSeed, true, 1},   {Quarn::Crypto::BlockCipherSeed, true, 33},
        {Quarn::Crypto::BlockCipherSeed, false, 0},  {Quarn::Crypto::BlockCipherSeed, false, 15},
        {Quarn::Crypto::BlockCipherSeed, false, 32},
    };
    std::mt19937 rng(1321);
    const Bytes key = RandomBytes(rng, 16);
    for (const auto& c : cases) {
        // The qualified name is the library's own owner and not the struct of the same name above.
        const Quarn::CryptoPtr crypto = Quarn::MakeCrypto(c.type);
        ASSERT_NE(crypto, nullptr);
        // The key is set for the hash too, which accepts it and ignores it.
        ASSERT_TRUE(Quarn::SetKey(*crypto, AsBytes(key)));
        const Bytes data = RandomBytes(rng, c.nSize);
        // The pointer form runs on the same object with the same key and data, so its answer is
        // what the span form must reproduce.
        const Output twin = Call(*crypto, c.bEncrypt, data);
        const auto out = c.bEncrypt ? Quarn::Encrypt(*crypto, AsBytes(data))
                                    : Quarn::Decrypt(*crypto, AsBytes(data));
        ASSERT_EQ(out.has_value(), twin.nAnswer == 1) << c.type << " " << c.nSize;
        if (out) {
            EXPECT_EQ(FromBytes(*out), twin.bytes) << c.type << " " << c.nSize;
        } else {
            EXPECT_EQ(out.error().code, EINVAL);
        }
        // The free function Md5 needs no object and must give the same digest.
        if (c.type == Quarn::Crypto::HashMd5 && c.bEncrypt) {
            EXPECT_EQ(FromBytes(Quarn::Md5(AsBytes(data))), twin.bytes) << c.nSize;
        }
    }
}

TEST(CryptoModernTest, OwnersKeysAndRefusals) {
    EXPECT_EQ(Quarn::MakeCrypto(static_cast<Quarn::Crypto::Type>(3)), nullptr);

    const Quarn::CryptoPtr seed = Quarn::MakeCrypto(Quarn::Crypto::BlockCipherSeed);
    ASSERT_NE(seed, nullptr);
    const Bytes key = FromHex("4706480851E61BE85D74BFB3FD956185");
    // A span carries its length, so a key of the wrong size can be refused, which the pointer form
    // has no means to notice.
    for (const std::size_t nWrong : {std::size_t{0}, std::size_t{15}, std::size_t{17}}) {
        EXPECT_EQ(Quarn::SetKey(*seed, AsBytes(Bytes(nWrong, 1))).error().code, EINVAL) << nWrong;
    }
    ASSERT_TRUE(Quarn::SetKey(*seed, AsBytes(key)));
    EXPECT_EQ(
        FromBytes(
            Quarn::Encrypt(*seed, AsBytes(FromHex("83A2F8A288641FB9A4E9A5CC2F131C7D"))).value()),
        FromHex("EE54D13EBCAE706D226BC3142CD40D4A"));

    // Only the length is looked at before the refusal.
    const std::span<const std::byte> huge(AsBytes(key).data(), std::size_t{UINT_MAX} + 1);
    // The size is UINT_MAX + 1, which would become 0 in the unsigned parameter of the pointer
    // forms. The separate code tells an oversized input from an invalid one.
    EXPECT_EQ(Quarn::Encrypt(*seed, huge).error().code, EOVERFLOW);
    EXPECT_EQ(Quarn::Decrypt(*seed, huge).error().code, EOVERFLOW);

    // MD5 has no key: any key is taken.
    const Quarn::CryptoPtr md5 = Quarn::MakeCrypto(Quarn::Crypto::HashMd5);
    EXPECT_TRUE(Quarn::SetKey(*md5, AsBytes(key)));
    EXPECT_TRUE(Quarn::SetKey(*md5, {}));
}

// --- Threads ----------------------------------------------------------------------------------

TEST(CryptoThreadsTest, OneKeyedObjectServesSeveralThreadsAtOnce) {
    // Encrypt and Decrypt are called on a const object, and here several threads do so without a
    // lock. Scratch data kept in the object would mix up their results.
    std::mt19937 rng(7);
    const Bytes key = RandomBytes(rng, 16), data = RandomBytes(rng, 4096);
    CryptoPtr seed(Quarn::Crypto::BlockCipherSeed), md5(Quarn::Crypto::HashMd5);
    // The key is set before the threads start; they only read the schedule.
    seed->SetKey(key.data());
    // The reference results come from a single thread. 4096 bytes are 256 whole blocks, so
    // decryption gives back exactly the data without padding.
    const Bytes cipher = Call(*seed.p, true, data).bytes, digest = Call(*md5.p, true, data).bytes;
    // Each thread counts in its own element, so the counters need no lock.
    int nMismatches[4] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                if (Call(*seed.p, true, data).bytes != cipher) {
                    ++nMismatches[t];
                }
                if (Call(*seed.p, false, cipher).bytes != data) {
                    ++nMismatches[t];
                }
                if (Call(*md5.p, true, data).bytes != digest) {
                    ++nMismatches[t];
                }
            }
        });
    }
    for (auto& thread : threads) {
        // The counters may be read only after the join, which makes the threads' last writes
        // visible here.
        thread.join();
    }
    for (int n : nMismatches) {
        EXPECT_EQ(n, 0);
    }
}

}  // namespace
