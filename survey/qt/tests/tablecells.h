#pragma once

// The results table's cells as the tests read them: through the view's model, in the rows the
// view shows.

#include <QAbstractItemModel>
#include <QString>
#include <QVariant>
#include <QWidget>

#include "resultsview.h"

namespace Corvane::Test {

/// The main dialog's results table.
inline ResultsView* Table(QWidget& dialog) {
    return dialog.findChild<ResultsView*>(QStringLiteral("table"));
}

/// The data of view row nRow's cell in column nColumn for the role.
inline QVariant CellData(const ResultsView& view, int nRow, int nColumn,
                         int nRole = Qt::DisplayRole) {
    return view.model()->index(nRow, nColumn).data(nRole);
}

/// The text of view row nRow's cell in column nColumn; empty for a cell that does not exist.
inline QString ShownCell(const ResultsView& view, int nRow, int nColumn) {
    return CellData(view, nRow, nColumn).toString();
}

/// The number of rows the view shows.
inline int ShownRows(const ResultsView& view) {
    return view.model()->rowCount();
}

}  // namespace Corvane::Test
