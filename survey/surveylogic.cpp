// The survey behind the window interface: the list loaded, a worker per device dispatched (ten at
// once by default), the results carried to the dialog thread, the HTML report exported.

#include "surveylogic.h"

#include <algorithm>
#include <locale>
#include <mutex>
#include <stdexcept>

#include "formats/html.h"
#include "login.h"
#include "netrc.h"
#include "programdir.h"
#include "quarn/convert.h"
#include "results.h"

namespace Corvane {
namespace {

constexpr const wchar_t* kCompleted = L"The VCA license check has been completed";

/// Loads the list file that the settings name. The loader's message of a list that cannot be
/// read names the default list; this one names the list that was given (unless the settings
/// keep read errors silent).
bool LoadNamedList(const SurveySettings& settings, const std::wstring& strID,
                   const std::wstring& strPW, VCADeviceList& lstDevices, SurveyWindow& window,
                   ListLoadResult& result) {
    ListLoadOptions options = settings.list;
    options.bSilentReadError = true;
    bool bLoaded =
        LoadVCAListFile(settings.strListFile, strID, strPW, lstDevices, &window, options, result);
    if (result.nReadError != 0 && !settings.list.bSilentReadError) {
        window.ShowMessageBox(L"Cannot open " + settings.strListFile, L"VCA License",
                              MessageIcon::Warning);
    }
    return bLoaded;
}

}  // namespace

/// What the other threads of the logic hand to the dialog thread: posted calls, which the dialog
/// thread runs in the order they were posted. The posted closures hold the gate, so they may
/// outlive the logic; once cancelled (Teardown), they run nothing.
struct SurveyLogic::CallGate {
    std::mutex mutex;
    bool bCancelled = false;

