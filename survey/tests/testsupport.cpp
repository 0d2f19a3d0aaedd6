/*
 * Gives the survey's tests their shared tools: asking cameras through either exchange engine,
 * standing in for the dialog window, and running programs as child processes. AskAll sends a list
 * of queries to AskWorkers or AskEvents, and both put the outcomes back in the order of the
 * queries. EventCounter is the link between threads: the event engine's callback and TestWindow's
 * posted calls add to it, and a test thread waits on its running total. RunProgram redirects a
 * child's standard streams to files and relies on WaitExit to bound its run, while ReadUntil
 * follows live output from a descriptor.
 */
#include "testsupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <future>
#include <memory>

#include "multiexchange.h"

#include "camsim.h"
#include "vcadevice.h"

namespace Corvane::Test {
namespace {

/// The tests talk to their own loopback cameras only, never through a proxy of the environment.
const bool s_bNoProxy = (CamSim::ClearProxyEnvironment(), true);

}  // namespace

std::vector<std::string> Names(const std::string& strDir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(strDir)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order, so without the sort a test could not compare
    // against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

bool SawBasic(const CamSim::Fleet& fleet, size_t nCamera) {
    for (const std::string& strAuthorization : fleet.Stats(nCamera).authorizations) {
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        if (strAuthorization.rfind("Basic ", 0) == 0) {
            return true;
        }
    }
    return false;
}

ResultTable MakeTable(const std::vector<std::array<std::wstring, kColumnCount>>& rows) {
    ResultTable table;
    for (const auto& row : rows) {
        VCADevice device;
        device.strIP = row[0];
        device.strPort = row[1];
        device.strMac = row[2];
        device.strUSN = row[3];
        table.SetResult(table.AddRow(device), row[kResultColumn]);
    }
    return table;
}

std::string EngineName(const ::testing::TestParamInfo<ExchangeEngine>& param) {
    return param.param == ExchangeEngine::Threads ? "Threads" : "Events";
}

namespace {

std::vector<QueryOutcome> AskWorkers(const std::vector<CameraQuery>& queries,
                                     const QueryOptions& options, std::chrono::seconds timeout) {
    // Declared before the workers and so destroyed after them, because the workers are handed raw
    // pointers to these reports.
    std::vector<std::unique_ptr<Report>> reports;
    std::vector<std::unique_ptr<Instance>> workers;
    for (const CameraQuery& q : queries) {
        reports.push_back(std::make_unique<Report>());
        workers.push_back(std::make_unique<Instance>());
        EXPECT_EQ(workers.back()->Start(reports.back().get(), q.nSecure, q.strIP, q.strPort,
                                        q.strID, q.strPW, q.strQuery, options),
                  1);
    }
    std::vector<QueryOutcome> outcomes(queries.size());
    for (size_t i = 0; i < queries.size(); ++i) {
        // The time-out applies to one worker at a time: with three queries and 5 seconds, three
        // silent workers take 15 seconds in all.
        std::wstring strLine = reports[i]->Wait(timeout);
        std::wstring strPrefix = queries[i].strIP + L"," + queries[i].strPort + L",";
        // A report that never came gives an empty line, which also fails here, and its outcome
        // stays empty.
        EXPECT_EQ(strLine.substr(0, strPrefix.size()), strPrefix);
        if (!strLine.empty()) {
            outcomes[i] = workers[i]->GetOutcome();
        }
    }
    return outcomes;
}

std::vector<QueryOutcome> AskEvents(const std::vector<CameraQuery>& queries,
                                    const QueryOptions& options, std::chrono::seconds timeout) {
    // The engine's callback holds a reference to this counter, so it is declared first to outlive
    // the engine.
    EventCounter batches;
    MultiExchange engine(options, queries.size(), [&batches] { batches.Add(); });
    EXPECT_TRUE(engine.Open());
    std::vector<std::pair<uint64_t, CameraQuery>> tagged;
    for (size_t i = 0; i < queries.size(); ++i) {
        // The tag is the query's index, which lets outcomes that finish in another order go back
        // to their own place.
        tagged.emplace_back(i, queries[i]);
    }
    EXPECT_TRUE(engine.Start(std::move(tagged)));
    std::vector<QueryOutcome> outcomes(queries.size());
    size_t nCame = 0;
    // The counter is cumulative, so round n waits for the nth batch, and a batch signalled early
    // is not missed. The time-out starts afresh each round.
    for (size_t nBatches = 1; nCame < queries.size() && batches.WaitFor(nBatches, timeout);
         ++nBatches) {
        for (MultiExchange::Finished& done : engine.Take()) {
            outcomes.at(done.nTag) = std::move(done.outcome);
            ++nCame;
        }
    }
    return outcomes;
}

}  // namespace

std::vector<QueryOutcome> AskAll(ExchangeEngine engine, const std::vector<CameraQuery>& queries,
                                 const QueryOptions& options, std::chrono::seconds timeout) {
    return engine == ExchangeEngine::Threads ? AskWorkers(queries, options, timeout)
                                             : AskEvents(queries, options, timeout);
}

void EventCounter::Add() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nCount;
    }
    // Notified after the lock is released, so a woken waiter does not run straight into a held
    // mutex.
    m_cv.notify_all();
}

