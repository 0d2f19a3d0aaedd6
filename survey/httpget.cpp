// The blocking camera exchange: one easy handle per exchange, performed on the calling thread
// (see CurlExchange for the exchange itself), and the checks of the host and port texts.

#include "httpget.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "curlexchange.h"

namespace Corvane {
namespace {

bool IsLabelChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
}

bool IsValidHostName(const std::string& strHost) {
    if (strHost.empty() || strHost.size() > 253) {
        return false;
    }
    size_t nStart = 0;
    while (nStart <= strHost.size()) {
        size_t nEnd = std::min(strHost.find('.', nStart), strHost.size());
        size_t nLength = nEnd - nStart;
        if (nLength == 0 || nLength > 63 || strHost[nStart] == '-' || strHost[nEnd - 1] == '-') {
            return false;
        }
        for (size_t i = nStart; i < nEnd; ++i) {
            if (!IsLabelChar(strHost[i])) {
                return false;
            }
        }
        nStart = nEnd + 1;
    }
    return true;
}

bool IsIpv6(const std::string& strHost) {
    std::string strBare = strHost;
    if (strBare.size() >= 2 && strBare.front() == '[' && strBare.back() == ']') {
        strBare = strBare.substr(1, strBare.size() - 2);
    }
    in6_addr addr{};
    return inet_pton(AF_INET6, strBare.c_str(), &addr) == 1;
}

/// Looks the name up (StartLookup) and waits for it until the deadline: nullopt when it has not
/// answered by then. A look-up still running is left to end on its own; nothing waits for it.
std::optional<std::vector<std::string>> ResolveBefore(const HostResolver& fnResolve,
                                                      const std::string& strHost,
                                                      CurlExchange::Clock::time_point deadline) {
    struct Lookup {
        std::mutex mutex;
        std::condition_variable cv;
        bool bDone = false;
        std::vector<std::string> addresses;
    };
    auto pLookup = std::make_shared<Lookup>();
    bool bStarted = StartLookup(fnResolve, strHost, [pLookup](std::vector<std::string> addresses) {
        {
            std::lock_guard<std::mutex> lock(pLookup->mutex);
            pLookup->addresses = std::move(addresses);
            pLookup->bDone = true;
        }
        pLookup->cv.notify_all();
    });
    if (!bStarted) {
        return std::nullopt;
    }
    std::unique_lock<std::mutex> lock(pLookup->mutex);
    if (!pLookup->cv.wait_until(lock, deadline, [&] { return pLookup->bDone; })) {
        return std::nullopt;
    }
    return std::move(pLookup->addresses);
}

struct EasyFree {
    void operator()(CURL* p) const { curl_easy_cleanup(p); }
};

}  // namespace

bool IsValidHostText(const std::string& strHost) {
    if (strHost.find('\0') != std::string::npos) {
        return false;
    }
    return IsIpv6(strHost) || IsValidHostName(strHost);
}

int ParsePortText(const std::string& strPort) {
    size_t i = 0;
    while (i < strPort.size() && std::isspace(static_cast<unsigned char>(strPort[i])) != 0) {
        ++i;
    }
    bool bNegative = false;
    if (i < strPort.size() && (strPort[i] == '+' || strPort[i] == '-')) {
        bNegative = strPort[i] == '-';
        ++i;
    }
    long nValue = 0;
    for (; i < strPort.size() && std::isdigit(static_cast<unsigned char>(strPort[i])) != 0; ++i) {
        nValue = nValue * 10 + (strPort[i] - '0');
        if (nValue > 65535) {
            return -1;
        }
    }
    return bNegative && nValue != 0 ? -1 : static_cast<int>(nValue);
}

int HttpGet(std::string& strAnswer, size_t nCapacity, ConnectInfo& info,
            const std::string& strObject, const std::string& strQuery) {
    CurlExchange exchange;
    if (!exchange.Begin(info, strAnswer, nCapacity, strObject, strQuery)) {
        return 0;
    }
    if (exchange.NeedsLookup()) {
        auto addresses =
            ResolveBefore(info.options.fnResolve, info.strHost, exchange.ConnectDeadline());
        if (!exchange.HostLookedUp(addresses ? &*addresses : nullptr)) {
            return 0;
        }
    }
    std::unique_ptr<CURL, EasyFree> pRequest(curl_easy_init());
    if (!pRequest) {
        info.reason = Reason::LocalResources;
        return 0;
    }
    exchange.Configure(pRequest.get());
    return exchange.Finish(curl_easy_perform(pRequest.get()));
}

int HttpGet(unsigned& nLength, ConnectInfo& info, const std::string& strObject,
            const std::string& strQuery, char* pBuffer) {
    std::string strAnswer;
    int nExchanged = HttpGet(strAnswer, nLength > 0 ? nLength - 1 : 0, info, strObject, strQuery);
    memcpy(pBuffer, strAnswer.data(), strAnswer.size());
    nLength = static_cast<unsigned>(strAnswer.size());
    return nExchanged;
}

}  // namespace Corvane