    bool Cancelled() {
        std::lock_guard<std::mutex> lock(mutex);
        return bCancelled;
    }
};

SurveyLogic::SurveyLogic(SurveyWindow& window, SurveySettings settings)
    : m_window(window),
      m_settings(std::move(settings)),
      m_rate(m_settings.pacing.dRate),
      m_limits(m_settings.pacing),
      m_random(m_settings.random ? m_settings.random : SystemRandom()),
      m_pGate(std::make_shared<CallGate>()) {
    // Made here rather than at the start, so that Interrupt never meets it half made.
    m_event.Create(0, 0, nullptr);
}

SurveyLogic::~SurveyLogic() {
    Teardown();
}

void SurveyLogic::SetLogin(const std::wstring& strID, const std::wstring& strPW) {
    m_strID = strID;
    m_strPW = strPW;
}

void SurveyLogic::WipeLogins(VCADeviceList::iterator itFirst, VCADeviceList::iterator itLast) {
    for (auto it = itFirst; it != itLast; ++it) {
        WipeText(it->strID);
        WipeText(it->strPW);
    }
}

void SurveyLogic::WipeDeviceLogin(int nRow) {
    auto it = m_lstDevices.begin() + nRow;
    WipeLogins(it, it + 1);
}

bool SurveyLogic::ProgramDir(std::wstring& strDir) const {
    if (!m_settings.strProgramDir.empty()) {
        strDir = m_settings.strProgramDir;
        return true;
    }
    return GetProgramDir(strDir);
}

bool SurveyLogic::LoadDevices() {
    if (m_settings.devices) {
        m_lstDevices = std::move(*m_settings.devices);
        for (VCADevice& device : m_lstDevices) {
            device.strID = m_strID;
            device.strPW = m_strPW;
        }
        return !m_lstDevices.empty();
    }
    if (m_settings.listBytes) {
        // The devices hold what the survey needs: the bytes (up to a whole list) are not kept.
        const std::string strBytes = std::move(*m_settings.listBytes);
        m_settings.listBytes.reset();
        return LoadVCAListBytes(strBytes, m_strID, m_strPW, m_lstDevices, &m_window,
                                m_settings.list, m_listLoad);
    }
    if (!m_settings.strListFile.empty()) {
        return LoadNamedList(m_settings, m_strID, m_strPW, m_lstDevices, m_window, m_listLoad);
    }
    std::wstring strDir;
    return ProgramDir(strDir) &&
           LoadVCAListFile(DefaultListPath(strDir), m_strID, m_strPW, m_lstDevices, &m_window,
                           m_settings.list, m_listLoad);
}

bool SurveyLogic::ApplyNetrc() {
    if (m_settings.strNetrcFile.empty()) {
        return true;
    }
    Netrc netrc;
    std::string strError;
    if (!netrc.Load(m_settings.strNetrcFile, strError)) {
        m_window.ShowMessageBox(L"Cannot read the netrc file " + Quarn::utf8_to_tcs(strError),
                                L"VCA License", MessageIcon::Warning);
        return false;
    }
    for (VCADevice& device : m_lstDevices) {
        const NetrcEntry* pEntry = nullptr;
        try {
            pEntry = netrc.Find(Quarn::tcs_to_mbs(device.strIP, std::locale()));
        } catch (const std::runtime_error&) {
            continue;  // an IP text that no netrc machine can name
        }
        if (pEntry == nullptr) {
            continue;
        }
        if (pEntry->bHasLogin) {
            device.strID = Quarn::mbs_to_tcs(pEntry->strLogin, std::locale());
        }
        if (pEntry->bHasPassword) {
            device.strPW = Quarn::mbs_to_tcs(pEntry->strPassword, std::locale());
        }
    }
    return true;
}

bool SurveyLogic::SelectDevices() {
    if (!m_settings.fnSelect) {
        return true;
    }
    std::vector<bool> keep(m_lstDevices.size(), true);
    if (!m_settings.fnSelect(m_lstDevices, keep)) {
        return false;
    }
    size_t nKept = 0;
    for (size_t i = 0; i < m_lstDevices.size(); ++i) {
        if (!keep[i]) {
            WipeDeviceLogin(static_cast<int>(i));
        } else if (nKept++ != i) {
            m_lstDevices[nKept - 1] = std::move(m_lstDevices[i]);
        }
    }
    m_lstDevices.resize(nKept);
    return true;
}

bool SurveyLogic::StartSurvey() {
    if (m_bStarted || m_bTornDown) {
        return false;
    }
    m_lstDevices.clear();
    m_listLoad = ListLoadResult();
    bool bLoaded = LoadDevices() && ApplyNetrc() && SelectDevices();
    // The devices carry the login from here on, each until its worker has taken it.
    WipeText(m_strID);
    WipeText(m_strPW);
    if (!bLoaded) {
        WipeLogins(m_lstDevices.begin(), m_lstDevices.end());
        m_lstDevices.clear();
        return false;
    }
    m_bStarted = true;
    m_window.SetProgressRange(static_cast<int>(m_lstDevices.size() % 65536));
    m_window.SetProgressBarColor(0, 255, 0);
    m_results.Reserve(m_lstDevices.size());
    m_attempts.assign(m_lstDevices.size(), 0);
    for (const VCADevice& device : m_lstDevices) {
        int nRow = m_results.AddRow(device);
        m_window.InsertItem(nRow, device.strIP);
        m_window.SetItemText(nRow, 1, device.strPort);
        m_window.SetItemText(nRow, 2, device.strMac);
        m_window.SetItemText(nRow, 3, device.strUSN);
    }
    if (m_settings.engine == ExchangeEngine::Events) {
        // Each batch of results is one call on the dialog thread; a failed start leaves every
        // query to fail as a worker without a thread does.
        m_pEvents = std::make_unique<MultiExchange>(
            m_settings.query, Parallel(), [this] { PostToDialog([this] { OnEventResults(); }); });
        m_pEvents->Open();
    }
    m_thread.SetThreadHandler(this);
    return m_thread.StartThread(0) != 0;
}

void SurveyLogic::SetRowResult(int nRow, const std::wstring& strText) {
    m_results.SetResult(nRow, strText);
    m_window.SetItemText(nRow, kResultColumn, strText);
    m_window.EnsureVisible(nRow - 1);
}

bool SurveyLogic::PostToDialog(std::function<void()> fnCall) {
    std::shared_ptr<CallGate> pGate = m_pGate;
    if (pGate->Cancelled()) {
        return false;
    }
    m_window.PostDialogCall([pGate, fnCall = std::move(fnCall)] {
        if (!pGate->Cancelled()) {
            fnCall();
        }
    });
    return true;
}

size_t SurveyLogic::Parallel() const {
    return std::clamp<size_t>(m_settings.nParallel, 1, kMaxParallel);
}

bool SurveyLogic::IsAddressed(int nRow) const {
    const VCADevice& device = m_lstDevices[static_cast<size_t>(nRow)];
    return !device.strIP.empty() && !device.strPort.empty();
}

bool SurveyLogic::Admit(int nRow, Clock::time_point now, Clock::time_point& wake) {
    const VCADevice& device = m_lstDevices[static_cast<size_t>(nRow)];
    if (!m_limits.Fits(device)) {
        return false;  // an exchange that ends wakes the dispatcher
    }
    if (!m_rate.Take(now)) {
        wake = std::min(wake, m_rate.Next());
        return false;
    }
    m_limits.Begin(device);
    return true;
}

std::vector<int> SurveyLogic::PickRows(Clock::time_point now, Clock::time_point& wake,
                                       bool& bDone) {
    const size_t nRunning = m_lstRunning.size() + m_nEventsRunning;
    size_t nPlaces = nRunning < Parallel() ? Parallel() - nRunning : 0;
    // The thread engine's workers start one by one, each after its row's "waiting...".
    nPlaces = m_settings.engine == ExchangeEngine::Threads ? std::min<size_t>(nPlaces, 1) : nPlaces;
    std::vector<int> rows;
    for (auto it = m_retries.begin(); it != m_retries.end() && nPlaces > 0;) {
        if (it->first > now) {
            wake = std::min(wake, it->first);
            break;
        }
        if (!Admit(it->second.nRow, now, wake)) {
            ++it;
            continue;
        }
        rows.push_back(it->second.nRow);
        --nPlaces;
        it = m_retries.erase(it);
    }
    auto itHeld = m_held.begin();
    for (auto it = m_held.begin(); it != m_held.end(); ++it) {
        if (nPlaces > 0 && Admit(*it, now, wake)) {
            rows.push_back(*it);
            --nPlaces;
        } else {
            *itHeld++ = *it;
        }
    }
    m_held.erase(itHeld, m_held.end());
    // The next rows of the list; those without an address take no place (they are not asked).
    for (; m_nNextRow < m_lstDevices.size() && nPlaces > 0 && m_held.size() < kHeldRows;
         ++m_nNextRow) {
        const int nRow = static_cast<int>(m_nNextRow);
        if (!IsAddressed(nRow)) {
            rows.push_back(nRow);
        } else if (Admit(nRow, now, wake)) {
            rows.push_back(nRow);
            --nPlaces;
        } else if (!m_limits.Fits(m_lstDevices[m_nNextRow])) {
            m_held.push_back(nRow);
        } else {
            break;  // the rate: this row starts first once it allows
        }
    }
    // Without retries nothing comes back once every row has started: the dispatcher ends then,
    // never waiting for the dialog thread to take the last results.
    bDone = rows.empty() && m_nNextRow == m_lstDevices.size() && m_held.empty() &&
            m_retries.empty() && (nRunning == 0 || m_settings.pacing.nRetries == 0);
    return rows;
}

bool SurveyLogic::DispatchRows(const std::vector<int>& rows) {
    // One call marks the batch's rows, posted before their queries start, so that each result
    // is written after its row's "waiting...".
    std::vector<std::pair<int, bool>> marks;
    for (int nRow : rows) {
        marks.emplace_back(nRow, IsAddressed(nRow));
    }
    bool bPosted = PostToDialog([this, marks] {
        for (const auto& [nRow, bAddressed] : marks) {
            if (bAddressed) {
                SetRowResult(nRow, kWaiting);
            } else {
                RecordResult(nRow, kNoAddress, {Reason::NoAddress, 0, false});
            }
        }
        FlushFinal();
    });
    if (!bPosted) {
        return false;
    }
    if (m_settings.engine == ExchangeEngine::Events) {
        StartEvents(rows);
    } else {
        StartWorkers(rows);
    }
    return true;
}

void SurveyLogic::PostStartFailed(int nRow) {
    PostToDialog([this, nRow] {
        RecordResult(nRow, kNoResponse, {Reason::NoAnswer, 0, false});
        FlushFinal();
    });
}

void SurveyLogic::StartWorkers(const std::vector<int>& rows) {
    for (int nRow : rows) {
        if (!IsAddressed(nRow)) {
            continue;
        }
        auto it = m_lstDevices.begin() + nRow;
        // The worker is started under the lock: it may report at once, and the result handling
        // must not find (and delete) it before Start has returned. Start only waits for the new
        // thread to begin, which never waits for this lock or for the dialog thread.
        // The worker copies the login from these wide texts, which are wiped on the way out.
        std::wstring strID = it->strID;
        std::wstring strPW = it->strPW;
        TextWiper wipeID(strID);
        TextWiper wipePW(strPW);
        std::unique_ptr<Instance> pFailed;
        {
            Quarn::CsLocker lock(m_cs);
            m_lstRunning.push_back({std::make_unique<Instance>(), nRow});
            if (m_lstRunning.back().pWorker->Start(this, it->nSecure, it->strIP, it->strPort, strID,
                                                   strPW, kLicenceQuery, m_settings.query)) {
                continue;
            }
            // No thread for this worker: it will never report, so it must not hold a place.
            pFailed = std::move(m_lstRunning.back().pWorker);
            m_lstRunning.pop_back();
            m_limits.End(*it);
        }
        pFailed.reset();
        PostStartFailed(nRow);
    }
}

void SurveyLogic::StartEvents(const std::vector<int>& rows) {
    std::vector<std::pair<uint64_t, CameraQuery>> queries;
    std::vector<int> asked;
    for (int nRow : rows) {
        if (IsAddressed(nRow)) {
            const VCADevice& device = m_lstDevices[static_cast<size_t>(nRow)];
            queries.emplace_back(static_cast<uint64_t>(nRow),
                                 CameraQuery{device.nSecure, device.strIP, device.strPort,
                                             device.strID, device.strPW, kLicenceQuery});
            asked.push_back(nRow);
        }
    }
    {
        // Under the lock, as the workers are started: Teardown takes the engine away under it.
        Quarn::CsLocker lock(m_cs);
        if (m_pEvents && m_pEvents->Start(std::move(queries))) {
            m_nEventsRunning += asked.size();
            return;
        }
        for (int nFailed : asked) {
            m_limits.End(m_lstDevices[static_cast<size_t>(nFailed)]);
        }
    }
    for (int nFailed : asked) {
        PostStartFailed(nFailed);
    }
}

std::unique_ptr<Instance> SurveyLogic::TakeWorker(Instance* pWorker) {
    Quarn::CsLocker lock(m_cs);
    for (auto it = m_lstRunning.begin(); it != m_lstRunning.end(); ++it) {
        if (it->pWorker.get() == pWorker) {
            std::unique_ptr<Instance> pTaken = std::move(it->pWorker);
            m_lstRunning.erase(it);
            return pTaken;
        }
    }
    return nullptr;
}

unsigned SurveyLogic::OnThreadHandlerEntry(Quarn::Thread& thread) {
    if (m_lstDevices.empty()) {
        return Quarn::kInfinite;
    }
    if (!PostToDialog([this] { m_window.EnableExportButton(false); })) {
        return 0;
    }
    while (!thread.IsStopThread(0) && !m_bInterrupt.load()) {
        Clock::time_point wake = Clock::time_point::max();
        bool bDone = false;
        std::vector<int> rows;
        {
            Quarn::CsLocker lock(m_cs);
            rows = PickRows(Clock::now(), wake, bDone);
        }
        if (bDone) {
            break;
        }
        if (rows.empty()) {
            // A place, a retry's time or the rate's: the event comes with every ended query.
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now());
            m_event.Wait(
                wake == Clock::time_point::max()
                    ? Quarn::kInfinite
                    : static_cast<unsigned>(std::clamp<int64_t>(wait.count(), 1, 60 * 60 * 1000)));
        } else if (!DispatchRows(rows)) {
            break;
        }
    }
    EndDispatch(thread);
    return 0;
}

