#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QSortFilterProxyModel>
#include <QString>
#include <array>

#include "resulttable.h"
#include "rowclass.h"

namespace Corvane {

/// The item data role that holds a row's class (RowClass, as an int), in every column.
constexpr int kRowClassRole = Qt::UserRole + 1;
/// The item data role that holds a row's stage (RowStage, as an int), in every column.
constexpr int kRowStageRole = Qt::UserRole + 2;

/// Orders two IP texts: IPv4 addresses in dotted decimal by their value, before every other
/// text, which are ordered by their characters (case-insensitively). Negative, 0 or positive.
int CompareIpTexts(const CellText& left, const CellText& right);

/// The results table as an item model over the survey's result table, which keeps every text:
/// the model holds only the number of rows it has announced and the icons and tints of the
/// current palette. Columns IP, Port, Mac, USN, Result, read-only and centred. Every cell gives its
/// row's class (kRowClassRole) and stage (kRowStageRole); the Result cell the class's icon (a
/// ring for a queued row), and the class and the reason as its tooltip and accessible
/// description; a finished row's cells have its class's tint as background, and a queued row's
/// the palette's placeholder colour as text.
///
/// The table grows and changes under the model; ShowNewRows and RowChanged announce what did.
class ResultsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit ResultsModel(QObject* pParent = nullptr);

    /// Shows the rows of pTable (none for null) from now on; the table must outlive its use.
    void SetTable(const ResultTable* pTable);
    /// The table shown; null for none.
    const ResultTable* Table() const { return m_pTable; }
    /// Announces the rows appended to the table since the last announcement.
    void ShowNewRows();
    /// Announces that row nRow changed; nothing for an index that is not an announced row's (a
    /// new row's announcement shows it as it is).
    void RowChanged(int nRow);
    /// Draws the icons and tints for the palette.
    void SetPalette(const QPalette& palette);

    /// Orders rows nLeft and nRight by column nColumn: IP as CompareIpTexts, Port by its number,
    /// Result by class then text, the others by text. Negative, 0 or positive.
    int CompareRows(int nLeft, int nRight, int nColumn) const;
    /// True when a cell of row nRow holds strNeedle (case-insensitively).
    bool RowContains(int nRow, const QString& strNeedle) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation,
                        int nRole = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QVariant ResultData(int nRow, RowClass rowClass, RowStage stage, int nRole) const;

    const ResultTable* m_pTable = nullptr;
    int m_nRows = 0;  // announced
    std::array<QIcon, kRowClassCount> m_classIcons;
    std::array<QColor, kRowClassCount> m_tints;
    QIcon m_queuedIcon;
    QColor m_queuedText;
};

/// The results table's order and filter over a ResultsModel: sorted by a column (stable: rows
/// that compare equal keep the list's order), and only the rows whose class the class filter
/// lets through and that hold the filter text in a cell.
class ResultsFilter : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit ResultsFilter(ResultsModel& model, QObject* pParent = nullptr);

    /// Shows only the rows with strText in a cell (every row for an empty text).
    void SetFilterText(const QString& strText);
    /// Shows only the rows whose class the filter lets through.
    void SetClassFilter(ClassFilter filter);

protected:
    bool filterAcceptsRow(int nSourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    ResultsModel& m_model;
    QString m_strText;
    ClassFilter m_classFilter = ClassFilter::All;
};

}  // namespace Corvane
