#pragma once

#include <QFont>
#include <QSize>
#include <QStringList>
#include <QTableView>
#include <QTimer>
#include <array>

#include "repaintpacer.h"
#include "resultsmodel.h"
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

/// strText (one line) broken into lines of at most sizeBound's width in font, as many as fit its
/// height; when the text needs more, the last line ends in U+2026. The tooltip of a cell shows
/// its text so, within the screen however long the text is.
QString BoundedToolTip(const QString& strText, const QFont& font, const QSize& sizeBound);

/// The results table: a view of a result table (see ResultsModel) in centred columns, one line
/// per row, with full-row selection, grid lines and column headers that can be dragged into
/// another order, as the main dialog's template sets it up. The cells show their texts as
/// CellDisplayText gives them, and a cell whose text does not fit shows it in its tooltip,
/// bounded to the screen. Each row shows its class (see ResultsModel); a queued row's empty
/// Result cell reads "queued" in the placeholder colour, a running row's in italics.
///
/// A header click sorts by that column (stable; a third click returns to the list's order); the
/// filter (SetFilterText, SetClassFilter) hides rows. IP, Port, Mac and USN are as wide as their
/// contents, or as the user dragged them (remembered in QSettings, "results/columnWidths");
/// Result takes the rest, at least two fifths of the width, so it is never pushed out of sight.
/// The context menu (and Ctrl+C for the current row) copies a cell or a row, and asks for the
/// row's details; so do Enter and a double click (RowActivated). The navigation keys start from
/// the rows in sight when the current row is out of it.
///
/// The view follows the rows that EnsureRowVisible names while it is at the end: once the user
/// has scrolled away from the end it stays where it is, until the user scrolls back to the end.
/// Row numbers are the result table's, except where a method says "view row".
class ResultsView : public QTableView {
    Q_OBJECT
    Q_PROPERTY(bool sectionsMovable READ sectionsMovable WRITE setSectionsMovable)

public:
    explicit ResultsView(QWidget* pParent = nullptr);

    /// Whether the column headers can be dragged to reorder the columns.
    bool sectionsMovable() const;
    /// Lets the column headers be dragged (or not).
    void setSectionsMovable(bool bMovable);

    /// Shows the rows of pTable (none for null); the table must outlive its use.
    void SetTable(const ResultTable* pTable);
    /// Shows the rows appended to the table since.
    void ShowNewRows();
    /// Shows row nRow's new contents.
    void RowChanged(int nRow);
    /// Shows only the rows that hold strText in a cell (case-insensitively).
    void SetFilterText(const QString& strText);
    /// Shows only the rows whose class the filter lets through.
    void SetClassFilter(ClassFilter filter);
    /// The number of rows shown (those the filter lets through).
    int ShownRowCount() const;
    /// The table row of a view row; -1 for none.
    int TableRow(int nViewRow) const;
    /// The table row of the current index; -1 for none.
    int CurrentTableRow() const;

    /// Scrolls vertically so that the row is fully visible, while the view follows (see the
    /// class); changes nothing for an index that is not a row's, or for a row filtered out. Each
    /// scroll asks the display where the pointer is, so a stream of them is paced: the first
    /// scrolls at once, the newest of those that follow within 50 ms when they have passed.
    void EnsureRowVisible(int nRow);
    /// Whether the view follows the rows that EnsureRowVisible names.
    bool IsFollowing() const { return m_bFollowing; }
    /// Sizes the columns (see the class).
    void FitColumns();

    /// Puts view row nRow's cell's exact text on the clipboard; nothing for a cell that does not
    /// exist.
    void CopyCell(int nRow, int nColumn) const;
    /// Puts view row nRow's cells on the clipboard, as the table shows them, in column order and
    /// separated by tabs; nothing for an index that is not a row's.
    void CopyRow(int nRow) const;

signals:
    /// The user asked for the details of a row (Enter, a double click, the context menu).
    void RowActivated(int nRow);

protected:
    void changeEvent(QEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void focusInEvent(QFocusEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    bool IsCell(int nRow, int nColumn) const;
    void OnScrolled(int nValue);
    void OnSectionResized(int nSection, int nOldSize, int nNewSize);
    bool MoveIntoSight(int nKey);
    int VisibleRowAt(int nY) const;
    void ScrollToFollowed();

    ResultsModel m_model;
    ResultsFilter m_filter;
    QTimer m_fitTimer;
    CallPacer m_followPacer;
    int m_nFollowRow = -1;                          // the table row to scroll to
    std::array<int, kResultColumn> m_userWidths{};  // 0: as wide as the contents
    bool m_bFitting = false;
    bool m_bFollowing = true;
    bool m_bScrollingToRow = false;
};

}  // namespace Corvane
