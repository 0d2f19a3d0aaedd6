// corvane-cli: the survey in a terminal. Loads the device list, asks every camera for its VCA
// licence (ten at a time unless -j says otherwise), shows the progress and each result on
// stderr, then prints the table on stdout and writes the HTML report (and CSV, JSON or JSON
// lines when asked).

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cliwindow.h"
#include "fdio.h"
#include "filelimit.h"
#include "formats/csv.h"
#include "formats/html.h"
#include "formats/json.h"
#include "login.h"
#include "options.h"
#include "quarn/convert.h"
#include "quarn/version.h"
#include "results.h"
#include "resurvey.h"
#include "surveylogic.h"
#include "tables.h"
#include "terminal.h"

namespace {

using namespace Corvane;
using namespace Corvane::Cli;

constexpr int kExitAnswered = 0;
constexpr int kExitUnanswered = 1;
constexpr int kExitUsage = 2;

/// The result of a row that the survey did not reach before it was interrupted.
constexpr const wchar_t* kNotSurveyed = L"not surveyed";

int Fail(const std::string& strMessage) {
    fprintf(stderr, "corvane-cli: %s\n", strMessage.c_str());
    return kExitUsage;
}

// ---- Signals --------------------------------------------------------------------------------

/// The first SIGINT, SIGTERM or SIGHUP, or SIGPIPE once an output on stdout has lost its reader
/// (0: none yet).
std::atomic<int> g_nStopSignal{0};
/// The window of the running survey, which the signal thread wakes; null outside the survey.
std::mutex g_windowMutex;
CliWindow* g_pWindow = nullptr;

/// The signals that the signal thread takes; blocked in every other thread.
sigset_t HandledSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);  // the terminal closed, an SSH session lost: stop as for SIGTERM
    sigaddset(&set, SIGWINCH);
    return set;
}

/// Takes the signals one by one: SIGWINCH redraws the bar; the first SIGINT, SIGTERM or SIGHUP
/// during the survey asks it to stop (the main thread sees g_nStopSignal); a second one, or one
/// outside the survey (at the password prompt), removes the outputs' temporaries, restores the
/// terminal and ends the program at once.
void SignalLoop(sigset_t set) {
    for (;;) {
        int nSignal = 0;
        if (sigwait(&set, &nSignal) != 0) {
            continue;
        }
        std::lock_guard<std::mutex> lock(g_windowMutex);
        if (nSignal == SIGWINCH) {
            if (CliWindow* pWindow = g_pWindow) {
                pWindow->PostDialogCall([pWindow] { pWindow->Resized(); });
            }
            continue;
        }
        int nFirst = 0;
        if (g_nStopSignal.compare_exchange_strong(nFirst, nSignal) && g_pWindow != nullptr) {
            g_pWindow->PostDialogCall([] {});  // wakes the queue, which then sees the stop
            continue;
        }
        RemoveTemporaries();
        RestoreTerminal();
        static const char kEnd[] = "\ncorvane-cli: interrupted\n";
        WriteFully(STDERR_FILENO, kEnd, sizeof kEnd - 1);
        _exit(128 + (nFirst != 0 ? nFirst : nSignal));
    }
}

/// The first stop signal, for the exit status, read as the window is taken from the signal thread:
/// a signal that comes later, while the program ends, ends it at once with its own status instead
/// of being lost.
int FinalStopSignal() {
    std::lock_guard<std::mutex> lock(g_windowMutex);
    g_pWindow = nullptr;
    return g_nStopSignal.load();
}

/// Registers the survey's window with the signal thread while it lives.
class WindowRegistration {
public:
    explicit WindowRegistration(CliWindow& window) {
        std::lock_guard<std::mutex> lock(g_windowMutex);
        g_pWindow = &window;
    }
    ~WindowRegistration() {
        std::lock_guard<std::mutex> lock(g_windowMutex);
        g_pWindow = nullptr;
    }
    WindowRegistration(const WindowRegistration&) = delete;
    WindowRegistration& operator=(const WindowRegistration&) = delete;
};

// ---- Login ----------------------------------------------------------------------------------

/// The most bytes of a password line before its LF.
constexpr size_t kMaxPasswordLine = 4096;

