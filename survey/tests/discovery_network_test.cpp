// Camera discovery on networks of its own: each test enters a private network namespace (as
// root, or as the root of a new user namespace) and builds interfaces there (loopback with
// multicast, a bridge behind two veth pairs, a veth end for a routed subnet) with
// simulated cameras behind them; nothing leaves the namespace. Where no namespace can be made
// the suite says so and is skipped, or fails under CI.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "camsim.h"
#include "discovery.h"
#include "discovery/discover.h"
#include "discovery/network.h"
#include "testsupport.h"

namespace Corvane::Test {
namespace {

using Discovery::Device;
using Discovery::DiscoverOptions;
using Discovery::DiscoverReport;

// Opens without O_CREAT, so a missing path is a failure instead of a new file. The text goes out
// in a single write and a short count is a failure too: the /proc files set here take one value
// per write.
bool WriteText(const std::string& strPath, const std::string& strText) {
    int fd = open(strPath.c_str(), O_WRONLY | O_CLOEXEC);
    bool bOk = fd >= 0 &&
               write(fd, strText.data(), strText.size()) == static_cast<ssize_t>(strText.size());
    if (fd >= 0) {
        close(fd);
    }
    return bOk;
}

/// Moves the process into a network namespace of its own: as root directly, otherwise the first
/// time within a new user namespace whose root it is (which must happen while it has one thread).
bool EnterPrivateNetwork(std::string& strWhy) {
    // Static, so it outlives the fixture of any one test: once the user namespace is mapped, later
    // tests only need a new network namespace and go straight to the second unshare.
    static bool bOwnUsers = false;
    if (geteuid() != 0 && !bOwnUsers) {
        // Both ids must be read before unshare. Inside a new user namespace without a map the
        // kernel reports the overflow id, and the map below would then name the wrong outside
        // user.
        std::string strUid = std::to_string(geteuid());
        std::string strGid = std::to_string(getegid());
        // With both flags in one call the kernel makes the user namespace first, so it owns the
        // new network namespace and the process gains the rights to configure interfaces there.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            strWhy = std::string("unshare(CLONE_NEWUSER | CLONE_NEWNET): ") + strerror(errno);
            return false;
        }
        // The order matters: without privilege the kernel refuses gid_map until setgroups is
        // denied. For uid 1000 the map line is "0 1000 1", which makes one id, 0 inside, stand for
        // 1000 outside. The && chain stops at the first write that fails.
        bOwnUsers = WriteText("/proc/self/setgroups", "deny") &&
                    WriteText("/proc/self/uid_map", "0 " + strUid + " 1") &&
                    WriteText("/proc/self/gid_map", "0 " + strGid + " 1");
        strWhy = bOwnUsers ? "" : "cannot map the user namespace's root";
        return bOwnUsers;
    }
    // Reached by the real root and by the mapped one. Each call leaves the previous test's
    // interfaces, addresses and routes behind, so the commands of BuildNetworks never meet a name
    // that already exists. Threads and programs started afterwards inherit the namespace.
    if (unshare(CLONE_NEWNET) != 0) {
        strWhy = std::string("unshare(CLONE_NEWNET): ") + strerror(errno);
        return false;
    }
    return true;
}

/// The ip tool of iproute2; empty when it is not installed.
std::string IpTool() {
    // The paths are absolute and tried in order, so PATH has no say in which tool runs.
    for (const char* psz : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (access(psz, X_OK) == 0) {
            return psz;
        }
    }
    return "";
}

/// The addresses of the test's networks.
constexpr const char* kCameraAddress = "10.20.0.5";  // on the bridge behind d0 and d1
// BuildNetworks enters this in the neighbour table by hand, so it need not be the bridge's own
// hardware address. A test that expects it back shows that the MAC was read from that table.
constexpr const char* kCameraMac = "02:00:00:00:00:05";
constexpr const char* kRoutedCamera = "10.30.0.9";  // on far0, without multicast
constexpr const char* kForeignHost = "10.20.0.99";

// Fixture whose SetUp gives each test a fresh namespace with the same interfaces. A socket belongs
// to the namespace it was created in, so responders and listeners are made in the test body, after
// SetUp has run.
class DiscoveryNetwork : public ::testing::Test {
protected:
    // The || makes BuildNetworks run only inside a private namespace; otherwise its commands would
    // change the host's own network. FAIL and GTEST_SKIP both return from SetUp, and googletest
    // then does not run the test body. Only the exact value "true" of CI turns the skip into a
    // failure.
    void SetUp() override {
        std::string strWhy;
        if (!EnterPrivateNetwork(strWhy) || !BuildNetworks(strWhy)) {
            const char* pszCi = getenv("CI");
            if (pszCi != nullptr && std::string(pszCi) == "true") {
                FAIL() << "no private network namespace for the discovery tests: " << strWhy;
            }
            GTEST_SKIP() << "no private network namespace for the discovery tests: " << strWhy;
        }
    }

