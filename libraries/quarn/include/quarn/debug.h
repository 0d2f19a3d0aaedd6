#pragma once

// The debug log: lines of any process of the user appended to a ring of files.

#include "quarn/export.h"

namespace Quarn {

// The debug log: printf-style lines appended to a rotating set of files shared by every process
// of the user that uses the library. It neither filters by level nor can be switched off.
//
// Each line is the prefix "Lv%d:%I64d %-30s(%5d) " (level, current time value of `GetCurTime`,
// source file padded to 30 characters, source line in 5) and the formatted message; a final line
// feed becomes CR LF, nothing is added otherwise. Formats follow the Windows printf family (see
// quarn/trace.h): in the wide form `%s` takes a wide string. Narrow lines are written as their
// bytes, wide lines as UTF-16LE (characters beyond U+FFFF as surrogate pairs), both into the same
// files, without a byte-order mark.
//
// Files: under the log root $TMPDIR/QuarnDebug (without TMPDIR /tmp/QuarnDebug-<uid>, the
// effective user's number, so that users who share /tmp each have a root of their own), the run
// directories 0 (current) to 10 (oldest). The first line of a process moves the runs one place on
// (10 is deleted) and starts an empty 0; a process that was already logging keeps its directory
// path and so goes on in the new 0. A run holds QuarnDebugLog1.txt to QuarnDebugLog5.txt, used in
// a ring: when the current file has reached 20 MiB (20971520 bytes) the next one is deleted and
// used. The position in the ring is shared by all processes that log under the same root: the
// file QuarnDebugRing.txt of the root holds the current file's number. They all append to the
// same current file, the process that finds it full moves the ring on for all, and no process
// deletes a file that another one still appends to. A new process starts the ring of its new run
// at QuarnDebugLog1.txt, and processes that were already logging follow it there.
// Lines of all threads and processes are appended under the named mutex "## Quarn Debug Log ##",
// so they never mix. A process keeps its current log file open between lines and, before each
// line, checks that the file still has its name: when the file was deleted, renamed or replaced
// (by this process, another one or a user clearing old logs) the path is opened afresh and the
// line creates the file again, and the other processes follow into it. A rotation of the runs or
// a step of the ring by another process is also seen at the next line. So lines go to the file
// that the path names and other processes append between them. A line of another process, or one
// after a line that a killed writer left unfinished, starts on a line of its own. The file is held
// open by a `FileIo` with read and write access and full sharing, so while a logging process runs,
// another `FileIo` that asks to use its current log file exclusively is refused; the lines are
// appended through a second descriptor of the same file. Only a regular file is used as a log file:
// anything else at its path makes the lines be dropped (a FIFO would stop the writer for good).
//
// The log root is private to the user: it is created with mode 0700, and an existing root is
// used only when it is a real directory (not a symbolic link) owned by the user; its group and
// other permissions are then removed. A root that fails these checks makes every line be
// dropped, so another user cannot make the log write or delete anything.
//
// Lines are dropped when the mutex cannot be opened, the log root is unusable, the file cannot be
// opened or the message cannot be formatted; an unusable root (another user's, say) is told once
// on standard error. Callable from any thread.

/// Appends a narrow debug-log line: level, source file and line, then the message formatted from
/// `pszFormat` and its arguments.
QUARN_API void OutputDebugLogA(unsigned int nLevel, const char* pszFile, unsigned int nLine,
                               const char* pszFormat, ...);

/// Appends a wide debug-log line (UTF-16LE in the file); `%s` takes a wide string.
QUARN_API void OutputDebugLogW(unsigned int nLevel, const wchar_t* pszFile, unsigned int nLine,
                               const wchar_t* pszFormat, ...);

}  // namespace Quarn