/// The first line of fd without its line end into strLine, read a byte at a time up to
/// kMaxPasswordLine bytes; empty when the reading succeeded, else why it failed: a failed read,
/// a longer line or a NUL byte in it (which no password holds; /dev/zero gives nothing else).
std::string ReadFirstLine(int fd, std::string& strLine) {
    strLine.clear();
    strLine.reserve(kMaxPasswordLine);  // never moved, so no copy of the password is left behind
    char c = 0;
    ssize_t n = 0;
    while ((n = read(fd, &c, 1)) > 0 || (n < 0 && errno == EINTR)) {
        if (n < 0) {
            continue;
        }
        if (c == '\n') {
            break;
        }
        if (c == '\0') {
            return "the line holds a NUL byte";
        }
        if (strLine.size() == kMaxPasswordLine) {
            return "the line is longer than " + std::to_string(kMaxPasswordLine) + " bytes";
        }
        strLine += c;
    }
    if (n < 0) {
        return strerror(errno);
    }
    if (!strLine.empty() && strLine.back() == '\r') {
        strLine.pop_back();
    }
    return "";
}

/// Whether the bytes are well-formed UTF-8 (they convert to wide text and back unchanged).
bool IsUtf8(const std::string& str) {
    return Quarn::tcs_to_utf8(Quarn::utf8_to_tcs(str)) == str;
}

/// The password of --password-file or --password-stdin into strPW; false with a message.
bool TakePasswordOption(const CliOptions& options, std::wstring& strPW) {
    std::string strLine;
    if (options.bPasswordStdin) {
        if (std::string strWhy = ReadFirstLine(STDIN_FILENO, strLine); !strWhy.empty()) {
            Fail("cannot read the password from stdin: " + strWhy);
            return false;
        }
    } else {
        int fd = open(options.strPasswordFile.c_str(), O_RDONLY | O_CLOEXEC);
        std::string strWhy = fd < 0 ? strerror(errno) : ReadFirstLine(fd, strLine);
        if (fd >= 0) {
            close(fd);
        }
        if (!strWhy.empty()) {
            Fail("cannot read the password file " + options.strPasswordFile + ": " + strWhy);
            return false;
        }
    }
    if (strLine.empty()) {
        Fail("the password given is empty");
        return false;
    }
    if (!IsUtf8(strLine)) {
        Fail("the password is not valid UTF-8");
        return false;
    }
    strPW = Quarn::utf8_to_tcs(strLine);
    return true;
}

/// Why the ID or password (named by pszWhat) cannot be sent; empty when it can.
std::string LoginProblem(const char* pszWhat, const std::wstring& strValue) {
    if (HasControlCharacter(strValue)) {
        return "the ID and the password must not hold control characters";
    }
    try {
        // The survey sends the login in the narrow encoding.
        Quarn::tcs_to_mbs(strValue, std::locale());
    } catch (const std::runtime_error&) {
        return std::string(pszWhat) + " holds a character that cannot be sent (beyond U+00FF)";
    }
    return "";
}

/// The login of the arguments and options, what is missing of it asked on the terminal. False,
/// with a message that never shows the login, when there is none or it cannot be sent.
/// The login of the options is wiped once taken.
bool TakeLogin(CliOptions& options, std::wstring& strID, std::wstring& strPW) {
    const char* const whats[] = {"the ID", "the password"};
    for (size_t i = 0; i < options.login.size(); ++i) {
        const std::string& str = options.login[i];
        if (!IsUtf8(str)) {
            Fail(std::string(whats[i]) + " is not valid UTF-8");
            return false;
        }
    }
    strID = options.login.size() > 0 ? Quarn::utf8_to_tcs(options.login[0]) : L"";
    strPW = options.login.size() > 1 ? Quarn::utf8_to_tcs(options.login[1]) : L"";
    for (std::string& str : options.login) {
        WipeText(str);
    }
    if ((options.bPasswordStdin || !options.strPasswordFile.empty()) &&
        !TakePasswordOption(options, strPW)) {
        return false;
    }
    if (strID.empty() || strPW.empty()) {
        switch (AskLogin(strID, strPW)) {
            case LoginOutcome::NoTerminal:
                Fail("no terminal to ask for the ID and password; give them as arguments");
                return false;
            case LoginOutcome::Cancelled:
                Fail("no login given");
                return false;
            case LoginOutcome::Given:
                break;
        }
    }
    for (std::string strProblem : {LoginProblem(whats[0], strID), LoginProblem(whats[1], strPW)}) {
        if (!strProblem.empty()) {
            Fail(strProblem);
            return false;
        }
    }
    return true;
}

