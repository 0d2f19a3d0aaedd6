#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "instance.h"
#include "multiexchange.h"
#include "pacing.h"
#include "quarn/lock.h"
#include "quarn/thread.h"
#include "resulttable.h"
#include "surveywindow.h"
#include "vcadevice.h"

namespace Corvane {

/// What runs the survey's exchanges.
enum class ExchangeEngine {
    /// A worker thread per camera (Instance), each exchange performed on it.
    Threads,
    /// Every exchange driven from one event thread (MultiExchange), on easy handles kept for
    /// the next cameras, the results handed over in batches.
    Events,
};

/// Where the survey finds its files, and the limits of its exchanges.
struct SurveySettings {
    /// The directory of the list and of the reports; empty: the program's directory.
    std::wstring strProgramDir;
    /// The list file; empty: "VCAList.txt" in the program's directory.
    std::wstring strListFile;
    /// The list's bytes, already read (standard input); when set, strListFile and the program's
    /// directory are not used for the list. StartSurvey releases them once it has read them.
    std::optional<std::string> listBytes;
    /// The devices to survey (a re-survey's, see resurvey.h); when set, no list is loaded. Each
    /// gets the login (SetLogin) and then its netrc entry.
    std::optional<VCADeviceList> devices;
    /// How much of the list is read: by default its first 102399 bytes, cut silently; both front
    /// ends read it whole (up to kWholeListCapacity) or refuse it.
    ListLoadOptions list;
    /// Trust and limits of every exchange: connect time (QueryOptions::nConnectTimeoutMs,
    /// 3000), stall limit (nStallSeconds), total time (nExchangeSeconds, 60), the insecure
    /// setting (bInsecure).
    QueryOptions query;
    /// The most exchanges that run at once, 1 .. kMaxParallel (values outside are clamped);
    /// the dialog's ten by default.
    size_t nParallel = kDefaultParallel;
    /// The dialog's number of exchanges at once.
    static constexpr size_t kDefaultParallel = 10;
    /// A netrc file (UTF-8 path) of per-camera logins: a device whose IP text, as written in the
    /// list, names a machine of the file (or that the file's default entry covers) uses that
    /// entry's login and password where it gives them; the others use the login of SetLogin.
    /// Empty: none. A file that cannot be read or parsed stops the survey's start with a message
    /// that never quotes a credential.
    std::string strNetrcFile;
    /// How long Teardown waits for the dispatcher thread to end before it abandons it.
    unsigned nDispatcherStopMs = 1000;
    /// What runs the exchanges; the results, their texts and reasons are the same.
    ExchangeEngine engine = ExchangeEngine::Threads;
    /// How the dispatcher paces the exchanges (start rate, limits per host and subnet, retries
    /// after failures that can pass); none by default.
    PacingSettings pacing;
    /// The back-off's random source (see BackoffDelay); empty: SystemRandom.
    RandomBelow random;
    /// Called on the dialog thread with the loaded devices before their rows are made: clears
    /// keep (one flag per device, all set) of the devices to leave out, whose logins are wiped.
    /// False stops the start (the caller says why). Empty: every device is kept.
    std::function<bool(const VCADeviceList&, std::vector<bool>& keep)> fnSelect;
    /// Called on the dialog thread with the rows that got their final result together (a batch
    /// of the event engine's, a worker's, the rows without an address): "not surveyed" is no
    /// final result, and an exchange that is asked again has none yet.
    std::function<void(const ResultTable&, const std::vector<int>&)> fnFinal;
};

/// The main dialog's survey logic, behind the window interface: it loads the list, keeps the
/// result table and shows it in the window, runs the dispatcher (one query per device, at most
/// SurveySettings::nParallel at once, on the engine of SurveySettings::engine), collects the
/// results, exports the report and tears everything down. The dispatcher keeps the pacing of
/// SurveySettings::pacing: a row held back by the limits per host or subnet waits (among at most
/// kHeldRows such rows) while later rows start; an exchange asked again waits for its back-off
/// without holding a place. Every attempt is counted in the row's RowTiming::nAttempts.
///
/// Threads: the dialog thread calls every public operation except OnResult (workers) and
/// OnThreadHandlerEntry (the dispatcher thread). The dispatcher reaches the window only through
/// calls that it posts to the dialog thread, which runs them in order; it never waits for them,
/// so it never waits for the dialog thread. A worker's result reaches the dialog thread as the
/// message WM_VCA_RESULT, posted as a call too; the event engine's results reach it in batches,
/// one posted call for the results that came together. Teardown drops every call still queued.
class SurveyLogic final : public Quarn::ThreadHandler, public VCAResultObserver {
public:
    /// The most that SurveySettings::nParallel allows.
    static constexpr size_t kMaxParallel = 1000;
    /// The most rows that the limits per host or subnet hold back at once; beyond them, the
    /// dispatcher waits for one of them to start before it reads on in the list.
    static constexpr size_t kHeldRows = 4096;
    /// The message that carries a worker's result to the dialog thread. wParam: the address of
    /// the reporting worker's result line (its `std::wstring`), which identifies the worker;
    /// lParam: 0.
    static constexpr unsigned WM_VCA_RESULT = 2025;

