#pragma once

#include <QIcon>
#include <QPalette>
#include <QString>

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

/// The class of a row with the Result text strResult and the reason reason.
RowClass ClassifyRow(const CellText& strResult, Reason reason);

/// The class's name as the tooltip and the accessibility text give it, e.g. "Login problem".
QString RowClassName(RowClass rowClass);

/// The Result cell's tooltip: the class's name and the reason in words, e.g.
/// "Failed: connection refused".
QString RowToolTip(RowClass rowClass, const QString& strReason);

/// The class's icon for a view with the given palette: a shape of its own for each class (so
/// that it reads without its colour), filled in a colour that stands out on light and dark
/// bases, or for Pending an outline in the palette's text colour. At 1x and 2x.
QIcon RowClassIcon(RowClass rowClass, const QPalette& palette);

}  // namespace Corvane
