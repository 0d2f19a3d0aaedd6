// The result texts: a camera's answer classified, and the reasons' keys and texts.

#include "results.h"

#include <locale>

#include "quarn/convert.h"

namespace Corvane {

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

namespace {

struct ReasonName {
    Reason reason;
    const char* pszKey;
    const char* pszText;
};

constexpr ReasonName kReasonNames[] = {
    {Reason::None, "none", "not yet queried"},
    {Reason::Ok, "ok", "answered"},
    {Reason::LoginRejected, "login-rejected", "login rejected"},
    {Reason::NoAddress, "no-address", "no IP or port in the list"},
    {Reason::InvalidAddress, "invalid-address", "IP or port text not valid"},
    {Reason::NameNotResolved, "name-not-resolved", "host name not resolved"},
    {Reason::ConnectionRefused, "connection-refused", "connection refused"},
    {Reason::ConnectFailed, "connect-failed", "connection failed"},
    {Reason::ConnectTimeout, "connect-timeout", "connect time-out"},
    {Reason::TlsUntrusted, "tls-untrusted", "TLS certificate not trusted"},
    {Reason::TlsHostMismatch, "tls-host-mismatch", "TLS certificate for another host"},
    {Reason::TlsHandshake, "tls-handshake", "TLS handshake failed"},
    {Reason::Stalled, "stalled", "camera stalled"},
    {Reason::TotalTimeout, "total-timeout", "total time-out"},
    {Reason::NoAnswer, "no-answer", "connection ended without an answer"},
    {Reason::HttpStatus, "http-status", "HTTP status"},
    {Reason::AnswerCut, "answer-cut", "answer cut at the buffer's size"},
    {Reason::Truncated, "truncated", "answer cut short"},
    {Reason::LoginUnsupported, "login-unsupported", "login not convertible"},
    {Reason::BasicWithheld, "basic-withheld",
     "Basic credentials withheld over plain HTTP or an unchecked certificate"},
    {Reason::BasicColonId, "basic-colon-id", "Basic credentials withheld: the ID holds ':'"},
    {Reason::LocalResources, "local-resources", "out of descriptors or memory here, not asked"},
    {Reason::NotSurveyed, "not-surveyed", "not surveyed (interrupted)"},
};

const ReasonName& NameOf(Reason reason) {
    for (const ReasonName& name : kReasonNames) {
        if (name.reason == reason) {
            return name;
        }
    }
    return kReasonNames[0];
}

}  // namespace

Reason ClassifiedReason(Reason exchange, std::wstring_view strResult) {
    return exchange == Reason::Ok && strResult == kInvalidLogin ? Reason::LoginRejected : exchange;
}

const char* ReasonKey(Reason reason) {
    return NameOf(reason).pszKey;
}

bool IsWholeAnswer(Reason reason) {
    return reason != Reason::HttpStatus && reason != Reason::Truncated &&
           reason != Reason::Stalled && reason != Reason::TotalTimeout;
}

bool ReasonFromKey(std::string_view strKey, Reason& reason) {
    for (const ReasonName& name : kReasonNames) {
        if (strKey == name.pszKey) {
            reason = name.reason;
            return true;
        }
    }
    return false;
}

std::string ReasonText(const ResultReason& reason) {
    std::string strText = NameOf(reason.reason).pszText;
    if (reason.reason == Reason::HttpStatus) {
        strText += " " + std::to_string(reason.nStatus);
    }
    return reason.bInsecure ? strText + " (certificate not checked)" : strText;
}

}  // namespace Corvane
