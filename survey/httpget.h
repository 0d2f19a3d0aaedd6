#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "results.h"

namespace Corvane {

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
    /// clear text (to the camera or to a proxy), or over HTTPS with bInsecure, where whoever
    /// presents a certificate gets them. When not, such a camera gets nothing and its 401 answer
    /// stands. Digest, and Basic over checked HTTPS, are always allowed; Basic never for an ID
    /// with ':' (Reason::BasicColonId).
    bool bAllowBasicHttp = true;
    /// Skips the checks of an HTTPS camera's certificate and of the name in it (anyone on the
    /// path can then read the credentials and forge the answer). Every exchange that went over
    /// TLS so is marked (ConnectInfo::bUnverifiedTls, ResultReason::bInsecure).
    bool bInsecure = false;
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
    long nStatus = 0;  ///< status code of the last request's answer, 0 if none
    /// Set by the exchange when the camera asked for Basic credentials only, over plain HTTP or
    /// an unchecked HTTPS connection, and the options did not allow them there.
    bool bBasicWithheld = false;
    /// Set by the exchange: why it ended as it did (Reason::Ok when the last request got a status
    /// of 200 or 401; ResultReason::nStatus is nStatus).
    Reason reason = Reason::None;
    /// Set by the exchange when it completed a TLS handshake without checking the certificate
    /// (QueryOptions::bInsecure).
    bool bUnverifiedTls = false;
    QueryOptions options;
};

/// One HTTP/1.1 GET exchange with a camera on the calling thread: "<strObject>?<strQuery>" on
/// host and port of info (the port as the runtime's atoi reads the port text; 0 asks for the
/// scheme's default port), answering Basic (see QueryOptions::bAllowBasicHttp) and Digest
/// challenges with the user and password, verifying the certificate fully for HTTPS. A host name
/// is looked up within the connect time. Keeps at most nCapacity bytes of the last request's
/// answer body in strAnswer, which grows as the body comes. Returns 1 when the last request got
/// an answer, that is its complete header block (a read that fails or stalls after that ends the
/// body without failing), 0 when the host or port text is not valid, or looking up, connecting,
/// TLS or sending fails, or the last request got no complete header block (the connection
/// reset, closed or silent after a challenge, headers too large). An exchange that this process
/// could not start for want of descriptors or memory (no socket, no handle) asked nothing of the
/// camera: Reason::LocalResources. Sets info.reason in every case. A look-up through
/// QueryOptions::fnResolve that gives no address ends the exchange (Reason::NameNotResolved);
/// the system's look-up leaves such a name to libcurl, for a proxy to reach.
int HttpGet(std::string& strAnswer, size_t nCapacity, ConnectInfo& info,
            const std::string& strObject, const std::string& strQuery);

/// As above, into a buffer: stores at most nLength - 1 bytes of the answer body in pBuffer
/// (which must hold nLength zero bytes) and sets nLength to the number stored.
int HttpGet(unsigned& nLength, ConnectInfo& info, const std::string& strObject,
            const std::string& strQuery, char* pBuffer);

/// True for a host name (letters, digits, '-', '_', dot-separated labels of 1 to 63 characters,
/// 253 characters in all), an IPv4 address, or an IPv6 address with or without brackets.
bool IsValidHostText(const std::string& strHost);

/// The port that a port text gives as atoi reads it (leading blanks, an optional sign, digits up
/// to the first non-digit; no digits give 0). -1 for a value outside 0 .. 65535.
int ParsePortText(const std::string& strPort);

}  // namespace Corvane
