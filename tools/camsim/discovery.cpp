// Simulated cameras answering discovery: SSDP and WS-Discovery on UDP, descriptions over HTTP.

#include "discovery.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "camsim.h"

namespace CamSim {

// The options named here are the ones TakeDiscoveryOption parses, so a change to either has to be
// made in both.
const char* const kDiscoveryUsage =
    "  --discovery all|NAME[,NAME...]\n"
    "               the cameras also answer SSDP M-SEARCH and WS-Discovery Probe (multicast\n"
    "               through every interface or the named ones, and probes to their own\n"
    "               address), each with a UPnP description on its web port (an HTTPS\n"
    "               camera: on a plain HTTP port of its own)\n"
    "  --drop PCT   drop this share of the discovery answers (0 .. 100), decided from the\n"
    "               seed so that runs repeat\n"
    "  --drop-seed N  the seed of --drop (default 1)\n";

namespace {

// Both protocols use this one group; OpenUdp joins it, and TakeProbe compares a datagram's
// destination with it to tell multicast from unicast.
constexpr const char* kGroup = "239.255.255.250";
constexpr uint16_t kSsdpPort = 1900;
constexpr uint16_t kWsdPort = 3702;
// How many identities a Flood camera claims for one probe: its UUID with the suffixes -0 to -39.
constexpr size_t kFloodIdentities = 40;
/// An HTTPS camera that answers discovery serves its description on a socket of its own.
constexpr size_t kMaxDiscoveryCameras = 4096;
// 40960 bytes of padding, which with the text around it stays below the 65507 bytes that a UDP
// datagram can carry over IPv4, so the answer still goes out as one datagram.
constexpr size_t kOversizedAnswer = 40 * 1024;
constexpr size_t kOversizedDescription = 100 * 1024;

// The numeric values go into the key that Drops hashes, so reordering them would change which
// answers a given seed drops.
enum Protocol { kSsdp, kWsd };

// Reads errno for the message, so call it straight after the failing system call, before anything
// else can overwrite the value.
[[noreturn]] void Throw(const std::string& strWhat) {
    throw std::runtime_error("camsim discovery: " + strWhat + ": " + strerror(errno));
}

/// FNV-1a over the bytes, then a SplitMix64 finish: the same on every machine.
uint64_t Mix(uint64_t nHash, std::string_view strBytes) {
    // The caller's nHash takes the place of a fixed starting value, which is how the seed enters.
    // The bytes are taken as unsigned, so the result doesn't depend on whether char is signed.
    for (unsigned char c : strBytes) {
        nHash = (nHash ^ c) * 0x100000001b3ULL;
    }
    // Drops takes the result modulo 100, so the finish has to spread differences between
    // near-identical keys, such as a counter's last digit, over the whole word.
    nHash ^= nHash >> 30;
    nHash *= 0xbf58476d1ce4e5b9ULL;
    nHash ^= nHash >> 27;
    nHash *= 0x94d049bb133111ebULL;
    return nHash ^ (nHash >> 31);
}

/// The text between strOpen's end and the next '<'; empty when strOpen is not there.
std::string TextAfter(std::string_view strXml, std::string_view strOpen) {
    // Callers pass the end of a tag without its prefix: "MessageID>" finds the text of both
    // <a:MessageID> and <w:MessageID>, whichever prefix the client chose. The opening tag comes
    // before the closing one, so it is the one matched.
    size_t nStart = strXml.find(strOpen);
    if (nStart == std::string_view::npos) {
        return "";
    }
    nStart += strOpen.size();
    // Without a further '<' the length is huge and substr cuts it to the end of the input.
    return std::string(strXml.substr(nStart, strXml.find('<', nStart) - nStart));
}

/// The SSDP header's value (case aside in the name); empty when it is not there.
std::string HeaderValue(std::string_view strRequest, std::string_view strName) {
    // Only the copy is lowered, and its length stays the same, so an offset found in it is valid
    // in strRequest, from which the value is taken with its case kept. strName itself must be
    // given in lower case.
    std::string strLower(strRequest);
    std::transform(strLower.begin(), strLower.end(), strLower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The leading newline ties the name to the start of a line, so "st" doesn't match inside
    // "host:", and the request line is never taken for a header.
    size_t nAt = strLower.find("\n" + std::string(strName) + ":");
    if (nAt == std::string::npos) {
        return "";
    }
    // The 2 stands for the newline and the colon: for "\nST: ssdp:all" the search starts 4 past
    // nAt, at the blank, and stops at the first 's'. An empty value stops at the line end and
    // gives an empty string.
    size_t nStart = strRequest.find_first_not_of(' ', nAt + strName.size() + 2);
    size_t nEnd = strRequest.find_first_of("\r\n", nStart);
    return nStart == std::string_view::npos ? ""
                                            : std::string(strRequest.substr(nStart, nEnd - nStart));
}

// The interfaces on which the sockets join the group: the union of what the cameras name. One
// camera with an empty list is enough to take in all that are up and can do multicast; TakeProbe
// later sorts out which camera is behind which interface.
std::vector<unsigned> InterfaceIndexes(const std::vector<DiscoveryCamera>& cameras) {
    bool bEvery = std::any_of(cameras.begin(), cameras.end(),
                              [](const DiscoveryCamera& c) { return c.interfaces.empty(); });
    std::vector<unsigned> indexes;
    ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0) {
        Throw("cannot list the interfaces");
    }
    for (ifaddrs* p = pList; p != nullptr; p = p->ifa_next) {
        bool bMulticast = (p->ifa_flags & IFF_MULTICAST) != 0 && (p->ifa_flags & IFF_UP) != 0;
        bool bNamed = std::any_of(cameras.begin(), cameras.end(), [&](const DiscoveryCamera& c) {
            return std::find(c.interfaces.begin(), c.interfaces.end(), p->ifa_name) !=
                   c.interfaces.end();
        });
        // getifaddrs gives an entry per address, so an interface with an IPv4 and an IPv6 address
        // appears twice. Joining a group twice on the same interface fails, hence the check for
        // duplicates below.
        unsigned nIndex = if_nametoindex(p->ifa_name);
        if (bMulticast && (bEvery || bNamed) &&
            std::find(indexes.begin(), indexes.end(), nIndex) == indexes.end()) {
            indexes.push_back(nIndex);
        }
    }
    freeifaddrs(pList);
    return indexes;
}

// One socket per protocol serves all the cameras. It is bound to the wildcard address, so it gets
// the multicast probes as well as those sent to a camera's own address.
int OpenUdp(uint16_t nPort, const std::vector<unsigned>& interfaces) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int nOn = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(nPort);
    // SO_REUSEADDR has to be set before bind; it lets the port be shared with another discovery
    // program on the host that sets it too. IP_PKTINFO makes recvmsg report the destination
    // address and interface, without which TakeProbe couldn't tell whom a probe is for.
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof nOn) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &nOn, sizeof nOn) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Throw("cannot listen on UDP port " + std::to_string(nPort));
    }
    for (unsigned nIndex : interfaces) {
        ip_mreqn request{};
        inet_pton(AF_INET, kGroup, &request.imr_multiaddr);
        request.imr_ifindex = static_cast<int>(nIndex);
        if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0) {
            Throw("cannot join the group on interface " + std::to_string(nIndex));
        }
    }
    return fd;
}

