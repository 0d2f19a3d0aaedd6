// Camera discovery: probes out, answers gathered into devices, devices completed.

#include "discovery/discover.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "discovery/neighbours.h"
#include "quarn/guid.h"

namespace Corvane::Discovery {
namespace {

using Clock = std::chrono::steady_clock;

/// Adds strValue to values unless it is there already, too long or values are full.
void AddListed(std::vector<std::string>& values, const std::string& strValue) {
    // Exact text comparison; the linear search stays cheap because a list holds at most kMaxListed
    // entries.
    bool bKnown = std::find(values.begin(), values.end(), strValue) != values.end();
    if (!bKnown && values.size() < kMaxListed && strValue.size() <= kMaxFieldBytes) {
        values.push_back(strValue);
    }
}

// The first usable value wins, so the order of the calls sets the precedence between sources. A
// value over kMaxFieldBytes is dropped whole rather than cut, which leaves the field open for a
// later, shorter one.
void SetIfEmpty(std::string& strField, const std::string& strValue) {
    if (strField.empty() && strValue.size() <= kMaxFieldBytes) {
        strField = strValue;
    }
}

/// The URL when it is an http(s) one on strAddress; otherwise none, with a note saying why.
std::optional<Url> OwnUrl(const std::string& strUrl, const char* pszWhat, Device& device) {
    // The host is compared as text with the dotted address that the answer came from, so a URL
    // that gives a host name is refused even if it would resolve to the device.
    std::optional<Url> url = ParseUrl(strUrl);
    // The cut keeps the note below kMaxFieldBytes; AddListed would drop a note that quoted a very
    // long URL in full.
    std::string strShown = strUrl.substr(0, 120);
    if (!url) {
        AddListed(device.notes, std::string(pszWhat) + " " + strShown + " is no http(s) URL");
    } else if (url->strHost != device.strAddress) {
        AddListed(device.notes, std::string(pszWhat) + " " + strShown +
                                    " names another host than the device: not used");
        url.reset();
    }
    return url;
}

/// What a description fetch brought for one device.
struct Fetched {
    // Complete fills this by position, so the order of the fields matters. strError is read only
    // when bOk is false, strBody only when it is true.
    std::string strUrl;
    bool bOk = false;
    std::string strBody;
    std::string strError;
};

/// Runs fnFetch over jobs, nParallel at once.
void FetchAll(std::vector<Fetched>& jobs, unsigned nParallel, const DeviceTable::Fetcher& fnFetch) {
    // The shared counter hands each index to exactly one thread. As jobs is not resized while the
    // workers run, each of them writes to its own element and no lock is needed.
    std::atomic<size_t> nNext{0};
    auto work = [&] {
        for (size_t i = nNext++; i < jobs.size(); i = nNext++) {
            jobs[i].bOk = fnFetch(jobs[i].strUrl, jobs[i].strBody, jobs[i].strError);
        }
    };
    std::vector<std::thread> workers;
    // The calling thread is one of the workers: 16 in parallel with 40 jobs starts 15 threads, and
    // 3 jobs start 2. With no jobs no thread starts and work() returns at once.
    size_t nWorkers = std::min<size_t>(std::max(nParallel, 1u), jobs.size());
    for (size_t i = 1; i < nWorkers; ++i) {
        workers.emplace_back(work);
    }
    work();
    for (std::thread& worker : workers) {
        worker.join();
    }
}

/// Sets port and scheme of the device from url when it has none yet.
void SetPortFrom(Device& device, const std::optional<Url>& url) {
    // Port and scheme are set together, so they come from the same URL. ParseUrl fills in 80 or
    // 443 when a URL names no port, so any parsed URL settles the port and later calls change
    // nothing.
    if (device.strPort.empty() && url) {
        device.strPort = url->strPort;
        device.bHttps = url->bHttps;
    }
}

// Runs after all fetches have been joined, so it may change the device without a lock. A failed
// fetch or an unusable body only leaves a note; the device stays listed with what its answers
// told.
void ApplyDescription(Device& device, const Fetched& fetched) {
    std::string strShown = fetched.strUrl.substr(0, 120);
    DeviceDescription description;
    if (!fetched.bOk) {
        AddListed(device.notes, "description " + strShown + ": " + fetched.strError);
        return;
    }
    if (!ParseDescription(fetched.strBody, description)) {
        AddListed(device.notes,
                  "description " + strShown + " is no UPnP device description (XML with a device)");
        return;
    }
    SetIfEmpty(device.strSerial, description.strSerial);
    SetIfEmpty(device.strManufacturer, description.strManufacturer);
    SetIfEmpty(device.strModel, description.strModel);
    if (!description.strDeviceType.empty()) {
        AddListed(device.types, description.strDeviceType);
    }
    if (!description.strPresentationUrl.empty()) {
        // The presentation URL comes from the device's own text, so it passes the same host check
        // as the other URLs before its port is used.
        SetPortFrom(device, OwnUrl(description.strPresentationUrl, "presentationURL", device));
    }
}

}  // namespace

// The size check comes first, so an oversized datagram is not parsed at all. One datagram may
// carry several answers, and the result is true as soon as one of them was merged, even if others
// hit a bound. A ProbeMatches without any match gives false and no warning.
bool DeviceTable::Take(std::string_view strDatagram, const std::string& strSource,
                       const std::string& strInterface) {
    if (strDatagram.size() > kMaxAnswerBytes) {
        Warn("answers longer than " + std::to_string(kMaxAnswerBytes) + " bytes ignored (from " +
             strSource + ")");
        return false;
    }
    std::optional<std::vector<Answer>> answers;
    // The SSDP parser goes first as it decides by the status line alone; only what it refuses is
    // loaded as XML.
    if (std::optional<Answer> answer = ParseSsdpAnswer(strDatagram)) {
        answers.emplace(1, std::move(*answer));
    } else {
        answers = ParseProbeMatches(strDatagram);
    }
    if (!answers) {
        Warn("datagrams that are no SSDP answer or WS-Discovery ProbeMatches ignored (from " +
             strSource + ")");
        return false;
    }
    bool bTaken = false;
    for (const Answer& answer : *answers) {
        // The pointer is used up within this turn, because the next Add may move the devices to
        // new storage.
        Device* pDevice = Find(answer.strIdentity, strSource);
        pDevice = pDevice != nullptr ? pDevice : Add(answer.strIdentity, strSource);
        if (pDevice != nullptr) {
            Merge(*pDevice, answer, strInterface);
            bTaken = true;
        }
    }
    return bTaken;
}

// The index holds positions rather than pointers: m_devices may reallocate as it grows, while
// positions stay right because the table neither removes nor reorders devices. An empty identity
// is a key like any other, so answers without one merge per address.
Device* DeviceTable::Find(const std::string& strIdentity, const std::string& strAddress) {
    auto it = m_index.find({strIdentity, strAddress});
    return it == m_index.end() ? nullptr : &m_devices[it->second];
}

// Returns null, with a warning, when a bound is reached. The checks run before anything is stored,
// so a refused device leaves no entry in m_index or m_devices.
Device* DeviceTable::Add(const std::string& strIdentity, const std::string& strAddress) {
    if (strIdentity.size() > kMaxFieldBytes) {
        Warn("answers with identities longer than " + std::to_string(kMaxFieldBytes) +
             " bytes ignored (from " + strAddress + ")");
        return nullptr;
    }
    if (m_devices.size() >= m_options.nMaxDevices) {
        Warn("more than " + std::to_string(m_options.nMaxDevices) +
             " devices answered; the further ones are not listed");
        return nullptr;
    }
    // This creates a count of 0 for a new address. Coming after the check on nMaxDevices, it
    // cannot add addresses once the table is full.
    size_t& nIdentities = m_identities[strAddress];
    if (nIdentities >= m_options.nMaxIdentitiesPerAddress) {
        Warn(strAddress + " answered for more than " +
             std::to_string(m_options.nMaxIdentitiesPerAddress) +
             " device identities; the further ones are not listed");
        return nullptr;
    }
    ++nIdentities;
    // The current size is the position that emplace_back is about to fill, so this line has to
    // come before it.
    m_index[{strIdentity, strAddress}] = m_devices.size();
    Device& device = m_devices.emplace_back();
    device.strIdentity = strIdentity;
    device.strAddress = strAddress;
    return &device;
}

// Can be repeated without harm: a device answers several passes and perhaps several interfaces,
// and duplicates add nothing. Lists grow up to their bounds, while single fields keep their first
// value.
void DeviceTable::Merge(Device& device, const Answer& answer, const std::string& strInterface) {
    AddListed(device.interfaces, strInterface);
    device.protocols |= answer.protocol;
    for (const std::string& strType : answer.types) {
        AddListed(device.types, strType);
    }
    for (const std::string& strScope : answer.scopes) {
        AddListed(device.scopes, strScope);
    }
    // The protocols keep their URLs apart: an SSDP one points to a description to fetch, whereas
    // those of WS-Discovery serve Complete only for the port. A device that answers both under one
    // identity ends up with both.
    if (answer.protocol == kSsdp && !answer.urls.empty()) {
        SetIfEmpty(device.strLocation, answer.urls.front());
    }
    if (answer.protocol == kWsDiscovery) {
        for (const std::string& strUrl : answer.urls) {
            AddListed(device.xaddrs, strUrl);
        }
    }
    SetIfEmpty(device.strServer, answer.strServer);
}

// With kMaxWarnings at 20, the 21st distinct text is replaced by the closing line, which brings
// the size to 21; from then on neither branch applies and the list stops growing.
void DeviceTable::Warn(const std::string& strWarning) {
    if (std::find(m_warnings.begin(), m_warnings.end(), strWarning) != m_warnings.end()) {
        return;
    }
    if (m_warnings.size() < kMaxWarnings) {
        m_warnings.push_back(strWarning);
    } else if (m_warnings.size() == kMaxWarnings) {
        m_warnings.emplace_back("further warnings dropped");
    }
}

// Works in three steps: check the URLs and collect the jobs, fetch them in parallel, then apply
// the results one device after the other. Only the middle step uses threads. Call it after the
// last Take, since jobOf ties jobs to the positions of the devices. Descriptions are applied
// before scopes, so a serial, manufacturer or model from the description wins.
void DeviceTable::Complete(const Fetcher& fnFetch, const std::map<std::string, std::string>& macs) {
    std::vector<Fetched> jobs;
    // For each device the position of its job; SIZE_MAX means that nothing is fetched for it.
    std::vector<size_t> jobOf(m_devices.size(), SIZE_MAX);
    for (size_t i = 0; i < m_devices.size(); ++i) {
        Device& device = m_devices[i];
        // Goes through all XAddrs even once the port is set, so that each unusable one gets its
        // note.
        for (const std::string& strUrl : device.xaddrs) {
            SetPortFrom(device, OwnUrl(strUrl, "XAddrs", device));
        }
        if (!device.strLocation.empty() && OwnUrl(device.strLocation, "LOCATION", device)) {
            jobOf[i] = jobs.size();
            jobs.push_back({device.strLocation, false, "", ""});
        }
    }
    FetchAll(jobs, m_options.nParallelFetches, fnFetch);
    for (size_t i = 0; i < m_devices.size(); ++i) {
        Device& device = m_devices[i];
        if (jobOf[i] != SIZE_MAX) {
            ApplyDescription(device, jobs[jobOf[i]]);
            // No host check is needed again: a job exists only if OwnUrl accepted this LOCATION.
            // It comes after ApplyDescription so that a port from the presentation URL takes
            // precedence.
            SetPortFrom(device, ParseUrl(device.strLocation));
        }
        ScopeFacts facts = FactsOfScopes(device.scopes);
        SetIfEmpty(device.strSerial, facts.strSerial);
        SetIfEmpty(device.strManufacturer, facts.strManufacturer);
        SetIfEmpty(device.strModel, facts.strModel);
        // Looked up by address, so several identities at one address get the same MAC. Without an
        // entry strMac stays empty.
        auto it = macs.find(device.strAddress);
        if (it != macs.end()) {
            device.strMac = it->second;
        }
    }
}

namespace {

/// A socket that probes go out of and answers come back to.
struct ProbeSocket {
    // Owned by the SocketSet that holds this entry; copies of a ProbeSocket do not close it.
    int fd = -1;
    std::string strInterface;  ///< the name that answers to it are seen through
    // False for the unicast socket, which SendMulticastPass therefore skips.
    bool bMulticast = false;
};

/// Closes the sockets when it goes.
struct SocketSet {
    std::vector<ProbeSocket> sockets;
    // A copy of the set would close the same descriptors a second time, so it lives as a member of
    // Prober and is handed on by reference only.
    ~SocketSet() {
        for (const ProbeSocket& s : sockets) {
            close(s.fd);
        }
    }
};

// Takes address and port in host byte order and stores them in network order, so callers must not
// convert them beforehand.
sockaddr_in SocketAddress(uint32_t nAddress, uint16_t nPort) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(nAddress);
    address.sin_port = htons(nPort);
    return address;
}

/// A non-blocking UDP socket bound to nAddress, with a large receive buffer; for an interface, with
/// multicast going out of it (one hop, and looped back to this host's own listeners). -1 with
/// strError on failure.
int OpenSocket(uint32_t nAddress, const Interface* pInterface, std::string& strError) {
    // Non-blocking, because Receive reads until nothing is left and must then return instead of
    // waiting. Port 0 below lets the system choose a free port, to which the answers come back.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address = SocketAddress(nAddress, 0);
    // Room for the answers of a busy network between two reads (the system may give less).
    int nReceiveBuffer = 1 << 20;
    bool bOk = fd >= 0 &&
               setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &nReceiveBuffer, sizeof nReceiveBuffer) == 0 &&
               bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (bOk && pInterface != nullptr) {
        ip_mreqn request{};
        request.imr_ifindex = static_cast<int>(pInterface->nIndex);
        request.imr_address.s_addr = htonl(pInterface->nAddress);
        unsigned char nTtl = 1;
        unsigned char nLoop = 1;
        // Sets the outgoing interface explicitly; otherwise the routing table would choose, and
        // probes meant for different interfaces could all leave through the same one.
        bOk = setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &request, sizeof request) == 0 &&
              setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &nTtl, sizeof nTtl) == 0 &&
              setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &nLoop, sizeof nLoop) == 0;
    }
    if (!bOk) {
        // The && chains stop at the first failing call, so errno is still that call's. It has to
        // be read before close, which may change it.
        strError = std::string(strerror(errno));
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    return fd;
}