    explicit SurveyLogic(SurveyWindow& window, SurveySettings settings = SurveySettings());
    /// Tears down (see Teardown).
    ~SurveyLogic();
    SurveyLogic(const SurveyLogic&) = delete;
    SurveyLogic& operator=(const SurveyLogic&) = delete;

    /// The login that every device's query uses. StartSurvey hands it to the devices and wipes
    /// it; each device's copy is wiped once its worker has taken it.
    void SetLogin(const std::wstring& strID, const std::wstring& strPW);

    /// Loads the list, sets the progress range, adds one table row per device (to the result
    /// table and to the window) and starts the dispatcher. False, with nothing started, when the
    /// program directory cannot be derived, the list cannot be loaded, or a survey has been started
    /// already.
    bool StartSurvey();

    /// Ends the survey early, from any thread (it only sets a flag and an event under a lock that
    /// no one holds for long, so a front end's signal thread may call it): no further device is
    /// queried, the running exchanges end within their limits, and every device not queried gets
    /// "No response" with the reason "not surveyed". The survey then completes (IsComplete)
    /// without the completion message, and the results can be written as usual. Does nothing
    /// after Teardown.
    void Interrupt();
    /// True once Interrupt has been called.
    bool WasInterrupted() const { return m_bInterrupt.load(); }
    /// What loading the list found (a list with CR LF line ends, a list too long).
    const ListLoadResult& ListLoad() const { return m_listLoad; }

    /// A worker's report (on the worker's thread): posts WM_VCA_RESULT and returns 1.
    int OnResult(const std::wstring& strResult) override;

    /// "Export to html": writes the result table into "<program dir>/YYYY_MM_DD_hh_mm_ss.html"
    /// (UTC, see ExportReport) under the busy cursor and shows "Export complete\n(Path : <path>".
    /// False, without a message, when the directory cannot be derived or the file cannot be
    /// written (ExportError tells why).
    bool Export();
    /// As Export, into the given file.
    bool ExportTo(const std::wstring& strPath);
    /// Why the last export failed ("<path>: <reason>"); empty after a successful one.
    const std::string& ExportError() const { return m_strExportError; }

    /// Stops the dispatcher, drops the calls still queued for the dialog thread and deletes every
    /// running worker (waiting for each one's exchange to end), or ends the event engine with its
    /// exchanges. Results still queued are ignored afterwards. A second call does nothing.
    void Teardown();

    /// True once every device has its result.
    bool IsComplete() const { return m_bComplete; }
    /// The survey's outcome: one row per device, in table order, with its result so far.
    const ResultTable& Results() const { return m_results; }
    /// The outcome, for a front end that takes a re-survey's results into it once the survey is
    /// complete (see resurvey.h).
    ResultTable& Results() { return m_results; }
    /// IP and Port of each device whose camera asked for Basic credentials over plain HTTP,
    /// which the query options did not allow, in the order of their results.
    const std::vector<std::pair<std::wstring, std::wstring>>& GetBasicWithheld() const {
        return m_basicWithheld;
    }

    /// The dispatcher, on the dispatcher thread.
    unsigned OnThreadHandlerEntry(Quarn::Thread& thread) override;

private:
    struct RunningWorker {
        std::unique_ptr<Instance> pWorker;
        int nRow;
    };
    struct CallGate;

    /// Posts a call to the dialog thread, not waiting for it: the dispatcher goes on while the
    /// dialog thread paints or runs a modal loop. False, and nothing posted, once torn down.
    bool PostToDialog(std::function<void()> fnCall);
    void PostDialogMessage(unsigned nMsg, uintptr_t wParam, intptr_t lParam);
    void OnDialogMessage(unsigned nMsg, uintptr_t wParam, intptr_t lParam);
    void SetRowResult(int nRow, const std::wstring& strText);
    using Clock = std::chrono::steady_clock;
    /// A row asked again once its back-off has passed, with its last attempt's outcome (its
    /// result should the survey end first).
    struct Retry {
        int nRow;
        QueryOutcome last;
    };

