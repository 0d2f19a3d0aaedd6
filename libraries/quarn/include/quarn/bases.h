#pragma once

// Library start-up and shut-down, its start parameters and the engine version.

#include <string>

#include "quarn/export.h"

namespace Quarn {

/// The library's parameter record, stored by `SetBasesInitParams`.
struct BasesInitParams {
    /// Not used by the library: stored and handed back.
    unsigned int nUserParam = 0;
    /// Not used by the library: stored and handed back.
    std::wstring strUserParam;
    /// When not empty, `BasesInit` makes the executable's directory the current directory; the
    /// text itself is not used.
    std::wstring strConfigPath = L"/System/Config";
};

/// Replaces the library's parameter record. Not locked: meant for the start of the application,
/// before other threads use the library.
QUARN_API void SetBasesInitParams(const BasesInitParams& params);

/// Copies the library's parameter record (the defaults until `SetBasesInitParams`).
QUARN_API void GetBasesInitParams(BasesInitParams& params);

/// Start-up of an application's use of the library: makes the user's default locale (the locale
/// of the empty name, from the environment) the global locale, which also sets the C library's
/// process locale; initialises libxml2's parser; and, when the record's `strConfigPath` is not
/// empty, makes the executable's directory the current directory (its outcome not looked at).
/// When the environment names a locale that the system does not have, the global locale stays as
/// it was. Each call repeats every step. Always 1.
QUARN_API int BasesInit();

/// End of an application's use of the library: shuts the graphics subsystem down (once; a second
/// call does nothing) and releases libxml2's global parser state.
///
/// On Windows the library starts GDI+ when it is loaded and shuts it down here or when it is
/// unloaded. Linux has no GDI+: its start and shut-down do nothing, while the library still keeps
/// the start-up token under its own lock, so the shut-down runs at most once per load.
QUARN_API void BasesRelease();

/// The packed version: the times number in bits 0-31, the patch number in bits 32-39, the minor
/// number in bits 40-47 and the major number in bits 48-63 (1103806695073 for 0.1.1.100001).
QUARN_API unsigned long long GetEngineVersion();
/// Stores the packed version in `version`.
QUARN_API void GetEngineVersion(unsigned long long& version);
/// Stores the text version "major.minor.patch.times", times with 8 digits: "0.1.1.00100001".
QUARN_API void GetEngineVersion(std::wstring& version);
/// The major version number, 0.
QUARN_API unsigned long long GetEngineMajorVersion();
/// The minor version number, 1.
QUARN_API unsigned long long GetEngineMinorVersion();
/// The patch number, 1.
QUARN_API unsigned long long GetEnginePatchVersion();
/// The times number, 100001.
QUARN_API unsigned long long GetEngineTimesVersion();

}  // namespace Quarn
