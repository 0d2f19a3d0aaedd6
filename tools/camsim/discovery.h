// Simulated cameras answering discovery: SSDP M-SEARCH and WS-Discovery Probe on the multicast
// group (and WS-Discovery probes sent to a camera's own address), each camera with a UPnP device
// description served over HTTP on its address.

#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace CamSim {

class Fleet;

/// How a camera answers discovery: as a camera does, or in one of the ways a hostile device
/// may.
enum class DiscoveryShape {
    Camera,                ///< as a camera
    OversizedAnswer,       ///< every answer a 40 KiB datagram
    MalformedAnswer,       ///< every answer bytes that are no XML (or no SSDP answer)
    ForeignUrls,           ///< LOCATION and XAddrs name strForeignHost instead of its address
    Flood,                 ///< every probe answered for 40 identities of its own
    OversizedDescription,  ///< a 100 KiB description
    MalformedDescription,  ///< a description that is no XML
};

/// One camera as discovery sees it.
struct DiscoveryCamera {
    std::string strAddress = "127.0.0.1";  ///< answers come from it; the description is on it
    uint16_t nPort = 80;                   ///< its web port, named by XAddrs and presentationURL
    bool bHttps = false;
    std::string strUuid;  ///< its identity in both protocols (UPnP UDN, WS-Discovery endpoint)
    std::string strSerial;
    std::string strManufacturer = "CamSim";
    std::string strModel = "CS-1";
    /// The interfaces whose multicast probes it answers (by name); empty: every interface.
    std::vector<std::string> interfaces;
    bool bSsdp = true;
    bool bWsDiscovery = true;
    DiscoveryShape shape = DiscoveryShape::Camera;
    std::string strForeignHost = "127.0.0.254";  ///< for ForeignUrls
    /// The fleet whose camera nWebCamera is this camera's web server: a plain HTTP camera then
    /// serves its description on its web port (nPort). Null, or with bHttps (a description is
    /// fetched over plain HTTP), the responder serves it on a port of its own. The fleet must
    /// outlive the responder.
    Fleet* pWebServer = nullptr;
    size_t nWebCamera = 0;
};

/// The share of answers that the responder drops, decided from a seed so that a run repeats
/// exactly.
struct DiscoveryLoss {
    unsigned nDropPercent = 0;  ///< 0 .. 100
    uint64_t nSeed = 1;
};

/// What the responder has seen so far.
struct DiscoveryStats {
    int nProbes = 0;                       ///< SSDP searches and WS-Discovery probes received
    int nAnswers = 0;                      ///< answers sent, a camera each
    int nDropped = 0;                      ///< answers dropped by DiscoveryLoss
    std::vector<int> descriptionRequests;  ///< per camera, in order
};

/// Answers discovery for its cameras from two UDP sockets (ports 1900 and 3702, joined to the
/// group on every multicast interface that a camera answers through) and serves each camera's
/// description (http://<address>:<port>/description.xml, on its web port when its web server
/// can serve it, see DiscoveryCamera::pWebServer) until Stop or destruction. A
/// multicast probe is answered by the cameras behind the interface it came through, a probe to
/// an address by the cameras on that address. The answer a camera would give to its n-th probe of
/// a protocol through an interface is dropped when a hash of the seed, the camera, the protocol,
/// the interface and n, modulo 100, is below nDropPercent.
class DiscoveryResponder {
public:
    /// Starts answering; throws std::runtime_error when a socket cannot be set up.
    DiscoveryResponder(std::vector<DiscoveryCamera> cameras, const DiscoveryLoss& loss);
    ~DiscoveryResponder();
    DiscoveryResponder(const DiscoveryResponder&) = delete;
    DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

    /// The counters so far.
    DiscoveryStats Stats() const;
    /// Waits until at least nAnswers answers have been sent (true) or the timeout has passed.
    bool WaitForAnswers(int nAnswers, std::chrono::milliseconds timeout) const;
    /// The description's URL of camera nIndex.
    std::string DescriptionUrl(size_t nIndex) const;
    /// Stops answering and serving.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};

/// The fleet's cameras as discovery cameras: address, port and TLS from the fleet, the USN as
/// serial number, the UUID "5ca1ab1e-0000-4000-8000-" and the index in 12 hex digits, and the
/// fleet's camera as web server.
std::vector<DiscoveryCamera> DiscoveryCameras(Fleet& fleet);

/// camsim's discovery options: --discovery all|NAME[,NAME...] (the cameras answer discovery,
/// through every interface or the named ones), --drop PCT, --drop-seed N.
struct DiscoverySettings {
    bool bOn = false;
    std::vector<std::string> interfaces;
    DiscoveryLoss loss;
};

/// Takes one of camsim's discovery options with its value; false when strOption is none of them
/// or the value is not valid.
bool TakeDiscoveryOption(const std::string& strOption, const std::string& strValue,
                         DiscoverySettings& settings);

/// The responder for the fleet's cameras (DiscoveryCameras, behind the settings' interfaces)
/// when the settings turn discovery on, else null. Throws as DiscoveryResponder does.
std::unique_ptr<DiscoveryResponder> StartDiscovery(Fleet& fleet, const DiscoverySettings& settings);

/// The usage lines of the discovery options.
extern const char* const kDiscoveryUsage;

}  // namespace CamSim
