// The classes of the results table's rows: a row's class from its result and reason, and the
// class's name, tooltip and icon.

#include "rowclass.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStringList>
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

/// Draws the queued row's dashed ring in a 16 x 16 square.
void PaintQueuedIcon(QPainter& painter, const QPalette& palette) {
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette.color(QPalette::Text), 1.5);
    pen.setDashPattern({1.5, 2.0});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(2.5, 2.5, 11, 11));
}

/// An icon at 1x and 2x, drawn by fnPaint into a 16 x 16 square.
template <class Paint>
QIcon TwoScaleIcon(Paint fnPaint) {
    QIcon icon;
    for (int nScale : {1, 2}) {
        QPixmap pixmap(kIconSize * nScale, kIconSize * nScale);
        pixmap.setDevicePixelRatio(nScale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        fnPaint(painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QColor ClassFill(RowClass rowClass) {
    switch (rowClass) {
        case RowClass::Licensed:
            return kLicensedFill;
        case RowClass::Unlicensed:
            return kUnlicensedFill;
        case RowClass::Login:
            return kLoginFill;
        case RowClass::Failed:
            return kFailedFill;
        case RowClass::Pending:
            break;
    }
    return QColor();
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
    return TwoScaleIcon([&](QPainter& painter) { PaintIcon(painter, rowClass, palette); });
}

QIcon QueuedRowIcon(const QPalette& palette) {
    return TwoScaleIcon([&](QPainter& painter) { PaintQueuedIcon(painter, palette); });
}

QColor RowClassTint(RowClass rowClass, const QPalette& palette) {
    QColor fill = ClassFill(rowClass);
    if (!fill.isValid()) {
        return fill;
    }
    // A fifth of the class's colour over the base: a light tint on a white base, a dark one on a
    // near-black base, the text's contrast kept either way.
    constexpr int kShare = 51;  // of 255
    QColor base = palette.color(QPalette::Base);
    auto mix = [](int nBase, int nFill) { return (nBase * (255 - kShare) + nFill * kShare) / 255; };
    return QColor(mix(base.red(), fill.red()), mix(base.green(), fill.green()),
                  mix(base.blue(), fill.blue()));
}

RowStage StageOfRow(const CellText& strResult, Reason reason) {
    if (reason != Reason::None) {
        return RowStage::Done;
    }
    return strResult == kWaiting ? RowStage::Running : RowStage::Queued;
}

QString RowReasonText(const ResultTable& table, int nRow) {
    const ResultReason reason = table.GetReason(nRow);
    const CellText& strResult = table.Rows()[static_cast<size_t>(nRow)][kResultColumn];
    if (StageOfRow(strResult, reason.reason) == RowStage::Running) {
        return QStringLiteral("being asked");
    }
    return QString::fromStdString(ReasonText(reason));
}

RowClass ClassOfRow(const ResultTable& table, int nRow) {
    return ClassifyRow(table.Rows()[static_cast<size_t>(nRow)][kResultColumn],
                       table.GetReason(nRow).reason);
}

QString ClassFilterName(ClassFilter filter) {
    switch (filter) {
        case ClassFilter::All:
            return QStringLiteral("All rows");
        case ClassFilter::Failed:
            return QStringLiteral("Failed (no licence answer)");
        case ClassFilter::Login:
            return QStringLiteral("Login problem");
        case ClassFilter::Unlicensed:
            return QStringLiteral("No licence");
        case ClassFilter::Licensed:
            return QStringLiteral("Licensed");
        case ClassFilter::Pending:
            return QStringLiteral("Pending");
    }
    return QString();
}

bool ClassFilterAccepts(ClassFilter filter, RowClass rowClass) {
    switch (filter) {
        case ClassFilter::All:
            return true;
        case ClassFilter::Failed:
            return rowClass == RowClass::Failed || rowClass == RowClass::Login;
        case ClassFilter::Login:
            return rowClass == RowClass::Login;
        case ClassFilter::Unlicensed:
            return rowClass == RowClass::Unlicensed;
        case ClassFilter::Licensed:
            return rowClass == RowClass::Licensed;
        case ClassFilter::Pending:
            return rowClass == RowClass::Pending;
    }
    return false;
}

ClassCounts CountClasses(const ResultTable& table) {
    ClassCounts counts{};
    for (int nRow = 0; nRow < table.RowCount(); ++nRow) {
        ++counts[static_cast<size_t>(ClassOfRow(table, nRow))];
    }
    return counts;
}

QString ClassCountsText(const ClassCounts& counts) {
    // Outcomes first, the rows still pending last.
    constexpr RowClass kOrder[] = {RowClass::Licensed, RowClass::Unlicensed, RowClass::Login,
                                   RowClass::Failed, RowClass::Pending};
    QStringList parts;
    for (RowClass rowClass : kOrder) {
        parts.append(RowClassName(rowClass) + QStringLiteral(": ") +
                     QString::number(counts[static_cast<size_t>(rowClass)]));
    }
    return parts.join(QStringLiteral(", "));
}

}  // namespace Corvane
