#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "quarn/thread.h"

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
/// The key whose value is the licence text in a camera's answer.
inline constexpr const char* kLicenceKey = "VCA.Lc0.licenseinfo=";
/// The CGI that answers the licence query, and the query.
inline constexpr const char* kObjectPath = "/jat-cgi/vca.cgi";
inline constexpr const wchar_t* kLicenceQuery = L"action=list&group=VCA.Lc0.licenseinfo";
/// Size of the answer buffer; at most one byte less of an answer is kept.
constexpr unsigned kAnswerCapacity = 102400;

/// A host name look-up: the name's addresses as text (IPv4 dotted, IPv6 without brackets), none
/// when it has none or the look-up fails. It may block; the exchange waits for it only within
/// its connect time.
using HostResolver = std::function<std::vector<std::string>(const std::string& strHost)>;

/// Limits and trust of one exchange.
struct QueryOptions {
    /// PEM file of trusted CA certificates instead of the system's trust store; empty: the
    /// system's.
    std::string strCaFile;
    /// Time allowed to connect (TCP and TLS handshake).
    unsigned nConnectTimeoutMs = 3000;
    /// An exchange that receives nothing for this long ends; what it read so far is classified.
    unsigned nStallSeconds = 30;
    /// No exchange lasts longer than this.
    unsigned nExchangeSeconds = 60;
    /// Whether Basic credentials may answer a challenge over plain HTTP, where they travel in
    /// clear text (to the camera or to a proxy). When not, such a camera gets nothing and its
    /// 401 answer stands. Digest, and Basic over HTTPS, are always allowed.
    bool bAllowBasicHttp = true;
    /// The look-up of host names; empty: the system's (getaddrinfo).
    HostResolver fnResolve;
};

/// The parameters of one exchange, texts in multibyte form.
struct ConnectInfo {
    std::string strUser;
    std::string strPassword;
    uint32_t nSecure = 0;  ///< 1: HTTPS
    std::string strHost;
    std::string strPort;
    void* hRequest = nullptr;  ///< the exchange's request handle while it is open
    long nStatus = 0;          ///< status code of the last request's answer, 0 if none
    /// Set by the exchange when the camera asked for Basic credentials over plain HTTP only and
    /// the options did not allow them.
    bool bBasicWithheld = false;
    QueryOptions options;
};

/// One HTTP/1.1 GET exchange with a camera: "<strObject>?<strQuery>" on host and port of info
/// (the port as the runtime's atoi reads the port text; 0 asks for the scheme's default port),
/// answering Basic (see QueryOptions::bAllowBasicHttp) and Digest challenges with the user and
/// password, verifying the certificate fully for HTTPS. A host name is looked up within the
/// connect time. Stores at most nLength - 1 bytes of the last request's answer body in pBuffer
/// (which must hold nLength zero bytes) and sets nLength to the number stored. Returns 1 when
/// the last request got an answer, that is its complete header block (a read that fails or
/// stalls after that ends the body without failing), 0 when the host or port text is not
/// valid, or looking up, connecting, TLS or sending fails, or the last request got no complete
/// header block (the connection reset, closed or silent after a challenge, headers too large).
int HttpGet(unsigned& nLength, ConnectInfo& info, const std::string& strObject,
            const std::string& strQuery, char* pBuffer);

/// True for a host name (letters, digits, '-', '_', dot-separated labels of 1 to 63 characters,
/// 253 characters in all), an IPv4 address, or an IPv6 address with or without brackets.
bool IsValidHostText(const std::string& strHost);

/// The port that a port text gives as atoi reads it (leading blanks, an optional sign, digits up
/// to the first non-digit; no digits give 0). -1 for a value outside 0 .. 65535.
int ParsePortText(const std::string& strPort);

/// True when the text holds a control character: U+0000 to U+001F or U+007F to U+009F.
bool HasControlCharacter(const std::wstring& str);

/// The result text of an exchange: "No response" when it failed; else the text after the first
/// licence key of the answer (up to its first zero byte); else "Invalid ID/PW" when the answer
/// holds "401" or its status is 401; else "No license".
std::wstring ClassifyAnswer(int nExchanged, const char* pszAnswer, long nStatus);

/// Receives the result line of a worker: IP, ',', Port, ',', result text.
class VCAResultObserver {
public:
    /// Called once on the worker's thread; strResult stays valid until the worker is deleted.
    /// The worker ignores the answer.
    virtual int OnResult(const std::wstring& strResult) = 0;

protected:
    ~VCAResultObserver() = default;
};

/// A query worker: asks one camera for its licence on its own thread and reports the result
/// line once to its observer. Deleting a worker waits for its thread to end.
class Instance final : public Quarn::ThreadHandler {
public:
    Instance();
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    /// Starts the query when pObserver is not null and IP, Port and query are not empty; returns
    /// 1 when the worker's thread started, else 0 (the worker then never runs nor reports).
    int Start(VCAResultObserver* pObserver, uint32_t nSecure, const std::wstring& strIP,
              const std::wstring& strPort, const std::wstring& strID, const std::wstring& strPW,
              const std::wstring& strQuery, const QueryOptions& options = QueryOptions());

    /// The query, on the worker's thread; returns 0.
    unsigned OnThreadHandlerEntry(Quarn::Thread& thread) override;

    /// The device's IP text.
    const std::wstring& GetIP() const { return m_strIP; }
    /// The device's Port text.
    const std::wstring& GetPort() const { return m_strPort; }
    /// The result line; complete once the worker has reported.
    const std::wstring& GetResult() const { return m_strResult; }
    /// True once the worker has reported a camera that asked for Basic credentials over plain
    /// HTTP, which the options did not allow.
    bool BasicWithheld() const { return m_connect.bBasicWithheld; }

    /// Number of workers that exist at the moment.
    static int GetLiveCount() { return s_nLive.load(); }

private:
    /// The exchange and its classification: the result text.
    std::wstring Query();

    Quarn::Thread m_thread;
    VCAResultObserver* m_pObserver = nullptr;
    uint32_t m_nSecure = 0;
    std::wstring m_strIP;
    std::wstring m_strPort;
    std::wstring m_strID;
    std::wstring m_strPW;
    std::wstring m_strQuery;
    QueryOptions m_options;
    ConnectInfo m_connect;
    std::wstring m_strResult;

    static std::atomic<int> s_nLive;
};

}  // namespace Corvane