// ---- Outputs --------------------------------------------------------------------------------

/// One output besides the table on stdout: a path ("-": stdout), what to write there and, for a
/// file, the file it is written into (opened before the survey).
struct Output {
    const char* pszWhat = "";
    std::string strPath;
    std::function<void(const ResultTable&, FdWriter&)> fnWrite;
    std::unique_ptr<ReplacingFile> pFile;
};

/// Records that an output on stdout can no longer be written (its reader has gone): the survey
/// stops as on a signal, with the status of SIGPIPE.
void StdoutGone(const char* pszWhat) {
    std::string strLine = std::string("corvane-cli: cannot write the ") + pszWhat +
                          " to stdout: " + strerror(EPIPE) + "; no further camera is asked\n";
    {
        std::lock_guard<std::mutex> lock(g_windowMutex);
        if (g_pWindow != nullptr) {
            g_pWindow->Note(strLine);  // above the progress bar
        } else {
            fputs(strLine.c_str(), stderr);
        }
    }
    int nNone = 0;
    g_nStopSignal.compare_exchange_strong(nNone, SIGPIPE);
}

/// Opens the file of an output ("-": stdout, which needs none); false with a message when it
/// cannot be written.
bool OpenOutput(Output& output) {
    if (output.strPath == "-") {
        return true;
    }
    output.pFile = std::make_unique<ReplacingFile>();
    if (int nError = output.pFile->Open(output.strPath); nError != 0) {
        Fail("cannot write " + output.strPath + ": " + WriteErrorReason(output.strPath, nError));
        return false;
    }
    return true;
}

/// JSON lines written as the results arrive into its output's file (or straight to stdout).
class StreamedOutput {
public:
    /// Takes the output, opened; it writes nothing itself.
    void Open(Output output) {
        m_output = std::move(output);
        m_pStdout = m_output.pFile ? nullptr : std::make_unique<FdWriter>(STDOUT_FILENO);
    }
    bool IsOpen() const { return !m_output.strPath.empty(); }
    const std::string& Path() const { return m_output.strPath; }
    /// Writes one row's line (with its reason when pReason is not null).
    void Row(const ResultRow& row, const ResultReason* pReason) {
        FdWriter& out = Writer();
        bool bFailed = out.Error() != 0;
        WriteJsonRow(row, out, pReason);
        out.Put('\n');
        if (!out.Flush() && !bFailed && out.Error() == EPIPE && m_pStdout) {
            StdoutGone(m_output.pszWhat);
        }
    }
    /// Ends the output; 0 or the errno of the step that failed.
    int Commit() {
        if (m_output.pFile) {
            return m_output.pFile->Commit();
        }
        return m_pStdout->Flush() ? 0 : m_pStdout->Error();
    }

private:
    FdWriter& Writer() { return m_output.pFile ? m_output.pFile->Writer() : *m_pStdout; }

    Output m_output;
    std::unique_ptr<FdWriter> m_pStdout;
};

/// Writes one output; false, with a message, when it cannot be written.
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
        StdoutGone(output.pszWhat);
        return true;
    }
    if (nError != 0) {
        Fail(std::string("cannot write the ") + output.pszWhat + " " + output.strPath + ": " +
             WriteErrorReason(output.strPath, nError));
        return false;
    }
    return true;
}

