// corvane-cli's outputs: the plan of the files to write and its checks, the streamed JSON lines
// and the writing of the rest at the end.

#include "outputs.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <utility>

#include "formats/csv.h"
#include "formats/html.h"
#include "formats/json.h"
#include "journal.h"
#include "quarn/convert.h"
#include "signals.h"
#include "status.h"
#include "vcadevice.h"

namespace Corvane::Cli {
namespace {

/// Records that an output on stdout can no longer be written (its reader has gone): the survey
/// stops as on a signal (bRunning: it is still asking cameras), with the status of SIGPIPE.
void StdoutGone(const char* pszWhat, bool bRunning) {
    NoteLine(std::string("corvane-cli: cannot write the ") + pszWhat + " to stdout: " +
             strerror(EPIPE) + (bRunning ? "; no further camera is asked\n" : "\n"));
    RequestStop(SIGPIPE);
}

/// Opens the file of an output ("-": stdout, which needs none); false with a message when it
/// cannot be written.
bool OpenOutput(Output& output) {
    if (output.strPath == "-") {
        return true;
    }
    output.pFile = std::make_unique<ReplacingFile>();
    if (int nError = output.pFile->Open(output.strPath); nError != 0) {
        CannotWrite(output.strPath, nError);
        return false;
    }
    return true;
}

/// The file that a path names, its directories resolved, and its last component too when bFollow
/// (as a file is read; an output replaces a symlink instead).
std::filesystem::path Resolved(const std::string& strPath, bool bFollow) {
    std::filesystem::path path(strPath);
    std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
    std::error_code error;
    std::filesystem::path resolved =
        bFollow ? std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error)
                : std::filesystem::weakly_canonical(directory, error) / path.filename();
    return error ? path : resolved;
}

/// True when an output's path names the file at strOther, another output's path or (bFollow) a
/// file that the run reads: the same path once resolved, or the same device and inode.
bool SameFile(const std::string& strOutput, const std::string& strOther, bool bFollow) {
    if (Resolved(strOutput, false) == Resolved(strOther, bFollow)) {
        return true;
    }
    struct stat stOutput {};
    struct stat stOther {};
    return lstat(strOutput.c_str(), &stOutput) == 0 &&
           (bFollow ? stat : lstat)(strOther.c_str(), &stOther) == 0 &&
           stOutput.st_dev == stOther.st_dev && stOutput.st_ino == stOther.st_ino;
}

/// What the path of outputs[nOutput] names besides: a file that the run reads or an earlier
/// output, for the refusal; empty when nothing.
std::string Clash(const CliOptions& options, const std::wstring& strDir,
                  const std::vector<Output>& outputs, size_t nOutput) {
    const std::string& strPath = outputs[nOutput].strPath;
    if (strPath == "-") {
        return "";
    }
    std::string strList =
        options.strList.empty() ? Quarn::tcs_to_utf8(DefaultListPath(strDir)) : options.strList;
    const std::pair<std::string, const char*> inputs[] = {
        {options.strList == "-" ? "" : strList, "the device list"},
        {options.strTargets == "-" ? "" : options.strTargets, "the inventory"},
        {options.strPasswordFile, "the password file"},
        {options.strNetrcFile, "the netrc file"},
        {options.strCaFile, "the CA certificates' file"},
        {options.strResume.empty() ? options.strJournal : options.strResume, "the journal"}};
    for (const auto& [strInput, pszWhat] : inputs) {
        if (!strInput.empty() && SameFile(strPath, strInput, true)) {
            return pszWhat;
        }
    }
    for (size_t i = 0; i < nOutput; ++i) {
        if (outputs[i].strPath != "-" && SameFile(strPath, outputs[i].strPath, false)) {
            return std::string("also the ") + outputs[i].pszWhat;
        }
    }
    return "";
}

}  // namespace

