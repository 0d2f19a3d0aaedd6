#pragma once

// File-system operations: paths, copies, directories, sizes and disk space.

#include <string>

#include "quarn/export.h"

namespace Quarn {

/// File-system and disk helpers over wide paths (UTF-8 on the way to the system). Every function
/// is static; `int` results are 1 for success or true and 0 otherwise, with the reason left in
/// `errno`. Paths have no length limit of their own.
///
/// Linux mapping: the separator is "/". An absolute path (beginning with "/") takes the place of
/// a drive path; "/" itself is the only drive, and the root of a path is the mount point of the
/// file system that holds it. There are no UNC paths ("//" begins an ordinary absolute path).
class QUARN_API FileSys {
public:
    /// Whether `path` exists: 0 for a null or empty path; 1 without any test for a relative path
    /// (one that does not begin with "/"); otherwise, after removing one trailing "/", 1 for "/"
    /// and, for any other path, 1 when a directory search for it finds an entry (so a wildcard in
    /// the last component matches like a pattern).
    static int IsExistFile(const wchar_t* path);
    /// `IsExistFile` of the string.
    static int IsExistFile(const std::wstring& path);
    /// 1 when `path` (following links) is a directory.
    static int IsDirectory(const std::wstring& path);
    /// Creates one directory (mode 0777 less the umask): 1 on success.
    static int CreateDir(const std::wstring& path);
    /// Creates every missing directory along `path`: the prefix up to each "/" from character
    /// position `level` on (0 when `level` is not below the length), and with `last` nonzero the
    /// whole path. 0 for an empty path or when a creation fails; otherwise 1 unless `path` names
    /// an existing file (a path that does not exist afterwards, possible with `last` 0, gives 1).
    /// Relative prefixes count as existing (see `IsExistFile`) and are not created.
    static int CreateDirLevel(const std::wstring& path, unsigned level, int last);
    /// Deletes a file, a symbolic link or a whole directory tree; a wildcard in the last
    /// component deletes every match in its directory. Symbolic links inside the tree are
    /// deleted, never followed, and the walk works on directory descriptors opened without
    /// following links, so a link planted during the delete cannot lead it out of the tree. "/",
    /// "." and ".." are refused (EINVAL). 1 when everything was deleted; 0 for an empty path, a
    /// missing path, a wildcard that matches nothing (ENOENT), or any entry that could not be
    /// deleted (the others are still deleted).
    static int DeleteFileW(const std::wstring& path);
    /// The same operation as `DeleteFileW`.
    static int DeleteDir(const std::wstring& path);
    /// Copies the file `from` to `to`, replacing `to`; the copy gets the source's permission bits
    /// and times. Copying a file onto itself fails (EINVAL) and leaves it intact. Both must be
    /// regular files (or `to` missing): a directory fails with EISDIR, anything else (a FIFO, a
    /// device) with EACCES, at once and without waiting for a partner of a FIFO.
    static int CopyFileW(const std::wstring& from, const std::wstring& to);
    /// Moves or renames a file or directory. Fails when `to` exists (EEXIST); a file (not a
    /// directory) moves to another file system by copy and delete.
    static int MoveFileW(const std::wstring& from, const std::wstring& to);
    /// The extension inside `path`: a pointer to its last "." in the last component, or to the
    /// terminating NUL when there is none; null for a null path.
    static const wchar_t* GetFileExt(const wchar_t* path);
    /// `GetFileExt` inside the string's own buffer.
    static const wchar_t* GetFileExt(const std::wstring& path);
    /// `ext` = the extension with its dot; 1 when it is not empty.
    static int GetFileExt(const std::wstring& path, std::wstring& ext);
    /// Appends to `root` the mount point of the file system that holds `path` (the nearest
    /// existing ancestor of `path` when it does not exist itself): 1, or 0 for a path that does
    /// not begin with "/".
    static int GetRootPath(const std::wstring& path, std::wstring& root);
    /// `size` = the size of the file `path` (opened with `FileIo` for reading, sharing reading
    /// and writing): 1; 0 with `size` unchanged when the file cannot be opened, which includes
    /// a path that names no regular file (EISDIR, EACCES; see `FileIo::Open`).
    static int GetFileSize(const std::wstring& path, unsigned long long& size);
    /// Capacity, used and free bytes of the file system that holds the directory `path`; all 0
    /// and the result 0 when it cannot be asked. Free counts every free block, also those kept
    /// for the superuser.
    static int GetDiskSize(const std::wstring& path, unsigned long long& total,
                           unsigned long long& used, unsigned long long& free);
    /// Capacity of the file system that holds `path` (see `GetDiskSize`).
    static int GetDiskTotalSize(const std::wstring& path, unsigned long long& total);
    /// Capacity minus free bytes of the file system that holds `path` (see `GetDiskSize`).
    static int GetDiskUsedSize(const std::wstring& path, unsigned long long& used);
    /// Free bytes of the file system whose root (`GetRootPath`) holds `path`, which may also name
    /// a file; 0 when the root cannot be found.
    static int GetDiskFreeSize(const std::wstring& path, unsigned long long& free);
};

}  // namespace Quarn
