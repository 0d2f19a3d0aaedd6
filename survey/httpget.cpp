// The camera exchange on libcurl: one easy handle per exchange, the URL built part by part with
// curl's URL API so that the host and port texts cannot change the scheme, path or query.

#include <curl/curl.h>
// The random-method interface is marked deprecated in OpenSSL 3 but is still the only way to give
// the whole process another random source.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rand.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "instance.h"

namespace Corvane {
namespace {

constexpr const char* kAgent = "TALVRIN";

/// Fills the buffer from the kernel's random generator: 1, or 0 when it cannot.
int KernelRandomBytes(unsigned char* pBuffer, int nLength) {
    size_t nWanted = nLength > 0 ? static_cast<size_t>(nLength) : 0;
    size_t nDone = 0;
    while (nDone < nWanted) {
        ssize_t nGot = getrandom(pBuffer + nDone, nWanted - nDone, 0);
        if (nGot < 0 && errno != EINTR) {
            return 0;
        }
        nDone += nGot > 0 ? static_cast<size_t>(nGot) : 0;
    }
    return 1;
}

int KernelRandomReady() {
    return 1;  // getrandom waits until the kernel's generator is seeded
}

/// OpenSSL's random source for this process. OpenSSL's own generator keeps a DRBG per thread,
/// built (and seeded from the shared primary DRBG, under its lock) in each thread that first asks
/// for random bytes and torn down at the thread's exit. Every exchange runs in a thread of its
/// own and libcurl asks OpenSSL for each Digest client nonce, so that setup came with every
/// camera. The kernel's generator, which OpenSSL seeds from, answers directly instead.
const RAND_METHOD kKernelRandom = {nullptr, KernelRandomBytes, nullptr,
                                   nullptr, KernelRandomBytes, KernelRandomReady};

void InitCurlOnce() {
    struct Global {
        Global() {
            curl_global_init(CURL_GLOBAL_DEFAULT);
            RAND_set_rand_method(&kKernelRandom);
        }
        ~Global() { curl_global_cleanup(); }
    };
    static Global s_global;
}

struct Answer {
    char* pBuffer;
    size_t nCapacity;  // bytes that may be stored: the buffer's size less the closing zero
    size_t nStored;
};

size_t OnBody(char* pData, size_t nSize, size_t nCount, void* pContext) {
    Answer& answer = *static_cast<Answer*>(pContext);
    size_t nBytes = nSize * nCount;
    size_t nTake = std::min(nBytes, answer.nCapacity - answer.nStored);
    memcpy(answer.pBuffer + answer.nStored, pData, nTake);
    answer.nStored += nTake;
    // Taking less than offered ends the reading once the buffer is full.
    return nTake;
}

struct UrlFree {
    void operator()(CURLU* p) const { curl_url_cleanup(p); }
};

/// The request's URL, or null when the host or port text is not acceptable.
std::unique_ptr<CURLU, UrlFree> BuildUrl(const ConnectInfo& info, const std::string& strObject,
                                         const std::string& strQuery) {
    int nPort = ParsePortText(info.strPort);
    if (!IsValidHostText(info.strHost) || nPort < 0) {
        return nullptr;
    }
    std::string strHost = info.strHost;
    if (strHost.find(':') != std::string::npos && strHost.front() != '[') {
        strHost = "[" + strHost + "]";
    }
    std::unique_ptr<CURLU, UrlFree> pUrl(curl_url());
    bool bOk = pUrl != nullptr &&
               curl_url_set(pUrl.get(), CURLUPART_SCHEME, info.nSecure == 1 ? "https" : "http",
                            0) == CURLUE_OK &&
               curl_url_set(pUrl.get(), CURLUPART_HOST, strHost.c_str(), 0) == CURLUE_OK &&
               (nPort == 0 || curl_url_set(pUrl.get(), CURLUPART_PORT,
                                           std::to_string(nPort).c_str(), 0) == CURLUE_OK) &&
               curl_url_set(pUrl.get(), CURLUPART_PATH, strObject.c_str(), 0) == CURLUE_OK &&
               (strQuery.empty() ||
                curl_url_set(pUrl.get(), CURLUPART_QUERY, strQuery.c_str(), 0) == CURLUE_OK);
    return bOk ? std::move(pUrl) : nullptr;
}

void SetOptions(CURL* hRequest, const ConnectInfo& info, CURLU* pUrl, Answer& answer) {
    const QueryOptions& options = info.options;
    curl_easy_setopt(hRequest, CURLOPT_CURLU, pUrl);
    curl_easy_setopt(hRequest, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(hRequest, CURLOPT_USERAGENT, kAgent);
    curl_easy_setopt(hRequest, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(hRequest, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.nConnectTimeoutMs));
    curl_easy_setopt(hRequest, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(hRequest, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.nStallSeconds));
    curl_easy_setopt(hRequest, CURLOPT_TIMEOUT, static_cast<long>(options.nExchangeSeconds));
    if (!info.strUser.empty() || !info.strPassword.empty()) {
        curl_easy_setopt(hRequest, CURLOPT_HTTPAUTH,
                         static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
        curl_easy_setopt(hRequest, CURLOPT_USERNAME, info.strUser.c_str());
        curl_easy_setopt(hRequest, CURLOPT_PASSWORD, info.strPassword.c_str());
    }
    curl_easy_setopt(hRequest, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(hRequest, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.strCaFile.empty()) {
        curl_easy_setopt(hRequest, CURLOPT_CAINFO, options.strCaFile.c_str());
        curl_easy_setopt(hRequest, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(hRequest, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(hRequest, CURLOPT_WRITEDATA, &answer);
}

}  // namespace

int HttpGet(unsigned& nLength, ConnectInfo& info, const std::string& strObject,
            const std::string& strQuery, char* pBuffer) {
    InitCurlOnce();
    info.nStatus = 0;
    Answer answer{pBuffer, nLength > 0 ? nLength - 1 : 0, 0};
    nLength = 0;
    auto pUrl = BuildUrl(info, strObject, strQuery);
    if (!pUrl) {
        return 0;
    }
    CURL* hRequest = curl_easy_init();
    if (hRequest == nullptr) {
        return 0;
    }
    info.hRequest = hRequest;
    SetOptions(hRequest, info, pUrl.get(), answer);
    curl_easy_perform(hRequest);
    // An error after an answer has begun (a stall, a cut connection, a full buffer) ends the
    // body; only an exchange that never got an answer fails.
    long nStatus = 0;
    curl_easy_getinfo(hRequest, CURLINFO_RESPONSE_CODE, &nStatus);
    info.nStatus = nStatus;
    nLength = static_cast<unsigned>(answer.nStored);
    curl_easy_cleanup(hRequest);
    info.hRequest = nullptr;
    return nStatus > 0 ? 1 : 0;
}

}  // namespace Corvane
