// Library start-up and shut-down and the engine version.

#include "quarn/bases.h"

#include <libxml/parser.h>
#include <unistd.h>

#include <cstdint>
#include <cwchar>
#include <locale>
#include <stdexcept>

#include "quarn/lock.h"
#include "quarn/module.h"
#include "quarn/version.h"
#include "utf8_view.h"

namespace Quarn {

namespace {

// Major, minor and patch are the project's version; the times number is the engine's own.
constexpr unsigned long long kMajor = QUARN_VERSION_MAJOR;
constexpr unsigned long long kMinor = QUARN_VERSION_MINOR;
constexpr unsigned long long kPatch = QUARN_VERSION_PATCH;
constexpr unsigned long long kTimes = 100001;

// The graphics subsystem of the platform. Linux has none: the start hands out a token and the
// shut-down ends nothing.
using GraphicsToken = std::uintptr_t;

bool StartGraphicsPlatform(GraphicsToken& token) {
    token = 1;
    return true;
}

void ShutdownGraphicsPlatform(GraphicsToken) {}

// The token that the start gave (0 while not started) and the lock that guards it.
struct GraphicsStartup {
    GraphicsToken token = 0;
    Cs lock;

    void Start() {
        CsLocker locker(lock);
        if (token == 0 && !StartGraphicsPlatform(token)) {
            token = 0;
        }
    }
    void Shutdown() {
        CsLocker locker(lock);
        if (token == 0) {
            return;
        }
        ShutdownGraphicsPlatform(token);
        token = 0;
    }
};

// Library-wide state: created when the library is loaded, destroyed when it is unloaded.
struct LibraryState {
    BasesInitParams params;
    GraphicsStartup graphics;

    LibraryState() { graphics.Start(); }
    ~LibraryState() { graphics.Shutdown(); }
    LibraryState(const LibraryState&) = delete;
    LibraryState& operator=(const LibraryState&) = delete;
};

LibraryState& State() {
    static LibraryState state;
    return state;
}

// Creates the state while the library is loaded, before any of its functions can be called.
const bool kLoaded = (State(), true);

}  // namespace

void SetBasesInitParams(const BasesInitParams& params) {
    BasesInitParams& own = State().params;
    own.nUserParam = params.nUserParam;
    own.strUserParam = params.strUserParam;
    own.strConfigPath = params.strConfigPath;
}

void GetBasesInitParams(BasesInitParams& params) {
    const BasesInitParams& own = State().params;
    params.nUserParam = own.nUserParam;
    params.strUserParam = own.strUserParam;
    params.strConfigPath = own.strConfigPath;
}

int BasesInit() {
    try {
        std::locale::global(std::locale(""));
    } catch (const std::runtime_error&) {
        // The environment names a locale that the system does not have.
    }
    xmlInitParser();
    if (!State().params.strConfigPath.empty()) {
        std::wstring dir;
        GetModuleDir(dir);
        [[maybe_unused]] const int changed = ::chdir(Impl::WideToUtf8(dir).c_str());
    }
    return 1;
}

void BasesRelease() {
    State().graphics.Shutdown();
    xmlCleanupParser();
}

unsigned long long GetEngineVersion() {
    return (kMajor << 48) | (kMinor << 40) | (kPatch << 32) | kTimes;
}

void GetEngineVersion(unsigned long long& version) {
    version = GetEngineVersion();
}

void GetEngineVersion(std::wstring& version) {
    wchar_t text[64];
    std::swprintf(text, sizeof text / sizeof text[0], L"%d.%d.%d.%08d", static_cast<int>(kMajor),
                  static_cast<int>(kMinor), static_cast<int>(kPatch), static_cast<int>(kTimes));
    version = text;
}

unsigned long long GetEngineMajorVersion() {
    return kMajor;
}

unsigned long long GetEngineMinorVersion() {
    return kMinor;
}

unsigned long long GetEnginePatchVersion() {
    return kPatch;
}

unsigned long long GetEngineTimesVersion() {
    return kTimes;
}

}  // namespace Quarn
