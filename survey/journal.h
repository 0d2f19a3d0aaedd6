// The journal of a survey: its first line identifies the run, each further line is the JSON
// line of a row that got its final result, appended as the results arrive, so that a run that
// is killed can be resumed from it.

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fdio.h"
#include "formats/json.h"
#include "inventory.h"
#include "resulttable.h"
#include "vcadevice.h"

namespace Corvane {

/// The journal's format version, in its first line.
constexpr int kJournalVersion = 1;

/// What the first line of a journal tells: the run it belongs to and where it ran.
struct JournalHeader {
    int nVersion = kJournalVersion;
    std::string strList;      ///< ListDigest of the whole device list (before any shard)
    std::string strSettings;  ///< SettingsDigest of the settings that change results
    std::string strShard;     ///< "I/N", empty without a shard
    std::string strStarted;   ///< the first run's UTC start (not compared)
    std::string strHost;      ///< the first run's machine (not compared)
};

/// The list's digest: Fnv1a64, as 16 hex digits, of each device's identity (DeviceIdentity) and
/// flag ("10.0.0.7|80|0\n"), in list order.
std::string ListDigest(const VCADeviceList& devices);

/// The digest of a canonical text of settings (Fnv1a64 as 16 hex digits).
std::string SettingsDigest(std::string_view strCanonical);

/// The header as the journal's first line, with its LF: {"journal": "corvane", "version": 1,
/// "list": ..., "settings": ..., "shard": ..., "started": ..., "host": ...}.
std::string JournalHeaderLine(const JournalHeader& header);

/// Why a journal with the header found cannot continue the run of wanted; empty when it can.
std::string JournalMismatch(const JournalHeader& found, const JournalHeader& wanted);

/// A journal read back.
struct JournalContents {
    JournalHeader header;
    std::vector<ReportRow> rows;  ///< its rows, in order
    size_t nWholeBytes = 0;       ///< the bytes up to the end of its last whole line
    size_t nTornBytes = 0;        ///< the bytes of a torn last line (no LF) after them
};

/// Reads the journal file strPath: its header line and the rows of its whole lines; a torn last
/// line is left out (counted in nTornBytes). False, with the reason in strError, for a file that
/// cannot be read, a first line that is no journal header, or a whole line that is no row.
bool ReadJournal(const std::string& strPath, JournalContents& contents, std::string& strError);

/// Reads the journal text (ReadJournal's parsing).
bool ParseJournal(std::string_view strText, JournalContents& contents, std::string& strError);

/// True when a row holds a final result: a result other than "not surveyed" (an interrupted
/// run's row that was never asked) and other than none at all.
bool IsFinalRow(const ReportRow& row);

/// The machine's host name, for the headers that record where a run ran.
std::string ThisHostName();

/// Appends a journal's lines with write(2) on a descriptor opened O_APPEND: each batch of rows
/// in as few writes as its size needs (a 64 KiB buffer), flushed before Append returns, so that
/// a process killed at any moment leaves every batch handed over in the page cache (a torn last
/// line at most). Nothing is synced per batch; Close syncs the file (fdatasync) once.
class JournalWriter {
public:
    JournalWriter() = default;
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    /// Starts a new journal at strPath with the header: refused (EEXIST) when the file exists
    /// and is not empty. 0 or the errno.
    int Create(const std::string& strPath, const JournalHeader& header);
    /// Continues the journal at strPath, cut to its first nWholeBytes bytes (a torn last line
    /// dropped). 0 or the errno.
    int Continue(const std::string& strPath, size_t nWholeBytes);
    bool IsOpen() const { return m_fd >= 0; }
    /// Appends the JSON lines of the table's rows (their reasons, flags, timings and the
    /// inventory's columns of pExtra, indexed by row, or for each row by its entry of
    /// pExtraRows when not null); nothing after a failed write.
    void Append(const ResultTable& table, const std::vector<int>& rows,
                const InventoryColumns* pExtra, const std::vector<size_t>* pExtraRows = nullptr);
    /// Syncs and closes; 0 or the errno of the first failed write, sync or close.
    int Close();

private:
    int m_fd = -1;
    int m_nError = 0;
};

}  // namespace Corvane
