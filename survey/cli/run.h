// corvane-cli's run: from the options to the survey, its outputs and the exit status.

#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "formats/html.h"
#include "formats/json.h"
#include "journal.h"
#include "options.h"
#include "outputs.h"
#include "surveylogic.h"
#include "vcadevice.h"

namespace Corvane::Cli {

class CliWindow;

/// One run of the survey for the parsed options: the outputs planned, the login taken, the list
/// read (and for --retry-from the earlier report), the survey run until it completes or a
/// signal stops it, then the outputs, the table and the summary written.
class Run {
public:
    explicit Run(CliOptions& options) : m_options(options) {}
    /// Runs; returns the exit status.
    int operator()();

private:
    bool ReadListFromStdin();
    bool PlanRetry(const std::wstring& strID, const std::wstring& strPW);
    const ResultTable& Merged(const ResultTable& surveyed, ResultTable& merged);
    /// The survey's settings, which take the list's bytes read from stdin.
    SurveySettings Settings();
    void OnResult(const ResultTable& table, int nRow);
    int Finish(SurveyLogic& logic, CliWindow& window);
    int ListFailure(const ListLoadResult& loaded, CliWindow& window) const;
    /// The survey's choice of devices (SurveySettings::fnSelect): the shard, then for --resume
    /// those without a final result in the journal; opens the journal.
    bool SelectDevices(const VCADeviceList& devices, std::vector<bool>& keep);
    bool ResumeFrom(const VCADeviceList& devices, std::vector<bool>& keep,
                    const JournalHeader& wanted);
    /// The header of this run's journal for the whole device list.
    JournalHeader WantedHeader(const VCADeviceList& devices) const;
    /// Finishes a run that has nothing left to ask (every camera of --retry-from answered, or
    /// of --resume final, or a shard without cameras) with the message.
    int FinishUnasked(const std::string& strNote);

    CliOptions& m_options;  // not const: the login in it is wiped once taken
    std::tm m_started = UtcNow();
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::wstring m_strDir;
    std::optional<std::string> m_listBytes;  // --list -: stdin's bytes
    std::vector<ReportRow> m_earlier;        // --retry-from: the earlier report's rows
    std::string m_strEarlierStart;           // ... and its start
    std::vector<size_t> m_retried;           // ... and those surveyed again (the survey's rows)
    std::optional<VCADeviceList> m_devices;  // ... their devices, or those of --targets
    InventoryColumns m_extra;                // --targets: the other columns, by the outputs' rows
    std::vector<Output> m_outputs;
    StreamedOutput m_jsonl;
    std::vector<bool> m_streamed;
    std::optional<Shard> m_shard;  // --shard, or --shard-from-env's
    JournalWriter m_journal;       // --journal, --resume
    bool m_bResumed = false;       // m_earlier holds the journal's rows and those asked now
    bool m_bSelectFailed = false;  // the selection stopped the start, with its message
    bool m_bNothingLeft = false;   // ... or found nothing to ask
};

}  // namespace Corvane::Cli
