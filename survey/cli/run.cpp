// corvane-cli's run: the survey from the options to the exit status, the list from stdin and
// the rows that --retry-from asks again.

#include "run.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "cliwindow.h"
#include "convert.h"
#include "credentials.h"
#include "fdio.h"
#include "login.h"
#include "quarn/convert.h"
#include "results.h"
#include "resurvey.h"
#include "signals.h"
#include "status.h"
#include "summary.h"
#include "tables.h"

namespace Corvane::Cli {
namespace {

/// Names on stderr (for -v) the cameras that asked for Basic credentials over plain HTTP, which
/// were not sent, and how to send them.
void NoteBasicWithheld(const SurveyLogic& logic, CliWindow& window) {
    if (logic.GetBasicWithheld().empty()) {
        return;
    }
    std::string strNote =
        "corvane-cli: these cameras asked for Basic credentials over plain HTTP, which carries the "
        "password in clear text, or over HTTPS whose certificate was not checked (-k), which "
        "hands it to whoever answers; the login was not sent (--allow-basic-http sends it):\n";
    for (const auto& [strIP, strPort] : logic.GetBasicWithheld()) {
        strNote += "  " + Quarn::tcs_to_utf8(EscapeLine(strIP, 255)) + " port " +
                   Quarn::tcs_to_utf8(EscapeLine(strPort, 255)) + "\n";
    }
    window.Note(strNote);
}

/// The list as the messages name it: the path given, "VCAList.txt" by default, "stdin" for -.
std::string ListName(const CliOptions& options) {
    return options.strList.empty()  ? "VCAList.txt"
           : options.strList == "-" ? "stdin"
                                    : options.strList;
}

/// Warns of each list line that gives a device that cannot be asked as written, by its number.
void NoteLineIssues(const std::string& strList, const std::vector<ListLineIssue>& issues,
                    CliWindow& window) {
    for (const ListLineIssue& issue : issues) {
        window.Note("corvane-cli: " + strList + ":" + std::to_string(issue.nLine) +
                    ": warning: " + Quarn::tcs_to_utf8(EscapeLine(issue.strWhy, 255)) + "\n");
    }
}

/// The program's working directory, wide; false when it cannot be read.
bool WorkingDirectory(std::wstring& strDir) {
    std::unique_ptr<char, decltype(&free)> pDir(getcwd(nullptr, 0), &free);
    if (!pDir) {
        return false;
    }
    strDir = Quarn::utf8_to_tcs(pDir.get());
    return true;
}

}  // namespace

SurveySettings Run::Settings() {
    SurveySettings settings;
    settings.strProgramDir = m_strDir;
    settings.strListFile = Quarn::utf8_to_tcs(m_options.strList);
    settings.listBytes = std::exchange(m_listBytes, std::nullopt);  // a whole list, moved
    // The whole list is read, up to a cap far beyond any fleet's; a longer one is refused.
    settings.list.nMaxBytes = kWholeListCapacity;
    settings.list.bRefuseLonger = true;
    settings.list.bRefuseLineIssues = m_options.bStrict;
    // A list that cannot be read is named with its reason here (ListFailure), not by the loader.
    settings.list.bSilentReadError = true;
    settings.nParallel = m_options.nParallel;
    settings.engine = m_options.engine;
    settings.strNetrcFile = m_options.strNetrcFile;
    settings.query.bInsecure = m_options.bInsecure;
    settings.devices = m_devices;
    settings.query.strCaFile = m_options.strCaFile;
    settings.query.bAllowBasicHttp = m_options.bAllowBasicHttp;
    settings.query.nConnectTimeoutMs = m_options.nConnectTimeoutMs;
    settings.query.nExchangeSeconds = m_options.nMaxTimeSeconds;
    settings.pacing = m_options.pacing;
    settings.fnSelect = [this](const VCADeviceList& devices, std::vector<bool>& keep) {
        return SelectDevices(devices, keep);
    };
    settings.fnFinal = [this](const ResultTable& table, const std::vector<int>& rows) {
        m_journal.Append(table, rows, &m_extra, m_bResumed ? &m_retried : nullptr);
    };
    return settings;
}

JournalHeader Run::WantedHeader(const VCADeviceList& devices) const {
    // The settings that change results; the login is left out (a resumed run may use another).
    const CliOptions& o = m_options;
    std::string strSettings = "connect-timeout-ms=" + std::to_string(o.nConnectTimeoutMs) +
                              "\nmax-time=" + std::to_string(o.nMaxTimeSeconds) +
                              "\ninsecure=" + std::to_string(o.bInsecure) +
                              "\nallow-basic-http=" + std::to_string(o.bAllowBasicHttp) +
                              "\ncacert=" + o.strCaFile + "\nnetrc-file=" + o.strNetrcFile + "\n";
    return {kJournalVersion,
            ListDigest(devices),
            SettingsDigest(strSettings),
            m_shard ? m_shard->Text() : "",
            IsoTime(m_started),
            ThisHostName()};
}

bool Run::SelectDevices(const VCADeviceList& devices, std::vector<bool>& keep) {
    JournalHeader wanted = WantedHeader(devices);
    for (size_t i = 0; m_shard && i < devices.size(); ++i) {
        keep[i] = m_shard->Holds(devices[i]);
    }
    // The inventory's other columns follow the shard's devices: the outputs' rows, also on a
    // resumed run, whose survey's rows find theirs through m_retried.
    size_t nKept = 0;
    for (size_t i = 0; i < m_extra.values.size(); ++i) {
        if ((i >= keep.size() || keep[i]) && nKept++ != i) {
            m_extra.values[nKept - 1] = std::move(m_extra.values[i]);
        }
    }
    m_extra.values.resize(nKept);
    if (!m_options.strResume.empty() && !ResumeFrom(devices, keep, wanted)) {
        m_bSelectFailed = true;
        return false;
    }
    if (!m_options.strJournal.empty()) {
        if (int nError = m_journal.Create(m_options.strJournal, wanted); nError != 0) {
            Fail("cannot start the journal " + m_options.strJournal + ": " +
                 (nError == EEXIST ? "it exists and is not empty (--resume continues it)"
                                   : WriteErrorReason(m_options.strJournal, nError)));
            m_bSelectFailed = true;
            return false;
        }
    }
    m_bNothingLeft = std::find(keep.begin(), keep.end(), true) == keep.end();
    return !m_bNothingLeft;
}

/// Reads the journal of --resume, refuses one of another run, and leaves out the devices that
/// have a final result there; the outputs' rows (m_earlier) are the shard's devices in list
/// order, the journal's row for each that has one.
bool Run::ResumeFrom(const VCADeviceList& devices, std::vector<bool>& keep,
                     const JournalHeader& wanted) {
    const std::string& strPath = m_options.strResume;
    JournalContents journal;
    std::string strError;
    if (!ReadJournal(strPath, journal, strError)) {
        Fail("cannot resume from " + strPath + ": " + strError);
        return false;
    }
    if (std::string strWhy = JournalMismatch(journal.header, wanted); !strWhy.empty()) {
        Fail("cannot resume from " + strPath + ": " + strWhy);
        return false;
    }
    if (journal.nTornBytes != 0) {
        NoteLine("corvane-cli: " + strPath + ": its torn last line (" +
                 std::to_string(journal.nTornBytes) +
                 " bytes, a result being written when the run ended) is dropped\n");
    }
    if (int nError = m_journal.Continue(strPath, journal.nWholeBytes); nError != 0) {
        Fail("cannot append to the journal " + strPath + ": " + WriteErrorReason(strPath, nError));
        return false;
    }
    std::multimap<std::wstring, size_t> finals;
    for (size_t i = 0; i < journal.rows.size(); ++i) {
        if (IsFinalRow(journal.rows[i])) {
            finals.emplace(journal.rows[i].strIP + L"|" + journal.rows[i].strPort, i);
        }
    }
    m_earlier.clear();
    m_retried.clear();
    for (size_t i = 0; i < devices.size(); ++i) {
        if (!keep[i]) {
            continue;
        }
        const VCADevice& device = devices[i];
        auto it = finals.find(device.strIP.Wide() + L"|" + device.strPort.Wide());
        if (it != finals.end()) {
            m_earlier.push_back(journal.rows[it->second]);
            finals.erase(it);
            keep[i] = false;
        } else {
            m_retried.push_back(m_earlier.size());
            m_earlier.push_back({device.strIP,
                                 device.strPort,
                                 device.strMac,
                                 device.strUSN,
                                 L"",
                                 {},
                                 device.nSecure != 0,
                                 {}});
        }
    }
    m_bResumed = true;
    m_jsonl.SetExtraRows(&m_retried);
    m_strEarlierStart = journal.header.strStarted;
    return true;
}

/// Reads the list of --list - from stdin, at most one byte beyond the cap (which the survey then
/// refuses), in steps of ReadFully (the text grows with what comes, not to the cap at once);
/// false with a message when stdin cannot be read.
bool Run::ReadListFromStdin() {
    std::string strBytes;
    if (int nError = ReadStdin(kWholeListCapacity, strBytes); nError != 0) {
        Fail(std::string("cannot read the device list from stdin: ") + strerror(nError));
        return false;
    }
    m_listBytes = std::move(strBytes);
    return true;
}

/// Reads the report of --retry-from and picks its rows without a licence answer, each with its
/// device from the list where the list has it; false with a message when the report cannot be
/// read.
bool Run::PlanRetry(const std::wstring& strID, const std::wstring& strPW) {
    if (std::string strError;
        !ReadJsonReportFile(m_options.strRetryFrom, m_earlier, strError, &m_strEarlierStart)) {
        Fail("cannot read the report " + m_options.strRetryFrom + ": " + strError);
        return false;
    }
    m_retried = m_options.retryOn.empty() ? UnansweredRows(m_earlier)
                                          : RowsWithReasons(m_earlier, m_options.retryOn);
    // The list, where there is one, gives the devices their flags; the rest are plain HTTP. A
    // list that would lose lines is refused, as for a survey.
    VCADeviceList list;
    ListLoadResult loaded;
    ListLoadOptions whole{kWholeListCapacity, true};
    std::wstring strList = m_options.strList.empty() ? DefaultListPath(m_strDir)
                                                     : Quarn::utf8_to_tcs(m_options.strList);
    if (m_listBytes) {
        LoadVCAListBytes(*m_listBytes, strID, strPW, list, nullptr, whole, loaded);
    } else {
        LoadVCAListFile(strList, strID, strPW, list, nullptr, whole, loaded);
    }
    if (loaded.bTooLong || loaded.nNulLine != 0) {
        std::wstring strWhy =
            loaded.bTooLong ? ListTooLongText(whole.nMaxBytes) : ListNulText(loaded.nNulLine);
        Fail(Quarn::tcs_to_utf8(strList + L": " + strWhy));
        return false;
    }
    m_devices = ResurveyDevices(m_earlier, m_retried, list);
    return true;
}

/// The table that the outputs show: the survey's, or for --retry-from the earlier report's rows
/// with the new results in those surveyed again.
const ResultTable& Run::Merged(const ResultTable& surveyed, ResultTable& merged) {
    if (m_options.strRetryFrom.empty() && !m_bResumed) {
        return surveyed;
    }
    std::vector<ReportRow> rows = m_earlier;
    MergeResurvey(rows, m_retried, surveyed);
    merged = ToResultTable(rows);
    return merged;
}

/// Streams a finished row's JSON line, once per row.
void Run::OnResult(const ResultTable& table, int nRow) {
    if (!m_jsonl.IsOpen()) {
        return;
    }
    m_streamed.resize(static_cast<size_t>(table.RowCount()));
    if (!m_streamed[static_cast<size_t>(nRow)]) {
        m_streamed[static_cast<size_t>(nRow)] = true;
        m_jsonl.Row(table, nRow);
    }
}

/// Writes every output, the table on stdout and the summary; returns the exit status.
int Run::Finish(SurveyLogic& logic, CliWindow& window) {
    int nSignal = StopSignal();
    window.EndProgress(nSignal != 0);
    // An interrupted survey's rows that were not queried are marked in its own table, which the
    // stopped survey no longer changes: a large table is never copied.
    ResultTable& marked = logic.Results();
    const ResultTable* pTable = &marked;
    for (int nRow = 0; nSignal != 0 && nRow < marked.RowCount(); ++nRow) {
        const CellText& result = marked.Rows()[static_cast<size_t>(nRow)][kResultColumn];
        if (result.Size() == 0 || result == kWaiting ||
            marked.GetReason(nRow).reason == Reason::NotSurveyed) {
            marked.SetResult(nRow, kNotSurveyed);
            marked.SetReason(nRow, {Reason::NotSurveyed, 0, false});
        }
    }
    for (int nRow = 0; nRow < pTable->RowCount(); ++nRow) {
        OnResult(*pTable, nRow);
    }
    ResultTable merged;
    const ResultTable& table = Merged(*pTable, merged);
    bool bWritten = true;
    if (m_jsonl.IsOpen()) {
        // A stdout that lost its reader has been named already.
        int nError = m_jsonl.Commit();
        if (nError != 0 && !(nError == EPIPE && m_jsonl.Path() == "-")) {
            bWritten = CannotWrite(m_jsonl.Path(), nError) == 0;
        }
    }
    if (int nError = m_journal.Close(); nError != 0) {
        const std::string& strPath =
            m_options.strResume.empty() ? m_options.strJournal : m_options.strResume;
        bWritten = CannotWrite(strPath, nError, "journal") == 0;
    }
    bool bToStdout = m_jsonl.IsOpen() && m_jsonl.Path() == "-";
    for (const Output& output : m_outputs) {
        bWritten = WriteOutput(output, table) && bWritten;
        bToStdout = bToStdout || output.strPath == "-";
        if (output.strPath != "-" && !m_options.bQuiet) {
            window.Note(std::string("corvane-cli: ") + output.pszWhat + " " + output.strPath +
                        "\n");
        }
    }
    if (!bToStdout) {
        FormatTable(table, [&](std::string_view strPiece) { window.Print(strPiece); });
    }
    if (m_options.bVerbose) {
        NoteBasicWithheld(logic, window);
    }
    if (!m_options.bQuiet) {
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - m_start;
        window.Note(Summary(*pTable, elapsed.count(), &table == pTable ? nullptr : &table));
    }
    // A signal that came while the outputs were written, or a stdout that lost its reader, counts
    // as well.
    if (int nStop = FinalStopSignal(); nStop != 0) {
        return 128 + nStop;
    }
    if (!bWritten) {
        return kExitUsage;
    }
    for (int nRow = 0; nRow < table.RowCount(); ++nRow) {
        if (!IsLicenceAnswer(table.Rows()[static_cast<size_t>(nRow)][kResultColumn]) ||
            !IsWholeAnswer(table.GetReason(nRow).reason)) {
            return kExitUnanswered;
        }
    }
    return kExitAnswered;
}

int Run::FinishUnasked(const std::string& strNote) {
    CliWindow window(false, false);
    SurveySettings settings;
    SurveyLogic logic(window, settings);
    if (!m_options.bQuiet) {
        window.Note("corvane-cli: " + strNote + "\n");
    }
    return Finish(logic, window);
}

/// The message and exit status of a list that did not load.
int Run::ListFailure(const ListLoadResult& loaded, CliWindow& window) const {
    const std::string strList = ListName(m_options);
    if (loaded.nReadError != 0) {
        return Fail(strList + ": " + ReadErrorReason(loaded.nReadError, kWholeListCapacity));
    }
    if (m_options.bStrict && !loaded.lineIssues.empty()) {
        NoteLineIssues(strList, loaded.lineIssues, window);
        return Fail(strList + ": " + std::to_string(loaded.lineIssues.size()) +
                    (loaded.lineIssues.size() == 1 ? " line gives" : " lines give") +
                    " a device that cannot be asked as written (--strict)");
    }
    const std::string strSource = m_options.strTargets.empty()  ? strList
                                  : m_options.strTargets == "-" ? "stdin"
                                                                : m_options.strTargets;
    return window.ShowedWarning() ? kExitUsage : Fail(strSource + " holds no device");
}

int Run::operator()() {
    if (!WorkingDirectory(m_strDir)) {
        return Fail(std::string("cannot read the working directory: ") + strerror(errno));
    }
    if (!m_options.strCaFile.empty() && access(m_options.strCaFile.c_str(), R_OK) != 0) {
        return Fail("cannot read " + m_options.strCaFile);
    }
    if (!PlanOutputs(m_options, m_strDir, m_started, m_strEarlierStart, m_extra, m_outputs,
                     m_jsonl)) {
        return kExitUsage;
    }
    std::wstring strID;
    std::wstring strPW;
    TextWiper wipeID(strID);
    TextWiper wipePW(strPW);
    if (!TakeLogin(m_options, strID, strPW)) {
        return kExitUsage;
    }
    if (m_options.strList == "-" && !ReadListFromStdin()) {
        return kExitUsage;
    }
    if (!m_options.strTargets.empty() && !LoadTargetDevices(m_options, m_devices, m_extra)) {
        return kExitUsage;
    }
    if (!m_options.strRetryFrom.empty()) {
        if (!PlanRetry(strID, strPW)) {
            return kExitUsage;
        }
        if (m_retried.empty()) {
            return FinishUnasked("every row of " + m_options.strRetryFrom +
                                 " has a licence answer; nothing to survey again");
        }
    }
    if (m_options.nShardFromEnv != 0) {
        Shard shard;
        std::string strError;
        if (!ShardFromIndexText(getenv("JOB_COMPLETION_INDEX"), "JOB_COMPLETION_INDEX",
                                m_options.nShardFromEnv, shard, strError)) {
            return Fail("--shard-from-env: " + strError);
        }
        m_shard = shard;
    } else {
        m_shard = m_options.shard;
    }
    CliWindow window(!m_options.bQuiet && isatty(STDERR_FILENO) != 0, m_options.bVerbose);
    WindowRegistration registration(window);
    SurveyLogic logic(window, Settings());
    window.ShowResults(logic.Results());
    window.SetExchangeLimit(std::chrono::seconds(m_options.nMaxTimeSeconds));
    window.OnEachResult([&](int nRow) { OnResult(logic.Results(), nRow); });
    logic.SetLogin(strID, strPW);
    WipeText(strID);
    WipeText(strPW);
    m_start = std::chrono::steady_clock::now();
    m_started = UtcNow();
    if (m_options.bInsecure && !m_options.bQuiet) {
        window.Note(
            "corvane-cli: warning: --insecure: the cameras' certificates and names are not "
            "checked; anyone on the path can read the login\n");
    }
    if (!logic.StartSurvey()) {
        if (m_bNothingLeft) {
            return FinishUnasked(m_bResumed
                                     ? "every camera of " + m_options.strResume +
                                           " has a final result; nothing to ask"
                                     : "shard " + m_shard->Text() + " holds no camera of the list");
        }
        return m_bSelectFailed ? kExitUsage : ListFailure(logic.ListLoad(), window);
    }
    if (!m_options.bQuiet) {
        NoteLineIssues(ListName(m_options), logic.ListLoad().lineIssues, window);
    }
    if (logic.ListLoad().bCrLf && !m_options.bQuiet) {
        window.Note(
            "corvane-cli: warning: the device list has CR LF line ends: the CR ends each such "
            "line's flag, which then means HTTPS (also for \"0\"); convert it with dos2unix\n");
    }
    window.Queue().RunUntil([&] { return logic.IsComplete() || StopSignal() != 0; },
                            DialogQueue::Clock::time_point::max());
    if (!logic.IsComplete()) {
        // No further camera is asked; the running exchanges end within their limits and keep
        // their results, the rest is not surveyed.
        if (!m_options.bQuiet) {
            const char* pszWhy = StopSignal() == SIGPIPE ? "" : "interrupted, ";
            window.Note(std::string("corvane-cli: ") + pszWhy +
                        "waiting for the running exchanges to end\n");
        }
        logic.Interrupt();
        window.Queue().RunUntil([&] { return logic.IsComplete(); },
                                DialogQueue::Clock::time_point::max());
    }
    logic.Teardown();
    return Finish(logic, window);
}

}  // namespace Corvane::Cli