    /// Runs ip with the arguments; false, with the reason, when it fails.
    bool Ip(const std::vector<std::string>& args, std::string& strWhy) {
        // Runs the path that BuildNetworks stored in m_strIp, so that must be set first.
        ProgramRun run = RunProgram(m_dir, m_strIp, args, "", false, false);
        // On failure the reason is the whole command followed by its error output, such as "ip
        // link set lo up: ..." with the tool's message. On success strWhy keeps what it held.
        if (run.nExit != 0) {
            std::string strCommand = "ip";
            for (const std::string& str : args) {
                strCommand += " " + str;
            }
            strWhy = strCommand + ": " + run.strErr;
        }
        return run.nExit == 0;
    }

    /// lo with multicast; a bridge br0 (10.20.0.5/24 and the further cameras' addresses)
    /// reached from d0 (10.20.0.1) and d1 (10.20.0.2) over veth pairs; far0, a veth end without
    /// multicast holding 10.30.0.9, its subnet routed out of d0; a neighbour entry for
    /// the camera on the bridge; the foreign host's address.
    bool BuildNetworks(std::string& strWhy) {
        // Looked up before anything is changed, as every later Ip call depends on it.
        m_strIp = IpTool();
        if (m_strIp.empty()) {
            strWhy = "the ip tool (iproute2) is not installed";
            return false;
        }
        // Answers from an address of this namespace arrive through its veth peers.
        for (const char* pszConf : {"all", "default"}) {
            // Must come before the links are added, because a new interface copies its settings
            // from "default" when it is made. Without accept_local the kernel drops a packet that
            // arrives with one of its own addresses as the source, which is what the answers of
            // cameras in this same namespace look like.
            std::string strPath = std::string("/proc/sys/net/ipv4/conf/") + pszConf;
            if (!WriteText(strPath + "/accept_local", "1")) {
                strWhy = "cannot set " + strPath + "/accept_local";
                return false;
            }
        }
        // The commands run in the order listed, and later ones rely on earlier ones: a link must
        // exist before it gets an address or a master, and d0 must be up before a route can use
        // it. Adding a veth makes both of its ends at once.
        std::vector<std::vector<std::string>> commands = {
            {"link", "set", "lo", "up"},
            {"link", "set", "lo", "multicast", "on"},
            {"link", "add", "br0", "type", "bridge"},
            {"link", "set", "br0", "up"},
            {"link", "add", "far0", "type", "veth", "peer", "name", "far1"},
            {"link", "set", "far0", "multicast", "off", "up"},
            {"link", "set", "far1", "up"},
            {"addr", "add", std::string(kRoutedCamera) + "/32", "dev", "far0"},
        };
        for (int i = 0; i < 2; ++i) {
            std::string strD = "d" + std::to_string(i);
            std::string strC = "c" + std::to_string(i);
            commands.push_back({"link", "add", strD, "type", "veth", "peer", "name", strC});
            commands.push_back({"link", "set", strC, "master", "br0", "up"});
            commands.push_back(
                {"addr", "add", "10.20.0." + std::to_string(i + 1) + "/24", "dev", strD});
            commands.push_back({"link", "set", strD, "up"});
        }
        // Gives br0 26 addresses. The tests draw on them by arithmetic: the hostile cameras take
        // .5 to .11 and the sixteen lossy ones .10 to .25, so a test that needs more has to raise
        // the upper bound.
        for (int n = 5; n <= 30; ++n) {
            commands.push_back(
                {"addr", "add", "10.20.0." + std::to_string(n) + "/24", "dev", "br0"});
        }
        commands.push_back({"addr", "add", std::string(kForeignHost) + "/24", "dev", "br0"});
        commands.push_back({"route", "add", "10.30.0.0/24", "dev", "d0"});
        // A permanent entry is neither resolved by ARP nor aged out, so the MAC is in the table
        // whatever traffic there was before.
        commands.push_back({"neigh", "add", kCameraAddress, "lladdr", kCameraMac, "dev", "d0",
                            "nud", "permanent"});
        // all_of stops at the first command that fails, which leaves that command's reason in
        // strWhy and the later ones unrun.
        return std::all_of(commands.begin(), commands.end(),
                           [&](const auto& args) { return Ip(args, strWhy); });
    }