/// "YYYY-MM-DDThh:mm:ssZ" of a UTC time.
std::string IsoTime(const std::tm& utc) {
    char sz[32];
    strftime(sz, sizeof sz, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return sz;
}

// ---- Summary --------------------------------------------------------------------------------

/// The result kinds that the summary counts, a licence text first.
const wchar_t* const kKinds[] = {L"licence", kNoLicense,        kInvalidLogin, kNoResponse,
                                 kNoAddress, kUnsupportedLogin, kNotSurveyed};

/// The index in kKinds of a result (0: a licence).
size_t KindOf(const CellText& result) {
    for (size_t i = 1; i < std::size(kKinds); ++i) {
        if (result == kKinds[i]) {
            return i;
        }
    }
    return 0;
}

/// True when the result is the camera's licence or "No license".
bool IsLicenceAnswer(const CellText& result) {
    return KindOf(result) <= 1;
}

/// The second summary line: how many rows have each reason (in the reasons' order), and how many
/// exchanges went without a certificate check.
std::string ReasonSummary(const ResultTable& table) {
    std::vector<size_t> counts;
    size_t nInsecure = 0;
    for (int nRow = 0; nRow < table.RowCount(); ++nRow) {
        ResultReason reason = table.GetReason(nRow);
        size_t nIndex = static_cast<size_t>(reason.reason);
        counts.resize(std::max(counts.size(), nIndex + 1));
        ++counts[nIndex];
        nInsecure += reason.bInsecure;
    }
    std::string str = "corvane-cli: reasons";
    const char* pszSeparator = ": ";
    for (size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] > 0) {
            str +=
                pszSeparator + std::to_string(counts[i]) + " " + ReasonKey(static_cast<Reason>(i));
            pszSeparator = ", ";
        }
    }
    if (nInsecure > 0) {
        str += "; " + std::to_string(nInsecure) + " certificate not checked";
    }
    return str + "\n";
}

std::string Summary(const ResultTable& table, double dSeconds) {
    size_t counts[std::size(kKinds)] = {};
    for (const ResultRow& row : table.Rows()) {
        ++counts[KindOf(row[kResultColumn])];
    }
    char szHead[96];
    snprintf(szHead, sizeof szHead, "corvane-cli: %d camera%s in %.1f s", table.RowCount(),
             table.RowCount() == 1 ? "" : "s", dSeconds);
    std::string str = szHead;
    const char* pszSeparator = ": ";
    for (size_t i = 0; i < std::size(kKinds); ++i) {
        if (counts[i] > 0) {
            str += pszSeparator + std::to_string(counts[i]) + " " + Quarn::tcs_to_utf8(kKinds[i]);
            pszSeparator = ", ";
        }
    }
    return str + "\n" + ReasonSummary(table);
}

// ---- The run --------------------------------------------------------------------------------

/// Names on stderr the cameras that asked for Basic credentials over plain HTTP, which were not
/// sent, and how to send them.
void NoteBasicWithheld(const SurveyLogic& logic, CliWindow& window) {
    if (logic.GetBasicWithheld().empty()) {
        return;
    }
    std::string strNote =
        "corvane-cli: these cameras asked for Basic credentials over plain HTTP, which carries the "
        "password in clear text, or over HTTPS whose certificate was not checked (-k), which "
        "hands it to whoever answers; it was not sent (--allow-basic-http sends it):\n";
    for (const auto& [strIP, strPort] : logic.GetBasicWithheld()) {
        strNote += "  " + Quarn::tcs_to_utf8(EscapeLine(strIP, 255)) + " port " +
                   Quarn::tcs_to_utf8(EscapeLine(strPort, 255)) + "\n";
    }
    window.Note(strNote);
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

class Run {
public:
    explicit Run(CliOptions& options) : m_options(options) {}
    int operator()();

private:
    bool PlanOutputs();
    std::string Clash(size_t nOutput) const;
    bool ReadListFromStdin();
    bool PlanRetry(const std::wstring& strID, const std::wstring& strPW);
    const ResultTable& Merged(const ResultTable& surveyed, ResultTable& merged);
    SurveySettings Settings() const;
    void OnResult(const ResultTable& table, int nRow);
    int Finish(SurveyLogic& logic, CliWindow& window);

    CliOptions& m_options;  // not const: the login in it is wiped once taken
    std::tm m_started = UtcNow();
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::wstring m_strDir;
    std::optional<std::string> m_listBytes;  // --list -: stdin's bytes
    std::vector<ReportRow> m_earlier;        // --retry-from: the earlier report's rows
    std::vector<size_t> m_retried;           // ... and those surveyed again
    std::optional<VCADeviceList> m_devices;  // ... their devices
    std::vector<Output> m_outputs;
    StreamedOutput m_jsonl;
    std::vector<bool> m_streamed;
};

SurveySettings Run::Settings() const {
    SurveySettings settings;
    settings.strProgramDir = m_strDir;
    settings.strListFile = Quarn::utf8_to_tcs(m_options.strList);
    settings.listBytes = m_listBytes;
    // The whole list is read, up to a cap far beyond any fleet's; a longer one is refused.
    settings.list.nMaxBytes = kWholeListCapacity;
    settings.list.bRefuseLonger = true;
    settings.nParallel = m_options.nParallel;
    settings.strNetrcFile = m_options.strNetrcFile;
    settings.query.bInsecure = m_options.bInsecure;
    settings.devices = m_devices;
    settings.query.strCaFile = m_options.strCaFile;
    settings.query.bAllowBasicHttp = m_options.bAllowBasicHttp;
    settings.query.nConnectTimeoutMs = m_options.nConnectTimeoutMs;
    settings.query.nExchangeSeconds = m_options.nMaxTimeSeconds;
    return settings;
}

/// Reads fd to its end, or up to nMax bytes, into str; 0 or the errno.
int ReadAll(int fd, size_t nMax, std::string& str) {
    str.clear();
    char buffer[65536];
    while (str.size() < nMax) {
        ssize_t n = read(fd, buffer, std::min(sizeof buffer, nMax - str.size()));
        if (n == 0) {
            break;
        }
        if (n < 0 && errno != EINTR) {
            return errno;
        }
        str.append(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0)));
    }
    return 0;
}