void SurveyLogic::EndDispatch(Quarn::Thread& thread) {
    std::vector<int> notSurveyed;
    std::vector<Retry> waiting;
    {
        Quarn::CsLocker lock(m_cs);
        m_bDispatchEnded = true;
        notSurveyed = std::move(m_held);
        for (; m_nNextRow < m_lstDevices.size(); ++m_nNextRow) {
            notSurveyed.push_back(static_cast<int>(m_nNextRow));
        }
        for (auto& [when, retry] : m_retries) {
            waiting.push_back(std::move(retry));
        }
        m_retries.clear();
    }
    std::sort(notSurveyed.begin(), notSurveyed.end());
    for (int nRow : notSurveyed) {
        WipeDeviceLogin(nRow);
    }
    bool bMarks = m_bInterrupt.load() && !notSurveyed.empty();
    if (!thread.IsStopThread(0) && (bMarks || !waiting.empty())) {
        PostToDialog([this, notSurveyed, waiting] {
            // A row whose retry the end cut short shows its last outcome, but that is not its
            // final result: more attempts were due, so a resumed run asks it again.
            const size_t nFinalBefore = m_finalRows.size();
            for (const Retry& retry : waiting) {
                FinishQuery(retry.nRow, retry.last);
            }
            m_finalRows.resize(nFinalBefore);
            FlushFinal();
            if (m_bInterrupt.load()) {
                MarkNotSurveyed(notSurveyed);
            }
        });
    }
    PostToDialog([this] { m_window.EnableExportButton(true); });
}

