// MD5, SEED-ECB and Base64 of the library next to OpenSSL on the same data in the same run.
// Each OpenSSL benchmark runs first and records its rate; the Quarn benchmark after it reports
// its own rate as a multiple of that ("x_openssl": above 1 means faster than OpenSSL).
//
// References: MD5() (OpenSSL's one-shot digest, its fastest path), SEED-ECB of the legacy
// provider through one reused EVP context, EVP_EncodeBlock and EVP_DecodeBlock.

#define OPENSSL_SUPPRESS_DEPRECATED  // MD5() is deprecated in OpenSSL 3 but still its fastest MD5
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/provider.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "quarn/base64.h"
#include "quarn/crypto.h"

namespace {

// A whole number of 16-byte cipher blocks (1048576 / 16 = 65536), which the SEED benchmarks need
// because they run without padding.
constexpr std::size_t kMiB = 1u << 20;

using Bytes = std::vector<unsigned char>;

// The input that both sides share, built once on first use. The fixed seed gives the same bytes in
// every run, so figures from different runs are for the same work.
const Bytes& Data() {
    static const Bytes data = [] {
        std::mt19937 rng(2024);
        Bytes b(kMiB);
        for (auto& c : b) {
            c = static_cast<unsigned char>(rng());
        }
        return b;
    }();
    return data;
}

// Data() in Base64, written by the Quarn encoder. Both decoders read this one text, and its length
// also sizes the output buffers of the Base64 benchmarks.
const std::string& Text() {
    static const std::string text = [] {
        std::string t;
        Quarn::Base64().Encode(reinterpret_cast<const char*>(Data().data()), kMiB, t);
        return t;
    }();
    return text;
}

const unsigned char kKey[16] = {0x47, 0x06, 0x48, 0x08, 0x51, 0xe6, 0x1b, 0xe8,
                                0x5d, 0x74, 0xbf, 0xb3, 0xfd, 0x95, 0x61, 0x85};

// Reference rates (iterations per second) by figure name.
std::map<std::string, double>& ReferenceRates() {
    // Filled by Reference and read by Compared, so it has to outlive the single benchmark
    // functions.
    static std::map<std::string, double> rates;
    return rates;
}

// Runs the benchmark loop over `work` and answers the iterations per second.
template <typename F>
double Measure(benchmark::State& state, std::size_t nBytes, F work) {
    // A clock of its own, because Compared needs the rate while the benchmark function is still
    // running. It measures wall time, whereas the library's bytes per second follow CPU time by
    // default.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        work();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * nBytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    // 500 iterations in 0.25 s give 2000 per second.
    return static_cast<double>(state.iterations()) / elapsed.count();
}

// The library may call a benchmark several times with growing iteration counts; each call
// overwrites the figure, so the last and longest one stands.
template <typename F>
void Reference(benchmark::State& state, const std::string& figure, std::size_t nBytes, F work) {
    ReferenceRates()[figure] = Measure(state, nBytes, work);
}

// Rates are in iterations, not bytes, so both sides of a figure must use the same name and the
// same nBytes. With 2000 recorded for OpenSSL, 3000 here gives 1.5. If no reference was recorded,
// the counter is left out.
template <typename F>
void Compared(benchmark::State& state, const std::string& figure, std::size_t nBytes, F work) {
    const double rate = Measure(state, nBytes, work);
    const auto it = ReferenceRates().find(figure);
    if (it != ReferenceRates().end()) {
        state.counters["x_openssl"] = rate / it->second;
    }
}

// --- MD5 ------------------------------------------------------------------------------------

void OpenSslMd5(benchmark::State& state, const std::string& figure, std::size_t n) {
    unsigned char digest[16];
    // Hashes the first n bytes of Data(), so n must not exceed kMiB.
    Reference(state, figure, n, [&] {
        MD5(Data().data(), n, digest);
        benchmark::DoNotOptimize(digest);
    });
}

// One Crypto object serves all iterations; creating and destroying it stays outside the timing.
void QuarnMd5(benchmark::State& state, const std::string& figure, std::size_t n) {
    Quarn::Crypto* pMd5 = Quarn::CreateCrypto(Quarn::Crypto::HashMd5);
    Compared(state, figure, n, [&] {
        unsigned nProcessed, nOutSize;
        unsigned char* pOut;
        pMd5->Encrypt(Data().data(), static_cast<unsigned>(n), nProcessed, pOut, nOutSize);
        benchmark::DoNotOptimize(pOut);
        // The caller owns the array that Encrypt hands out. Freeing it here avoids a leak per
        // iteration and counts towards Quarn's time.
        delete[] pOut;
    });
    Quarn::DestroyCrypto(pMd5);
}

void BM_Md5_1MiB_OpenSsl(benchmark::State& state) {
    OpenSslMd5(state, "md5-1MiB", kMiB);
}
void BM_Md5_1MiB_Quarn(benchmark::State& state) {
    QuarnMd5(state, "md5-1MiB", kMiB);
}
// MD5's own padding makes two 64-byte blocks of this input, so the cost per call weighs far more
// than in the 1 MiB case.
void BM_Md5_64B_OpenSsl(benchmark::State& state) {
    OpenSslMd5(state, "md5-64B", 64);
}
void BM_Md5_64B_Quarn(benchmark::State& state) {
    QuarnMd5(state, "md5-64B", 64);
}

// --- SEED-ECB -------------------------------------------------------------------------------

void OpenSslSeed(benchmark::State& state, bool bEncrypt) {
    OSSL_PROVIDER* pLegacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // Once a provider is loaded explicitly, OpenSSL no longer loads the default one by itself.
    OSSL_PROVIDER* pDefault = OSSL_PROVIDER_load(nullptr, "default");
    EVP_CIPHER* pCipher = pLegacy ? EVP_CIPHER_fetch(nullptr, "SEED-ECB", nullptr) : nullptr;
    // No loop runs on this path and no rate is recorded, so the matching Quarn benchmark shows no
    // x_openssl.
    if (pCipher == nullptr) {
        state.SkipWithError("OpenSSL's legacy provider (SEED) is not available");
    } else {
        EVP_CIPHER_CTX* pCtx = EVP_CIPHER_CTX_new();
        // The key schedule is set up once, outside the timing; ECB takes no IV.
        EVP_CipherInit_ex2(pCtx, pCipher, kKey, nullptr, bEncrypt ? 1 : 0, nullptr);
        // Without padding each update puts out all its whole blocks and holds none back, so the
        // context can be reused with no final call. It also lets the decryption run on random
        // bytes.
        EVP_CIPHER_CTX_set_padding(pCtx, 0);
        Bytes out(kMiB + 16);
        Reference(state, bEncrypt ? "seed-enc-1MiB" : "seed-dec-1MiB", kMiB, [&] {
            int n = 0;
            EVP_CipherUpdate(pCtx, out.data(), &n, Data().data(), static_cast<int>(kMiB));
            benchmark::DoNotOptimize(out.data());
        });
        EVP_CIPHER_CTX_free(pCtx);
    }
    // The cipher goes before the provider it came from; freeing null does nothing.
    EVP_CIPHER_free(pCipher);
    if (pDefault) {
        OSSL_PROVIDER_unload(pDefault);
    }
    if (pLegacy) {
        OSSL_PROVIDER_unload(pLegacy);
    }
}

// Uses the same key, input and figure names as OpenSslSeed, with the key set once before the
// timing.
void QuarnSeed(benchmark::State& state, bool bEncrypt) {
    Quarn::Crypto* pSeed = Quarn::CreateCrypto(Quarn::Crypto::BlockCipherSeed);
    pSeed->SetKey(kKey);
    Compared(state, bEncrypt ? "seed-enc-1MiB" : "seed-dec-1MiB", kMiB, [&] {
        unsigned nProcessed, nOutSize;
        unsigned char* pOut;
        if (bEncrypt) {
            pSeed->Encrypt(Data().data(), kMiB, nProcessed, pOut, nOutSize);
        } else {
            pSeed->Decrypt(Data().data(), kMiB, nProcessed, pOut, nOutSize);
        }
        benchmark::DoNotOptimize(pOut);
        delete[] pOut;
    });
    Quarn::DestroyCrypto(pSeed);
}

void BM_SeedEncrypt_1MiB_OpenSsl(benchmark::State& state) {
    OpenSslSeed(state, true);
}
void BM_SeedEncrypt_1MiB_Quarn(benchmark::State& state) {
    QuarnSeed(state, true);
}
void BM_SeedDecrypt_1MiB_OpenSsl(benchmark::State& state) {
    OpenSslSeed(state, false);
}
void BM_SeedDecrypt_1MiB_Quarn(benchmark::State& state) {
    QuarnSeed(state, false);
}

// --- Base64 ---------------------------------------------------------------------------------

void BM_Base64Encode_1MiB_OpenSsl(benchmark::State& state) {
    // EVP_EncodeBlock writes 4 characters for every 3 bytes begun, then a NUL: 1398104 + 1 for 1
    // MiB. The buffer relies on Text() being at least that long.
    std::vector<unsigned char> out(Text().size() + 1);
    Reference(state, "b64-enc-1MiB", kMiB, [&] {
        EVP_EncodeBlock(out.data(), Data().data(), static_cast<int>(kMiB));
        benchmark::DoNotOptimize(out.data());
    });
}

void BM_Base64Encode_1MiB_Quarn(benchmark::State& state) {
    const Quarn::Base64 codec;
    // Declared outside the loop, so the string is carried from one iteration to the next.
    std::string out;
    Compared(state, "b64-enc-1MiB", kMiB, [&] {
        codec.Encode(reinterpret_cast<const char*>(Data().data()), kMiB, out);
        benchmark::DoNotOptimize(out.data());
    });
}

// Throughput counts the decoded 1 MiB, not the longer text that is read.
void BM_Base64Decode_1MiB_OpenSsl(benchmark::State& state) {
    std::vector<unsigned char> out(Text().size() + 1);
    Reference(state, "b64-dec-1MiB", kMiB, [&] {
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(Text().data()),
                        static_cast<int>(Text().size()));
        benchmark::DoNotOptimize(out.data());
    });
}