bool EventCounter::WaitFor(size_t nCount, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate handles spurious wake-ups and events counted before the wait: after three Add
    // calls, WaitFor(2) returns true at once.
    return m_cv.wait_for(lock, timeout, [&] { return m_nCount >= nCount; });
}

bool TestWindow::PumpUntil(const std::function<bool()>& fnDone, std::chrono::milliseconds timeout) {
    return m_queue.RunUntil(fnDone, DialogQueue::Clock::now() + timeout);
}

void TestWindow::InsertItem(int nRow, const std::wstring& strText) {
    Row row;
    row[0] = strText;
    // nRow may run from 0 to rows.size(); the latter appends.
    rows.insert(rows.begin() + nRow, row);
}

void TestWindow::SetItemText(int nRow, int nColumn, const std::wstring& strText) {
    if (nRow < 0 || static_cast<size_t>(nRow) >= rows.size()) {
        return;
    }
    rows[static_cast<size_t>(nRow)][static_cast<size_t>(nColumn)] = strText;
    if (nColumn == kResultColumn) {
        resultWrites.push_back({nRow, strText});
    }
}

void TestWindow::PostDialogCall(std::function<void()> fnCall) {
    m_queue.Post(std::move(fnCall));
    // Counted after posting, so a test that sees the count knows the call is already in the queue.
    postedCalls.Add();
}

bool ReadUntil(int fd, std::string& strOutput, const std::string& strWanted,
               std::chrono::milliseconds timeout, size_t nFrom) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The whole text from nFrom is searched again after each read, so a wanted string split over
    // two reads is still found.
    while (strOutput.find(strWanted, nFrom) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd pfd{fd, POLLIN, 0};
        // The remaining time is checked first because a negative time-out would make poll wait
        // without limit.
        if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        strOutput.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

int WaitExit(pid_t pid) {
    // waitpid has no time-out of its own, so it blocks in a second thread while this one keeps the
    // limit.
    std::future<int> ended = std::async(std::launch::async, [pid] {
        int nStatus = 0;
        while (waitpid(pid, &nStatus, 0) < 0 && errno == EINTR) {
        }
        return nStatus;
    });
    if (ended.wait_for(std::chrono::minutes(1)) == std::future_status::timeout) {
        // The kill also lets the waiting thread's waitpid return, without which ended.get() would
        // block.
        kill(pid, SIGKILL);
        ADD_FAILURE() << "the program did not end";
    }
    int nStatus = ended.get();
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

ProgramRun RunProgram(const ScratchDir& dir, const std::string& strProgram,
                      const std::vector<std::string>& args, const std::string& strIn, bool bInDir,
                      bool bDetach) {
    std::string strInFile = dir.Write("stdin", strIn);
    std::string strOut = dir.Path() + "/stdout";
    std::string strErr = dir.Path() + "/stderr";
    std::vector<char*> argv = {const_cast<char*>(strProgram.c_str())};
    for (const std::string& strArg : args) {
        argv.push_back(const_cast<char*>(strArg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (bDetach) {
            setsid();
        }
        // Comes before execv, so a relative strProgram is looked up from the scratch directory
        // when bInDir is set.
        if (bInDir && chdir(dir.Path().c_str()) != 0) {
            _exit(126);
        }
        dup2(open(strInFile.c_str(), O_RDONLY), 0);
        dup2(open(strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        dup2(open(strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        execv(argv[0], argv.data());
        // Reached only when execv fails; _exit keeps the child from running the test process's
        // exit handlers or flushing its copied buffers.
        _exit(127);
    }
    ProgramRun run;
    run.nExit = WaitExit(pid);
    run.strOut = ReadFile(strOut);
    run.strErr = ReadFile(strErr);
    return run;
}

}  // namespace Corvane::Test