std::string NewUuid() {
    Quarn::Guid guid;
    guid.Generate();
    std::string strUuid = Quarn::GuidToString(guid, false);
    std::transform(strUuid.begin(), strUuid.end(), strUuid.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return strUuid;
}

/// Sends the probes and takes the answers until the wait is over.
class Prober {
public:
    // Keeps references only: options, table and report must outlive the prober.
    Prober(const DiscoverOptions& options, DeviceTable& table, DiscoverReport& report)
        : m_options(options), m_table(table), m_report(report) {}

    /// Opens a socket for every interface and one for the unicast probes; false when none could
    /// be opened.
    bool Open();
    /// Sends every probe at its time and reads the answers until the wait ends.
    void Run();

private:
    void Send(const ProbeSocket& s, uint32_t nTo, uint16_t nPort, const std::string& strData);
    void SendMulticastPass();
    /// Sends the next unicast probes that are due; false once all have gone.
    bool SendUnicastDue(Clock::time_point now);
    void Receive(const ProbeSocket& s);
    // Valid once Run has set m_start and m_spacing. With the default timeout of 3000 ms the
    // spacing is 500 ms, so three passes fall at 0, 500 and 1000 ms.
    Clock::time_point PassTime(unsigned nPass) const { return m_start + nPass * m_spacing; }

    const DiscoverOptions& m_options;
    DeviceTable& m_table;
    DiscoverReport& m_report;
    SocketSet m_sockets;
    // Points into m_sockets; null when no ranges were given or the socket could not be opened, and
    // then no unicast probe is sent.
    const ProbeSocket* m_pUnicast = nullptr;
    Clock::time_point m_start;
    Clock::duration m_spacing{};
    // The next unicast probe: its pass, range and address offset, and its earliest time.
    unsigned m_nUnicastPass = 0;
    size_t m_nUnicastRange = 0;
    uint64_t m_nUnicastOffset = 0;
    Clock::time_point m_nextUnicast;
    Clock::time_point m_lastUnicast;
    // Room for one answer and a byte more, which shows that a datagram was longer; kept across
    // reads rather than allocated on every wake.
    std::string m_buffer = std::string(kMaxAnswerBytes + 1, '\0');
};

// One interface that fails does not stop the others; it leaves a warning and the discovery goes on
// with the sockets it has.
bool Prober::Open() {
    std::string strError;
    for (const Interface& i : m_options.interfaces) {
        int fd = OpenSocket(i.nAddress, &i, strError);
        if (fd < 0) {
            m_table.Warn("cannot probe through " + i.strName + ": " + strError);
        } else {
            m_sockets.sockets.push_back({fd, i.strName, true});
        }
    }
    if (!m_options.unicast.empty()) {
        int fd = OpenSocket(INADDR_ANY, nullptr, strError);
        if (fd < 0) {
            m_table.Warn("cannot send unicast probes: " + strError);
        } else {
            m_sockets.sockets.push_back({fd, kUnicastInterface, false});
            // The address of a vector element holds only as long as the vector does not grow, so
            // this socket has to be the last one added.
            m_pUnicast = &m_sockets.sockets.back();
        }
    }
    return !m_sockets.sockets.empty();
}

void Prober::Send(const ProbeSocket& s, uint32_t nTo, uint16_t nPort, const std::string& strData) {
    sockaddr_in to = SocketAddress(nTo, nPort);
    if (sendto(s.fd, strData.data(), strData.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to) < 0) {
        // Once per cause, not per address: a sweep of a range without a route fails for each.
        m_table.Warn("cannot send through " + s.strInterface + ": " + strerror(errno));
    }
}

void Prober::SendMulticastPass() {
    uint32_t nGroup = *ParseIpv4(kMulticastGroup);
    // MX is the longest time in seconds over which devices may spread their answers. 3000 ms gives
    // 1, 9000 ms gives 3, and 15000 ms or more gives 5; below 3000 ms the clamp raises 0 to 1.
    // With three passes a sixth of the timeout apart, answers to the last one can still arrive
    // before the end.
    unsigned nMx = std::clamp(static_cast<unsigned>(m_options.timeout.count() / 3000), 1u, 5u);
    for (const ProbeSocket& s : m_sockets.sockets) {
        if (s.bMulticast && (m_options.protocols & kSsdp) != 0) {
            Send(s, nGroup, kSsdpPort, SsdpSearch(nMx));
        }
        for (const std::string& strType : ProbeTypes()) {
            if (s.bMulticast && (m_options.protocols & kWsDiscovery) != 0) {
                // Every probe gets its own message ID, on repeats as well, so that a receiver does
                // not take it for a duplicate of an earlier one.
                Send(s, nGroup, kWsDiscoveryPort, WsDiscoveryProbe(NewUuid(), strType));
            }
        }
    }
}

// Walks passes, ranges and addresses as nested loops whose counters are members, so that each call
// resumes where the last one stopped. Addresses go out until the next one lies after now; the
// return value tells Run whether to wake for more.
bool Prober::SendUnicastDue(Clock::time_point now) {
    // At 200 probes a second the interval is 5 ms. An address gets one probe for each of the two
    // types, so the next address is due 10 ms later.
    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) /
                          std::max(m_options.nUnicastPerSecond, 1u);
    while (m_pUnicast != nullptr && m_nUnicastPass < m_options.nRepeats) {
        if (m_nUnicastRange == m_options.unicast.size()) {
            ++m_nUnicastPass;
            m_nUnicastRange = 0;
            // A pass starts at its set time or when the previous one is through, whichever is
            // later. With the default options, 10 addresses take 100 ms and the second pass waits
            // for 500 ms; 256 addresses take 2560 ms and it follows directly.
            m_nextUnicast = std::max(m_nextUnicast, PassTime(m_nUnicastPass));
            continue;
        }
        const Ipv4Range& range = m_options.unicast[m_nUnicastRange];
        // Both ends belong to the range. The 64-bit offset can go one past the last address even
        // for a range that covers the whole address space, where 32 bits would wrap to 0.
        if (m_nUnicastOffset > uint64_t{range.nLast} - range.nFirst) {
            ++m_nUnicastRange;
            m_nUnicastOffset = 0;
            continue;
        }
        // Checked after the counters have moved on, so that the call that sends the last address
        // also returns false instead of asking for one more wake.
        if (now < m_nextUnicast) {
            return true;
        }
        auto nAddress = static_cast<uint32_t>(range.nFirst + m_nUnicastOffset++);
        for (const std::string& strType : ProbeTypes()) {
            Send(*m_pUnicast, nAddress, kWsDiscoveryPort, WsDiscoveryProbe(NewUuid(), strType));
        }
        m_lastUnicast = now;
        // Counts from the due time and not from now, so a late wake does not slow the sweep: the
        // loop sends what has fallen due since.
        m_nextUnicast += interval * ProbeTypes().size();
    }
    return false;
}

