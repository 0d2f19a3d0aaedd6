#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <string>

#include "surveywindow.h"

class QWidget;

namespace Corvane {

/// The dialog base units of a font, in pixels, as Windows derives them for a dialog: the width
/// is the average advance of the 52 Latin letters, rounded ((total / 26 + 1) / 2), the height is
/// the font's height.
QSize DialogBaseUnits(const QFont& font);

/// n * nNumerator / nDenominator rounded half away from zero, as Windows' MulDiv does.
int MulDiv(int n, int nNumerator, int nDenominator);

/// A rectangle of a dialog template, in dialog units, in pixels for the base units: position and
/// size are mapped separately (x and width by base width / 4, y and height by base height / 8).
QRect MapTemplateRect(const QRect& rectUnits, const QSize& baseUnits);

/// Lays out a dialog that a .ui template built. The template gives, as dynamic properties in
/// dialog units, the dialog's client size ("templateSize") and every control's rectangle
/// ("templateRect"); they are mapped with the base units of the dialog's font, and the dialog
/// gets that client size, fixed. The pixel geometry written in the .ui files is the same mapping
/// for the desktop's default font, Sans Serif 9 (base units 7 x 14).
void ApplyDialogTemplate(QWidget& dialog);

/// Lays out a resizable window whose client area, a widget in the window's layout between other
/// bars, a .ui template built: the client's controls as ApplyDialogTemplate places them, the
/// template's client size as the client's first size (the window shrunk to sizeAvailable when
/// larger), and "templateMinimumSize" (dialog units) as the client's least size. When the client
/// is resized, LayOutAnchored keeps its controls where they belong.
void ApplyResizableTemplate(QWidget& window, QWidget& client, const QSize& sizeAvailable);

/// Places the controls of a dialog that a .ui template built for the dialog's current size: a
/// control keeps its template distances to the edges that its "templateAnchors" property names
/// (a space-separated list of left, top, right and bottom; "left top" without one), so that it
/// moves with the right or bottom edge, or grows with the dialog between two edges it names.
void LayOutAnchored(QWidget& dialog);

/// The room that a window manager's frame (title bar and borders) of widget takes at most,
/// as the widget's style estimates it.
QSize FrameAllowance(const QWidget& widget);

/// Shows a modal message box owned by pOwner, with a single OK button, and returns when it has
/// been closed.
void ShowMessage(QWidget* pOwner, const std::wstring& strText, const std::wstring& strCaption,
                 MessageIcon icon);

/// Wide string to QString and back.
inline QString ToQString(const std::wstring& str) {
    return QString::fromStdWString(str);
}
inline std::wstring ToWString(const QString& str) {
    return str.toStdWString();
}

}  // namespace Corvane