void SurveyLogic::Interrupt() {
    std::lock_guard<std::mutex> lock(m_pGate->mutex);
    if (m_pGate->bCancelled) {
        return;  // torn down: the event may be closed
    }
    m_bInterrupt = true;
    m_event.Set();
}

void SurveyLogic::MarkNotSurveyed(const std::vector<int>& rows) {
    for (int nRow : rows) {
        RecordResult(nRow, kNoResponse, {Reason::NotSurveyed, 0, false});
    }
}

int SurveyLogic::OnResult(const std::wstring& strResult) {
    PostDialogMessage(WM_VCA_RESULT, reinterpret_cast<uintptr_t>(&strResult), 0);
    return 1;
}

void SurveyLogic::PostDialogMessage(unsigned nMsg, uintptr_t wParam, intptr_t lParam) {
    // Once the gate is cancelled (Teardown), a message still queued is dropped: the logic may be
    // gone by the time the window runs it.
    PostToDialog([this, nMsg, wParam, lParam] { OnDialogMessage(nMsg, wParam, lParam); });
}

void SurveyLogic::OnDialogMessage(unsigned nMsg, uintptr_t wParam, intptr_t) {
    if (nMsg == WM_VCA_RESULT) {
        OnVcaResult(wParam);
    }
}

void SurveyLogic::OnVcaResult(uintptr_t wParam) {
    // The message names the reporting worker by its result line; only that worker is touched.
    Instance* pWorker = nullptr;
    int nRow = -1;
    {
        Quarn::CsLocker lock(m_cs);
        for (const RunningWorker& running : m_lstRunning) {
            if (reinterpret_cast<uintptr_t>(&running.pWorker->GetResult()) == wParam) {
                pWorker = running.pWorker.get();
                nRow = running.nRow;
                break;
            }
        }
    }
    if (pWorker == nullptr) {
        RecordResult(-1, std::wstring(), ResultReason());
        return;
    }
    QueryOutcome outcome = pWorker->GetOutcome();
    bool bRetried = false;
    std::unique_ptr<Instance> pTaken;
    {
        // The worker leaves and its row's retry is queued at once, so that the dispatcher never
        // sees neither.
        Quarn::CsLocker lock(m_cs);
        pTaken = TakeWorker(pWorker);
        bRetried = EndQuery(nRow, outcome);
    }
    pTaken.reset();
    if (!bRetried) {
        FinishQuery(nRow, outcome);
        FlushFinal();
    }
    m_event.Set();
}

