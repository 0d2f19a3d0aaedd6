// The details of a result row: its fields, status, reason, time and whole result in words.

#include "rowdetails.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QVBoxLayout>

#include "resultsview.h"
#include "rowclass.h"

namespace Corvane {
namespace {

QString StatusText(const ResultTable& table, int nRow) {
    const RowClass rowClass = ClassOfRow(table, nRow);
    if (rowClass != RowClass::Pending) {
        return RowClassName(rowClass);
    }
    const CellText& strResult = table.Rows()[static_cast<size_t>(nRow)][kResultColumn];
    switch (StageOfRow(strResult, table.GetReason(nRow).reason)) {
        case RowStage::Queued:
            return QStringLiteral("Pending (queued)");
        case RowStage::Running:
            return QStringLiteral("Pending (being asked)");
        case RowStage::Done:
            break;
    }
    return QStringLiteral("Pending (not reached)");
}

QString TimeText(const RowTiming& timing) {
    if (timing.nArrivedMs == 0) {
        return QStringLiteral("no exchange");
    }
    return QStringLiteral("answered %1 (UTC), after %2 s")
        .arg(QString::fromStdString(UtcText(timing.nArrivedMs)),
             QString::fromStdString(DurationText(timing.nDurationMs)));
}

/// The result's lines, each marked as a cell shows it.
QString ResultLines(const QString& strResult) {
    static const QRegularExpression kLineEnd(QStringLiteral("\r\n|[\r\n\u2028\u2029]"));
    QStringList lines = strResult.split(kLineEnd);
    for (QString& strLine : lines) {
        strLine = CellDisplayText(strLine);
    }
    return lines.join(u'\n');
}

}  // namespace

QString RowDetailsText(const ResultTable& table, int nRow) {
    const ResultRow& row = table.Rows()[static_cast<size_t>(nRow)];
    auto cell = [&](int nColumn) {
        return QString::fromStdWString(row[static_cast<size_t>(nColumn)].Wide());
    };
    QStringList lines{
        QStringLiteral("IP: ") + cell(0),
        QStringLiteral("Port: ") + cell(1),
        QStringLiteral("Mac: ") + cell(2),
        QStringLiteral("USN: ") + cell(3),
        QStringLiteral("Status: ") + StatusText(table, nRow),
        QStringLiteral("Reason: ") + RowReasonText(table, nRow),
        QStringLiteral("Time: ") + TimeText(table.GetTiming(nRow)),
        QStringLiteral("Asked over: ") +
            (table.IsHttps(nRow) ? QStringLiteral("HTTPS") : QStringLiteral("HTTP")),
        QStringLiteral("Result:"),
        ResultLines(cell(kResultColumn)),
    };
    return lines.join(u'\n');
}

RowDetailsDlg::RowDetailsDlg(QWidget* pParent)
    : QDialog(pParent), m_pText(new QPlainTextEdit(this)) {
    setWindowTitle(QStringLiteral("Row details"));
    setObjectName(QStringLiteral("rowDetails"));
    m_pText->setObjectName(QStringLiteral("detailsText"));
    m_pText->setReadOnly(true);
    m_pText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_pText->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pText);
    pLayout->addWidget(pButtons);
    // Room for a few lines of a licence text, and no larger than the main dialog.
    QFontMetrics metrics(m_pText->font());
    resize(QSize(metrics.averageCharWidth() * 72, metrics.lineSpacing() * 20)
               .boundedTo(pParent != nullptr ? pParent->size()
                                             : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)));
}

void RowDetailsDlg::ShowRow(const ResultTable* pTable, int nRow) {
    if (pTable == nullptr || nRow < 0 || nRow >= pTable->RowCount()) {
        m_nRow = -1;
        m_pText->setPlainText(QStringLiteral("No row is chosen."));
        return;
    }
    m_nRow = nRow;
    m_pText->setPlainText(RowDetailsText(*pTable, nRow));
}

QString RowDetailsDlg::Text() const {
    return m_pText->toPlainText();
}

}  // namespace Corvane