/// A listening TCP socket on the address, any port.
int OpenDescriptionListener(const std::string& strAddress, uint16_t& nPort) {
    // Non-blocking, so that accept4 in ServeDescription returns at once if the client has gone
    // between poll and accept, instead of holding up the serving thread.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t nSize = sizeof address;
    // The port stays 0 in the bind, so the kernel picks a free one, and getsockname then reads
    // back which it was.
    if (fd < 0 || inet_pton(AF_INET, strAddress.c_str(), &address.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &nSize) != 0) {
        Throw("cannot serve a description on " + strAddress);
    }
    nPort = ntohs(address.sin_port);
    return fd;
}

// The camera's web server, with its real scheme and port. This is not where the description is:
// that is always plain HTTP, on the port kept in descriptionPorts.
std::string WebUrl(const DiscoveryCamera& camera, const std::string& strHost) {
    return std::string(camera.bHttps ? "https://" : "http://") + strHost + ":" +
           std::to_string(camera.nPort);
}

// The UPnP description as the camera's shape wants it. It is built anew for each request, from the
// serving thread or from the handler given to the web server, and reads nothing but the camera.
std::string Description(const DiscoveryCamera& camera) {
    if (camera.shape == DiscoveryShape::MalformedDescription) {
        // The serialNumber element is never closed, so an XML parser has to reject the document.
        return "<root><device><serialNumber>broken</device>";
    }
    std::string strXml =
        "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
        "<specVersion><major>1</major><minor>0</minor></specVersion><device>"
        "<deviceType>urn:schemas-upnp-org:device:Basic:1</deviceType>"
        "<friendlyName>CamSim " +
        camera.strSerial + "</friendlyName><manufacturer>" + camera.strManufacturer +
        "</manufacturer><modelName>" + camera.strModel + "</modelName><serialNumber>" +
        camera.strSerial + "</serialNumber><UDN>uuid:" + camera.strUuid +
        "</UDN><presentationURL>" + WebUrl(camera, camera.strAddress) +
        "/</presentationURL></device>";
    // The padding is an XML comment inside the root element, so the document is well formed and
    // differs only in size.
    if (camera.shape == DiscoveryShape::OversizedDescription) {
        strXml += "<!--" + std::string(kOversizedDescription, 'x') + "-->";
    }
    return strXml + "</root>\n";
}

}  // namespace

