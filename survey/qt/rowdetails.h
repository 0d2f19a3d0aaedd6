#pragma once

#include <QDialog>
#include <QString>

#include "resulttable.h"

class QPlainTextEdit;

namespace Corvane {

/// Row nRow of the table in words, one field a line: IP, Port, Mac, USN, the status (the row's
/// class, and for a pending row whether it is queued or being asked), the reason, when the answer
/// came and how long the exchange took, HTTP or HTTPS, then the whole result on the lines after
/// "Result:" (its line ends as lines, its other control characters marked as the table marks
/// them).
QString RowDetailsText(const ResultTable& table, int nRow);

/// "Row details": a window beside the main dialog that shows RowDetailsText of one row, the result
/// wrapped to the window's width; it follows the row it is given until it is closed.
class RowDetailsDlg : public QDialog {
    Q_OBJECT

public:
    explicit RowDetailsDlg(QWidget* pParent = nullptr);

    /// Shows row nRow of pTable; a note that no row is chosen for a null table or an index that
    /// is not a row's.
    void ShowRow(const ResultTable* pTable, int nRow);
    /// The text shown.
    QString Text() const;
    /// The table row shown; -1 for none.
    int Row() const { return m_nRow; }

private:
    QPlainTextEdit* m_pText;
    int m_nRow = -1;
};

}  // namespace Corvane