    size_t Parallel() const;
    /// The rows to start now, under m_cs: rows due for their retry, rows held back that fit the
    /// limits now, the next rows of the list, as far as places, limits and the rate allow; wake
    /// becomes the time when a retry or the rate lets more start. bDone when nothing is left.
    std::vector<int> PickRows(Clock::time_point now, Clock::time_point& wake, bool& bDone);
    /// Whether an addressed row may start now (its limits and the rate); counts it as begun.
    bool Admit(int nRow, Clock::time_point now, Clock::time_point& wake);
    bool IsAddressed(int nRow) const;
    bool DispatchRows(const std::vector<int>& rows);
    void StartWorkers(const std::vector<int>& rows);
    void StartEvents(const std::vector<int>& rows);
    /// The dispatcher's end: the rows not started get "not surveyed" when interrupted, the rows
    /// waiting for a retry their last outcome, which is not handed over as final (fnFinal).
    void EndDispatch(Quarn::Thread& thread);
    /// Under m_cs: a query that ended; true when its row is asked again later (it has no final
    /// result yet).
    bool EndQuery(int nRow, const QueryOutcome& outcome);
    void PostStartFailed(int nRow);
    void OnEventResults();
    /// Hands the rows that got their final result since the last call to fnFinal.
    void FlushFinal();
    /// A query's outcome on the dialog thread: the row finished (the caller wakes the
    /// dispatcher for the freed place).
    void FinishQuery(int nRow, const QueryOutcome& outcome);
    bool LoadDevices();
    bool ApplyNetrc();
    /// Wipes the login of the devices from itFirst up to itLast.
    void WipeLogins(VCADeviceList::iterator itFirst, VCADeviceList::iterator itLast);
    void WipeDeviceLogin(int nRow);
    /// Leaves out the devices that SurveySettings::fnSelect drops; false when it stops the start.
    bool SelectDevices();
    void MarkNotSurveyed(const std::vector<int>& rows);
    std::unique_ptr<Instance> TakeWorker(Instance* pWorker);
    void OnVcaResult(uintptr_t wParam);
    void RecordResult(int nRow, const std::wstring& strText, const ResultReason& reason);
    /// Records a row's result and reason, then tells the window that the row is finished.
    void FinishRow(int nRow, const std::wstring& strText, const ResultReason& reason);
    bool ProgramDir(std::wstring& strDir) const;

    SurveyWindow& m_window;
    SurveySettings m_settings;
    Quarn::Event m_event;  // a place became free, or a stop was requested (auto reset)
    Quarn::Thread m_thread;
    VCADeviceList m_lstDevices;
    ResultTable m_results;
    std::list<RunningWorker> m_lstRunning;
    std::unique_ptr<MultiExchange> m_pEvents;  // the event engine's, when it runs the survey
    size_t m_nEventsRunning = 0;               // its queries not yet finished on the dialog thread
    // The dispatcher's own: the next row never started, the rows held back by the limits, the
    // start rate.
    size_t m_nNextRow = 0;
    std::vector<int> m_held;
    StartRate m_rate;
    // Under m_cs: the rows waiting for their retry, by when; the exchanges running per host and
    // subnet; whether the dispatcher has ended (no retry is queued then).
    std::multimap<Clock::time_point, Retry> m_retries;
    ConcurrencyLimits m_limits;
    bool m_bDispatchEnded = false;
    RandomBelow m_random;
    // The dialog thread's: the attempts of each row so far, the final rows not yet handed over.
    std::vector<uint16_t> m_attempts;
    std::vector<int> m_finalRows;
    std::vector<std::pair<std::wstring, std::wstring>> m_basicWithheld;
    int m_nResults = 0;
    Quarn::Cs m_cs;  // guards m_lstRunning, m_pEvents, m_nEventsRunning and the pacing state
    std::wstring m_strID;
    std::wstring m_strPW;
    std::shared_ptr<CallGate> m_pGate;
    bool m_bStarted = false;
    bool m_bComplete = false;
    bool m_bTornDown = false;
    std::atomic<bool> m_bInterrupt{false};
    ListLoadResult m_listLoad;
    std::string m_strExportError;
};

}  // namespace Corvane
