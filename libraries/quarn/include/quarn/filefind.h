#pragma once

// Directory search with Windows wildcard patterns.

#include <string>

#include "quarn/export.h"

namespace Quarn {

/// Enumerates the entries of one directory that match a wildcard pattern, one at a time, and
/// reports the current entry's name, kind, size and times. Not locked: one thread at a time.
///
/// Linux mapping:
///   - The query is `dir` + "/" + `pattern` (an empty pattern means "*.*"); it is cut at its last
///     "/" into the directory to read and the pattern for the names. Matching follows the Windows
///     wildcard rules ("*.*" also matches names without a dot, "*." only those, a `?` before a dot
///     or at the end may match nothing) but is case-sensitive, as Linux names are. A pattern
///     without wildcards looks its one name up directly.
///   - "." and ".." come first, as Windows file systems deliver them, so `FindFirst` skips them;
///     `FindNext` never meets them again.
///   - Entry data comes from `statx` of the entry, following a symbolic link (a link that leads
///     nowhere, dangling or in a loop, reports the link itself). It is read on the first accessor
///     call for an entry, so a search that only needs names reads no inode; an entry that cannot
///     be read at all reports zero data.
///   - Kinds: an entry is a directory when it is one; it carries the normal attribute when it is a
///     regular file with its owner's write permission and a name that does not begin with "."
///     (no read-only, hidden or system attribute). Other files (read-only, hidden, devices,
///     pipes, sockets) are `FileTypeFile`.
///   - Times are 100-ns counts since 1601-01-01 UTC. The creation time is the file's birth time
///     where the file system records it, else its last-write time.
///   - Failures leave the reason in `errno`; ENOENT after the last entry or when nothing matches.
class QUARN_API FileFind {
public:
    /// Kind of the current entry.
    enum FileType {
        FileTypeNone = 0,       ///< no current entry
        FileTypeFile = 1,       ///< a file with other attributes than the normal one
        FileTypeNormal = 2,     ///< a file with the normal attribute only
        FileTypeDirectory = 3,  ///< a directory
    };

    /// No search open.
    FileFind();
    /// Starts a search with `FindFirst` (dir, pattern); its result is not reported.
    FileFind(const std::wstring& dir, const std::wstring& pattern);
    /// Ends the search and frees the entry record.
    virtual ~FileFind();
    FileFind(const FileFind&) = delete;
    FileFind& operator=(const FileFind&) = delete;

    /// Starts a search of `dir` for names matching `pattern` and makes the first entry that is
    /// neither "." nor ".." current (or the last dot entry when there is no other). 1 on success;
    /// 0 when a search is already open (call `FindClose` first), the directory cannot be read or
    /// nothing matches.
    int FindFirst(const std::wstring& dir, const std::wstring& pattern);
    /// Advances to the next matching entry: nonzero on success, 0 at the end (the last entry stays
    /// current) or when no search is open.
    int FindNext();
    /// Ends the search; the accessors then report no entry.
    void FindClose();

    /// The current entry's name; null when no search is open.
    const wchar_t* GetFileName();
    /// The current entry's kind; `FileTypeNone` when no search is open.
    FileType GetFileType();
    /// The current entry's size in bytes; 0 when no search is open.
    unsigned long long GetFileSize();
    /// The current entry's creation time (100-ns units since 1601); 0 when no search is open.
    long long GetFileCreationTime();
    /// The current entry's last-access time (100-ns units since 1601); 0 when no search is open.
    long long GetFileLastAccessTime();
    /// The current entry's last-write time (100-ns units since 1601); 0 when no search is open.
    long long GetFileLastWriteTime();
    /// The size in bytes of the name field: 520 (260 wide characters).
    unsigned int GetMaxFileNameSize();

private:
    struct Search;
    struct Entry;

    // The current entry with its inode data read; null when no search is open.
    const Entry* Current();

    Search* m_pSearch;
    Entry* m_pEntry;
};

}  // namespace Quarn
