// The process's time zone as the C library finds it.

#include "timezone_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace Quarn::Impl {

namespace {

const char kLocaltime[] = "/etc/localtime";
const char kTimezoneFile[] = "/etc/timezone";

ProcessZone Utc() {
    Tzif::PosixRule rule;
    Tzif::ParsePosixRule("UTC0", rule);
    return {Tzif::ZoneDataFromRule(rule), std::string()};
}

// The zone id of a name inside a zoneinfo tree: the trees "posix/" and "right/" hold the same
// zones.
std::string IdOfName(std::string id) {
    for (const char* variant : {"posix/", "right/"}) {
        if (id.rfind(variant, 0) == 0) {
            id.erase(0, std::char_traits<char>::length(variant));
        }
    }
    return id;
}

// The id of a path inside the tree `zoneInfoDir` or inside any directory named "zoneinfo"
// ("/usr/share/zoneinfo/Europe/Berlin" -> "Europe/Berlin"); empty when the path is in neither.
std::string IdOfPath(const std::string& path, const std::string& zoneInfoDir) {
    std::string dir = zoneInfoDir;
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    if (path.size() > dir.size() + 1 && path.compare(0, dir.size(), dir) == 0 &&
        path[dir.size()] == '/') {
        return IdOfName(path.substr(dir.size() + 1));
    }
    static const std::string kTree = "zoneinfo/";
    const size_t at = path.rfind(kTree);
    if (at == std::string::npos) {
        return {};
    }
    return IdOfName(path.substr(at + kTree.size()));
}

// The id of an absolute path, also through links ("/etc/localtime").
std::string IdOfRealPath(const std::string& path, const std::string& zoneInfoDir) {
    std::string id = IdOfPath(path, zoneInfoDir);
    if (!id.empty()) {
        return id;
    }
    char* real = realpath(path.c_str(), nullptr);
    if (!real) {
        return {};
    }
    id = IdOfPath(real, zoneInfoDir);
    std::free(real);
    return id;
}

std::string LinkTarget(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return {};
    }
    std::string target(4096, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n <= 0) {
        return {};
    }
    target.resize(static_cast<size_t>(n));
    return target;
}

// The first line of a file that names a zone (/etc/timezone), without trailing blanks.
std::string ZoneIdInFile(const std::string& path) {
    std::ifstream file(path);
    std::string id;
    std::getline(file, id);
    const size_t end = id.find_last_not_of(" \t\r");
    id.erase(end == std::string::npos ? 0 : end + 1);
    return id;
}

// The zone named by a TZ value (without the leading ':').
ProcessZone ResolveZoneName(const std::string& name, const std::string& zoneInfoDir) {
    if (name.empty()) {
        return Utc();
    }
    ProcessZone zone;
    const bool absolute = name[0] == '/';
    if (Tzif::ReadZoneFile(absolute ? name : zoneInfoDir + "/" + name, zone.data)) {
        zone.strId = absolute ? IdOfRealPath(name, zoneInfoDir) : IdOfName(name);
        return zone;
    }
    Tzif::PosixRule rule;
    if (!Tzif::ParsePosixRule(name, rule)) {
        return Utc();
    }
    zone.data = Tzif::ZoneDataFromRule(rule);
    return zone;
}

// The pin alive on this thread, if any.
thread_local const ZoneEnv* t_pinned = nullptr;

void Assign(std::optional<std::string>& to, const char* value) {
    if (value) {
        to = value;
    } else {
        to.reset();
    }
}

}  // namespace

void ZoneEnv::Read() {
    Assign(tz, std::getenv("TZ"));
    Assign(tzdir, std::getenv("TZDIR"));
}

ZoneEnv CurrentZoneEnv() {
    if (t_pinned) {
        return *t_pinned;
    }
    ZoneEnv env;
    env.Read();
    return env;
}

ZoneEnvPin::ZoneEnvPin(const ZoneEnv& env) : m_pOuter(t_pinned) {
    t_pinned = &env;
}

ZoneEnvPin::~ZoneEnvPin() {
    t_pinned = m_pOuter;
}

std::string ZoneInfoDir(const ZoneEnv& env) {
    return env.tzdir && !env.tzdir->empty() ? *env.tzdir : "/usr/share/zoneinfo";
}

ProcessZone SystemDefaultZone(const std::string& localtime, const std::string& timezoneFile,
                              const std::string& zoneInfoDir) {
    ProcessZone zone;
    if (Tzif::ReadZoneFile(localtime, zone.data)) {
        zone.strId = IdOfPath(LinkTarget(localtime), zoneInfoDir);
        if (zone.strId.empty()) {
            zone.strId = ZoneIdInFile(timezoneFile);
        }
        return zone;
    }
    const std::string id = ZoneIdInFile(timezoneFile);
    if (!id.empty() && Tzif::ReadZoneFile(zoneInfoDir + "/" + id, zone.data)) {
        zone.strId = id;
        return zone;
    }
    return Utc();
}

ProcessZone ResolveProcessZone(const ZoneEnv& env) {
    const std::string dir = ZoneInfoDir(env);
    if (!env.tz) {
        return SystemDefaultZone(kLocaltime, kTimezoneFile, dir);
    }
    const std::string& tz = *env.tz;
    return ResolveZoneName(tz.empty() || tz[0] != ':' ? tz : tz.substr(1), dir);
}

}  // namespace Quarn::Impl
