#pragma once

#include <QString>
#include <QStringList>
#include <deque>

#include "corvanedlg.h"

namespace Corvane::Test {

/// The main dialog with stand-ins for the file dialogs and the file manager: each question takes
/// the next queued answer (none left: cancelled) and is recorded.
class StandInDlg : public CorvaneDlg {
public:
    using CorvaneDlg::CorvaneDlg;

    /// Answers to "open a device list", in order.
    std::deque<QString> listAnswers;
    /// Answers to "where does the report go", in order.
    std::deque<QString> reportAnswers;
    /// How many times a device list was asked for.
    int nListQuestions = 0;
    /// Where each list question started, in order.
    QStringList listStarts;
    /// The suggested paths of the report questions, in order.
    QStringList suggestedReports;
    /// The folders opened, in order.
    QStringList openedFolders;
    /// Whether opening a folder succeeds (a file manager answers).
    bool bFileManager = true;

protected:
    QString AskListFile(const QString& strStart) override {
        ++nListQuestions;
        listStarts.append(strStart);
        return Next(listAnswers);
    }
    QString AskReportFile(const QString& strSuggested) override {
        suggestedReports.append(strSuggested);
        return Next(reportAnswers);
    }
    bool OpenFolder(const QString& strFolder) override {
        openedFolders.append(strFolder);
        return bFileManager;
    }

private:
    static QString Next(std::deque<QString>& answers) {
        if (answers.empty()) {
            return QString();
        }
        QString strAnswer = answers.front();
        answers.pop_front();
        return strAnswer;
    }
};

}  // namespace Corvane::Test
