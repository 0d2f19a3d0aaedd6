// One camera's query around its exchange, the same for both engines: the login checked and
// converted, the exchange's end classified into the result text and reason, the timing.

#include "cameraquery.h"

#include <locale>
#include <stdexcept>

#include "login.h"
#include "quarn/convert.h"

namespace Corvane {
namespace {

void SetUnsupported(QueryOutcome& outcome) {
    outcome.strResult = kUnsupportedLogin;
    outcome.reason = {Reason::LoginUnsupported, 0, false};
}

}  // namespace

bool PrepareExchange(const CameraQuery& query, const QueryOptions& options, ConnectInfo& info,
                     std::string& strQuery, QueryOutcome& outcome) {
    if (HasControlCharacter(query.strID) || HasControlCharacter(query.strPW)) {
        SetUnsupported(outcome);
        return false;
    }
    try {
        const std::locale locale;  // a copy of the global one is made under a lock: made once
        info.strUser = Quarn::tcs_to_mbs(query.strID, locale);
        info.strPassword = Quarn::tcs_to_mbs(query.strPW, locale);
        info.strHost = Quarn::tcs_to_mbs(query.strIP, locale);
        info.strPort = Quarn::tcs_to_mbs(query.strPort, locale);
        strQuery = Quarn::tcs_to_mbs(query.strQuery, locale);
    } catch (const std::runtime_error&) {
        // A login character that the narrow encoding cannot hold: nothing can be sent.
        SetUnsupported(outcome);
        return false;
    }
    info.nSecure = query.nSecure == 1 ? 1 : 0;
    info.options = options;
    return true;
}

void ClassifyExchange(int nExchanged, const std::string& strAnswer, const ConnectInfo& info,
                      QueryOutcome& outcome) {
    outcome.strResult = ClassifyAnswer(nExchanged, strAnswer.c_str(), info.nStatus);
    outcome.reason = {ClassifiedReason(info.reason, outcome.strResult), info.nStatus,
                      info.bUnverifiedTls};
    outcome.bBasicWithheld = info.bBasicWithheld;
}

void StampTiming(std::chrono::steady_clock::time_point start, QueryOutcome& outcome) {
    outcome.timing.nDurationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count();
    outcome.timing.nArrivedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
}

void WipeLogins(CameraQuery& query, ConnectInfo& info) {
    WipeText(query.strID);
    WipeText(query.strPW);
    WipeText(info.strUser);
    WipeText(info.strPassword);
}

}  // namespace Corvane