// One thread runs Serve and does all the socket work. The cameras, descriptors and ports are
// filled in before it starts and are left alone until it is joined, so they are read without a
// lock. The mutex guards stats, which the callers' threads and the web server's handler also use.
struct DiscoveryResponder::Impl {
    std::vector<DiscoveryCamera> cameras;
    DiscoveryLoss loss;
    int ssdpFd = -1;
    int wsdFd = -1;
    // Stop writes a byte to the second end; Serve polls the first, and so wakes from a wait that
    // has no timeout.
    int stopPipe[2] = {-1, -1};
    std::vector<int> descriptionFds;  // -1 where the camera's web server serves it
    // Parallel to cameras and descriptionFds: the port of the description, be it the web server's
    // or that of a socket of its own. Close leaves it filled, so DescriptionUrl still works after
    // Stop.
    std::vector<uint16_t> descriptionPorts;
    std::thread thread;
    mutable std::mutex mutex;
    // Notified by Answer after each datagram sent; WaitForAnswers waits on it.
    mutable std::condition_variable answered;
    DiscoveryStats stats;
    // How many probes of a protocol through an interface each camera has had.
    std::map<std::tuple<size_t, int, unsigned>, uint64_t> probesSeen;

    void Serve();
    void TakeProbe(int fd, Protocol protocol);
    bool Drops(size_t nCamera, Protocol protocol, unsigned nInterface);
    void Answer(int fd, const sockaddr_in& to, const in_addr& from, const std::string& strData);
    std::vector<std::string> Answers(const DiscoveryCamera& camera, Protocol protocol,
                                     const std::string& strRequest);
    std::string SsdpAnswer(const DiscoveryCamera& camera, const std::string& strUuid,
                           const std::string& strSt);
    std::string WsdAnswer(const DiscoveryCamera& camera, const std::string& strUuid,
                          const std::string& strRelatesTo);
    void ServeDescription(size_t nCamera);
    void OpenDescription(size_t nCamera);
    void Close();
};

// Decides by hashing the camera's UUID, protocol, interface and a running count. A camera's third
// probe on an interface thus has the same fate in each run with the same seed and interface index,
// whatever the other cameras receive in between. Only the serving thread comes here, so probesSeen
// needs no lock.
bool DiscoveryResponder::Impl::Drops(size_t nCamera, Protocol protocol, unsigned nInterface) {
    // The count goes up for each probe that the camera would answer, dropped or not. The first one
    // sees 0, so its key ends in "/0", and a repeated probe gets a decision of its own.
    uint64_t nSeen = probesSeen[{nCamera, protocol, nInterface}]++;
    std::string strKey = cameras[nCamera].strUuid + "/" + std::to_string(protocol) + "/" +
                         std::to_string(nInterface) + "/" + std::to_string(nSeen);
    // Multiplying by an odd constant keeps different seeds different. The remainder is 0 to 99, so
    // 0 percent drops nothing and 100 percent drops everything.
    return Mix(loss.nSeed * 0x9e3779b97f4a7c15ULL, strKey) % 100 < loss.nDropPercent;
}

