#include "tzprocess.h"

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
        if (id.rfind(variant, 0) == 0)
            id.erase(0, std::char_traits<char>::length(variant));
    }
    return id;
}

// The id of a path inside a zoneinfo tree ("/usr/share/zoneinfo/Europe/Berlin" -> "Europe/Berlin");
// empty when the path is not inside one.
std::string IdOfPath(const std::string& path) {
    static const std::string kTree = "zoneinfo/";
    const size_t at = path.rfind(kTree);
    if (at == std::string::npos)
        return {};
    return IdOfName(path.substr(at + kTree.size()));
}

// The id of an absolute path, also through links ("/etc/localtime").
std::string IdOfRealPath(const std::string& path) {
    std::string id = IdOfPath(path);
    if (!id.empty())
        return id;
    char* real = realpath(path.c_str(), nullptr);
    if (!real)
        return {};
    id = IdOfPath(real);
    std::free(real);
    return id;
}

std::string LinkTarget(const char* path) {
    struct stat st {};
    if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode))
        return {};
    std::string target(4096, '\0');
    const ssize_t n = readlink(path, target.data(), target.size());
    if (n <= 0)
        return {};
    target.resize(static_cast<size_t>(n));
    return target;
}

std::string EtcTimezoneId() {
    std::ifstream file(kTimezoneFile);
    std::string id;
    std::getline(file, id);
    const size_t end = id.find_last_not_of(" \t\r");
    id.erase(end == std::string::npos ? 0 : end + 1);
    return id;
}

ProcessZone SystemDefault() {
    ProcessZone zone;
    if (Tzif::ReadZoneFile(kLocaltime, zone.data)) {
        zone.strId = IdOfPath(LinkTarget(kLocaltime));
        if (zone.strId.empty())
            zone.strId = EtcTimezoneId();
        return zone;
    }
    const std::string id = EtcTimezoneId();
    if (!id.empty() && Tzif::ReadZoneFile(ZoneInfoDir() + "/" + id, zone.data)) {
        zone.strId = id;
        return zone;
    }
    return Utc();
}

// The zone named by a TZ value (without the leading ':').
ProcessZone ResolveZoneName(const std::string& name) {
    if (name.empty())
        return Utc();
    ProcessZone zone;
    const bool absolute = name[0] == '/';
    if (Tzif::ReadZoneFile(absolute ? name : ZoneInfoDir() + "/" + name, zone.data)) {
        zone.strId = absolute ? IdOfRealPath(name) : IdOfName(name);
        return zone;
    }
    Tzif::PosixRule rule;
    if (!Tzif::ParsePosixRule(name, rule))
        return Utc();
    zone.data = Tzif::ZoneDataFromRule(rule);
    return zone;
}

}  // namespace

std::string ZoneInfoDir() {
    const char* dir = std::getenv("TZDIR");
    return dir && *dir ? dir : "/usr/share/zoneinfo";
}

ProcessZone ResolveProcessZone() {
    const char* tz = std::getenv("TZ");
    if (!tz)
        return SystemDefault();
    return ResolveZoneName(tz[0] == ':' ? tz + 1 : tz);
}

}  // namespace Quarn::Impl
