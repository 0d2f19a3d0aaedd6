#include "reportview.h"

#include <QHeaderView>
#include <algorithm>

namespace Corvane {
namespace {

QTableWidgetItem* NewCell(const QString& strText) {
    auto* pItem = new QTableWidgetItem(strText);
    pItem->setTextAlignment(Qt::AlignCenter);
    pItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return pItem;
}

}  // namespace

ReportView::ReportView(QWidget* pParent) : QTableWidget(pParent) {
    // One line of text per row, as a list view shows it.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
}

bool ReportView::sectionsMovable() const {
    return horizontalHeader()->sectionsMovable();
}

void ReportView::setSectionsMovable(bool bMovable) {
    horizontalHeader()->setSectionsMovable(bMovable);
}

QStringList ReportView::columnWidths() const {
    QStringList widths;
    for (int nColumn = 0; nColumn < columnCount(); ++nColumn) {
        widths.append(QString::number(columnWidth(nColumn)));
    }
    return widths;
}

void ReportView::setColumnWidths(const QStringList& widths) {
    if (columnCount() < widths.size()) {
        setColumnCount(static_cast<int>(widths.size()));
    }
    for (int nColumn = 0; nColumn < widths.size(); ++nColumn) {
        setColumnWidth(nColumn, widths[nColumn].toInt());
    }
}

bool ReportView::IsCell(int nRow, int nColumn) const {
    return nRow >= 0 && nRow < rowCount() && nColumn >= 0 && nColumn < columnCount();
}

int ReportView::InsertRow(int nRow, const QString& strText) {
    if (nRow < 0 || nRow > rowCount()) {
        nRow = rowCount();
    }
    insertRow(nRow);
    for (int nColumn = 0; nColumn < columnCount(); ++nColumn) {
        setItem(nRow, nColumn, NewCell(nColumn == 0 ? strText : QString()));
    }
    return nRow;
}

void ReportView::SetCellText(int nRow, int nColumn, const QString& strText) {
    if (!IsCell(nRow, nColumn)) {
        return;
    }
    if (QTableWidgetItem* pItem = item(nRow, nColumn)) {
        pItem->setText(strText);
    } else {
        setItem(nRow, nColumn, NewCell(strText));
    }
}

void ReportView::EnsureRowVisible(int nRow) {
    if (!IsCell(nRow, 0)) {
        return;
    }
    // Rows inserted since the last layout pass must count for the scroll range.
    executeDelayedItemsLayout();
    // The column at the left edge keeps the horizontal position as it is.
    int nColumn = std::max(0, columnAt(0));
    scrollTo(model()->index(nRow, nColumn), QAbstractItemView::EnsureVisible);
}

}  // namespace Corvane
