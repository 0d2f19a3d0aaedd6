#pragma once

#include <QFont>
#include <QStringList>
#include <QTableWidget>
#include <array>

#include "rowclass.h"

namespace Corvane {

/// How a cell shows its control characters: as their control pictures (U+2400 .. U+2421), or in
/// caret notation ("^A", "^?") for a font without the pictures.
enum class ControlMarks { Pictures, Carets };

/// The marks that the font can show: pictures when it has them.
ControlMarks ControlMarksFor(const QFont& font);

/// A cell's text as the table shows it, on one line: a line end (CR LF, CR, LF, U+2028, U+2029)
/// becomes U+23CE, a tab a space, the other C0 control characters and DEL their marks, a C1
/// control character U+FFFD. Other text is unchanged.
QString CellDisplayText(const QString& strText, ControlMarks marks = ControlMarks::Pictures);

/// The item data role of a Result cell that holds its row's class (RowClass, as an int).
constexpr int kRowClassRole = Qt::UserRole + 1;

/// The results table: rows of read-only text cells in centred columns, one line per row, with
/// full-row selection, grid lines and column headers that can be dragged into another order, as
/// the main dialog's template sets it up. The cells keep their texts exactly; they are shown as
/// CellDisplayText gives them, and a cell whose text does not fit shows it whole in its tooltip.
/// Each row's Result cell shows its class's icon (drawn again when the palette changes), and its
/// tooltip names the class and the reason, after the whole text of a cut cell.
/// The context menu (and Ctrl+C for the current row) copies a cell or a row.
///
/// The view follows the rows that EnsureRowVisible names while it is at the end: once the user
/// has scrolled away from the end it stays where it is, until the user scrolls back to the end.
class ResultsView : public QTableWidget {
    Q_OBJECT
    Q_PROPERTY(bool sectionsMovable READ sectionsMovable WRITE setSectionsMovable)
    Q_PROPERTY(QStringList columnWidths READ columnWidths WRITE setColumnWidths)

public:
    explicit ResultsView(QWidget* pParent = nullptr);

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
    /// Marks the row's Result cell with its class (icon, kRowClassRole) and sets its tooltip
    /// (also its accessible description); changes nothing for an index that is not a row's.
    void SetRowClass(int nRow, RowClass rowClass, const QString& strToolTip);
    /// Scrolls vertically so that the row is fully visible, while the view follows (see the
    /// class); changes nothing for an index that is not a row's.
    void EnsureRowVisible(int nRow);
    /// Whether the view follows the rows that EnsureRowVisible names.
    bool IsFollowing() const { return m_bFollowing; }

    /// Puts the cell's exact text on the clipboard; nothing for a cell that does not exist.
    void CopyCell(int nRow, int nColumn) const;
    /// Puts the row's cells on the clipboard, as the table shows them, in column order and
    /// separated by tabs; nothing for an index that is not a row's.
    void CopyRow(int nRow) const;

protected:
    void changeEvent(QEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;

private:
    bool IsCell(int nRow, int nColumn) const;
    QTableWidgetItem* ResultItem(int nRow);
    void UpdateClassIcons();
    void OnScrolled(int nValue);

    std::array<QIcon, kRowClassCount> m_classIcons;  // by RowClass, for the current palette
    bool m_bFollowing = true;
    bool m_bScrollingToRow = false;
};

}  // namespace Corvane