/// Reads the list of --list - from stdin, at most one byte beyond the cap (which the survey then
/// refuses); false with a message when stdin cannot be read.
bool Run::ReadListFromStdin() {
    std::string strBytes;
    if (int nError = ReadAll(STDIN_FILENO, kWholeListCapacity + 1, strBytes); nError != 0) {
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
    if (std::string strError; !ReadJsonReportFile(m_options.strRetryFrom, m_earlier, strError)) {
        Fail("cannot read the report " + m_options.strRetryFrom + ": " + strError);
        return false;
    }
    m_retried = UnansweredRows(m_earlier);
    for (size_t i = 0; i < m_earlier.size(); ++i) {
        if (m_earlier[i].strResult == kNotSurveyed) {
            m_retried.insert(std::upper_bound(m_retried.begin(), m_retried.end(), i), i);
        }
    }
    // The list, where there is one, gives the devices their flags; the rest are plain HTTP. A
    // list that would lose lines is refused, as for a survey.
    VCADeviceList list;
    ListLoadResult loaded;
    ListLoadOptions whole{kWholeListCapacity, true};
    std::wstring strList = m_options.strList.empty() ? m_strDir + L"/VCAList.txt"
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
    if (m_options.strRetryFrom.empty()) {
        return surveyed;
    }
    std::vector<ReportRow> rows = m_earlier;
    MergeResurvey(rows, m_retried, surveyed);
    merged = ToResultTable(rows);
    return merged;
}

/// The file that a path names, its directories resolved, and its last component too when bFollow
/// (as a file is read; an output replaces a symlink instead).
std::filesystem::path Resolved(const std::string& strPath, bool bFollow) {
    std::filesystem::path path(strPath);
    std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
    std::error_code error;
    std::filesystem::path resolved =
        bFollow ? std::filesystem::weakly_canonical(path, error)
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

/// What the path of an output names besides: a file that the run reads or an earlier output,
/// for the refusal; empty when nothing.
std::string Run::Clash(size_t nOutput) const {
    const std::string& strPath = m_outputs[nOutput].strPath;
    if (strPath == "-") {
        return "";
    }
    std::string strList = m_options.strList.empty() ? Quarn::tcs_to_utf8(m_strDir + L"/VCAList.txt")
                                                    : m_options.strList;
    const std::pair<std::string, const char*> inputs[] = {
        {m_options.strList == "-" ? "" : strList, "the device list"},
        {m_options.strPasswordFile, "the password file"},
        {m_options.strNetrcFile, "the netrc file"},
        {m_options.strCaFile, "the CA certificates' file"}};
    for (const auto& [strInput, pszWhat] : inputs) {
        if (!strInput.empty() && SameFile(strPath, strInput, true)) {
            return pszWhat;
        }
    }
    for (size_t i = 0; i < nOutput; ++i) {
        if (m_outputs[i].strPath != "-" && SameFile(strPath, m_outputs[i].strPath, false)) {
            return std::string("also the ") + m_outputs[i].pszWhat;
        }
    }
    return "";
}

/// Lists the outputs, refuses one that names an input or another output and opens the files
/// (so that each is known to be writable before the first camera is asked); false, with a
/// message for each that cannot be written.
bool Run::PlanOutputs() {
    if (!m_options.bNoHtml) {
        std::string strHtml = m_options.strHtml.empty()
                                  ? Quarn::tcs_to_utf8(ReportPath(m_strDir, m_started))
                                  : m_options.strHtml;
        m_outputs.push_back({"HTML report", strHtml, WriteReport, nullptr});
    }
    if (!m_options.strCsv.empty()) {
        m_outputs.push_back({"CSV table", m_options.strCsv,
                             [this](const ResultTable& table, FdWriter& out) {
                                 WriteCsv(table, out, m_options.bReasons);
                             },
                             nullptr});
    }
    if (!m_options.strJson.empty()) {
        m_outputs.push_back({"JSON table", m_options.strJson,
                             [this](const ResultTable& table, FdWriter& out) {
                                 WriteJson(table, IsoTime(m_started), out, m_options.bReasons);
                             },
                             nullptr});
    }
    if (!m_options.strJsonl.empty()) {
        // Streamed as the results arrive: the last output, taken by m_jsonl once opened.
        m_outputs.push_back({"JSON lines", m_options.strJsonl, nullptr, nullptr});
    }
    bool bWritable = true;
    for (size_t i = 0; i < m_outputs.size(); ++i) {
        if (std::string strClash = Clash(i); !strClash.empty()) {
            Fail("cannot write " + m_outputs[i].strPath + ": it is " + strClash);
            bWritable = false;
        } else {
            bWritable = OpenOutput(m_outputs[i]) && bWritable;
        }
    }
    if (bWritable && !m_options.strJsonl.empty()) {
        m_jsonl.Open(std::move(m_outputs.back()));
        m_outputs.pop_back();
    }
    return bWritable;
}

void Run::OnResult(const ResultTable& table, int nRow) {
    if (!m_jsonl.IsOpen()) {
        return;
    }
    m_streamed.resize(static_cast<size_t>(table.RowCount()));
    if (!m_streamed[static_cast<size_t>(nRow)]) {
        m_streamed[static_cast<size_t>(nRow)] = true;
        ResultReason reason = table.GetReason(nRow);
        m_jsonl.Row(table.Rows()[static_cast<size_t>(nRow)],
                    m_options.bReasons ? &reason : nullptr);
    }
}

/// Writes every output, the table on stdout and the summary; returns the exit status.
int Run::Finish(SurveyLogic& logic, CliWindow& window) {
    window.Queue().RunPending();  // the last results' lines
    window.EndProgress();
    int nSignal = g_nStopSignal.load();
    // An interrupted survey's rows that were not queried are marked in a copy; a complete
    // survey's table is written as it is (it may be large).
    ResultTable marked;
    const ResultTable* pTable = &logic.Results();
    if (nSignal != 0) {
        marked = logic.Results();
        for (int nRow = 0; nRow < marked.RowCount(); ++nRow) {
            const CellText& result = marked.Rows()[static_cast<size_t>(nRow)][kResultColumn];
            if (result.Size() == 0 || result == kWaiting ||
                marked.GetReason(nRow).reason == Reason::NotSurveyed) {
                marked.SetResult(nRow, kNotSurveyed);
                marked.SetReason(nRow, {Reason::NotSurveyed, 0, false});
            }
        }
        pTable = &marked;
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
            bWritten = Fail("cannot write " + m_jsonl.Path() + ": " +
                            WriteErrorReason(m_jsonl.Path(), nError)) == 0;
        }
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
        window.Print(FormatTable(table));
    }
    NoteBasicWithheld(logic, window);
    if (!m_options.bQuiet) {
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - m_start;
        window.Note(Summary(table, elapsed.count()));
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

int Run::operator()() {
    if (!WorkingDirectory(m_strDir)) {
        return Fail(std::string("cannot read the working directory: ") + strerror(errno));
    }
    if (!m_options.strCaFile.empty() && access(m_options.strCaFile.c_str(), R_OK) != 0) {
        return Fail("cannot read " + m_options.strCaFile);
    }
    if (!PlanOutputs()) {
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
    if (!m_options.strRetryFrom.empty()) {
        if (!PlanRetry(strID, strPW)) {
            return kExitUsage;
        }
        if (m_retried.empty()) {
            CliWindow window(false, false);
            SurveyLogic logic(window, Settings());
            if (!m_options.bQuiet) {
                window.Note("corvane-cli: every row of " + m_options.strRetryFrom +
                            " has a licence answer; nothing to survey again\n");
            }
            return Finish(logic, window);
        }
    }
    CliWindow window(!m_options.bQuiet && isatty(STDERR_FILENO) != 0, m_options.bVerbose);
    WindowRegistration registration(window);
    SurveyLogic logic(window, Settings());
    window.ShowResults(logic.Results());
    window.OnEachResult([&](int nRow) { OnResult(logic.Results(), nRow); });
    logic.SetLogin(strID, strPW);
    WipeText(strID);
    WipeText(strPW);
    m_start = std::chrono::steady_clock::now();
    m_started = UtcNow();
    if (m_options.bInsecure) {
        window.Note(
            "corvane-cli: warning: --insecure: the cameras' certificates and names are not "
            "checked; anyone on the path can read the login\n");
    }
    if (!logic.StartSurvey()) {
        return window.ShowedWarning() ? kExitUsage : Fail("the device list holds no device");
    }
    if (logic.ListLoad().bCrLf) {
        window.Note(
            "corvane-cli: warning: the device list has CR LF line ends: the CR ends each such "
            "line's flag, which then means HTTPS (also for \"0\"); convert it with dos2unix\n");
    }
    window.Queue().RunUntil([&] { return logic.IsComplete() || g_nStopSignal.load() != 0; },
                            DialogQueue::Clock::time_point::max());
    if (!logic.IsComplete()) {
        // No further camera is asked; the running exchanges end within their limits and keep
        // their results, the rest is not surveyed.
        if (!m_options.bQuiet) {
            const char* pszWhy = g_nStopSignal.load() == SIGPIPE ? "" : "interrupted, ";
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

}  // namespace

/// Wipes the login from the arguments once they are parsed: from their copies, and from the
/// command line itself, which ps then no longer shows.
void WipeLoginArguments(int argc, char** argv, std::vector<std::string>& args,
                        const CliOptions& options) {
    for (int i = 1; i < argc; ++i) {
        if (std::find(options.login.begin(), options.login.end(), argv[i]) != options.login.end()) {
            explicit_bzero(argv[i], strlen(argv[i]));
        }
    }
    for (std::string& str : args) {
        WipeText(str);
    }
}

/// Lowers -j to what the open-file limit (raised to its hard limit first) holds, with a warning.
void FitParallelToFiles(CliOptions& options) {
    rlim_t nLimit = RaiseFileLimit();
    size_t nFit = ParallelWithin(options.nParallel, nLimit, OpenFiles());
    if (nFit < options.nParallel) {
        fprintf(stderr,
                "corvane-cli: warning: -j %u lowered to %zu: the open-file limit (%llu) holds no "
                "more exchanges at once (%zu descriptors each)\n",
                options.nParallel, nFit, static_cast<unsigned long long>(nLimit),
                kFilesPerExchange);
        options.nParallel = static_cast<unsigned>(nFit);
    }
}

int main(int argc, char** argv) {
    // The process holds the login from its start: no core dump, no tracing by the user's other
    // processes.
    ProtectCredentials();
    // A reader that goes away early (`| head`) must not stop the reports: writes to it then fail
    // with EPIPE and printing stops.
    signal(SIGPIPE, SIG_IGN);
    // An output beyond the file-size limit (ulimit -f) fails alone, with EFBIG, and is removed.
    signal(SIGXFSZ, SIG_IGN);
    // Blocked before any thread starts, so that only the signal thread takes them.
    sigset_t set = HandledSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(SignalLoop, set).detach();
    std::vector<std::string> args(argv + 1, argv + argc);
    CliOptions options;
    std::string strError;
    ParseOutcome outcome = ParseCliArgs(args, options, strError);
    WipeLoginArguments(argc, argv, args, options);
    switch (outcome) {
        case ParseOutcome::Help:
            fputs(kUsage, stdout);
            return kExitAnswered;
        case ParseOutcome::Version:
            printf("corvane-cli %s\n", QUARN_VERSION_STRING);
            return kExitAnswered;
        case ParseOutcome::Error:
            fprintf(stderr, "corvane-cli: %s\nTry 'corvane-cli --help' for more information.\n",
                    strError.c_str());
            return kExitUsage;
        case ParseOutcome::Run:
            break;
    }
    FitParallelToFiles(options);
    try {
        return Run(options)();
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
