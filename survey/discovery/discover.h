// Camera discovery: SSDP searches and WS-Discovery probes on the chosen interfaces (and, where
// multicast does not reach, probes to the addresses of routed ranges), their answers gathered
// into one record per device, completed from the device descriptions and the neighbour table.

#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "discovery/description.h"
#include "discovery/messages.h"
#include "discovery/network.h"

namespace Corvane::Discovery {

/// The name that Device::interfaces gives for answers to probes sent to the device's own
/// address (--unicast).
constexpr const char* kUnicastInterface = "unicast";

/// One device that answered: its identity and address, and what it said about itself. Fields
/// that it did not tell are empty.
struct Device {
    std::string strIdentity;  ///< see Answer::strIdentity
    std::string strAddress;   ///< the address that the answers came from
    /// The interfaces whose probes it answered, in the order first seen (kUnicastInterface for
    /// the unicast probes).
    std::vector<std::string> interfaces;
    unsigned protocols = 0;  ///< Protocol bits
    std::string strPort;     ///< from a URL on the device's own address
    bool bHttps = false;     ///< with strPort: the URL's scheme
    std::string strSerial;
    std::string strManufacturer;
    std::string strModel;
    std::string strMac;
    std::vector<std::string> types;  ///< SSDP search targets, UPnP device type, WS types
    std::vector<std::string> scopes;
    std::string strLocation;          ///< the first SSDP LOCATION
    std::vector<std::string> xaddrs;  ///< WS-Discovery XAddrs
    std::string strServer;            ///< SSDP SERVER
    /// What could not be used, e.g. a URL naming another host, a description that is no XML.
    std::vector<std::string> notes;
};

/// What a discovery sends, where, and its bounds.
struct DiscoverOptions {
    std::vector<Interface> interfaces;  ///< multicast goes out of each
    std::vector<Ipv4Range> unicast;     ///< every address gets the WS-Discovery probes
    unsigned protocols = kSsdp | kWsDiscovery;
    /// How long answers are awaited after the first probes; the probes go out nRepeats times,
    /// spaced by a sixth of it. A unicast sweep that takes longer extends the wait to half of it
    /// after its last probe.
    std::chrono::milliseconds timeout{3000};
    unsigned nRepeats = 3;
    unsigned nUnicastPerSecond = 200;  ///< unicast probes sent a second at most
    FetchLimits fetch;                 ///< of every device description
    unsigned nParallelFetches = 16;
    size_t nMaxDevices = 1024;  ///< further devices are dropped with a warning
    size_t nMaxIdentitiesPerAddress = 16;
};

/// The outcome of a discovery.
struct DiscoverReport {
    std::vector<Device> devices;  ///< in the order first seen
    std::vector<std::string> warnings;
    size_t nAnswers = 0;  ///< datagrams received
    size_t nIgnored = 0;  ///< datagrams that were no answer, oversized or beyond the bounds
};

/// The largest answer datagram that is read; longer ones are ignored.
constexpr size_t kMaxAnswerBytes = 32 * 1024;
/// The most types, scopes, XAddrs and notes a device keeps, each at most kMaxFieldBytes long
/// (longer ones are dropped): with DiscoverOptions::nMaxDevices, what a discovery holds stays
/// bounded whatever answers.
constexpr size_t kMaxListed = 16;
constexpr size_t kMaxFieldBytes = 512;
/// The most warnings that a discovery keeps; one more says that further ones were dropped.
constexpr size_t kMaxWarnings = 20;

/// Sends the probes, gathers the answers, fetches the descriptions and reads the MACs. A socket
/// that cannot be opened and a probe that cannot be sent are warnings; with no socket at all
/// nothing is sent and no device found.
DiscoverReport Discover(const DiscoverOptions& options);

/// Gathers answers into devices, one per identity and address: the merging and bounds of
/// Discover, apart from its sockets.
class DeviceTable {
public:
    explicit DeviceTable(const DiscoverOptions& options) : m_options(options) {}

    /// Takes the datagram from strSource (a dotted address) that came through strInterface; false
    /// when it was no answer or beyond the bounds (a warning then says so, once per text; at most
    /// kMaxWarnings of them).
    bool Take(std::string_view strDatagram, const std::string& strSource,
              const std::string& strInterface);
    /// Fetches a description: the URL, then the body or the error. Called from several threads
    /// at once.
    using Fetcher =
        std::function<bool(const std::string& strUrl, std::string& strBody, std::string& strError)>;
    /// Sets what the device descriptions (fetched through fnFetch, nParallelFetches at once, only
    /// from a LOCATION on the device's own address), the scopes and the neighbour table (macs: by
    /// address) tell, and each device's port: from its first XAddrs on its own address, else the
    /// description's presentationURL there, else its LOCATION.
    void Complete(const Fetcher& fnFetch, const std::map<std::string, std::string>& macs);

    /// Notes a warning, once per text; after kMaxWarnings one more says that further ones were
    /// dropped.
    void Warn(const std::string& strWarning);

    std::vector<Device>& Devices() { return m_devices; }
    std::vector<std::string>& Warnings() { return m_warnings; }

private:
    Device* Find(const std::string& strIdentity, const std::string& strAddress);
    Device* Add(const std::string& strIdentity, const std::string& strAddress);
    void Merge(Device& device, const Answer& answer, const std::string& strInterface);

    const DiscoverOptions& m_options;
    std::vector<Device> m_devices;
    std::map<std::pair<std::string, std::string>, size_t> m_index;  // identity and address
    std::map<std::string, size_t> m_identities;                     // a count per address
    std::vector<std::string> m_warnings;
};

}  // namespace Corvane::Discovery
