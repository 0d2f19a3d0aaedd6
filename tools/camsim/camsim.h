#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

/// A fleet of simulated IP cameras on loopback addresses, for the survey's tests, benchmarks and
/// demo. Every camera serves the licence CGI "/jat-cgi/vca.cgi" over HTTP or HTTPS behind Basic
/// or Digest authentication, or misbehaves in one of the ways that real cameras do.
namespace CamSim {

/// How a camera asks for credentials.
enum class Auth { None, Basic, Digest };

/// Whether a camera speaks TLS, and with which certificate.
enum class Tls {
    Off,         ///< plain HTTP
    TestCa,      ///< HTTPS, certificate for the camera's address issued by the fleet's test CA
    SelfSigned,  ///< HTTPS, a self-signed certificate that no trust store holds
    OtherName,   ///< HTTPS, certificate issued by the test CA for another name ("camera.other")
};

/// What an authenticated request to the licence CGI gets.
enum class Answer {
    Licensed,        ///< "VCA.Lc0.licenseinfo=" + licence + CR LF
    NoLicense,       ///< a parameter list without the licence key
    Custom,          ///< `strBody` with status `nStatus`, bytes as given (NULs and high bytes)
    Stall,           ///< the connection is accepted and nothing is ever sent
    StallAfterHead,  ///< status line, headers and `strBody`, then nothing until the fleet stops
    Closed,          ///< nothing listens on the port (the connection is refused)
    // Raw sockets instead of an HTTP server; `auth` plays no part. Every request without an
    // Authorization header gets a Digest challenge (a 401 page, keep-alive); an authenticated
    // request then gets:
    ResetAfterChallenge,   ///< its connection reset (RST), no answer
    CloseAfterChallenge,   ///< its connection closed (FIN), no answer
    StallAfterChallenge,   ///< nothing at all until the fleet stops
    RefuseAfterChallenge,  ///< no chance: the challenge closes its connection and the port then
                           ///< refuses connections
    /// Any request, authenticated or not: status 200 and 1 MiB of header lines, then the licence
    /// body as for Licensed.
    OversizedHeaders,
    ShortBody,  ///< status 200 with "Content-Length: 1000", `strBody` (shorter), then a close
    BadChunk,   ///< status 200, chunked: `strBody` as one chunk, then a chunk size that is no
                ///< number, then a close
    /// Status line and header lines a byte at a time, about 22 bytes a second, never ending
    /// (a line takes some 5 s) until the fleet stops.
    TrickleHeaders,
};

/// One camera's configuration.
struct CameraConfig {
    std::string strAddress = "127.0.0.1";  ///< loopback address to listen on
    uint16_t nPort = 0;                    ///< 0 takes any free port
    Auth auth = Auth::Digest;
    Tls tls = Tls::Off;
    Answer answer = Answer::Licensed;
    std::string strLicence = "VCA-FULL;channels=4;expiry=none";
    std::string strBody;            ///< for Custom, StallAfterHead, ShortBody and BadChunk
    int nStatus = 200;              ///< for Custom
    std::string strUser = "admin";  ///< the camera's own credentials
    std::string strPassword = "admin";
    bool bEmptyUnauthorizedBody = false;  ///< 401 answers carry no body at all
    /// Digest: this many correctly authenticated requests get a new nonce with "stale=true"
    /// instead of their answer, as when a nonce expires; -1: every one, for ever.
    int nStaleAnswers = 0;
    std::chrono::milliseconds delay{0};  ///< wait before the authenticated answer
    std::string strMac = "00:11:22:33:44:55";
    std::string strUsn = "SN0";
    /// Whether CameraStats keeps each request's target and Authorization header and each
    /// connection's accept time (off, it keeps the counters only: for large fleets asked again
    /// and again).
    bool bRecordRequests = true;
};

/// What one camera has seen so far.
struct CameraStats {
    int nRequests = 0;                 ///< requests received (challenges included)
    int nAnswered = 0;                 ///< authenticated requests answered
    std::vector<std::string> targets;  ///< request targets as received, in order
    /// The Authorization header of each request, in order ("" when it had none).
    std::vector<std::string> authorizations;
    /// The ALPN protocols offered in each TLS handshake that offered any, comma separated.
    std::vector<std::string> alpnOffers;
    /// When each connection was accepted, in order (kept with CameraConfig::bRecordRequests).
    std::vector<std::chrono::steady_clock::time_point> accepted;
};

/// A block of loopback addresses, written "A.B.C.D/P": 2^(32-P) addresses from A.B.C.D.
struct AddressRange {
    uint32_t nFirst = 0;  ///< the first address, host byte order
    uint32_t nSize = 0;   ///< the number of addresses