    /// The discovery's settings for the named interfaces, waiting two seconds.
    static DiscoverOptions Through(const std::vector<std::string>& names) {
        std::vector<Discovery::Interface> all;
        std::string strError;
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot stand in a
        // function that returns one. A failure is recorded and the options are returned as far as
        // they were filled.
        EXPECT_TRUE(Discovery::MulticastInterfaces(all, strError)) << strError;
        DiscoverOptions options;
        EXPECT_TRUE(Discovery::ChooseInterfaces(all, names, options.interfaces, strError))
            << strError;
        options.timeout = std::chrono::milliseconds(2000);
        return options;
    }

    // Derives the camera's port, UUID and serial from the index: 1 gives port 8001, a UUID ending
    // in 11 and serial SN1. Adding 10 keeps the UUID's tail at two digits for indices 0 to 89, so
    // its last group has the twelve digits a UUID needs. Tests override single fields afterwards,
    // such as the interface for the routed camera.
    static CamSim::DiscoveryCamera Camera(const std::string& strAddress, int nIndex) {
        CamSim::DiscoveryCamera camera;
        camera.strAddress = strAddress;
        camera.nPort = static_cast<uint16_t>(8000 + nIndex);
        camera.strUuid = "00000000-0000-4000-8000-0000000000" + std::to_string(10 + nIndex);
        camera.strSerial = "SN" + std::to_string(nIndex);
        camera.interfaces = {"br0"};
        return camera;
    }

    // Returns pointers into report.devices in the report's order, so the report must outlive them
    // and its list must not change meanwhile. An empty result means that the address was not
    // reported.
    static std::vector<const Device*> At(const DiscoverReport& report,
                                         const std::string& strAddress) {
        std::vector<const Device*> found;
        for (const Device& device : report.devices) {
            if (device.strAddress == strAddress) {
                found.push_back(&device);
            }
        }
        return found;
    }

