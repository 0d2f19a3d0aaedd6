#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "celltext.h"

namespace Corvane {

class SurveyWindow;

/// One camera of the device list. Its texts are held as CellText (in the object for the usual
/// lengths), so that a list of a million devices stays small.
struct VCADevice {
    CellText strIP;        ///< host name or address, exactly as written in the list
    CellText strPort;      ///< TCP port as text, exactly as written
    CellText strMac;       ///< MAC address text; only shown and exported
    CellText strUSN;       ///< unit serial number text; only shown and exported
    uint32_t nSecure = 0;  ///< 0 = plain HTTP, 1 = HTTPS
    CellText strID;        ///< user name for the camera (the login's)
    CellText strPW;        ///< password for the camera (the login's)
};

/// The device list, in the order of the list file's lines, in one block.
using VCADeviceList = std::vector<VCADevice>;

/// The most bytes of a list file that are read by default: the text buffer holds 102399 bytes
/// and a zero.
constexpr size_t kListTextCapacity = 102400;

/// A cap for whole lists, far beyond the text buffer: 64 MiB. Both front ends read this much.
constexpr size_t kWholeListCapacity = size_t{64} << 20;

/// How much of a list is read.
struct ListLoadOptions {
    /// The most bytes of the list that are read (by default 102399, the text buffer's).
    size_t nMaxBytes = kListTextCapacity - 1;
    /// The list is read whole or refused with a message instead of being cut silently: one
    /// longer than nMaxBytes (ListLoadResult::bTooLong) fails to load, and so does one that a NUL
    /// byte ends early (ListLoadResult::nNulLine) unless bLoadUpToNul.
    bool bRefuseLonger = false;
    /// With bRefuseLonger: a list that a NUL byte ends early loads up to it, with a message that
    /// names the line (ListEndsEarlyText), instead of being refused.
    bool bLoadUpToNul = false;
    /// A list with a line of ListLineIssue fails to load (the issues stay in the result).
    bool bRefuseLineIssues = false;
    /// A list file that cannot be read shows no message: the caller names the file and the
    /// reason itself (ListLoadResult::nReadError).
    bool bSilentReadError = false;
};

/// A list line that gives a device the survey cannot ask as written: one without IP or Port (a
/// "No IP/Port" row, as a blank line gives), or one whose Port is no number from 1 to 65535.
struct ListLineIssue {
    size_t nLine = 0;     ///< from 1
    std::wstring strWhy;  ///< e.g. "no IP", "port \"x\" is not a number from 1 to 65535"

    bool operator==(const ListLineIssue&) const = default;
};

/// What a load found besides the records.
struct ListLoadResult {
    /// The list was longer than ListLoadOptions::nMaxBytes and refused (see bRefuseLonger).
    bool bTooLong = false;
    /// The line (from 1) where a NUL byte ends the list's text early, so that what follows it is
    /// lost; 0 when none does. NUL bytes that only pad the list after its last line end lose
    /// nothing and give 0.
    size_t nNulLine = 0;
    /// A line of the list ends in CR LF: the CR then ends that line's last field (the flag, which
    /// makes the camera an HTTPS one) as the grammar reads it.
    bool bCrLf = false;
    /// The errno of a list file that could not be read (see ReadRegularFile), 0 otherwise.
    int nReadError = 0;
    /// The lines that give devices the survey cannot ask as written, in order.
    std::vector<ListLineIssue> lineIssues;
};

/// The message shown for a list refused for its length (ListLoadOptions::bRefuseLonger).
std::wstring ListTooLongText(size_t nMaxBytes);

/// The message shown for a list refused for a NUL byte in line nLine (ListLoadOptions::
/// bRefuseLonger).
std::wstring ListNulText(size_t nLine);

/// The message shown for a list that a NUL byte in line nLine ends early, loaded up to it
/// (ListLoadOptions::bLoadUpToNul).
std::wstring ListEndsEarlyText(size_t nLine);

/// The list that a survey reads when none is named: "<strDir>/VCAList.txt".
std::wstring DefaultListPath(const std::wstring& strDir);

/// Clears lstDevices and loads the list file strPath into it, every record with the given ID and
/// password. A file that cannot be opened or read, or that is no regular file (a directory, a FIFO,
/// which is never waited for, a device), shows "Cannot open VCAList.txt" (caption "VCA License",
/// warning icon) owned by pOwner (when not null, and unless ListLoadOptions::bSilentReadError);
/// every other failure is silent.
/// Only the first 102399 bytes of a longer file are read, a UTF-8 byte-order mark at its start is
/// skipped, and the text ends at the first zero byte; bytes are read as Latin-1 (in one pass over
/// the bytes; a global locale other than the classic one decodes the text with its facet first).
/// True when at least one record was loaded.
bool LoadVCAListFile(const std::wstring& strPath, const std::wstring& strID,
                     const std::wstring& strPW, VCADeviceList& lstDevices, SurveyWindow* pOwner);

/// As LoadVCAListFile, reading at most options.nMaxBytes. With options.bRefuseLonger, a longer
/// file is refused with the message ListTooLongText, and one that a NUL byte ends early with
/// ListNulText, or loaded up to it with ListEndsEarlyText (options.bLoadUpToNul); each with the
/// caption "VCA License" and the warning icon. result tells what the load found.
bool LoadVCAListFile(const std::wstring& strPath, const std::wstring& strID,
                     const std::wstring& strPW, VCADeviceList& lstDevices, SurveyWindow* pOwner,
                     const ListLoadOptions& options, ListLoadResult& result);

/// As LoadVCAListFile from a list already read (standard input): clears lstDevices and loads
/// the bytes with the same cap, byte-order mark, zero-byte end, messages and Latin-1 reading. True
/// when at least one record was loaded.
bool LoadVCAListBytes(std::string_view strBytes, const std::wstring& strID,
                      const std::wstring& strPW, VCADeviceList& lstDevices, SurveyWindow* pOwner,
                      const ListLoadOptions& options, ListLoadResult& result);

/// Appends the records of a list text to lstDevices: one line per LF, fields split at '|' (IP,
/// Port, Mac, USN), the piece after the last '|' is the flag ("0" plain, anything else HTTPS),
/// a line with five or more '|' is skipped. Nothing is trimmed. The lines of devices that cannot
/// be asked as written go to pIssues when it is not null. ParseVCAListBytes does the same for a
/// text of Latin-1 bytes, one character each.
void ParseVCAList(const std::wstring& strText, const std::wstring& strID, const std::wstring& strPW,
                  VCADeviceList& lstDevices, std::vector<ListLineIssue>* pIssues = nullptr);
void ParseVCAListBytes(std::string_view strText, const std::wstring& strID,
                       const std::wstring& strPW, VCADeviceList& lstDevices,
                       std::vector<ListLineIssue>* pIssues = nullptr);

}  // namespace Corvane