bool SurveyLogic::EndQuery(int nRow, const QueryOutcome& outcome) {
    const size_t nIndex = static_cast<size_t>(nRow);
    m_limits.End(m_lstDevices[nIndex]);
    ++m_attempts[nIndex];
    if (m_bDispatchEnded || m_attempts[nIndex] > m_settings.pacing.nRetries ||
        !IsPassingReason(outcome.reason.reason)) {
        return false;
    }
    const PacingSettings& pacing = m_settings.pacing;
    Clock::time_point due = Clock::now() + BackoffDelay(m_attempts[nIndex], pacing.backoffBase,
                                                        pacing.backoffCap, m_random);
    m_retries.emplace(due, Retry{nRow, outcome});
    return true;
}

void SurveyLogic::OnEventResults() {
    std::vector<MultiExchange::Finished> finished;
    std::vector<char> retried;  // not vector<bool>: GCC 12 at -O3 warns of a null dereference
    {
        // The queries are taken and leave the count together with their rows' retries being
        // queued.
        Quarn::CsLocker lock(m_cs);
        if (m_pEvents) {
            finished = m_pEvents->Take();
        }
        retried.assign(finished.size(), 0);
        m_nEventsRunning -= finished.size();
        for (size_t i = 0; i < finished.size(); ++i) {
            retried[i] = EndQuery(static_cast<int>(finished[i].nTag), finished[i].outcome) ? 1 : 0;
        }
    }
    for (size_t i = 0; i < finished.size(); ++i) {
        if (!retried[i]) {
            FinishQuery(static_cast<int>(finished[i].nTag), finished[i].outcome);
        }
    }
    FlushFinal();
    m_event.Set();  // one wake-up of the dispatcher for the batch
}