std::string DiscoveryResponder::Impl::SsdpAnswer(const DiscoveryCamera& camera,
                                                 const std::string& strUuid,
                                                 const std::string& strSt) {
    std::string strHost =
        camera.shape == DiscoveryShape::ForeignUrls ? camera.strForeignHost : camera.strAddress;
    // The index comes from the element's position, so camera must be a reference into cameras;
    // with a copy the subtraction would be meaningless.
    size_t nCamera = static_cast<size_t>(&camera - cameras.data());
    std::string strAnswer =
        "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\n"
        "LOCATION: http://" +
        strHost + ":" + std::to_string(descriptionPorts[nCamera]) +
        "/description.xml\r\nSERVER: Linux/6 UPnP/1.0 camsim/1\r\nST: " + strSt +
        "\r\nUSN: uuid:" + strUuid + "::" + strSt + "\r\n";
    // The padding is one more header line, added before the blank line that ends the head, so the
    // answer still parses as SSDP.
    if (camera.shape == DiscoveryShape::OversizedAnswer) {
        strAnswer += "X-PAD: " + std::string(kOversizedAnswer, 'x') + "\r\n";
    }
    return strAnswer + "\r\n";
}

std::string DiscoveryResponder::Impl::WsdAnswer(const DiscoveryCamera& camera,
                                                const std::string& strUuid,
                                                const std::string& strRelatesTo) {
    std::string strHost =
        camera.shape == DiscoveryShape::ForeignUrls ? camera.strForeignHost : camera.strAddress;
    // An XML comment is allowed after the root element, so the padded answer is still well formed.
    std::string strPad = camera.shape == DiscoveryShape::OversizedAnswer
                             ? "<!--" + std::string(kOversizedAnswer, 'x') + "-->"
                             : "";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
           "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
           "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" "
           "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"><s:Header>"
           "<a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</a:Action>"
           "<a:RelatesTo>" +
           strRelatesTo +
           "</a:RelatesTo>"
           "<a:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</a:To>"
           "</s:Header><s:Body><d:ProbeMatches><d:ProbeMatch><a:EndpointReference><a:Address>"
           "urn:uuid:" +
           strUuid +
           "</a:Address></a:EndpointReference>"
           "<d:Types>dn:NetworkVideoTransmitter tds:Device</d:Types><d:Scopes>"
           "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/hardware/" +
           camera.strModel + " onvif://www.onvif.org/mfr/" + camera.strManufacturer +
           "</d:Scopes><d:XAddrs>" + WebUrl(camera, strHost) +
           "/onvif/device_service</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion>"
           "</d:ProbeMatch></d:ProbeMatches></s:Body></s:Envelope>" +
           strPad;
}

// The datagrams for one probe that Wanted has accepted: a single one, or kFloodIdentities of them
// from a Flood camera. A MalformedAnswer camera sends one broken text and doesn't look at the
// request.
std::vector<std::string> DiscoveryResponder::Impl::Answers(const DiscoveryCamera& camera,
                                                           Protocol protocol,
                                                           const std::string& strRequest) {
    if (camera.shape == DiscoveryShape::MalformedAnswer) {
        return {protocol == kSsdp ? "HTTP/1.0 500 \x01\x02"
                                  : "<s:Envelope><s:Body><d:ProbeMatches"};
    }
    std::string strSt = HeaderValue(strRequest, "st");
    // "ssdp:all" is a wildcard and not a device type, so the answer names a real target, the root
    // device. Other targets are sent back as they were asked for.
    strSt = strSt == "ssdp:all" ? "upnp:rootdevice" : strSt;
    std::string strRelatesTo = TextAfter(strRequest, "MessageID>");
    size_t nIdentities = camera.shape == DiscoveryShape::Flood ? kFloodIdentities : 1;
    std::vector<std::string> answers;
    for (size_t i = 0; i < nIdentities; ++i) {
        std::string strUuid =
            nIdentities == 1 ? camera.strUuid : camera.strUuid + "-" + std::to_string(i);
        answers.push_back(protocol == kSsdp ? SsdpAnswer(camera, strUuid, strSt)
                                            : WsdAnswer(camera, strUuid, strRelatesTo));
    }
    return answers;
}

