// corvane-cli discover: the options, the discovery and its outputs.

#include "discover.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "discovery/report.h"
#include "fdio.h"
#include "options.h"
#include "status.h"
#include "subargs.h"

namespace Corvane::Cli {

const char* const kDiscoverUsage =
    "usage: corvane-cli discover [OPTION]...\n"
    "Finds the cameras of the local networks by SSDP (M-SEARCH to 239.255.255.250:1900) and\n"
    "WS-Discovery (Probe to 239.255.255.250:3702) and writes them as a device list.\n"
    "Every device that answers is reported with what it says it is; nothing is narrowed\n"
    "unless --type asks. The probes go out three times within the wait; answers are merged\n"
    "per device identity (UPnP UUID or WS-Discovery endpoint) and address, keeping every\n"
    "interface that saw it. Port and HTTPS come from the answer's URL on the device's own\n"
    "address (XAddrs, the description's presentationURL, LOCATION); serial number,\n"
    "manufacturer and model from the UPnP device description (fetched from the device only)\n"
    "or the WS-Discovery scopes; the MAC from the kernel's neighbour table. What a device\n"
    "does not tell stays empty (\"unknown\").\n"
    "Output (stdout holds the devices as text, or the one output written to -):\n"
    "  -o, --output FILE  the device list, IP|Port|Mac|USN|flag with the serial number as\n"
    "                     USN, one line per address and port (devices without a port left\n"
    "                     out, with a warning); - for stdout\n"
    "  --json FILE        the devices as JSON, every field and note; - for stdout\n"
    "  -q, --quiet        no warnings and no summary on stderr\n"
    "Probes:\n"
    "  --interface NAME   probe through NAME only (repeatable; default: every interface that\n"
    "                     is up, multicast-capable and has an IPv4 address)\n"
    "  --timeout S        seconds to wait for answers (default 3)\n"
    "  --unicast CIDR     also send WS-Discovery probes to every address of CIDR (a.b.c.d/n,\n"
    "                     n >= 16, or one address), port 3702, for a routed subnet that\n"
    "                     multicast does not reach (repeatable); the wait lasts until half of\n"
    "                     --timeout after the last one\n"
    "  --rate N           unicast probes a second, 1 .. 10000 (default 200)\n"
    "  --type TEXT        list only the devices with a type (SSDP search target, UPnP device\n"
    "                     type, WS-Discovery type) that contains TEXT, case aside (repeatable)\n"
    "  --no-ssdp          no SSDP searches\n"
    "  --no-ws-discovery  no multicast WS-Discovery probes (--unicast still sends its own)\n"
    "Descriptions:\n"
    "  --connect-timeout S  seconds to connect (default 3)\n"
    "  --max-time S       seconds one description fetch may last (default 10)\n"
    "A LOCATION or XAddrs naming another host than the answering one is not used (a note says\n"
    "so); answers longer than 32 KiB, malformed ones and devices beyond 1024 are ignored.\n"
    "Exit status: 0 some device was found, 1 none, 2 usage or output error, 141 stdout lost\n"
    "its reader.\n";

namespace {

using namespace Discovery;

std::vector<SubOption> OptionTable(DiscoverCliOptions& o) {
    auto add = [](std::vector<std::string>& values) {
        return [&values](const std::string& s) { return values.push_back(s), !s.empty(); };
    };
    auto set = [](std::string& str) {
        return [&str](const std::string& s) { return str = s, !s.empty(); };
    };
    auto drop = [&o](unsigned protocol) {
        return [&o, protocol](const std::string&) { return o.protocols &= ~protocol, true; };
    };
    return {
        {{"-h", "--help"}, false, SetsFlag(o.bHelp)},
        {{"-q", "--quiet"}, false, SetsFlag(o.bQuiet)},
        {{"-o", "--output"}, true, set(o.strList)},
        {{"--json"}, true, set(o.strJson)},
        {{"--interface"}, true, add(o.interfaces)},
        {{"--unicast"}, true, add(o.unicast)},
        {{"--type"}, true, add(o.types)},
        {{"--timeout"},
         true,
         [&](const std::string& s) { return ParseSeconds(s, 3600, 1000, o.nTimeoutMs); }},
        {{"--rate"}, true, [&](const std::string& s) { return ParseCount(s, 1, 10000, o.nRate); }},
        {{"--connect-timeout"},
         true,
         [&](const std::string& s) { return ParseSeconds(s, 3600, 1000, o.nConnectTimeoutMs); }},
        {{"--max-time"},
         true,
         [&](const std::string& s) { return ParseSeconds(s, 86400, 1, o.nMaxTimeSeconds); }},
        {{"--no-ssdp"}, false, drop(kSsdp)},
        {{"--no-ws-discovery"}, false, drop(kWsDiscovery)},
    };
}

/// The proxy variables that libcurl honours: a description is fetched from the device itself.
void ClearProxyVariables() {
    for (const char* pszName :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
        unsetenv(pszName);
    }
}

/// The discovery's settings from the command line; false with strError.
bool MakeSettings(const DiscoverCliOptions& cli, Discovery::DiscoverOptions& settings,
                  std::string& strError) {
    std::vector<Interface> all;
    if (!MulticastInterfaces(all, strError)) {
        return false;
    }
    if (cli.interfaces.empty()) {
        settings.interfaces = all;
    } else if (!ChooseInterfaces(all, cli.interfaces, settings.interfaces, strError)) {
        return false;
    }
    for (const std::string& strCidr : cli.unicast) {
        Ipv4Range range;
        if (!ParseCidr(strCidr, range, strError)) {
            strError = "option --unicast: " + strError;
            return false;
        }
        settings.unicast.push_back(range);
    }
    if (settings.interfaces.empty() && settings.unicast.empty()) {
        strError =
            "no interface is up and multicast-capable with an IPv4 address (see --interface"
            " and --unicast)";
        return false;
    }
    settings.protocols = cli.protocols;
    settings.timeout = std::chrono::milliseconds(cli.nTimeoutMs);
    settings.nUnicastPerSecond = cli.nRate;
    settings.fetch.nConnectTimeoutMs = cli.nConnectTimeoutMs;
    settings.fetch.nMaxTimeSeconds = cli.nMaxTimeSeconds;
    return true;
}

/// One output file (or stdout), opened before the discovery so that it is known to be writable.
struct DiscoverOutput {
    const char* pszWhat;
    std::string strPath;
    std::function<void(FdWriter&)> fnWrite;
    std::unique_ptr<ReplacingFile> pFile;
};

bool OpenOutput(DiscoverOutput& output) {
    if (output.strPath == "-") {
        return true;
    }
    output.pFile = std::make_unique<ReplacingFile>();
    if (int nError = output.pFile->Open(output.strPath); nError != 0) {
        CannotWrite(output.strPath, nError, output.pszWhat);
        return false;
    }
    return true;
}

/// Writes the output; 0, or the exit status of its failure (with a message).
int WriteOutput(DiscoverOutput& output) {
    if (!output.pFile) {
        FdWriter out(STDOUT_FILENO);
        output.fnWrite(out);
        return EndStdout(out);
    }
    output.fnWrite(output.pFile->Writer());
    int nError = output.pFile->Commit();
    if (nError != 0) {
        return CannotWrite(output.strPath, nError, output.pszWhat);
    }
    return kExitAnswered;
}

/// The outputs that the options ask for, writing devices and warnings (filled in later): the
/// device list, the JSON, and the text on stdout unless one of them takes it.
std::vector<DiscoverOutput> PlanOutputs(const DiscoverCliOptions& cli,
                                        const std::vector<Device>& devices,
                                        std::vector<std::string>& warnings) {
    std::vector<DiscoverOutput> outputs;
    if (!cli.strList.empty()) {
        outputs.push_back({"device list",
                           cli.strList,
                           [&](FdWriter& out) { WriteDeviceList(devices, out, warnings); },
                           {}});
    }
    if (!cli.strJson.empty()) {
        outputs.push_back({"JSON devices",
                           cli.strJson,
                           [&](FdWriter& out) { WriteDevicesJson(devices, warnings, out); },
                           {}});
    }
    if (cli.strList != "-" && cli.strJson != "-") {
        outputs.push_back(
            {"devices", "-", [&](FdWriter& out) { WriteDevicesText(devices, out); }, {}});
    }
    return outputs;
}

/// The warnings and the closing count on stderr.
void ShowSummary(const DiscoverCliOptions& cli, const DiscoverReport& report,
                 const std::vector<Device>& devices, const std::vector<std::string>& warnings) {
    for (const std::string& strWarning : warnings) {
        fprintf(stderr, "corvane-cli discover: warning: %s\n", strWarning.c_str());
    }
    std::string strOf = cli.types.empty()
                            ? ""
                            : " of the " + std::to_string(report.devices.size()) + " that answered";
    std::string strIgnored = report.nIgnored == 0
                                 ? ""
                                 : ", " + std::to_string(report.nIgnored) + " of " +
                                       std::to_string(report.nAnswers) + " datagrams ignored";
    fprintf(stderr, "corvane-cli discover: %zu device%s found%s%s\n", devices.size(),
            devices.size() == 1 ? "" : "s", strOf.c_str(), strIgnored.c_str());
}

/// Names a command line that cannot run, as every refusal of discover's arguments; the status.
int Refused(const std::string& strError) {
    fprintf(stderr,
            "corvane-cli discover: %s\nTry 'corvane-cli discover --help' for more "
            "information.\n",
            strError.c_str());
    return kExitUsage;
}

}  // namespace

bool ParseDiscoverArgs(const std::vector<std::string>& args, DiscoverCliOptions& options,
                       std::string& strError) {
    std::vector<std::string> operands;
    if (!ParseSubArgs(args, OptionTable(options), operands, strError)) {
        return false;
    }
    if (!operands.empty()) {
        strError = "unexpected argument " + operands.front();
        return false;
    }
    if (options.strList == "-" && options.strJson == "-") {
        strError = "only one output can go to stdout (-)";
        return false;
    }
    if (!options.strList.empty() && options.strList == options.strJson) {
        strError = "-o and --json name the same file";
        return false;
    }
    if (options.protocols == 0 && options.unicast.empty()) {
        strError = "--no-ssdp and --no-ws-discovery leave nothing to send (see --unicast)";
        return false;
    }
    return true;
}

int RunDiscover(const std::vector<std::string>& args) {
    DiscoverCliOptions cli;
    std::string strError;
    if (!ParseDiscoverArgs(args, cli, strError)) {
        return Refused(strError);
    }
    if (cli.bHelp) {
        fputs(kDiscoverUsage, stdout);
        return kExitAnswered;
    }
    Discovery::DiscoverOptions settings;
    if (!MakeSettings(cli, settings, strError)) {
        return Refused(strError);
    }
    ClearProxyVariables();
    std::vector<Device> devices;
    std::vector<std::string> warnings;
    std::vector<DiscoverOutput> outputs = PlanOutputs(cli, devices, warnings);
    for (DiscoverOutput& output : outputs) {
        if (!OpenOutput(output)) {
            return kExitUsage;
        }
    }
    DiscoverReport report = Discover(settings);
    devices = WithTypes(report.devices, cli.types);
    warnings = report.warnings;
    // The device list goes first: its warnings belong in the JSON too.
    int nWritten = kExitAnswered;
    for (DiscoverOutput& output : outputs) {
        nWritten = std::max(nWritten, WriteOutput(output));
    }
    if (!cli.bQuiet) {
        ShowSummary(cli, report, devices, warnings);
    }
    if (nWritten != kExitAnswered) {
        return nWritten;
    }
    return devices.empty() ? kExitUnanswered : kExitAnswered;
}

}  // namespace Corvane::Cli
