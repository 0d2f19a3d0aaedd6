// The classes of the results table's rows: a row's class from its result and reason, and the
// class's name, tooltip and icon.

#include "rowclass.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>
#include <iterator>

namespace Corvane {
namespace {

/// The icons' size in logical pixels (the item views' small icon size).
constexpr int kIconSize = 16;

/// The fills, mid-tones that stand out on a white base as on a near-black one.
const QColor kLicensedFill(0x2B, 0x8A, 0x3E);
const QColor kUnlicensedFill(0x1C, 0x7E, 0xD6);
const QColor kLoginFill(0xF0, 0xA8, 0x00);
const QColor kFailedFill(0xE0, 0x31, 0x31);

bool IsLoginReason(Reason reason) {
    return reason == Reason::LoginUnsupported || reason == Reason::BasicWithheld ||
           reason == Reason::BasicColonId;
}

QPen GlyphPen(const QColor& color) {
    QPen pen(color, 2.0);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

/// Draws the class's shape and its glyph in a 16 x 16 square.
void PaintIcon(QPainter& painter, RowClass rowClass, const QPalette& palette) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    switch (rowClass) {
        case RowClass::Licensed:  // a circle with a check mark
            painter.setBrush(kLicensedFill);
            painter.drawEllipse(QRectF(1, 1, 14, 14));
            painter.setPen(GlyphPen(Qt::white));
            painter.drawPolyline(QPolygonF({QPointF(4.5, 8.5), QPointF(7, 11), QPointF(11.5, 5)}));
            break;
        case RowClass::Unlicensed:  // a diamond with a bar
            painter.setBrush(kUnlicensedFill);
            painter.drawPolygon(
                QPolygonF({QPointF(8, 0.5), QPointF(15.5, 8), QPointF(8, 15.5), QPointF(0.5, 8)}));
            painter.setPen(GlyphPen(Qt::white));
            painter.drawLine(QPointF(5, 8), QPointF(11, 8));
            break;
        case RowClass::Login:  // a triangle with an exclamation mark
            painter.setBrush(kLoginFill);
            painter.drawPolygon(QPolygonF({QPointF(8, 0.5), QPointF(15.5, 15), QPointF(0.5, 15)}));
            painter.setPen(GlyphPen(Qt::black));
            painter.drawLine(QPointF(8, 5.5), QPointF(8, 9.5));
            painter.drawPoint(QPointF(8, 12.5));
            break;
        case RowClass::Failed:  // a square with a cross
            painter.setBrush(kFailedFill);
            painter.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
            painter.setPen(GlyphPen(Qt::white));
            painter.drawLine(QPointF(5, 5), QPointF(11, 11));
            painter.drawLine(QPointF(11, 5), QPointF(5, 11));
            break;
        case RowClass::Pending:  // a clock's outline, in the text's colour
            painter.setPen(QPen(palette.color(QPalette::Text), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QRectF(2, 2, 12, 12));
            painter.drawPolyline(QPolygonF({QPointF(8, 4.5), QPointF(8, 8), QPointF(10.5, 9.5)}));
            break;
    }
}

QPixmap IconPixmap(RowClass rowClass, const QPalette& palette, int nScale) {
    QPixmap pixmap(kIconSize * nScale, kIconSize * nScale);
    pixmap.setDevicePixelRatio(nScale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    PaintIcon(painter, rowClass, palette);
    return pixmap;
}

}  // namespace

RowClass ClassifyRow(const CellText& strResult, Reason reason) {
    if (reason == Reason::None || reason == Reason::NotSurveyed) {
        return RowClass::Pending;
    }
    if (strResult == kInvalidLogin || strResult == kUnsupportedLogin || IsLoginReason(reason)) {
        return RowClass::Login;
    }
    if (IsUnansweredText(strResult) || !IsWholeAnswer(reason)) {
        return RowClass::Failed;
    }
    return strResult == kNoLicense ? RowClass::Unlicensed : RowClass::Licensed;
}

QString RowClassName(RowClass rowClass) {
    switch (rowClass) {
        case RowClass::Pending:
            return QStringLiteral("Pending");
        case RowClass::Licensed:
            return QStringLiteral("Licensed");
        case RowClass::Unlicensed:
            return QStringLiteral("Not licensed");
        case RowClass::Login:
            return QStringLiteral("Login problem");
        case RowClass::Failed:
            return QStringLiteral("Failed");
    }
    return QString();
}

QString RowToolTip(RowClass rowClass, const QString& strReason) {
    return RowClassName(rowClass) + QStringLiteral(": ") + strReason;
}

QIcon RowClassIcon(RowClass rowClass, const QPalette& palette) {
    QIcon icon;
    icon.addPixmap(IconPixmap(rowClass, palette, 1));
    icon.addPixmap(IconPixmap(rowClass, palette, 2));
    return icon;
}

}  // namespace Corvane