/// Whether the camera answers the request: an M-SEARCH for every device, root devices, basic
/// devices or its UUID; a Probe without types or for network video transmitters and devices.
bool Wanted(const DiscoveryCamera& camera, Protocol protocol, const std::string& strRequest) {
    if (protocol == kSsdp) {
        std::string strSt = HeaderValue(strRequest, "st");
        // The switch for the protocol is the camera's own, so one camera can answer SSDP and stay
        // silent on WS-Discovery. The UUID is compared with its case, unlike the header's name.
        return camera.bSsdp && strRequest.starts_with("M-SEARCH ") &&
               (strSt == "ssdp:all" || strSt == "upnp:rootdevice" ||
                strSt == "urn:schemas-upnp-org:device:Basic:1" ||
                strSt == "uuid:" + camera.strUuid);
    }
    // "Probe>" also matches the closing tag, so a Probe element whose opening tag has attributes
    // is recognised too.
    if (!camera.bWsDiscovery || strRequest.find("Probe>") == std::string::npos) {
        return false;
    }
    // All the listed types must fit, as a probe asks for a device that has every one of them.
    // "dn:NetworkVideoTransmitter tds:Device" passes; adding "x:Printer" makes it fail. With no
    // types the loop doesn't run and the camera answers.
    std::string strTypes = TextAfter(strRequest, "Types>");
    for (size_t nStart = 0; nStart < strTypes.size();) {
        size_t nEnd = std::min(strTypes.find(' ', nStart), strTypes.size());
        std::string strType = strTypes.substr(nStart, nEnd - nStart);
        // Drops the namespace prefix, which the client is free to choose. Without a colon, find
        // gives npos, and adding 1 wraps to 0, so the whole name is kept.
        std::string strLocal = strType.substr(strType.find(':') + 1);
        if (!strType.empty() && strLocal != "NetworkVideoTransmitter" && strLocal != "Device") {
            return false;
        }
        nStart = nEnd + 1;
    }
    return true;
}