// Returns when the socket is empty or after 256 datagrams; what is then left makes the next poll
// return at once.
void Prober::Receive(const ProbeSocket& s) {
    // A bounded number a round, so that a flood on one socket leaves time for the others.
    for (int n = 0; n < 256; ++n) {
        sockaddr_in from{};
        socklen_t nFrom = sizeof from;
        // MSG_TRUNC makes the result the real length of the datagram, which may exceed the buffer.
        // One of 40000 bytes fills 32769 of them, and at that size Take refuses it.
        ssize_t nSize = recvfrom(s.fd, m_buffer.data(), m_buffer.size(), MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &nFrom);
        if (nSize < 0) {
            return;
        }
        ++m_report.nAnswers;
        // A longer datagram shows as one byte more than an answer may hold.
        std::string_view strDatagram(m_buffer.data(),
                                     std::min(static_cast<size_t>(nSize), m_buffer.size()));
        bool bTaken =
            m_table.Take(strDatagram, Ipv4Text(ntohl(from.sin_addr.s_addr)), s.strInterface);
        m_report.nIgnored += bTaken ? 0 : 1;
    }
}

void Prober::Run() {
    m_start = Clock::now();
    m_spacing = std::chrono::duration_cast<Clock::duration>(m_options.timeout) / 6;
    m_nextUnicast = m_start;
    m_lastUnicast = m_start;
    std::vector<pollfd> fds;
    for (const ProbeSocket& s : m_sockets.sockets) {
        // Same order as m_sockets.sockets, so that one index serves both lists when poll reports.
        fds.push_back({s.fd, POLLIN, 0});
    }
    unsigned nPass = 0;
    for (;;) {
        Clock::time_point now = Clock::now();
        // A late wake may find several passes due; they are then sent straight after one another
        // rather than lost.
        for (; nPass < m_options.nRepeats && now >= PassTime(nPass); ++nPass) {
            SendMulticastPass();
        }
        bool bUnicastLeft = SendUnicastDue(now);
        // With the default 3000 ms, a sweep whose last probe goes out at 7000 ms moves the end to
        // 8500 ms. Without a sweep m_lastUnicast stays at the start and the plain timeout counts.
        Clock::time_point end =
            std::max(m_start + m_options.timeout, m_lastUnicast + m_options.timeout / 2);
        if (!bUnicastLeft && now >= end) {
            // What has arrived by the end still counts.
            for (const ProbeSocket& s : m_sockets.sockets) {
                Receive(s);
            }
            return;
        }
        Clock::time_point wake = end;
        wake = nPass < m_options.nRepeats ? std::min(wake, PassTime(nPass)) : wake;
        wake = bUnicastLeft ? std::min(wake, m_nextUnicast) : wake;
        // Rounded up, since a remainder of 0.4 ms cut to 0 would make poll return at once, over
        // and over, until the time is reached. The lower bound of 0 matters because poll takes a
        // negative timeout as waiting forever.
        auto nWaitMs = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
        if (poll(fds.data(), fds.size(), static_cast<int>(std::max<long>(nWaitMs, 0))) > 0) {
            for (size_t i = 0; i < fds.size(); ++i) {
                if ((fds[i].revents & POLLIN) != 0) {
                    Receive(m_sockets.sockets[i]);
                }
            }
        }
    }
}

}  // namespace

DiscoverReport Discover(const DiscoverOptions& options) {
    DiscoverReport report;
    DeviceTable table(options);
    // Writes its counts into report while it runs and its devices and warnings into table; both
    // are declared before it and so outlive it.
    Prober prober(options, table, report);
    if (prober.Open()) {
        prober.Run();
        table.Complete(
            [&](const std::string& strUrl, std::string& strBody, std::string& strError) {
                return FetchDescription(strUrl, options.fetch, strBody, strError);
            },
            ReadNeighbours());
    }
    report.devices = std::move(table.Devices());
    // Outside the condition, so that the reasons why no socket could be opened still reach the
    // caller.
    report.warnings = std::move(table.Warnings());
    return report;
}

}  // namespace Corvane::Discovery
