#pragma once

#include <QStringList>
#include <QTableWidget>

namespace Corvane {

/// The results table: rows of read-only text cells in centred columns, one line per row, with
/// full-row selection, grid lines and column headers that can be dragged into another order, as
/// the main dialog's template sets it up.
class ReportView : public QTableWidget {
    Q_OBJECT
    Q_PROPERTY(bool sectionsMovable READ sectionsMovable WRITE setSectionsMovable)
    Q_PROPERTY(QStringList columnWidths READ columnWidths WRITE setColumnWidths)

public:
    explicit ReportView(QWidget* pParent = nullptr);

    /// Whether the column headers can be dragged to reorder the columns.
    bool sectionsMovable() const;
    /// Lets the column headers be dragged (or not).
    void setSectionsMovable(bool bMovable);
    /// The columns' widths in pixels, as decimal texts.
    QStringList columnWidths() const;
    /// Sets the columns' widths (pixels, as decimal texts), adding columns up to their number.
    void setColumnWidths(const QStringList& widths);

    /// Inserts a row at nRow, or at the end when nRow is not within 0 .. row count, with strText
    /// in column 0 and the other cells empty. Returns the new row's index.
    int InsertRow(int nRow, const QString& strText);
    /// Sets a cell's text; changes nothing for a cell that does not exist.
    void SetCellText(int nRow, int nColumn, const QString& strText);
    /// Scrolls vertically so that the row is fully visible; changes nothing for an index that is
    /// not a row's.
    void EnsureRowVisible(int nRow);

private:
    bool IsCell(int nRow, int nColumn) const;
};

}  // namespace Corvane