std::string IsoTime(const std::tm& utc) {
    char sz[32];
    strftime(sz, sizeof sz, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return sz;
}

void StreamedOutput::Open(Output output, const InventoryColumns& extra) {
    m_output = std::move(output);
    m_pExtra = &extra;
    m_pStdout = m_output.pFile ? nullptr : std::make_unique<FdWriter>(STDOUT_FILENO);
}

void StreamedOutput::Row(const ResultTable& table, int nRow) {
    FdWriter& out = Writer();
    bool bFailed = out.Error() != 0;
    ResultReason reason = table.GetReason(nRow);
    const size_t nIndex = static_cast<size_t>(nRow);
    WriteJsonRow(table.Rows()[nIndex], out,
                 {&reason, table.IsHttps(nRow), table.GetTiming(nRow), m_pExtra,
                  m_pExtraRows != nullptr ? (*m_pExtraRows)[nIndex] : nIndex});
    out.Put('\n');
    if (!out.Flush() && !bFailed && out.Error() == EPIPE && m_pStdout) {
        StdoutGone(m_output.pszWhat, true);
    }
}

int StreamedOutput::Commit() {
    if (m_output.pFile) {
        return m_output.pFile->Commit();
    }
    return m_pStdout->Flush() ? 0 : m_pStdout->Error();
}

bool PlanOutputs(const CliOptions& options, const std::wstring& strDir, const std::tm& started,
                 const std::string& strFirstStarted, const InventoryColumns& extra,
                 std::vector<Output>& outputs, StreamedOutput& jsonl) {
    if (!options.bNoHtml) {
        std::string strHtml = options.strHtml.empty()
                                  ? Quarn::tcs_to_utf8(ReportPath(strDir, started))
                                  : options.strHtml;
        outputs.push_back({"HTML report", strHtml, WriteReport, nullptr});
    }
    if (!options.strCsv.empty()) {
        outputs.push_back({"CSV table", options.strCsv,
                           [&options, &extra](const ResultTable& table, FdWriter& out) {
                               WriteCsv(table, out, options.bReasons, &extra);
                           },
                           nullptr});
    }
    if (!options.strJson.empty()) {
        outputs.push_back(
            {"JSON table", options.strJson,
             [&started, &strFirstStarted, &extra](const ResultTable& table, FdWriter& out) {
                 if (strFirstStarted.empty()) {
                     WriteJson(table, IsoTime(started), out, "", &extra, ThisHostName());
                 } else {
                     WriteJson(table, strFirstStarted, out, IsoTime(started), &extra,
                               ThisHostName());
                 }
             },
             nullptr});
    }
    if (!options.strJsonl.empty()) {
        // Streamed as the results arrive: the last output, taken by jsonl once opened.
        outputs.push_back({"JSON lines", options.strJsonl, nullptr, nullptr});
    }
    bool bWritable = true;
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (std::string strClash = Clash(options, strDir, outputs, i); !strClash.empty()) {
            Fail("cannot write " + outputs[i].strPath + ": it is " + strClash);
            bWritable = false;
        } else {
            bWritable = OpenOutput(outputs[i]) && bWritable;
        }
    }
    if (bWritable && !options.strJsonl.empty()) {
        jsonl.Open(std::move(outputs.back()), extra);
        outputs.pop_back();
    }
    return bWritable;
}

bool WriteOutput(const Output& output, const ResultTable& table) {
    int nError = 0;
    try {
        if (output.pFile) {
            output.fnWrite(table, output.pFile->Writer());
            nError = output.pFile->Commit();
        } else {
            fflush(stdout);
            FdWriter out(STDOUT_FILENO);
            output.fnWrite(table, out);
            nError = out.Flush() ? 0 : out.Error();
        }
    } catch (const std::exception& e) {
        Fail(std::string("cannot write the ") + output.pszWhat + " " + output.strPath + ": " +
             e.what());
        return false;
    }
    if (nError == EPIPE && !output.pFile) {
        StdoutGone(output.pszWhat, false);
        return true;
    }
    if (nError != 0) {
        CannotWrite(output.strPath, nError, output.pszWhat);
        return false;
    }
    return true;
}

}  // namespace Corvane::Cli