    /// Parses "A.B.C.D/P" for a range inside 127.0.0.0/8 (P from 8 to 32, A.B.C.D the range's
    /// first address). False, with the reason in strError, for anything else.
    static bool Parse(const std::string& strText, AddressRange& range, std::string& strError);
    /// Whether the address (host byte order) lies in the range.
    bool Contains(uint32_t nAddress) const { return nAddress - nFirst < nSize; }
    /// The range's address nIndex (below nSize) in dotted form.
    std::string Address(size_t nIndex) const;
};

/// The running fleet. Cameras listen from `Add` until `Stop` or destruction. Every connection is
/// served by an event loop, and a delayed answer waits on a timer: the fleet serves any number of
/// exchanges at once, whatever the number of loops.
class Fleet {
public:
    /// nServerThreads: event-loop threads that share the cameras' connections (at least one).
    explicit Fleet(size_t nServerThreads = 4);
    ~Fleet();
    Fleet(const Fleet&) = delete;
    Fleet& operator=(const Fleet&) = delete;

    /// Starts one camera and returns its index. Throws std::runtime_error when it cannot listen.
    size_t Add(const CameraConfig& config);
    /// Starts a camera for each config on one listening socket for the whole range, at nPort (0
    /// takes any free port): the socket is bound to the wildcard address on the loopback device
    /// only (SO_BINDTODEVICE "lo", which needs no privilege), and each accepted connection goes to
    /// the camera of the address that it reached (getsockname). A connection to an address that
    /// no camera of the range has, or outside the range, is reset at once. Each config's address
    /// must lie in the range, each address once; Stall holds the connection, Closed and
    /// RefuseAfterChallenge (once challenged) reset it. Returns the first camera's index (the
    /// others follow in order). Throws std::runtime_error for a bad config or when it cannot
    /// listen.
    size_t AddRange(const AddressRange& range, uint16_t nPort,
                    const std::vector<CameraConfig>& configs);
    /// Number of cameras.
    size_t Size() const;
    /// The camera's configuration, with the port it listens on.
    const CameraConfig& Camera(size_t nIndex) const;
    /// The camera's line of VCAList.txt: IP|Port|Mac|USN|flag and LF (flag "0" plain, "1" TLS).
    std::string ListLine(size_t nIndex) const;
    /// Every camera's line, in index order.
    std::string ListText() const;
    /// Writes ListText() to a file; throws std::runtime_error on failure.
    void WriteList(const std::string& strPath) const;
    /// A netrc text with each camera's own login: "machine ADDRESS login USER password PW", one
    /// line per camera in index order (cameras share an entry where they share an address; the
    /// first one's counts).
    std::string NetrcText() const;
    /// The test CA's certificate (PEM), generated when the fleet was made.
    std::string CaPem() const;
    /// Writes CaPem() to a file; throws std::runtime_error on failure.
    void WriteCa(const std::string& strPath) const;
    /// Makes camera nIndex answer GET and HEAD of strPath (a query aside) on its own port with
    /// the text/xml body that fnBody gives, without a login and outside its counters, as a
    /// camera serves its UPnP description; fnBody runs on a serving thread for each request. A
    /// null fnBody ends it; once this returns, the earlier fnBody is no longer running.
    void ServeDocument(size_t nIndex, const std::string& strPath,
                       std::function<std::string()> fnBody);
    /// The camera's counters so far.
    CameraStats Stats(size_t nIndex) const;
    /// The most authenticated requests that were being answered at one moment, over the fleet.
    int MaxConcurrentAnswers() const;
    /// Waits until at least nAnswers authenticated requests are being answered at one moment
    /// (each held by its delay); false when the timeout passes first.
    bool WaitForConcurrentAnswers(int nAnswers, std::chrono::milliseconds timeout) const;
    /// Stops every camera; stalled connections are closed. Called by the destructor.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

/// Removes the proxy variables (http_proxy, https_proxy, all_proxy and their upper-case forms)
/// from the process's environment, so that its HTTP clients reach the fleet directly and never
/// through a proxy of the environment.
void ClearProxyEnvironment();

/// A fleet of mixed outcomes for demonstrations: licensed cameras over HTTP and HTTPS, Basic and
/// Digest, unlicensed ones, wrong credentials, a stalled one, a closed port and a long answer.
/// Without a range, camera i uses the address 127.0.0.(10 + i % 240) and the shape i % 12; in a
/// range (nCount at most its size), the range's address i and the shape that a hash of that
/// address picks (see ShapeOfAddress). nCount >= 1.
std::vector<CameraConfig> MixedFleet(size_t nCount, const std::string& strUser,
                                     const std::string& strPassword,
                                     const AddressRange* pRange = nullptr);

/// The shape of the mixed fleet that a camera of a range gets: (nAddress * 2654435761 mod 2^32)
/// >> 16, mod the number of shapes (12), nAddress in host byte order. The multiplication spreads
/// neighbouring addresses over the shapes.
size_t ShapeOfAddress(uint32_t nAddress);

/// nCount licensed Digest cameras with the login and the delay, USN "SN" + i: on 127.0.0.1 (each
/// its own port) without a range, on the range's address i in one (nCount at most its size).
std::vector<CameraConfig> UniformFleet(size_t nCount, const std::string& strUser,
                                       const std::string& strPassword,
                                       std::chrono::milliseconds delay,
                                       const AddressRange* pRange = nullptr);

}  // namespace CamSim
