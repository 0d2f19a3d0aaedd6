#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "httpget.h"
#include "results.h"
#include "resulttable.h"

namespace Corvane {

/// The CGI that answers the licence query, and the query.
inline constexpr const char* kObjectPath = "/jat-cgi/vca.cgi";
inline constexpr const wchar_t* kLicenceQuery = L"action=list&group=VCA.Lc0.licenseinfo";
/// The most of an answer that is kept, plus one.
constexpr unsigned kAnswerCapacity = 102400;

/// One camera's query, its texts as the list gives them.
struct CameraQuery {
    uint32_t nSecure = 0;  ///< 1: HTTPS
    std::wstring strIP;
    std::wstring strPort;
    std::wstring strID;
    std::wstring strPW;
    std::wstring strQuery = kLicenceQuery;
};

/// How one camera's query ended.
struct QueryOutcome {
    std::wstring strResult;  ///< the result text
    ResultReason reason;
    RowTiming timing;
    /// The camera asked for Basic credentials over plain HTTP (or unchecked HTTPS), which the
    /// options did not allow.
    bool bBasicWithheld = false;
};

/// Turns the query's texts into the exchange's parameters (login, host, port, scheme, options)
/// and the narrow query text. False, with the outcome "Unsupported ID/PW" (LoginUnsupported),
/// when the login holds a control character (a CR or LF would end a header line of the request
/// early) or a character that the narrow encoding cannot hold: nothing may be sent.
bool PrepareExchange(const CameraQuery& query, const QueryOptions& options, ConnectInfo& info,
                     std::string& strQuery, QueryOutcome& outcome);

/// The result text and reason of an exchange that has ended, from what it returned (1: the last
/// request got an answer), its answer body and its info.
void ClassifyExchange(int nExchanged, const std::string& strAnswer, const ConnectInfo& info,
                      QueryOutcome& outcome);

/// Sets the outcome's timing: the query's duration since start, its arrival now.
void StampTiming(std::chrono::steady_clock::time_point start, QueryOutcome& outcome);

/// Wipes the query's login and the exchange's copy of it.
void WipeLogins(CameraQuery& query, ConnectInfo& info);

}  // namespace Corvane
