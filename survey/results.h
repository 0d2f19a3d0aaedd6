#pragma once

#include <string>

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
/// The Result cell of a device whose query is under way.
inline constexpr const wchar_t* kWaiting = L"waiting...";
/// The results of devices that gave no answer: every other result is an answer.
inline constexpr const wchar_t* kUnanswered[] = {kNoResponse, kNoAddress, kUnsupportedLogin};

/// The key whose value is the licence text in a camera's answer.
inline constexpr const char* kLicenceKey = "VCA.Lc0.licenseinfo=";

/// The result text of an exchange: "No response" when it failed; else the text after the first
/// licence key of the answer (up to its first zero byte); else "Invalid ID/PW" when the answer
/// holds "401" or its status is 401; else "No license".
std::wstring ClassifyAnswer(int nExchanged, const char* pszAnswer, long nStatus);

}  // namespace Corvane