    // Scratch directory handed to RunProgram for the ip commands. Tests that inspect a directory's
    // contents make one of their own.
    ScratchDir m_dir;
    // Stays empty until BuildNetworks has found the tool.
    std::string m_strIp;
};

// Eight interfaces are set up and four of them qualify. The names are compared as a set because
// the order in which interfaces are listed is not part of what is tested.
TEST_F(DiscoveryNetwork, ProbesGoOutOfTheInterfacesThatAreUpWithMulticastAndIpv4) {
    std::vector<Discovery::Interface> all;
    std::string strError;
    ASSERT_TRUE(Discovery::MulticastInterfaces(all, strError)) << strError;
    std::set<std::string> names;
    for (const Discovery::Interface& i : all) {
        names.insert(i.strName);
    }
    // c0, c1 and far1 hold no IPv4 address, far0 no multicast.
    EXPECT_EQ(names, (std::set<std::string>{"lo", "br0", "d0", "d1"}));
}

TEST_F(DiscoveryNetwork, OneCameraThroughTwoInterfacesIsOneDeviceWithBoth) {
    // The responder has to exist before Discover sends its probes. The empty second argument
    // configures no loss.
    CamSim::DiscoveryResponder responder({Camera(kCameraAddress, 1)}, {});
    DiscoverReport report = Discovery::Discover(Through({"d0", "d1"}));
    ASSERT_EQ(report.devices.size(), 1u);
    const Device& d = report.devices[0];
    EXPECT_EQ(d.strAddress, kCameraAddress);
    EXPECT_EQ(d.strIdentity, "00000000-0000-4000-8000-000000000011");
    std::vector<std::string> interfaces = d.interfaces;
    // Either interface may deliver its answer first, so the names are sorted before they are
    // compared.
    std::sort(interfaces.begin(), interfaces.end());
    EXPECT_EQ(interfaces, (std::vector<std::string>{"d0", "d1"}));
    // Both bits in one device show that the SSDP and the WS-Discovery answers were merged by
    // identity and address.
    EXPECT_EQ(d.protocols, Discovery::kSsdp | Discovery::kWsDiscovery);
    EXPECT_EQ(d.strPort, "8001");
    EXPECT_FALSE(d.bHttps);
    EXPECT_EQ(d.strSerial, "SN1");
    EXPECT_EQ(d.strManufacturer, "CamSim");
    EXPECT_EQ(d.strModel, "CS-1");
    EXPECT_EQ(d.strMac, kCameraMac);
    // googletest evaluates the streamed message only when the check fails, so front() is not
    // called on an empty list.
    EXPECT_TRUE(d.notes.empty()) << d.notes.front();
    EXPECT_TRUE(report.warnings.empty()) << report.warnings.front();
    // The camera answered by two protocols and through two interfaces, yet its description was
    // fetched a single time.
    EXPECT_EQ(responder.Stats().descriptionRequests, std::vector<int>{1});
}

TEST_F(DiscoveryNetwork, EachProtocolFindsItsCamerasAndWhatTheyTell) {
    std::vector<CamSim::DiscoveryCamera> cameras = {Camera("10.20.0.6", 6), Camera("10.20.0.7", 7),
                                                    Camera("10.20.0.8", 8)};
    // The three cameras differ in what they answer: the first by SSDP only, the second by
    // WS-Discovery only, and the third by both while serving HTTPS.
    cameras[0].bWsDiscovery = false;
    cameras[1].bSsdp = false;
    cameras[2].bHttps = true;
    CamSim::DiscoveryResponder responder(cameras, {});
    // One expected device. Within a case these are listed by ascending address, as the results are
    // sorted that way and compared by position.
    struct Expected {
        const char* pszAddress;
        unsigned protocols;
        const char* pszSerial;  // the description's; WS-Discovery's scopes name none
        bool bHttps;
    };
    struct Case {
        unsigned protocols;
        std::vector<Expected> devices;
    };
    const unsigned kBoth = Discovery::kSsdp | Discovery::kWsDiscovery;
    // The third camera shows the difference between the protocols: with SSDP its serial SN8 is
    // known from the description, with WS-Discovery alone it is empty, while HTTPS is recognised
    // either way. A camera that does not speak a selected protocol is missing from that case.
    const Case cases[] = {
        {kBoth,
         {{"10.20.0.6", Discovery::kSsdp, "SN6", false},
          {"10.20.0.7", Discovery::kWsDiscovery, "", false},
          {"10.20.0.8", kBoth, "SN8", true}}},
        {Discovery::kSsdp,
         {{"10.20.0.6", Discovery::kSsdp, "SN6", false},
          {"10.20.0.8", Discovery::kSsdp, "SN8", true}}},
        {Discovery::kWsDiscovery,
         {{"10.20.0.7", Discovery::kWsDiscovery, "", false},
          {"10.20.0.8", Discovery::kWsDiscovery, "", true}}},
    };
    // One responder serves the three cases; only the protocols that are sent change.
    for (const Case& c : cases) {
        DiscoverOptions options = Through({"d0"});
        options.protocols = c.protocols;
        DiscoverReport report = Discovery::Discover(options);
        std::vector<Device> devices = report.devices;
        // Comparing addresses as text gives the right order here because they differ in their last
        // digit only.
        std::sort(devices.begin(), devices.end(),
                  [](const Device& a, const Device& b) { return a.strAddress < b.strAddress; });
        // A fatal check, since the loop below indexes c.devices by the position in devices.
        ASSERT_EQ(devices.size(), c.devices.size()) << "protocols " << c.protocols;
        for (size_t i = 0; i < devices.size(); ++i) {
            const Expected& e = c.devices[i];
            SCOPED_TRACE(std::string(e.pszAddress) + " protocols " + std::to_string(c.protocols));
            EXPECT_EQ(devices[i].strAddress, e.pszAddress);
            EXPECT_EQ(devices[i].protocols, e.protocols);
            EXPECT_EQ(devices[i].strSerial, e.pszSerial);
            EXPECT_EQ(devices[i].strPort, std::to_string(8000 + e.pszAddress[8] - '0'));
            EXPECT_EQ(devices[i].bHttps, e.bHttps);
            // Both tell the manufacturer and model: the description, or the scopes.
            EXPECT_EQ(devices[i].strManufacturer, "CamSim");
            EXPECT_EQ(devices[i].strModel, "CS-1");
            EXPECT_EQ(devices[i].strMac, "");
        }
    }
}

TEST_F(DiscoveryNetwork, RepeatedProbesFindEveryCameraDespiteLostAnswers) {
    std::vector<CamSim::DiscoveryCamera> cameras;
    for (int i = 0; i < 16; ++i) {
        cameras.push_back(Camera("10.20.0." + std::to_string(10 + i), i));
        cameras.back().bWsDiscovery = false;
    }
    // The seed decides which answers go; the same every run.
    const CamSim::DiscoveryLoss loss{20, 3};
    struct Case {
        unsigned nRepeats;
        bool bAllFound;
    };
    // The second case is the control: with a single repeat some cameras must be missing, which
    // shows that it is the repeats that find them all in the first.
    for (const Case c : {Case{3, true}, Case{1, false}}) {
        // A new responder for each case starts the loss from the same seed and keeps the counts of
        // the two runs apart.
        CamSim::DiscoveryResponder responder(cameras, loss);
        DiscoverOptions options = Through({"d0"});
        options.nRepeats = c.nRepeats;
        DiscoverReport report = Discovery::Discover(options);
        // Stopped before its counts are read, so that they no longer change.
        responder.Stop();
        // Without this check the run with three repeats could pass because nothing was lost at
        // all.
        EXPECT_GT(responder.Stats().nDropped, 0) << c.nRepeats << " repeats";
        // One comparison serves both cases: 16 of 16 found must be true for three repeats, and
        // anything below 16 makes it false for one.
        EXPECT_EQ(report.devices.size() == cameras.size(), c.bAllFound)
            << c.nRepeats << " repeats: " << report.devices.size() << " found";
    }
}

TEST_F(DiscoveryNetwork, UnicastProbesReachARoutedSubnetThatMulticastDoesNot) {
    CamSim::DiscoveryCamera camera = Camera(kRoutedCamera, 9);
    // Moves the camera from the bridge to far0, the interface without multicast.
    camera.interfaces = {"far0"};
    CamSim::DiscoveryResponder responder({camera}, {});
    DiscoverOptions options = Through({"d0"});
    // The control run: with multicast out of d0 alone the camera stays unseen, so the later find
    // is due to the unicast probes.
    EXPECT_TRUE(Discovery::Discover(options).devices.empty());
    Discovery::Ipv4Range range;
    std::string strError;
    ASSERT_TRUE(Discovery::ParseCidr("10.30.0.0/28", range, strError));
    options.unicast = {range};
    DiscoverReport report = Discovery::Discover(options);
    ASSERT_EQ(report.devices.size(), 1u);
    EXPECT_EQ(report.devices[0].strAddress, kRoutedCamera);
    // A device found this way carries the word "unicast" in place of an interface name, and
    // WS-Discovery as its only protocol.
    EXPECT_EQ(report.devices[0].interfaces, std::vector<std::string>{"unicast"});
    EXPECT_EQ(report.devices[0].protocols, Discovery::kWsDiscovery);
    EXPECT_EQ(report.devices[0].strPort, "8009");
    EXPECT_TRUE(report.warnings.empty()) << report.warnings.front();
}

/// A listening socket on the foreign host's address and the port; Accepted tells whether anything
/// connected.
class Listener {
public:
    // Takes the port before Discover runs. The socket is non-blocking so that Accepted returns at
    // once when nobody has connected. Binding works only because BuildNetworks gave the foreign
    // host's address to br0.
    explicit Listener(uint16_t nPort) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(nPort);
        inet_pton(AF_INET, kForeignHost, &address.sin_addr);
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(m_fd, 8), 0);
    }
    ~Listener() { close(m_fd); }
    // Not copyable, because two objects holding the same descriptor would both close it.
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    // The kernel completes connections into the queue by itself, so one made during the discovery
    // is still seen here afterwards. Each call takes one connection off the queue; an empty queue
    // gives -1 and thus false.
    bool Accepted() const {
        int fd = accept(m_fd, nullptr, nullptr);
        if (fd >= 0) {
            close(fd);
        }
        return fd >= 0;
    }