// Sends one datagram to the prober with the camera's address as its source. The socket is shared
// and bound to the wildcard address, so without this the kernel would pick the source, and all the
// cameras could seem to be one host.
void DiscoveryResponder::Impl::Answer(int fd, const sockaddr_in& to, const in_addr& from,
                                      const std::string& strData) {
    iovec io{const_cast<char*>(strData.data()), strData.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = const_cast<sockaddr_in*>(&to);
    message.msg_namelen = sizeof to;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // CMSG_FIRSTHDR looks at msg_controllen, so the control buffer and its size have to be set
    // before this.
    cmsghdr* pHeader = CMSG_FIRSTHDR(&message);
    pHeader->cmsg_level = IPPROTO_IP;
    pHeader->cmsg_type = IP_PKTINFO;
    pHeader->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    // On sending, ipi_spec_dst is the source address to use. The interface index stays 0, which
    // leaves the way out to the routing table.
    info.ipi_spec_dst = from;
    memcpy(CMSG_DATA(pHeader), &info, sizeof info);
    // A failed send isn't counted, so WaitForAnswers counts what was handed to the kernel, and not
    // what was tried.
    if (sendmsg(fd, &message, 0) >= 0) {
        std::lock_guard<std::mutex> lock(mutex);
        ++stats.nAnswers;
        answered.notify_all();
    }
}

// Takes one datagram and lets each camera decide for itself: is the probe addressed to it, does it
// want it, is the answer dropped. If more are queued, poll reports the socket again at once.
void DiscoveryResponder::Impl::TakeProbe(int fd, Protocol protocol) {
    // 64 KiB is more than a UDP datagram can carry, so none is cut short.
    std::string strBuffer(64 * 1024, '\0');
    sockaddr_in from{};
    iovec io{strBuffer.data(), strBuffer.size()};
    alignas(cmsghdr) char control[256];
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t nSize = recvmsg(fd, &message, 0);
    if (nSize < 0) {
        return;
    }
    strBuffer.resize(static_cast<size_t>(nSize));
    in_pktinfo info{};
    for (cmsghdr* p = CMSG_FIRSTHDR(&message); p != nullptr; p = CMSG_NXTHDR(&message, p)) {
        if (p->cmsg_level == IPPROTO_IP && p->cmsg_type == IP_PKTINFO) {
            memcpy(&info, CMSG_DATA(p), sizeof info);
        }
    }
    in_addr group{};
    inet_pton(AF_INET, kGroup, &group);
    // ipi_addr is the destination in the packet's header: the group for a multicast probe, else
    // the address of the one camera that was asked.
    bool bMulticast = info.ipi_addr.s_addr == group.s_addr;
    char szInterface[IF_NAMESIZE] = {};
    if_indextoname(static_cast<unsigned>(info.ipi_ifindex), szInterface);
    {
        // The lock is held for the counter alone. Drops and Answer are called without it, and
        // Answer takes it itself, so holding it any longer would deadlock.
        std::lock_guard<std::mutex> lock(mutex);
        ++stats.nProbes;
    }
    for (size_t i = 0; i < cameras.size(); ++i) {
        const DiscoveryCamera& camera = cameras[i];
        in_addr address{};
        inet_pton(AF_INET, camera.strAddress.c_str(), &address);
        // A multicast probe reaches the cameras that list its interface or list none. A unicast
        // one reaches those with that very address, whatever interfaces they name.
        bool bBehind = bMulticast
                           ? camera.interfaces.empty() ||
                                 std::find(camera.interfaces.begin(), camera.interfaces.end(),
                                           szInterface) != camera.interfaces.end()
                           : address.s_addr == info.ipi_addr.s_addr;
        if (!bBehind || !Wanted(camera, protocol, strBuffer)) {
            continue;
        }
        // This comes after Wanted, so probes that the camera ignores don't advance its count. The
        // decision covers the whole reply: a Flood camera loses all 40 answers together and
        // nDropped rises by 1.
        if (Drops(i, protocol, static_cast<unsigned>(info.ipi_ifindex))) {
            std::lock_guard<std::mutex> lock(mutex);
            ++stats.nDropped;
            continue;
        }
        for (const std::string& strAnswer : Answers(camera, protocol, strBuffer)) {
            Answer(fd, from, address, strAnswer);
        }
    }
}

// Serves one connection from start to end on the serving thread, so probes wait in their sockets'
// buffers meanwhile.
void DiscoveryResponder::Impl::ServeDescription(size_t nCamera) {
    int fd = accept4(descriptionFds[nCamera], nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++stats.descriptionRequests[nCamera];
    }
    // The request is read until its head ends (or a second passes), then answered and closed.
    std::string strRequest;
    char buffer[4096];
    pollfd wait{fd, POLLIN, 0};
    // The head may come in several pieces, so the reading goes on until the blank line. The size
    // limit stops a client that never sends one, and the timeout one that falls silent; what has
    // arrived by then is judged as it is.
    while (strRequest.find("\r\n\r\n") == std::string::npos && strRequest.size() < 65536 &&
           poll(&wait, 1, 1000) > 0) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        strRequest.append(buffer, static_cast<size_t>(n));
    }
    // The blank after the path makes it match exactly, so "/description.xml2" gets a 404.
    bool bFound = strRequest.starts_with("GET /description.xml ");
    std::string strBody = bFound ? Description(cameras[nCamera]) : "Not Found\n";
    std::string strAnswer =
        std::string(bFound ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
        "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(strBody.size()) +
        "\r\nConnection: close\r\n\r\n" + strBody;
    for (size_t nSent = 0; nSent < strAnswer.size();) {
        // One send may take just a part of a long body, hence the loop. MSG_NOSIGNAL turns a
        // client that has hung up into an error; otherwise SIGPIPE would end the process.
        ssize_t n = send(fd, strAnswer.data() + nSent, strAnswer.size() - nSent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        nSent += static_cast<size_t>(n);
    }
    close(fd);
}

void DiscoveryResponder::Impl::Serve() {
    // The places are fixed: 0 to 2 are the stop pipe, SSDP and WS-Discovery, and camera i is at 3
    // + i. Cameras without a socket stay in as -1, which poll ignores, so that i - 3 below is the
    // camera's index.
    std::vector<pollfd> fds = {{stopPipe[0], POLLIN, 0}, {ssdpFd, POLLIN, 0}, {wsdFd, POLLIN, 0}};
    for (int fd : descriptionFds) {
        fds.push_back({fd, POLLIN, 0});
    }
    while (poll(fds.data(), fds.size(), -1) >= 0 || errno == EINTR) {
        // Checked first, so Stop takes effect before any probes that are still waiting.
        if ((fds[0].revents & POLLIN) != 0) {
            return;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            TakeProbe(ssdpFd, kSsdp);
        }
        if ((fds[2].revents & POLLIN) != 0) {
            TakeProbe(wsdFd, kWsd);
        }
        for (size_t i = 3; i < fds.size(); ++i) {
            if ((fds[i].revents & POLLIN) != 0) {
                ServeDescription(i - 3);
            }
        }
    }
}

/// The camera's description on its web server's port when it can be there (plain HTTP), else
/// on a listening socket of its own.
void DiscoveryResponder::Impl::OpenDescription(size_t nCamera) {
    const DiscoveryCamera& camera = cameras[nCamera];
    if (camera.pWebServer == nullptr || camera.bHttps) {
        uint16_t nPort = 0;
        descriptionFds.push_back(OpenDescriptionListener(camera.strAddress, nPort));
        descriptionPorts.push_back(nPort);
        return;
    }
    // The -1 keeps the two vectors in step with cameras, and tells Close that the web server was
    // given a handler.
    descriptionFds.push_back(-1);
    descriptionPorts.push_back(camera.nPort);
    // The handler captures this Impl and may run until Close deals with it. It counts its requests
    // as ServeDescription does, so both ways of serving show up alike in the stats.
    camera.pWebServer->ServeDocument(camera.nWebCamera, "/description.xml", [this, nCamera] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++stats.descriptionRequests[nCamera];
        }
        return Description(cameras[nCamera]);
    });
}

