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
    : m_window(window), m_settings(std::move(settings)), m_pGate(std::make_shared<CallGate>()) {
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

bool SurveyLogic::StartSurvey() {
    if (m_bStarted || m_bTornDown) {
        return false;
    }
    m_lstDevices.clear();
    m_listLoad = ListLoadResult();
    bool bLoaded = LoadDevices() && ApplyNetrc();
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

size_t SurveyLogic::Running() {
    Quarn::CsLocker lock(m_cs);
    return m_lstRunning.size() + m_nEventsRunning;
}

size_t SurveyLogic::WaitForPlaces(Quarn::Thread& thread) {
    for (;;) {
        size_t nRunning = Running();
        if (nRunning < Parallel()) {
            return Parallel() - nRunning;
        }
        if (thread.IsStopThread(0) || m_bInterrupt.load()) {
            return 0;
        }
        m_event.Wait(Quarn::kInfinite);
    }
}

bool SurveyLogic::DispatchBatch(VCADeviceList::iterator itFirst, VCADeviceList::iterator itLast,
                                int nFirstRow) {
    // One call marks the batch's rows, posted before their queries start, so that each result
    // is written after its row's "waiting...".
    std::vector<bool> addressed;
    for (auto it = itFirst; it != itLast; ++it) {
        addressed.push_back(!it->strIP.empty() && !it->strPort.empty());
    }
    bool bPosted = PostToDialog([this, nFirstRow, addressed] {
        for (size_t i = 0; i < addressed.size(); ++i) {
            int nRow = nFirstRow + static_cast<int>(i);
            if (addressed[i]) {
                SetRowResult(nRow, kWaiting);
            } else {
                RecordResult(nRow, kNoAddress, {Reason::NoAddress, 0, false});
            }
        }
    });
    if (!bPosted) {
        return false;
    }
    if (m_settings.engine == ExchangeEngine::Events) {
        StartEvents(itFirst, itLast, nFirstRow);
    } else {
        StartWorkers(itFirst, itLast, nFirstRow);
    }
    return true;
}

void SurveyLogic::PostStartFailed(int nRow) {
    PostToDialog([this, nRow] { RecordResult(nRow, kNoResponse, {Reason::NoAnswer, 0, false}); });
}

void SurveyLogic::StartWorkers(VCADeviceList::iterator itFirst, VCADeviceList::iterator itLast,
                               int nFirstRow) {
    int nRow = nFirstRow;
    for (auto it = itFirst; it != itLast; ++it, ++nRow) {
        if (it->strIP.empty() || it->strPort.empty()) {
            continue;
        }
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
        }
        pFailed.reset();
        PostStartFailed(nRow);
    }
}

void SurveyLogic::StartEvents(VCADeviceList::iterator itFirst, VCADeviceList::iterator itLast,
                              int nFirstRow) {
    std::vector<std::pair<uint64_t, CameraQuery>> queries;
    int nRow = nFirstRow;
    for (auto it = itFirst; it != itLast; ++it, ++nRow) {
        if (!it->strIP.empty() && !it->strPort.empty()) {
            queries.emplace_back(static_cast<uint64_t>(nRow),
                                 CameraQuery{it->nSecure, it->strIP, it->strPort, it->strID,
                                             it->strPW, kLicenceQuery});
        }
    }
    std::vector<int> rows;
    for (const auto& [nTag, query] : queries) {
        rows.push_back(static_cast<int>(nTag));
    }
    {
        // Under the lock, as the workers are started: Teardown takes the engine away under it.
        Quarn::CsLocker lock(m_cs);
        if (m_pEvents && m_pEvents->Start(std::move(queries))) {
            m_nEventsRunning += rows.size();
            return;
        }
    }
    for (int nFailed : rows) {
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
    int nRow = 0;
    auto it = m_lstDevices.begin();
    while (it != m_lstDevices.end()) {
        if (thread.IsStopThread(0) || m_bInterrupt.load()) {
            break;
        }
        size_t nPlaces = WaitForPlaces(thread);
        if (nPlaces == 0 || m_bInterrupt.load()) {
            break;
        }
        // The event engine takes the next devices for all free places at once (those without an
        // address take none); the thread engine's workers start one by one, each after its
        // row's "waiting...".
        auto itLast = it;
        int nLastRow = nRow;
        if (m_settings.engine == ExchangeEngine::Threads) {
            nPlaces = 1;
        }
        for (; itLast != m_lstDevices.end() && nPlaces > 0; ++itLast, ++nLastRow) {
            bool bAddressed = !itLast->strIP.empty() && !itLast->strPort.empty();
            nPlaces -= bAddressed || m_settings.engine == ExchangeEngine::Threads ? 1 : 0;
        }
        if (!DispatchBatch(it, itLast, nRow)) {
            break;
        }
        WipeLogins(it, itLast);  // the queries have their copies
        it = itLast;
        nRow = nLastRow;
    }
    WipeLogins(it, m_lstDevices.end());
    if (m_bInterrupt.load() && !thread.IsStopThread(0)) {
        PostToDialog([this, nRow] { MarkNotSurveyed(nRow); });
    }
    PostToDialog([this] { m_window.EnableExportButton(true); });
    return 0;
}

void SurveyLogic::Interrupt() {
    std::lock_guard<std::mutex> lock(m_pGate->mutex);
    if (m_pGate->bCancelled) {
        return;  // torn down: the event may be closed
    }
    m_bInterrupt = true;
    m_event.Set();
}

void SurveyLogic::MarkNotSurveyed(int nFirstRow) {
    for (int nRow = nFirstRow; nRow < m_results.RowCount(); ++nRow) {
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
    TakeWorker(pWorker).reset();
    FinishQuery(nRow, outcome);
    m_event.Set();
}

void SurveyLogic::OnEventResults() {
    std::vector<MultiExchange::Finished> finished;
    {
        Quarn::CsLocker lock(m_cs);
        if (m_pEvents) {
            finished = m_pEvents->Take();
        }
    }
    {
        Quarn::CsLocker lock(m_cs);
        m_nEventsRunning -= finished.size();
    }
    for (const MultiExchange::Finished& done : finished) {
        FinishQuery(static_cast<int>(done.nTag), done.outcome);
    }
    m_event.Set();  // one wake-up of the dispatcher for the batch
}

void SurveyLogic::FinishQuery(int nRow, const QueryOutcome& outcome) {
    m_results.SetTiming(nRow, outcome.timing);
    FinishRow(nRow, outcome.strResult, outcome.reason);
    if (outcome.bBasicWithheld) {
        const VCADevice& device = m_lstDevices[static_cast<size_t>(nRow)];
        m_basicWithheld.emplace_back(device.strIP, device.strPort);
    }
    RecordResult(-1, std::wstring(), ResultReason());
}

void SurveyLogic::FinishRow(int nRow, const std::wstring& strText, const ResultReason& reason) {
    SetRowResult(nRow, strText);
    m_results.SetReason(nRow, reason);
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
