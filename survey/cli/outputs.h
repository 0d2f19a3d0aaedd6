// corvane-cli's outputs besides the table on stdout: which the options ask for, their checks
// and their writing.

#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fdio.h"
#include "inventory.h"
#include "options.h"
#include "resulttable.h"

namespace Corvane::Cli {

/// One output besides the table on stdout: a path ("-": stdout), what to write there and, for a
/// file, the file it is written into (opened before the survey).
struct Output {
    const char* pszWhat = "";
    std::string strPath;
    std::function<void(const ResultTable&, FdWriter&)> fnWrite;
    std::unique_ptr<ReplacingFile> pFile;
};

/// JSON lines written as the results arrive into its output's file (or straight to stdout).
class StreamedOutput {
public:
    /// Takes the output, opened, and the inventory's other columns for the rows (which must
    /// outlive it); it writes nothing itself.
    void Open(Output output, const InventoryColumns& extra);
    /// Each table row's index among the inventory's values from now on (null: its own); the
    /// vector must outlive the output.
    void SetExtraRows(const std::vector<size_t>* pExtraRows) { m_pExtraRows = pExtraRows; }
    bool IsOpen() const { return !m_output.strPath.empty(); }
    const std::string& Path() const { return m_output.strPath; }
    /// Writes the line of the table's row nRow, with its reason and HTTPS flag.
    void Row(const ResultTable& table, int nRow);
    /// Ends the output; 0 or the errno of the step that failed.
    int Commit();

private:
    FdWriter& Writer() { return m_output.pFile ? m_output.pFile->Writer() : *m_pStdout; }

    Output m_output;
    const InventoryColumns* m_pExtra = nullptr;
    const std::vector<size_t>* m_pExtraRows = nullptr;
    std::unique_ptr<FdWriter> m_pStdout;
};

/// Lists the outputs that the options ask for into outputs, refuses one that names an input (the
/// device list, by default the one in strDir) or another output and opens the files (so that
/// each is known to be writable before the first camera is asked); the JSON lines, streamed as
/// the results arrive, go to jsonl, opened, instead. False, with a message for each that cannot
/// be written. The HTML report's default name takes the time that started holds now, the JSON
/// table the one it holds when it is written, and for a re-survey (strFirstStarted not empty
/// then) the earlier report's start before it. The CSV, JSON and JSON lines rows end in the
/// columns of extra as it is when they are written, indexed by the rows of the table written
/// (options, started, strFirstStarted and extra must outlive outputs).
bool PlanOutputs(const CliOptions& options, const std::wstring& strDir, const std::tm& started,
                 const std::string& strFirstStarted, const InventoryColumns& extra,
                 std::vector<Output>& outputs, StreamedOutput& jsonl);

/// "YYYY-MM-DDThh:mm:ssZ" of a UTC time.
std::string IsoTime(const std::tm& utc);

/// Writes one output; false, with a message, when it cannot be written.
bool WriteOutput(const Output& output, const ResultTable& table);

}  // namespace Corvane::Cli
