// Directory search with Windows wildcard patterns.

#include "quarn/filefind.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "filefind_wildcard.h"
#include "utf8_view.h"

namespace Quarn {

namespace {

constexpr unsigned kAttributeReadOnly = 0x1;
constexpr unsigned kAttributeHidden = 0x2;
constexpr unsigned kAttributeSystem = 0x4;
constexpr unsigned kAttributeDirectory = 0x10;
constexpr unsigned kAttributeNormal = 0x80;
constexpr unsigned kAttributeReparsePoint = 0x400;

constexpr size_t kNameChars = 260;
constexpr long long kUnixEpochIn100ns = 116444736000000000LL;  // 1970-01-01 after 1601-01-01

// A time beyond what a signed 64-bit count holds (file systems with 64-bit seconds can keep one)
// saturates at the count's limit.
long long FileTime(const statx_timestamp& t) {
    long long count = 0;
    if (__builtin_mul_overflow(t.tv_sec, 10000000LL, &count) ||
        __builtin_add_overflow(count, kUnixEpochIn100ns + t.tv_nsec / 100, &count)) {
        return t.tv_sec < 0 ? std::numeric_limits<long long>::min()
                            : std::numeric_limits<long long>::max();
    }
    return count;
}

bool IsDotEntry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

unsigned Attributes(const struct statx& info, bool isLink, const char* name) {
    unsigned attributes = 0;
    if (name[0] == '.' && !IsDotEntry(name)) {
        attributes |= kAttributeHidden;
    }
    if (isLink) {
        attributes |= kAttributeReparsePoint;
    }
    if (S_ISDIR(info.stx_mode)) {
        return attributes | kAttributeDirectory;
    }
    if (!(info.stx_mode & S_IWUSR)) {
        attributes |= kAttributeReadOnly;
    }
    if (!S_ISREG(info.stx_mode)) {
        attributes |= kAttributeSystem;
    }
    return attributes ? attributes : kAttributeNormal;
}

// The wide form of a directory entry's name: ASCII names are widened directly, which is most of
// them and spares the UTF-8 decoder its buffers.
size_t WidenName(const char* raw, size_t length, wchar_t* out, size_t capacity) {
    size_t i = 0;
    for (; i < length && i < capacity; ++i) {
        const auto byte = static_cast<unsigned char>(raw[i]);
        if (byte >= 0x80) {
            return Impl::Utf8ToWide({raw, length}, out, capacity);
        }
        out[i] = static_cast<wchar_t>(byte);
    }
    return i;
}

}  // namespace

// The find-data record of the current entry.
struct FileFind::Entry {
    unsigned attributes;
    long long creationTime;
    long long lastAccessTime;
    long long lastWriteTime;
    unsigned long long size;
    wchar_t name[kNameChars];
    char rawName[256];  // the name as the directory holds it
    bool inodeRead;     // the fields above `name` are filled in

    void SetName(const char* raw) {
        const size_t length = std::strlen(raw);
        const size_t kept = length < sizeof rawName ? length : sizeof rawName - 1;
        std::memcpy(rawName, raw, kept);
        rawName[kept] = '\0';
        name[WidenName(raw, length, name, kNameChars - 1)] = L'\0';
        inodeRead = false;
    }

    // Fills the inode data from `statx` of rawName relative to `dirFd`, following a link (a
    // link that leads nowhere, dangling or in a loop, reports itself); false when the entry
    // cannot be read (the data is then zero).
    bool ReadInode(int dirFd) {
        struct statx info {};
        constexpr unsigned kMask = STATX_BASIC_STATS | STATX_BTIME;
        bool isLink = false;
        bool good = ::statx(dirFd, rawName, AT_NO_AUTOMOUNT, kMask, &info) == 0;
        if (!good) {
            isLink = true;
            good =
                ::statx(dirFd, rawName, AT_NO_AUTOMOUNT | AT_SYMLINK_NOFOLLOW, kMask, &info) == 0;
        }
        inodeRead = true;
        if (!good) {
            attributes = 0;
            creationTime = lastAccessTime = lastWriteTime = 0;
            size = 0;
            return false;
        }
        attributes = Attributes(info, isLink, rawName);
        size = info.stx_size;
        lastAccessTime = FileTime(info.stx_atime);
        lastWriteTime = FileTime(info.stx_mtime);
        creationTime = (info.stx_mask & STATX_BTIME) ? FileTime(info.stx_btime) : lastWriteTime;
        return true;
    }
};

// An open search: a directory stream and the pattern, or a single looked-up name.
struct FileFind::Search {
    DIR* dir = nullptr;  // null for a pattern without wildcards
    int dirFd = -1;
    Impl::WildcardPattern pattern;
    int dotsDelivered = 0;

