// corvane-cli convert: an inventory written as a device list; and the reading of an inventory
// that the survey's --targets shares.

#include "convert.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fdio.h"
#include "quarn/convert.h"
#include "status.h"
#include "subargs.h"
#include "tables.h"

namespace Corvane::Cli {

const char* const kInventoryFormats =
    "Inventory formats, told by the first line that is neither blank nor a '#' comment:\n"
    "  a line holding '|': the device list (IP|Port|Mac|USN|flag), read as --list reads it;\n"
    "  a line whose fields (split at the first of ',', ';' and TAB in it) name an ip column\n"
    "  (ip, host or address, in any case): CSV (RFC 4180) with that heading; its columns ip,\n"
    "  port, mac, usn (or serial) and https (yes/no, true/false, 1/0) fill the devices, empty\n"
    "  ones take --port and --https, and other columns follow the usual ones in the CSV and\n"
    "  JSON outputs (as \"extra\" members there); read as UTF-8 when it is UTF-8;\n"
    "  else a host list: one host, host:port, IPv6 address, [IPv6]:port or CIDR range\n"
    "  (10.1.2.0/24: its addresses but the network and broadcast ones, at most 65536) a line,\n"
    "  with --port and --https where it gives none.\n"
    "Each line that gives no device is warned about with its number; --strict refuses them.\n";

const char* const kConvertUsage =
    "usage: corvane-cli convert [OPTION]... INPUT -o FILE\n"
    "Writes an inventory (INPUT, - for stdin) as a device list: IP|Port|Mac|USN|flag lines,\n"
    "flag 1 for HTTPS. Other CSV columns have no place there and are left out.\n"
    "  -o, --output FILE  the device list, - for stdout; a file is written whole or not at all\n"
    "  --port N           the port of hosts and ranges without one and of CSV rows with an\n"
    "                     empty port (default 80, 443 with --https)\n"
    "  --https            those devices are asked over HTTPS\n"
    "  --strict           refuse an inventory with a line that gives no device that can be\n"
    "                     asked (each such line is warned about)\n"
    "  -q, --quiet        no warnings\n"
    "  -h, --help         print this text and exit\n"
    "Exit status: 0 written, no line warned about; 1 written, some lines warned about (left\n"
    "out, or in a device list kept as the survey keeps them); 2 usage, read or write error or\n"
    "--strict refused (nothing written); 141 stdout lost its reader.\n";

int ReadStdin(size_t nMax, std::string& strBytes) {
    constexpr size_t kStep = 64 * 1024;
    strBytes.clear();
    while (strBytes.size() <= nMax) {
        size_t nHave = strBytes.size();
        size_t nWanted = std::min(kStep, nMax + 1 - nHave);
        strBytes.resize(nHave + nWanted);
        errno = 0;
        size_t nRead = ReadFully(STDIN_FILENO, strBytes.data() + nHave, nWanted);
        strBytes.resize(nHave + nRead);
        if (nRead < nWanted) {
            // ReadFully retries EINTR: an errno of EINTR left from a retry means the end.
            return errno == EINTR ? 0 : errno;
        }
    }
    return 0;
}

namespace {

/// The inventory's name in messages: its path, "stdin" for -.
std::string TargetsName(const std::string& strPath) {
    return strPath == "-" ? "stdin" : strPath;
}

void Warn(const std::string& strName, size_t nLine, const std::wstring& strWhy) {
    fprintf(stderr, "corvane-cli: %s:%zu: warning: %s\n", strName.c_str(), nLine,
            Quarn::tcs_to_utf8(EscapeLine(strWhy, 255)).c_str());
}

/// True when a device list's line ends in CR LF (its flag then ends in the CR).
bool HasCrLf(std::string_view strBytes) {
    return strBytes.find("\r\n") != std::string_view::npos;
}

/// The options of convert and what they fill.
struct ConvertCommand {
    TargetsOptions targets;
    std::string strOutput;
    bool bHelp = false;
};

std::vector<SubOption> ConvertOptions(ConvertCommand& c) {
    return {
        {{"-h", "--help"}, false, SetsFlag(c.bHelp)},
        {{"-q", "--quiet"}, false, SetsFlag(c.targets.bQuiet)},
        {{"--strict"}, false, SetsFlag(c.targets.bStrict)},
        {{"--https"}, false, SetsFlag(c.targets.defaults.bHttps)},
        {{"--port"},
         true,
         [&c](const std::string& s) { return ParsePort(s, c.targets.defaults.nPort); }},
        {{"-o", "--output"},
         true,
         [&c](const std::string& s) { return c.strOutput = s, !s.empty(); }},
    };
}

/// Writes the bytes to strPath ("-": stdout); the exit status, with a message for a failure.
int WriteList(const std::string& strPath, const std::string& strBytes) {
    if (strPath == "-") {
        FdWriter out(STDOUT_FILENO);
        out.Write(strBytes);
        return EndStdout(out);
    }
    int nError = WriteFileReplacing(strPath, [&](FdWriter& out) { out.Write(strBytes); });
    return nError == 0 ? kExitAnswered : CannotWrite(strPath, nError);
}

}  // namespace

bool LoadTargets(const std::string& strPath, const TargetsOptions& options, Inventory& inventory) {
    const std::string strName = TargetsName(strPath);
    std::string strBytes;
    int nError = strPath == "-" ? ReadStdin(kWholeListCapacity, strBytes)
                                : ReadRegularFile(strPath, kWholeListCapacity, strBytes);
    if (nError == 0 && strBytes.size() > kWholeListCapacity) {
        nError = EFBIG;
    }
    if (nError != 0) {
        return Fail(strName + ": " + ReadErrorReason(nError, kWholeListCapacity)), false;
    }
    if (std::string strError; !ReadInventory(strBytes, options.defaults, inventory, strError)) {
        return Fail(strName + ": " + strError), false;
    }
    if (!options.bQuiet || options.bStrict) {
        for (const ListLineIssue& issue : inventory.issues) {
            Warn(strName, issue.nLine, issue.strWhy);
        }
    }
    if (options.bStrict && !inventory.issues.empty()) {
        size_t nIssues = inventory.issues.size();
        return Fail(strName + ": " + std::to_string(nIssues) +
                    (nIssues == 1 ? " line gives" : " lines give") +
                    " no device that can be asked as written (--strict)"),
               false;
    }
    if (inventory.format == InventoryFormat::List && HasCrLf(strBytes) && !options.bQuiet) {
        fprintf(stderr,
                "corvane-cli: %s: warning: the device list has CR LF line ends: the CR ends "
                "each such line's flag, which then means HTTPS (also for \"0\")\n",
                strName.c_str());
    }
    return true;
}

bool LoadTargetDevices(const CliOptions& options, std::optional<VCADeviceList>& devices,
                       InventoryColumns& extra) {
    TargetsOptions targets{
        {options.nTargetsPort, options.bTargetsHttps}, options.bStrict, options.bQuiet};
    Inventory inventory;
    if (!LoadTargets(options.strTargets, targets, inventory)) {
        return false;
    }
    devices = std::move(inventory.devices);
    extra = std::move(inventory.extra);
    return true;
}

int RunConvert(const std::vector<std::string>& args) {
    ConvertCommand command;
    std::vector<std::string> operands;
    std::string strError;
    if (!ParseSubArgs(args, ConvertOptions(command), operands, strError)) {
        return RefuseSubArgs("convert", strError);
    }
    if (command.bHelp) {
        fputs(kConvertUsage, stdout);
        fputs(kInventoryFormats, stdout);
        return kExitAnswered;
    }
    if (operands.size() != 1 || command.strOutput.empty()) {
        return RefuseSubArgs("convert", operands.size() > 1 ? "more than one INPUT"
                                        : operands.empty()  ? "no INPUT"
                                                            : "no output (-o FILE)");
    }
    Inventory inventory;
    if (!LoadTargets(operands[0], command.targets, inventory)) {
        return kExitUsage;
    }
    std::string strBytes;
    if (!FormatVCAList(inventory.devices, strBytes, strError)) {
        return Fail(TargetsName(operands[0]) + ": " + strError);
    }
    int nExit = WriteList(command.strOutput, strBytes);
    if (nExit == kExitAnswered && !command.targets.bQuiet) {
        size_t nDevices = inventory.devices.size();
        fprintf(stderr, "corvane-cli: %zu %s (%s) written to %s\n", nDevices,
                nDevices == 1 ? "device" : "devices", InventoryFormatName(inventory.format),
                command.strOutput == "-" ? "stdout" : command.strOutput.c_str());
    }
    return nExit == kExitAnswered && !inventory.issues.empty() ? kExitUnanswered : nExit;
}

}  // namespace Corvane::Cli