private:
    int m_fd = -1;
};

TEST_F(DiscoveryNetwork, HostileAnswersAreBoundedAndNoOtherHostIsAsked) {
    using Shape = CamSim::DiscoveryShape;
    const Shape shapes[] = {
        Shape::Camera, Shape::OversizedAnswer,      Shape::MalformedAnswer,     Shape::ForeignUrls,
        Shape::Flood,  Shape::OversizedDescription, Shape::MalformedDescription};
    std::vector<CamSim::DiscoveryCamera> cameras;
    for (size_t i = 0; i < std::size(shapes); ++i) {
        cameras.push_back(Camera("10.20.0." + std::to_string(5 + i), static_cast<int>(i)));
        cameras.back().shape = shapes[i];
        cameras.back().strForeignHost = kForeignHost;
    }
    CamSim::DiscoveryResponder responder(cameras, {});
    // The foreign camera's URLs name the foreign host with its own ports.
    std::string strLocation = responder.DescriptionUrl(3);
    strLocation.replace(7, strLocation.find(':', 7) - 7, kForeignHost);
    uint16_t nDescriptionPort =
        static_cast<uint16_t>(std::stoi(strLocation.substr(strLocation.rfind(':') + 1)));
    // Both listeners must be up before the discovery: one on the port named by LOCATION, the other
    // on 8003, the web port named by XAddrs. A fetch that followed either URL would leave a
    // connection in one of them.
    Listener description(nDescriptionPort);
    Listener web(cameras[3].nPort);
    DiscoverReport report = Discovery::Discover(Through({"d0"}));
    EXPECT_FALSE(description.Accepted());
    EXPECT_FALSE(web.Accepted());

    // Checks of the size are fatal wherever element 0 is used next. The ordinary camera is
    // complete, so the others' answers did not disturb it.
    ASSERT_EQ(At(report, "10.20.0.5").size(), 1u);
    EXPECT_EQ(At(report, "10.20.0.5")[0]->strSerial, "SN0");
    // An oversized or malformed answer yields no device; it shows up only among the warnings
    // below.
    EXPECT_TRUE(At(report, "10.20.0.6").empty());
    EXPECT_TRUE(At(report, "10.20.0.7").empty());
    ASSERT_EQ(At(report, "10.20.0.8").size(), 1u);
    const Device& foreign = *At(report, "10.20.0.8")[0];
    // The device itself is kept, but neither port nor serial is taken from URLs that name another
    // host.
    EXPECT_EQ(foreign.strPort, "");
    EXPECT_EQ(foreign.strSerial, "");
    const std::vector<std::string> foreignNotes = {
        "XAddrs http://10.20.0.99:8003/onvif/device_service names another host than the device: "
        "not used",
        "LOCATION " + strLocation + " names another host than the device: not used"};
    EXPECT_EQ(foreign.notes, foreignNotes);
    // The flooding camera is cut off at 16 identities, the number its warning names.
    EXPECT_EQ(At(report, "10.20.0.9").size(), 16u);
    ASSERT_EQ(At(report, "10.20.0.10").size(), 1u);
    // A description that is too long or is no description costs only what it would have told: the
    // device stays listed, with a note.
    EXPECT_EQ(At(report, "10.20.0.10")[0]->notes,
              std::vector<std::string>{"description " + responder.DescriptionUrl(5) +
                                       ": longer than 65536 bytes"});
    EXPECT_EQ(At(report, "10.20.0.10")[0]->strSerial, "");
    ASSERT_EQ(At(report, "10.20.0.11").size(), 1u);
    EXPECT_EQ(At(report, "10.20.0.11")[0]->notes,
              std::vector<std::string>{"description " + responder.DescriptionUrl(6) +
                                       " is no UPnP device description (XML with a device)"});
    const std::vector<std::string> warnings = {
        "answers longer than 32768 bytes ignored (from 10.20.0.6)",
        "datagrams that are no SSDP answer or WS-Discovery ProbeMatches ignored (from 10.20.0.7)",
        "10.20.0.9 answered for more than 16 device identities; the further ones are not listed"};
    // Both lists are sorted because the order of the warnings follows the order in which the
    // answers arrive.
    std::vector<std::string> got = report.warnings;
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = warnings;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

TEST_F(DiscoveryNetwork, AnInterruptEndsTheWaitAtOnceLeavingTheListAsItWas) {
    CamSim::DiscoveryResponder responder({Camera(kCameraAddress, 1)}, {});
    ScratchDir dir;
    // An older list that the interrupted run must leave untouched.
    dir.Write("found.txt", "old\n");
    std::string strOut = dir.Path() + "/stdout";
    std::string strErr = dir.Path() + "/stderr";
    pid_t pid = fork();
    if (pid == 0) {
        // The program gets the relative name found.txt, so the child has to be in the scratch
        // directory first. The codes 126 and 127 for a failed start differ from the status
        // expected below.
        if (chdir(dir.Path().c_str()) != 0) {
            _exit(126);
        }
        dup2(open(strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        dup2(open(strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        // With a timeout of 3600 seconds the wait cannot end by itself within the test, so an
        // early end is due to the signal.
        execl(CORVANE_CLI_PATH, CORVANE_CLI_PATH, "discover", "--interface", "d0", "--timeout",
              "3600", "-o", "found.txt", static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves without running the exit handlers or
        // flushing the buffers copied from the test process.
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // The first probes' answers (one search, two probes) have gone: the program is waiting with
    // the list's temporary open.
    bool bAnswered = responder.WaitForAnswers(3, std::chrono::seconds(60));
    // Sent, and the child waited for, before bAnswered is asserted, so that a missing answer does
    // not leave the program running for an hour. The expected status is 128 + 2 = 130.
    kill(pid, SIGINT);
    EXPECT_EQ(WaitExit(pid), 128 + SIGINT);
    ASSERT_TRUE(bAnswered);
    EXPECT_EQ(ReadFile(dir.Path() + "/found.txt"), "old\n");
    // Exactly these three names: the temporary that was open during the wait has been removed.
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"found.txt", "stderr", "stdout"}));
    EXPECT_EQ(ReadFile(strErr), "\ncorvane-cli: interrupted\n");
}

TEST_F(DiscoveryNetwork, DiscoveredListIsSurveyed) {
    // Follows a list from end to end: simulated cameras on loopback are discovered into
    // VCAList.txt, and a second run then surveys the cameras named there.
    CamSim::Fleet fleet;
    for (int i = 0; i < 3; ++i) {
        CamSim::CameraConfig config;
        config.strAddress = "127.0.0." + std::to_string(10 + i);
        config.strUsn = "SN" + std::to_string(i);
        // Only the third camera uses TLS, so both values of the list's last field occur.
        config.tls = i == 2 ? CamSim::Tls::TestCa : CamSim::Tls::Off;
        fleet.Add(config);
    }
    CamSim::DiscoverySettings settings;
    settings.bOn = true;
    settings.interfaces = {"lo"};
    std::unique_ptr<CamSim::DiscoveryResponder> pResponder =
        CamSim::StartDiscovery(fleet, settings);
    ScratchDir dir;
    // Written for the second run, whose --cacert names this file in the same scratch directory.
    fleet.WriteCa(dir.Path() + "/ca.pem");
    // The three outputs are kept apart: the list goes to a file, the JSON to stdout and the count
    // of devices to stderr.
    ProgramRun discover = RunProgram(
        dir, CORVANE_CLI_PATH,
        {"discover", "--interface", "lo", "--timeout", "2", "-o", "VCAList.txt", "--json", "-"}, "",
        true, true);
    ASSERT_EQ(discover.nExit, 0) << discover.strErr;
    EXPECT_EQ(discover.strErr, "corvane-cli discover: 3 devices found\n");
    std::string strExpected;
    for (size_t i = 0; i < fleet.Size(); ++i) {
        const CamSim::CameraConfig& c = fleet.Camera(i);
        strExpected += c.strAddress + "|" + std::to_string(c.nPort) + "||" + c.strUsn + "|" +
                       (c.tls == CamSim::Tls::Off ? "0" : "1") + "\n";
    }
    std::string strList = ReadFile(dir.Path() + "/VCAList.txt");
    // The list's lines come in the order the answers came.
    auto sortedLines = [](const std::string& str) {
        std::vector<std::string> lines;
        for (size_t n = 0; n < str.size();) {
            size_t nEnd = str.find('\n', n);
            lines.push_back(str.substr(n, nEnd - n));
            n = nEnd + 1;
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    EXPECT_EQ(sortedLines(strList), sortedLines(strExpected));
    EXPECT_NE(discover.strOut.find("\"ip\": \"127.0.0.10\""), std::string::npos);
    EXPECT_NE(discover.strOut.find("\"unknown\": [\"mac\"]"), std::string::npos);
    // Each description was fetched once: the plain HTTP cameras serve theirs on their web ports,
    // the HTTPS one on a plain HTTP port of its own.
    for (size_t i = 0; i < fleet.Size(); ++i) {
        const CamSim::CameraConfig& c = fleet.Camera(i);
        std::string strOnWebPort =
            "http://" + c.strAddress + ":" + std::to_string(c.nPort) + "/description.xml";
        // Compares two truth values, so it demands equality for the plain cameras and a different
        // URL for the TLS one.
        EXPECT_EQ(pResponder->DescriptionUrl(i) == strOnWebPort, c.tls == CamSim::Tls::Off)
            << pResponder->DescriptionUrl(i);
    }
    EXPECT_EQ(pResponder->Stats().descriptionRequests, (std::vector<int>{1, 1, 1}));
    size_t nMakers = 0;
    // Counts the matches; the ++n steps past the start of each one, without which find would
    // return the same place for ever.
    for (size_t n = 0;
         (n = discover.strOut.find("\"manufacturer\": \"CamSim\"", n)) != std::string::npos; ++n) {
        ++nMakers;
    }
    EXPECT_EQ(nMakers, fleet.Size());
    // Runs in the same scratch directory and names no list on its command line.
    ProgramRun survey =
        RunProgram(dir, CORVANE_CLI_PATH,
                   {"--no-html", "--cacert", "ca.pem", "-q", "admin", "admin"}, "", true, true);
    EXPECT_EQ(survey.nExit, 0) << survey.strErr;
    for (size_t i = 0; i < fleet.Size(); ++i) {
        // One answer per camera shows that each listed line was usable as written and that none
        // was surveyed twice.
        EXPECT_EQ(fleet.Stats(i).nAnswered, 1) << fleet.Camera(i).strAddress;
    }
}

}  // namespace
}  // namespace Corvane::Test