    explicit Search(std::wstring_view namePattern) : pattern(namePattern) {}
    ~Search() {
        if (dir) {
            ::closedir(dir);
        } else if (dirFd >= 0) {
            ::close(dirFd);
        }
    }

    // Opens the search of `directory`; false (errno set) when it cannot be read or, for a
    // pattern without wildcards, when its one name does not exist.
    bool Start(const std::string& directory, Entry& entry) {
        if (!pattern.IsLiteral()) {
            dir = ::opendir(directory.c_str());
            if (!dir) {
                return false;
            }
            dirFd = ::dirfd(dir);
            return Advance(entry);
        }
        const std::string& name = pattern.Literal();
        if (name.empty() || name.size() >= sizeof entry.rawName) {
            errno = name.empty() ? ENOENT : ENAMETOOLONG;
            return false;
        }
        dirFd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0) {
            return false;
        }
        entry.SetName(name.c_str());
        return entry.ReadInode(dirFd);
    }
    Search(const Search&) = delete;
    Search& operator=(const Search&) = delete;

    // Makes the next matching entry current: "." and ".." first, then the directory's other
    // entries in the order the directory delivers them.
    bool Advance(Entry& entry) {
        if (!dir) {
            errno = ENOENT;
            return false;
        }
        while (dotsDelivered < 2) {
            const char* dot = dotsDelivered++ == 0 ? "." : "..";
            if (pattern.Matches(dot)) {
                entry.SetName(dot);
                return true;
            }
        }
        errno = 0;
        while (const dirent* d = ::readdir(dir)) {
            if (!IsDotEntry(d->d_name) && pattern.Matches(d->d_name)) {
                entry.SetName(d->d_name);
                return true;
            }
        }
        if (errno == 0) {
            errno = ENOENT;
        }
        return false;
    }
};

FileFind::FileFind() : m_pSearch(nullptr), m_pEntry(nullptr) {}

FileFind::FileFind(const std::wstring& dir, const std::wstring& pattern) : FileFind() {
    FindFirst(dir, pattern);
}

FileFind::~FileFind() {
    FindClose();
    delete m_pEntry;
}

int FileFind::FindFirst(const std::wstring& dir, const std::wstring& pattern) {
    if (m_pSearch) {
        errno = EBUSY;
        return 0;
    }
    if (!m_pEntry) {
        m_pEntry = new Entry;
    }
    *m_pEntry = Entry{};
    const std::wstring query = dir + L"/" + (pattern.empty() ? L"*.*" : pattern);
    const size_t slash = query.rfind(L'/');
    const std::string directory =
        slash == 0 ? std::string("/") : Impl::WideToUtf8(std::wstring_view(query).substr(0, slash));
    auto* search = new Search(std::wstring_view(query).substr(slash + 1));
    if (!search->Start(directory, *m_pEntry)) {
        const int error = errno;
        delete search;
        errno = error;
        return 0;
    }
    m_pSearch = search;
    while (IsDotEntry(m_pEntry->rawName) && FindNext()) {
    }
    return 1;
}

int FileFind::FindNext() {
    if (!m_pSearch || !m_pEntry) {
        return 0;
    }
    return m_pSearch->Advance(*m_pEntry) ? 1 : 0;
}

void FileFind::FindClose() {
    delete m_pSearch;
    m_pSearch = nullptr;
}

const FileFind::Entry* FileFind::Current() {
    if (!m_pSearch || !m_pEntry) {
        return nullptr;
    }
    if (!m_pEntry->inodeRead) {
        m_pEntry->ReadInode(m_pSearch->dirFd);
    }
    return m_pEntry;
}

const wchar_t* FileFind::GetFileName() {
    return m_pSearch && m_pEntry ? m_pEntry->name : nullptr;
}

FileFind::FileType FileFind::GetFileType() {
    const Entry* entry = Current();
    if (!entry) {
        return FileTypeNone;
    }
    if (entry->attributes & kAttributeNormal) {
        return FileTypeNormal;
    }
    if (!(entry->attributes & kAttributeDirectory)) {
        return FileTypeFile;
    }
    return FileTypeDirectory;
}

unsigned long long FileFind::GetFileSize() {
    const Entry* entry = Current();
    return entry ? entry->size : 0;
}

long long FileFind::GetFileCreationTime() {
    const Entry* entry = Current();
    return entry ? entry->creationTime : 0;
}

long long FileFind::GetFileLastAccessTime() {
    const Entry* entry = Current();
    return entry ? entry->lastAccessTime : 0;
}

long long FileFind::GetFileLastWriteTime() {
    const Entry* entry = Current();
    return entry ? entry->lastWriteTime : 0;
}

unsigned int FileFind::GetMaxFileNameSize() {
    return kNameChars * sizeof(char16_t);
}

}  // namespace Quarn