void BM_Base64Decode_1MiB_Quarn(benchmark::State& state) {
    const Quarn::Base64 codec;
    std::vector<char> out(Text().size() + 1);
    // Decode is given no length, only the NUL-terminated text.
    Compared(state, "b64-dec-1MiB", kMiB,
             [&] { benchmark::DoNotOptimize(codec.Decode(Text().c_str(), out.data())); });
}

}  // namespace

// Benchmarks run in the order registered here, so each OpenSSL one must stay ahead of its Quarn
// partner. A filter that picks only the Quarn one leaves it without a ratio.
BENCHMARK(BM_Md5_1MiB_OpenSsl);
BENCHMARK(BM_Md5_1MiB_Quarn);
BENCHMARK(BM_Md5_64B_OpenSsl);
BENCHMARK(BM_Md5_64B_Quarn);
BENCHMARK(BM_SeedEncrypt_1MiB_OpenSsl);
BENCHMARK(BM_SeedEncrypt_1MiB_Quarn);
BENCHMARK(BM_SeedDecrypt_1MiB_OpenSsl);
BENCHMARK(BM_SeedDecrypt_1MiB_Quarn);
BENCHMARK(BM_Base64Encode_1MiB_OpenSsl);
BENCHMARK(BM_Base64Encode_1MiB_Quarn);
BENCHMARK(BM_Base64Decode_1MiB_OpenSsl);
BENCHMARK(BM_Base64Decode_1MiB_Quarn);

BENCHMARK_MAIN();
