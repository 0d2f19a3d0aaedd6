#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "cameraquery.h"
#include "dialogqueue.h"
#include "instance.h"
#include "resulttable.h"
#include "scratch_dir.h"
#include "surveylogic.h"
#include "surveywindow.h"

namespace CamSim {
class Fleet;
}

namespace Corvane::Test {

using QuarnTest::ReadFile;
using QuarnTest::ScratchDir;

/// Counts events that other threads report, for a test thread to wait on.
class EventCounter {
public:
    /// Counts one event; any thread.
    void Add();
    /// Waits until nCount events have been counted (true) or the time-out has passed.
    bool WaitFor(size_t nCount, std::chrono::milliseconds timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    size_t m_nCount = 0;
};

/// The names in a directory, sorted.
std::vector<std::string> Names(const std::string& strDir);

/// Whether any request to the fleet's camera nCamera carried Basic credentials.
bool SawBasic(const CamSim::Fleet& fleet, size_t nCamera);

/// A result table of the given rows: IP, Port, Mac, USN, Result.
ResultTable MakeTable(const std::vector<std::array<std::wstring, kColumnCount>>& rows);

/// Takes the one report of a worker.
class Report final : public VCAResultObserver {
public:
    int OnResult(const std::wstring& strResult) override {
        m_promise.set_value(strResult);
        return 1;
    }
    /// The result line, waiting up to the time-out; empty when none came.
    std::wstring Wait(std::chrono::seconds timeout) {
        return m_future.wait_for(timeout) == std::future_status::ready ? m_future.get()
                                                                       : std::wstring();
    }

private:
    std::promise<std::wstring> m_promise;
    std::future<std::wstring> m_future = m_promise.get_future();
};

/// Both engines, for the suites that run against each of them.
inline constexpr ExchangeEngine kEngines[] = {ExchangeEngine::Threads, ExchangeEngine::Events};

/// The engine's name in a parameterised test's name.
std::string EngineName(const ::testing::TestParamInfo<ExchangeEngine>& param);

/// Asks the cameras of queries at once through the engine, as a survey does (a worker each, or
/// one event engine for all), and waits up to the time-out for every outcome; in the queries'
/// order, an empty outcome (Reason::None) for one that did not come. A worker's result line
/// must begin with the query's "IP,Port,".
std::vector<QueryOutcome> AskAll(ExchangeEngine engine, const std::vector<CameraQuery>& queries,
                                 const QueryOptions& options, std::chrono::seconds timeout);

/// One message box that was shown.
struct ShownMessage {
    std::wstring strText;
    std::wstring strCaption;
    MessageIcon icon;
    int nProgressPos;  ///< the progress position when it was shown
};

/// One write into a Result cell.
struct ResultWrite {
    int nRow;
    std::wstring strText;
};

/// A window layer for the tests: the table that it was shown in memory, the dialog thread is
/// whichever thread pumps the queue, every operation recorded.
class TestWindow : public SurveyWindow {
public:
    using Row = std::array<std::wstring, kColumnCount>;

    /// Runs queued calls until fnDone or the time-out; returns fnDone's answer.
    bool PumpUntil(const std::function<bool()>& fnDone, std::chrono::milliseconds timeout);
    /// Runs what is queued now.
    void PumpPending() { m_queue.RunPending(); }

    std::vector<Row> rows;
    std::vector<ResultWrite> resultWrites;
    std::vector<ShownMessage> messages;
    std::vector<bool> exportStates;
    int nProgressUpper = -1;
    int nProgressPos = 0;
    int nBusy = 0;
    int nBusyCalls = 0;
    std::vector<int> visibleRows;

    void InsertItem(int nRow, const std::wstring& strText) override;
    void SetItemText(int nRow, int nColumn, const std::wstring& strText) override;
    void EnsureVisible(int nRow) override { visibleRows.push_back(nRow); }
    void SetProgressRange(int nUpper) override { nProgressUpper = nUpper; }
    void SetProgressBarColor(uint8_t, uint8_t, uint8_t) override {}
    void SetProgressPos(int nPos) override { nProgressPos = nPos; }
    void EnableExportButton(bool bEnable) override { exportStates.push_back(bEnable); }
    void ShowMessageBox(const std::wstring& strText, const std::wstring& strCaption,
                        MessageIcon icon) override {
        messages.push_back({strText, strCaption, icon, nProgressPos});
    }
    void BeginWaitCursor() override {
        ++nBusy;
        ++nBusyCalls;
    }
    void EndWaitCursor() override { --nBusy; }
    void PostDialogCall(std::function<void()> fnCall) override;

    /// Counts the calls posted with PostDialogCall (posted, not yet necessarily run).
    EventCounter postedCalls;

private:
    DialogQueue m_queue;
};

/// How a program that a test ran ended.
struct ProgramRun {
    int nExit = -1;      ///< its exit status; -1 after a signal
    std::string strOut;  ///< what it wrote to its standard output
    std::string strErr;  ///< what it wrote to its standard error
};

/// Waits for the child process; kills it, failing the test, when it has not ended after a
/// minute. Its exit status, or -1 for a signal.
int WaitExit(pid_t pid);

/// Runs strProgram with args, strIn on its standard input, its standard output and error into
/// files of dir (which also holds the input); in dir as its working directory when bInDir,
/// without a controlling terminal when bDetach.
ProgramRun RunProgram(const ScratchDir& dir, const std::string& strProgram,
                      const std::vector<std::string>& args, const std::string& strIn, bool bInDir,
                      bool bDetach);

/// Reads `fd` (a terminal's master side or a pipe) into `strOutput` until `strWanted` has appeared
/// at or after `nFrom` (true), the output ends or `timeout` has passed (false).
bool ReadUntil(int fd, std::string& strOutput, const std::string& strWanted,
               std::chrono::milliseconds timeout, size_t nFrom = 0);

}  // namespace Corvane::Test