// Must run when the serving thread doesn't: after the join in Stop, or from the constructor before
// there is a thread. It copes with a half-finished start, as descriptionFds holds just the cameras
// opened so far and unopened descriptors are -1.
void DiscoveryResponder::Impl::Close() {
    for (size_t i = 0; i < descriptionFds.size(); ++i) {
        if (descriptionFds[i] >= 0) {
            close(descriptionFds[i]);
        } else {
            cameras[i].pWebServer->ServeDocument(cameras[i].nWebCamera, "", nullptr);
        }
    }
    // With this emptied and the descriptors below set back to -1, a second call finds nothing to
    // do; the destructor relies on that after an explicit Stop.
    descriptionFds.clear();
    for (int* pFd : {&ssdpFd, &wsdFd, &stopPipe[0], &stopPipe[1]}) {
        if (*pFd >= 0) {
            close(*pFd);
            *pFd = -1;
        }
    }
}

DiscoveryResponder::DiscoveryResponder(std::vector<DiscoveryCamera> cameras,
                                       const DiscoveryLoss& loss)
    : m_pImpl(std::make_unique<Impl>()) {
    Impl& impl = *m_pImpl;
    impl.cameras = std::move(cameras);
    impl.loss = loss;
    // Sized before any description is opened, because the handlers index into it.
    impl.stats.descriptionRequests.assign(impl.cameras.size(), 0);
    try {
        if (pipe2(impl.stopPipe, O_CLOEXEC) != 0) {
            Throw("cannot make a pipe");
        }
        std::vector<unsigned> interfaces = InterfaceIndexes(impl.cameras);
        impl.ssdpFd = OpenUdp(kSsdpPort, interfaces);
        impl.wsdFd = OpenUdp(kWsdPort, interfaces);
        for (size_t i = 0; i < impl.cameras.size(); ++i) {
            impl.OpenDescription(i);
        }
    } catch (...) {
        // A constructor that throws gets no destructor call, so what was opened up to here has to
        // be closed by hand.
        impl.Close();
        throw;
    }
    // Started last, when everything Serve reads is in place. The thread refers to the Impl on the
    // heap and not to this object.
    impl.thread = std::thread([&impl] { impl.Serve(); });
}

DiscoveryResponder::~DiscoveryResponder() {
    Stop();
}

DiscoveryStats DiscoveryResponder::Stats() const {
    std::lock_guard<std::mutex> lock(m_pImpl->mutex);
    return m_pImpl->stats;
}

// Counts the answers since the start, not since the call: with 3 sent already, waiting for 5 needs
// 2 more. Returns false if the time runs out first.
bool DiscoveryResponder::WaitForAnswers(int nAnswers, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_pImpl->mutex);
    return m_pImpl->answered.wait_for(lock, timeout,
                                      [&] { return m_pImpl->stats.nAnswers >= nAnswers; });
}