void SurveyLogic::FlushFinal() {
    if (m_settings.fnFinal && !m_finalRows.empty()) {
        m_settings.fnFinal(m_results, m_finalRows);
    }
    m_finalRows.clear();
}

void SurveyLogic::FinishQuery(int nRow, const QueryOutcome& outcome) {
    RowTiming timing = outcome.timing;
    timing.nAttempts = m_attempts[static_cast<size_t>(nRow)];
    m_results.SetTiming(nRow, timing);
    FinishRow(nRow, outcome.strResult, outcome.reason);
    if (outcome.bBasicWithheld) {
        const VCADevice& device = m_lstDevices[static_cast<size_t>(nRow)];
        m_basicWithheld.emplace_back(device.strIP, device.strPort);
    }
    RecordResult(-1, std::wstring(), ResultReason());
}

void SurveyLogic::FinishRow(int nRow, const std::wstring& strText, const ResultReason& reason) {
    WipeDeviceLogin(nRow);
    SetRowResult(nRow, strText);
    m_results.SetReason(nRow, reason);
    if (reason.reason != Reason::NotSurveyed && m_settings.fnFinal) {
        m_finalRows.push_back(nRow);
    }
    m_window.RowFinished(nRow);
}

void SurveyLogic::RecordResult(int nRow, const std::wstring& strText, const ResultReason& reason) {
    if (nRow >= 0) {
        FinishRow(nRow, strText, reason);
    }
    ++m_nResults;
    m_window.SetProgressPos(m_nResults);
    bool bIdle = false;
    {
        Quarn::CsLocker lock(m_cs);
        bIdle = m_lstRunning.empty() && m_nEventsRunning == 0;
    }
    if (bIdle && static_cast<size_t>(m_nResults) == m_lstDevices.size() && !m_bComplete) {
        m_bComplete = true;
        if (!m_bInterrupt.load()) {
            m_window.ShowMessageBox(kCompleted, GetAppName(), MessageIcon::None);
        }
    }
}

bool SurveyLogic::Export() {
    std::wstring strDir;
    if (!ProgramDir(strDir)) {
        m_strExportError = "the program's directory is not known";
        return false;
    }
    return ExportTo(ReportPath(strDir, UtcNow()));
}

bool SurveyLogic::ExportTo(const std::wstring& strPath) {
    m_window.BeginWaitCursor();
    bool bWritten = ExportReport(m_results, strPath, m_strExportError);
    m_window.EndWaitCursor();
    if (bWritten) {
        m_window.ShowMessageBox(L"Export complete\n(Path : " + strPath, GetAppName(),
                                MessageIcon::None);
    }
    return bWritten;
}

void SurveyLogic::Teardown() {
    if (m_bTornDown) {
        return;
    }
    m_bTornDown = true;
    // Ask the dispatcher to stop first, drop what is still queued for this thread, then wake the
    // dispatcher where it waits for a place (the event).
    m_thread.StopThreadEvent();
    {
        std::lock_guard<std::mutex> lock(m_pGate->mutex);
        m_pGate->bCancelled = true;
    }
    m_event.Set();
    m_thread.StopThread(m_settings.nDispatcherStopMs, 1);
    m_event.Close();
    std::list<RunningWorker> lstWorkers;
    {
        Quarn::CsLocker lock(m_cs);
        lstWorkers.swap(m_lstRunning);
    }
    lstWorkers.clear();
    std::unique_ptr<MultiExchange> pEvents;
    {
        Quarn::CsLocker lock(m_cs);
        pEvents.swap(m_pEvents);
    }
    pEvents.reset();
}

}  // namespace Corvane
