// corvane-cli's window layer: the progress bar and result lines on stderr, the queue that the
// main thread runs.

#include "cliwindow.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "quarn/convert.h"
#include "results.h"
#include "resulttable.h"
#include "tables.h"
#include "terminal.h"

namespace Corvane::Cli {
namespace {

constexpr int kMinBar = 10;

std::string Duration(double dSeconds) {
    long n = std::lround(std::max(dSeconds, 0.0));
    char sz[32];
    if (n >= 3600) {
        snprintf(sz, sizeof sz, "%ld:%02ld:%02ld", n / 3600, n / 60 % 60, n % 60);
    } else {
        snprintf(sz, sizeof sz, "%ld:%02ld", n / 60, n % 60);
    }
    return sz;
}

}  // namespace

double RunningLeft(const std::vector<double>& ages, double dAverage, double dLimit) {
    double dLeft = 0;
    if (dAverage <= 0) {
        return dLeft;
    }
    for (double dAge : ages) {
        dLeft = std::max(dLeft, dAge < dAverage ? dAverage - dAge : dLimit - dAge);
    }
    return std::max(dLeft, 0.0);
}

std::string ProgressLine(int nDone, int nTotal, double dSeconds, int nColumns, int nNotSurveyed,
                         double dRunningLeft) {
    nDone = std::clamp(nDone, 0, std::max(nTotal, 0));
    char szTail[128];
    int nPercent = nTotal > 0 ? static_cast<int>(100LL * nDone / nTotal) : 100;
    double dRate = dSeconds > 0 ? nDone / dSeconds : 0;
    std::string strLeft = nDone > 0 && dRate > 0
                              ? Duration(std::max((nTotal - nDone) / dRate, dRunningLeft))
                              : "-:--";
    if (nNotSurveyed > 0) {
        snprintf(szTail, sizeof szTail, " %d/%d %3d%% %d not surveyed", nDone, nTotal, nPercent,
                 nNotSurveyed);
    } else {
        snprintf(szTail, sizeof szTail, " %d/%d %3d%% %.1f/s %s left", nDone, nTotal, nPercent,
                 dRate, strLeft.c_str());
    }
    std::string strTail = szTail;
    // The last column stays free (writing into it makes some terminals wrap), and two more for
    // the terminal's echo of an interrupt ("^C"), which then stays on the line that the
    // interrupt's clearing removes.
    const int nWidth = std::max(nColumns - 3, 0);
    int nRoom = nWidth - static_cast<int>(strTail.size()) - 2;
    if (nRoom < kMinBar) {
        strTail.erase(0, 1);
        return strTail.substr(0, static_cast<size_t>(nWidth));
    }
    int nFilled =
        nTotal > 0 ? static_cast<int>(static_cast<long long>(nRoom) * nDone / nTotal) : nRoom;
    return "[" + std::string(static_cast<size_t>(nFilled), '#') +
           std::string(static_cast<size_t>(nRoom - nFilled), '.') + "]" + strTail;
}

CliWindow::CliWindow(bool bBar, bool bLines) : m_bBar(bBar), m_bLines(bLines) {
    m_nColumns = TerminalColumns(STDERR_FILENO);
}

void CliWindow::Print(std::string_view strBytes) {
    if (m_bStdoutFailed) {
        return;
    }
    if (fwrite(strBytes.data(), 1, strBytes.size(), stdout) != strBytes.size() ||
        fflush(stdout) != 0) {
        // Nobody reads any more: the results still go into the table and the reports.
        m_bStdoutFailed = true;
    }
}

void CliWindow::Err(std::string_view strBytes) {
    fwrite(strBytes.data(), 1, strBytes.size(), stderr);
    fflush(stderr);
}

void CliWindow::Note(std::string_view strLine) {
    ClearBar();
    Err(strLine);
    DrawBar();
}

void CliWindow::SetItemText(int nRow, int nColumn, const std::wstring& strText) {
    if (m_pResults == nullptr || nRow < 0 || nRow >= m_pResults->RowCount() ||
        nColumn != kResultColumn) {
        return;
    }
    if (strText != kWaiting) {
        return;
    }
    m_running[nRow] = std::chrono::steady_clock::now();
    if (!m_bBarShown) {
        // The rows are all there once the first query starts: the bar shows from then on.
        DrawBar();
    }
}

void CliWindow::RowFinished(int nRow) {
    if (m_pResults == nullptr || nRow < 0 || nRow >= m_pResults->RowCount()) {
        return;
    }
    if (m_running.erase(nRow) > 0) {
        m_nEndedMs += m_pResults->GetTiming(nRow).nDurationMs;
        ++m_nEnded;
    }
    if (m_pResults->GetReason(nRow).reason == Reason::NotSurveyed) {
        // An interrupted survey's rest, which the front end marks and writes at the end; the bar
        // counts it apart from the cameras done.
        ++m_nNotSurveyed;
        return;
    }
    if (m_fnResult) {
        m_fnResult(nRow);
    }
    if (!m_bLines) {
        return;
    }
    Note(Quarn::tcs_to_utf8(ResultLine(*m_pResults, nRow)) +
         ReasonNote(m_pResults->GetReason(nRow)) + "\n");
}

std::string ReasonNote(const ResultReason& reason) {
    if (reason.reason == Reason::Ok && !reason.bInsecure) {
        return "";
    }
    const bool bWithheld = reason.reason == Reason::BasicWithheld;
    return " (" + ReasonText(reason) + (bWithheld ? "; --allow-basic-http sends it" : "") + ")";
}

void CliWindow::ClearBar() {
    if (m_bBarShown) {
        Err("\r\033[K");
        m_bBarShown = false;
    }
}

void CliWindow::DrawBar() {
    if (!m_bBar || m_pResults == nullptr || m_pResults->RowCount() == 0) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    std::chrono::duration<double> elapsed = now - m_start;
    std::vector<double> ages;
    for (const auto& [nRow, start] : m_running) {
        ages.push_back(std::chrono::duration<double>(now - start).count());
    }
    double dAverage = m_nEnded > 0 ? static_cast<double>(m_nEndedMs) / 1000.0 / m_nEnded : 0;
    double dRunningLeft = RunningLeft(ages, dAverage, static_cast<double>(m_limit.count()));
    Err("\r\033[K" + ProgressLine(m_nPos - m_nNotSurveyed, m_pResults->RowCount(), elapsed.count(),
                                  m_nColumns > 0 ? m_nColumns : 80, m_nNotSurveyed, dRunningLeft));
    m_bBarShown = true;
}

void CliWindow::SetProgressRange(int) {
    // The core's range is 16 bits wide; the bar counts the table's rows instead.
    m_start = std::chrono::steady_clock::now();
    DrawBar();
}

void CliWindow::SetProgressPos(int nPos) {
    m_nPos = nPos;
    DrawBar();
}

void CliWindow::Resized() {
    m_nColumns = TerminalColumns(STDERR_FILENO);
    if (m_bBarShown) {
        DrawBar();
    }
}

void CliWindow::EndProgress(bool bClear) {
    if (bClear) {
        ClearBar();
    } else if (m_bBarShown) {
        Err("\n");
        m_bBarShown = false;
    }
    m_bBar = false;
}

void CliWindow::ShowMessageBox(const std::wstring& strText, const std::wstring&, MessageIcon icon) {
    // The survey's own notes ("completed") give way to the program's summary.
    if (icon == MessageIcon::Warning) {
        m_bWarned = true;
        // The caption is the dialog's; on the terminal every message has the program's prefix.
        Note("corvane-cli: " + Quarn::tcs_to_utf8(strText + L"\n"));
    }
}

void CliWindow::PostDialogCall(std::function<void()> fnCall) {
    m_queue.Post(std::move(fnCall));
}

}  // namespace Corvane::Cli
