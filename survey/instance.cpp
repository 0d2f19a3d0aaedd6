#include "instance.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <locale>
#include <stdexcept>
#include <vector>

#include "quarn/convert.h"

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

bool HasControlCharacter(const std::wstring& str) {
    return std::any_of(str.begin(), str.end(),
                       [](wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); });
}

std::wstring ClassifyAnswer(int nExchanged, const char* pszAnswer, long nStatus) {
    if (nExchanged == 0) {
        return kNoResponse;
    }
    std::string strAnswer(pszAnswer);
    size_t nKey = strAnswer.find(kLicenceKey);
    if (nKey != std::string::npos) {
        return Quarn::mbs_to_tcs(
            strAnswer.substr(nKey + std::char_traits<char>::length(kLicenceKey)), std::locale());
    }
    if (strAnswer.find("401") != std::string::npos || nStatus == 401) {
        return kInvalidLogin;
    }
    return kNoLicense;
}

std::atomic<int> Instance::s_nLive{0};

Instance::Instance() {
    ++s_nLive;
}

Instance::~Instance() {
    // Wait for the body before the members that it uses are destroyed.
    m_thread.StopThread(Quarn::kInfinite, 0);
    --s_nLive;
}

int Instance::Start(VCAResultObserver* pObserver, uint32_t nSecure, const std::wstring& strIP,
                    const std::wstring& strPort, const std::wstring& strID,
                    const std::wstring& strPW, const std::wstring& strQuery,
                    const QueryOptions& options) {
    if (pObserver == nullptr || strIP.empty() || strPort.empty() || strQuery.empty()) {
        return 0;
    }
    m_pObserver = pObserver;
    m_nSecure = nSecure;
    m_strIP = strIP;
    m_strPort = strPort;
    m_strID = strID;
    m_strPW = strPW;
    m_strQuery = strQuery;
    m_options = options;
    m_thread.SetThreadHandler(this);
    return m_thread.StartThread(0) ? 1 : 0;
}

unsigned Instance::OnThreadHandlerEntry(Quarn::Thread&) {
    std::wstring strText;
    if (HasControlCharacter(m_strID) || HasControlCharacter(m_strPW)) {
        // A CR or LF would end a header line of the request early.
        strText = kUnsupportedLogin;
    } else {
        strText = Query();
    }
    m_strResult = m_strIP + L"," + m_strPort + L"," + strText;
    m_pObserver->OnResult(m_strResult);
    return 0;
}

std::wstring Instance::Query() {
    try {
        ConnectInfo info;
        info.strUser = Quarn::tcs_to_mbs(m_strID, std::locale());
        info.strPassword = Quarn::tcs_to_mbs(m_strPW, std::locale());
        info.strHost = Quarn::tcs_to_mbs(m_strIP, std::locale());
        info.strPort = Quarn::tcs_to_mbs(m_strPort, std::locale());
        info.nSecure = m_nSecure == 1 ? 1 : 0;
        info.options = m_options;
        m_connect = info;
        std::string strQuery = Quarn::tcs_to_mbs(m_strQuery, std::locale());
        std::vector<char> answer(kAnswerCapacity, '\0');
        unsigned nLength = kAnswerCapacity;
        int nExchanged = HttpGet(nLength, m_connect, kObjectPath, strQuery, answer.data());
        return ClassifyAnswer(nExchanged, answer.data(), m_connect.nStatus);
    } catch (const std::runtime_error&) {
        // A login character that the narrow encoding cannot hold: nothing can be sent.
        return kUnsupportedLogin;
    }
}

}  // namespace Corvane