// The URL is plain HTTP for HTTPS cameras too, as their description has a socket of its own. An
// index out of range throws std::out_of_range.
std::string DiscoveryResponder::DescriptionUrl(size_t nIndex) const {
    return "http://" + m_pImpl->cameras.at(nIndex).strAddress + ":" +
           std::to_string(m_pImpl->descriptionPorts.at(nIndex)) + "/description.xml";
}

// Can be called again, as the destructor does: the thread is then no longer joinable and Close
// finds nothing open.
void DiscoveryResponder::Stop() {
    Impl& impl = *m_pImpl;
    if (impl.thread.joinable()) {
        char c = 0;
        while (write(impl.stopPipe[1], &c, 1) < 0 && errno == EINTR) {
        }
        // The join comes before Close, so that no descriptor is closed, and its number perhaps
        // reused, while the thread still polls it.
        impl.thread.join();
    }
    impl.Close();
}

std::vector<DiscoveryCamera> DiscoveryCameras(Fleet& fleet) {
    std::vector<DiscoveryCamera> cameras(fleet.Size());
    for (size_t i = 0; i < cameras.size(); ++i) {
        const CameraConfig& config = fleet.Camera(i);
        char szUuid[64];
        // The index in hex, padded to 12 digits, so camera 10 ends in 00000000000a. The UUIDs are
        // the same in each run, which the drop decisions need because the UUID is part of their
        // key.
        snprintf(szUuid, sizeof szUuid, "5ca1ab1e-0000-4000-8000-%012zx", i);
        cameras[i].strAddress = config.strAddress;
        cameras[i].nPort = config.nPort;
        cameras[i].bHttps = config.tls != Tls::Off;
        cameras[i].strUuid = szUuid;
        cameras[i].strSerial = config.strUsn;
        // A plain pointer: the fleet must outlive the responder, whose Close still calls it.
        cameras[i].pWebServer = &fleet;
        cameras[i].nWebCamera = i;
    }
    return cameras;
}

// Returns null when discovery is off. Otherwise all the cameras get the same interface list, where
// an empty one means every interface.
std::unique_ptr<DiscoveryResponder> StartDiscovery(Fleet& fleet,
                                                   const DiscoverySettings& settings) {
    if (!settings.bOn) {
        return nullptr;
    }
    if (fleet.Size() > kMaxDiscoveryCameras) {
        throw std::runtime_error("camsim: discovery answers for at most " +
                                 std::to_string(kMaxDiscoveryCameras) + " cameras");
    }
    std::vector<DiscoveryCamera> cameras = DiscoveryCameras(fleet);
    for (DiscoveryCamera& camera : cameras) {
        camera.interfaces = settings.interfaces;
    }
    return std::make_unique<DiscoveryResponder>(std::move(cameras), settings.loss);
}

// Returns false both for an option that isn't one of these and for a value that doesn't fit, so
// the caller can't tell the two apart.
bool TakeDiscoveryOption(const std::string& strOption, const std::string& strValue,
                         DiscoverySettings& settings) {
    char* pEnd = nullptr;
    if (strOption == "--discovery") {
        settings.bOn = !strValue.empty();
        settings.interfaces.clear();
        // "all" skips the loop and leaves the list empty, which stands for every interface.
        // "eth0,eth1" gives "eth0" with nEnd at 4, goes on at 5, and gives "eth1" with nEnd at the
        // size, 9.
        for (size_t nStart = 0; strValue != "all" && nStart < strValue.size();) {
            size_t nEnd = std::min(strValue.find(',', nStart), strValue.size());
            settings.interfaces.push_back(strValue.substr(nStart, nEnd - nStart));
            nStart = nEnd + 1;
        }
        return settings.bOn;
    }
    unsigned long long nValue = strtoull(strValue.c_str(), &pEnd, 10);
    // strtoull stops at the first character that isn't a digit, so "10x" leaves pEnd short of the
    // end and is refused. It would also accept "-1" and wrap it to a huge number, hence the check
    // for the minus.
    bool bNumber = !strValue.empty() && *pEnd == '\0' && strValue[0] != '-';
    if (strOption == "--drop" && bNumber && nValue <= 100) {
        settings.loss.nDropPercent = static_cast<unsigned>(nValue);
        return true;
    }
    if (strOption == "--drop-seed" && bNumber) {
        settings.loss.nSeed = nValue;
        return true;
    }
    return false;
}

}  // namespace CamSim
