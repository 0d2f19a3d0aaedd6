#include "instance.h"

#include <locale>
#include <stdexcept>
#include <vector>

#include "login.h"
#include "quarn/convert.h"
#include "results.h"

namespace Corvane {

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
        m_reason.reason = Reason::LoginUnsupported;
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
        m_reason = {m_connect.reason, m_connect.nStatus, m_connect.bUnverifiedTls};
        return ClassifyAnswer(nExchanged, answer.data(), m_connect.nStatus);
    } catch (const std::runtime_error&) {
        // A login character that the narrow encoding cannot hold: nothing can be sent.
        m_reason.reason = Reason::LoginUnsupported;
        return kUnsupportedLogin;
    }
}

}  // namespace Corvane
