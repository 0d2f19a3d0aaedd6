// corvane-cli discover: finds the cameras of the local networks and writes them as a device list.

#pragma once

#include <string>
#include <vector>

#include "discovery/discover.h"

namespace Corvane::Cli {

/// The command line of corvane-cli discover.
struct DiscoverCliOptions {
    std::string strList;                  ///< -o, --output FILE ("-": stdout)
    std::string strJson;                  ///< --json FILE ("-": stdout)
    std::vector<std::string> interfaces;  ///< --interface NAME, repeatable
    std::vector<std::string> unicast;     ///< --unicast CIDR, repeatable
    std::vector<std::string> types;       ///< --type TEXT, repeatable
    unsigned nTimeoutMs = 3000;           ///< --timeout S
    unsigned nRate = 200;                 ///< --rate N
    unsigned nConnectTimeoutMs = 3000;    ///< --connect-timeout S
    unsigned nMaxTimeSeconds = 10;        ///< --max-time S
    unsigned protocols = Discovery::kSsdp | Discovery::kWsDiscovery;  ///< --no-ssdp, --no-wsd
    bool bQuiet = false;                                              ///< -q, --quiet
    bool bHelp = false;                                               ///< -h, --help
};

/// Parses the arguments after "discover" (as ParseSubArgs does); false with strError (naming the
/// option) for an unknown option, a missing or invalid value, an argument that is no option, both
/// outputs on stdout or in one file, or both protocols turned off.
bool ParseDiscoverArgs(const std::vector<std::string>& args, DiscoverCliOptions& options,
                       std::string& strError);

/// corvane-cli discover's usage text.
extern const char* const kDiscoverUsage;

/// Runs corvane-cli discover with the arguments after "discover"; the exit status: 0 when some
/// device was found, 1 when none was, 2 for a usage or output error, 141 when an output on
/// stdout lost its reader. A SIGINT, SIGTERM or SIGHUP ends it at once (corvane-cli's signal
/// thread), the output files keeping what they held.
int RunDiscover(const std::vector<std::string>& args);

}  // namespace Corvane::Cli
