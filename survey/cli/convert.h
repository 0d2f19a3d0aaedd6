// corvane-cli convert: an inventory written as a device list; and the reading of an inventory
// (a device list, a host list or CSV) that the survey's --targets shares.

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "inventory.h"
#include "options.h"

namespace Corvane::Cli {

/// How an inventory is read: its defaults (--port, --https) and what becomes of its line
/// issues.
struct TargetsOptions {
    InventoryDefaults defaults;
    bool bStrict = false;  ///< --strict: a line issue refuses the inventory
    bool bQuiet = false;   ///< -q: no warnings
};

/// Reads stdin whole, at most nMax bytes and one more (so that a longer input is told), in steps
/// (the text grows with what comes, not to the cap at once); 0 or the errno of the failed read.
int ReadStdin(size_t nMax, std::string& strBytes);

/// The text of how an inventory's format is told, for the usage texts.
extern const char* const kInventoryFormats;

/// Reads the inventory strPath ("-": stdin), at most kWholeListCapacity bytes. Each line issue
/// is warned about on stderr ("corvane-cli: NAME:LINE: warning: WHY") unless options.bQuiet,
/// and a device list with CR LF line ends too. False, with a message on stderr, for an
/// inventory that cannot be read or is refused (ReadInventory), or that has a line issue under
/// options.bStrict.
bool LoadTargets(const std::string& strPath, const TargetsOptions& options, Inventory& inventory);

/// For the survey's --targets: the inventory's devices into devices and its other columns into
/// extra; false with a message (LoadTargets) for one that cannot be read or is refused.
bool LoadTargetDevices(const CliOptions& options, std::optional<VCADeviceList>& devices,
                       InventoryColumns& extra);

/// corvane-cli convert's usage text.
extern const char* const kConvertUsage;

/// Runs corvane-cli convert with the arguments after "convert"; the exit status: 0 when the list
/// was written and no line warned about, 1 when some were (left out, or kept in a device list), 2
/// for a usage, read or write error (nothing written), 141 when stdout lost its reader.
int RunConvert(const std::vector<std::string>& args);

}  // namespace Corvane::Cli
