#pragma once

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

namespace Corvane {

/// Result texts of a query.
inline constexpr const wchar_t* kNoResponse = L"No response";
inline constexpr const wchar_t* kInvalidLogin = L"Invalid ID/PW";
inline constexpr const wchar_t* kNoLicense = L"No license";
/// A device whose list line has no IP or no Port; it is not queried.
inline constexpr const wchar_t* kNoAddress = L"No IP/Port";
/// A login holding a character that the narrow encoding cannot hold, or a control character;
/// nothing is sent.
inline constexpr const wchar_t* kUnsupportedLogin = L"Unsupported ID/PW";
/// The result of a row that an interrupted survey did not reach.
inline constexpr const wchar_t* kNotSurveyed = L"not surveyed";
/// The Result cell of a device whose query is under way.
inline constexpr const wchar_t* kWaiting = L"waiting...";
/// The results of devices that gave no answer: every other result is an answer.
inline constexpr const wchar_t* kUnanswered[] = {kNoResponse, kNoAddress, kUnsupportedLogin};

/// True when a result text (anything that compares with a wide C string) is one of kUnanswered.
template <class Text>
bool IsUnansweredText(const Text& result) {
    return std::any_of(std::begin(kUnanswered), std::end(kUnanswered),
                       [&](const wchar_t* pszText) { return result == pszText; });
}

/// The key whose value is the licence text in a camera's answer.
inline constexpr const char* kLicenceKey = "VCA.Lc0.licenseinfo=";

/// The result text of an exchange: "No response" when it failed; else the text after the first
/// licence key of the answer (up to its first zero byte); else "Invalid ID/PW" when the answer
/// holds "401" or its status is 401; else "No license".
std::wstring ClassifyAnswer(int nExchanged, const char* pszAnswer, long nStatus);

/// Why a row has its result, beside the result text.
enum class Reason {
    None,               ///< no result yet
    Ok,                 ///< the camera answered (status 200, or 401 over a Digest challenge
                        ///< without the login's answer) with a licence text or "No license"
    LoginRejected,      ///< the camera answered the login sent with 401 ("Invalid ID/PW")
    NoAddress,          ///< the list line has no IP or no Port; not queried
    InvalidAddress,     ///< the IP or Port text is no host or port; nothing was sent
    NameNotResolved,    ///< the host name has no address, or its look-up outlasted the connect time
    ConnectionRefused,  ///< the camera refused the connection
    ConnectFailed,      ///< the connection failed otherwise (no route, network down)
    ConnectTimeout,     ///< no connection (TCP and TLS handshake) within the connect time
    TlsUntrusted,       ///< the camera's certificate is not trusted
    TlsHostMismatch,    ///< the camera's certificate is for another name
    TlsHandshake,       ///< the TLS handshake failed otherwise
    Stalled,            ///< the camera sent nothing for the stall limit
    TotalTimeout,       ///< the exchange outlasted its total time
    NoAnswer,           ///< the connection ended without a complete answer
    HttpStatus,         ///< the answer's status is neither 200 nor 401 (see ResultReason::nStatus)
    AnswerCut,          ///< the answer was longer than the answer buffer and was cut there
    Truncated,          ///< the answer's body ended before its end (its length not reached, a
                        ///< broken chunk, the connection failed)
    LoginUnsupported,   ///< the login cannot be sent (characters the narrow encoding cannot hold,
                        ///< or control characters)
    BasicWithheld,      ///< the camera asked for Basic credentials over plain HTTP or an HTTPS
                        ///< connection whose certificate was not checked; none were sent
    BasicColonId,       ///< the camera asked for Basic credentials and the ID holds ':', which
                        ///< Basic cannot carry; none were sent
    LocalResources,     ///< this program ran out of descriptors or memory for the exchange; the
                        ///< camera was not asked
    NotSurveyed,        ///< the survey was interrupted before the device was queried
};

/// A row's reason with what it needs to be told.
struct ResultReason {
    Reason reason = Reason::None;
    /// The answer's status for Reason::HttpStatus (and the status the answer had otherwise, 0 when
    /// there was none).
    long nStatus = 0;
    /// The exchange went over TLS without checking the certificate or its name (the insecure
    /// setting, QueryOptions::bInsecure).
    bool bInsecure = false;

    bool operator==(const ResultReason&) const = default;
};

/// The reason of a classified exchange: the exchange's own reason, except that an answer
/// (Reason::Ok) classified as strResult "Invalid ID/PW" is Reason::LoginRejected. Every front end
/// takes a worker's reason from here, so a result that is no licence answer never reads "ok".
Reason ClassifiedReason(Reason exchange, std::wstring_view strResult);

/// The reason's stable machine-readable key: "none", "ok", "login-rejected", "no-address",
/// "invalid-address", "name-not-resolved", "connection-refused", "connect-failed",
/// "connect-timeout", "tls-untrusted", "tls-host-mismatch", "tls-handshake", "stalled",
/// "total-timeout", "no-answer", "http-status", "answer-cut", "truncated", "login-unsupported",
/// "basic-withheld", "basic-colon-id", "local-resources", "not-surveyed".
const char* ReasonKey(Reason reason);

/// False for the reasons of an exchange that classified something other than the camera's whole,
/// regular answer: an error status (Reason::HttpStatus), a body cut short (Reason::Truncated) or
/// ended by a time limit (Reason::Stalled, Reason::TotalTimeout). A licence text or "No license"
/// with such a reason shows what came, but it is no licence answer. True for every other reason.
bool IsWholeAnswer(Reason reason);

/// The reason whose key is strKey; false for an unknown key.
bool ReasonFromKey(std::string_view strKey, Reason& reason);

/// The reason as a short English text, e.g. "connection refused", "HTTP status 404"; with
/// " (certificate not checked)" appended when bInsecure is set.
std::string ReasonText(const ResultReason& reason);

}  // namespace Corvane
