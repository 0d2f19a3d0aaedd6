#pragma once

#include <QIcon>
#include <QPalette>
#include <QString>
#include <array>

#include "results.h"
#include "resulttable.h"

namespace Corvane {

/// What kind of outcome a row has, as the results table marks it at a glance.
enum class RowClass {
    Pending,     ///< not yet asked, being asked, or not reached by an interrupted survey
    Licensed,    ///< the camera's whole answer holds a licence text
    Unlicensed,  ///< the camera's whole answer holds none ("No license")
    Login,       ///< the login was refused, withheld or could not be sent
    Failed,      ///< no answer, no address, or an answer that is not the camera's whole one
};

/// The number of classes.
constexpr int kRowClassCount = 5;

/// How far a row's survey has come: a Pending row is queued or running, every other row done.
enum class RowStage {
    Queued,   ///< not asked yet: no result and no reason
    Running,  ///< being asked: "waiting..." and no reason yet
    Done,     ///< has its reason (also a row that an interrupted survey did not reach)
};

/// The stage of a row with the Result text strResult and the reason reason.
RowStage StageOfRow(const CellText& strResult, Reason reason);

/// What the class filter of the results table lets through.
enum class ClassFilter {
    All,         ///< every row
    Failed,      ///< the rows without a licence answer: Failed and Login
    Login,       ///< Login only
    Unlicensed,  ///< "No license" answers
    Licensed,    ///< licence answers
    Pending,     ///< queued, running or not reached
};

/// The filter's choices in the order the class filter box lists them.
constexpr ClassFilter kClassFilters[] = {ClassFilter::All,      ClassFilter::Failed,
                                         ClassFilter::Login,    ClassFilter::Unlicensed,
                                         ClassFilter::Licensed, ClassFilter::Pending};

/// The filter's name in the class filter box, e.g. "Failed (no licence answer)".
QString ClassFilterName(ClassFilter filter);

/// True when the filter lets a row of the class through.
bool ClassFilterAccepts(ClassFilter filter, RowClass rowClass);

/// The number of rows of each class, indexed by RowClass.
using ClassCounts = std::array<int, kRowClassCount>;

/// Counts the rows of the table by class.
ClassCounts CountClasses(const ResultTable& table);

/// The counts in words, every class with its count: "Licensed: 3, Not licensed: 1, Login
/// problem: 0, Failed: 2, Pending: 0".
QString ClassCountsText(const ClassCounts& counts);

/// The class of a row with the Result text strResult and the reason reason.
RowClass ClassifyRow(const CellText& strResult, Reason reason);

/// The class's name as the tooltip and the accessibility text give it, e.g. "Login problem".
QString RowClassName(RowClass rowClass);

/// The Result cell's tooltip: the class's name and the reason in words, e.g.
/// "Failed: connection refused".
QString RowToolTip(RowClass rowClass, const QString& strReason);

/// Row nRow's reason in words; a pending row's tells whether it is queued or being asked.
QString RowReasonText(const ResultTable& table, int nRow);

/// The class of row nRow of the table.
RowClass ClassOfRow(const ResultTable& table, int nRow);

/// The class's icon for a view with the given palette: a shape of its own for each class (so
/// that it reads without its colour), filled in a colour that stands out on light and dark
/// bases, or for Pending an outline in the palette's text colour. At 1x and 2x.
QIcon RowClassIcon(RowClass rowClass, const QPalette& palette);

/// The icon of a queued row: a dashed ring in the palette's text colour (a running one has the
/// Pending class's clock). At 1x and 2x.
QIcon QueuedRowIcon(const QPalette& palette);

/// The background of a finished row of the class: the class's colour blended lightly into the
/// palette's base, so that the text stays readable on light and dark bases; an invalid colour
/// (the base itself) for Pending.
QColor RowClassTint(RowClass rowClass, const QPalette& palette);

}  // namespace Corvane
