// The dialogs' geometry from their templates in dialog units, anchored layouts and message boxes.

#include "dialogsupport.h"

#include <QFontMetrics>
#include <QMessageBox>
#include <QStyle>
#include <QVariant>
#include <QWidget>
#include <algorithm>

namespace Corvane {
namespace {

constexpr const char* kTemplateSize = "templateSize";
constexpr const char* kTemplateRect = "templateRect";
constexpr const char* kTemplateMinimumSize = "templateMinimumSize";
constexpr const char* kTemplateAnchors = "templateAnchors";

/// A size of the template in dialog units, in pixels for the base units.
QSize MapTemplateSize(const QWidget& widget, const char* pszProperty, const QSize& baseUnits) {
    return MapTemplateRect(QRect(QPoint(0, 0), widget.property(pszProperty).toSize()), baseUnits)
        .size();
}

}  // namespace

QSize DialogBaseUnits(const QFont& font) {
    QFontMetrics metrics(font);
    int nLetters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return QSize((nLetters / 26 + 1) / 2, metrics.height());
}

int MulDiv(int n, int nNumerator, int nDenominator) {
    long long nProduct = static_cast<long long>(n) * nNumerator;
    long long nHalf = nDenominator / 2;
    long long nResult =
        nProduct >= 0 ? (nProduct + nHalf) / nDenominator : -((-nProduct + nHalf) / nDenominator);
    return static_cast<int>(nResult);
}

QRect MapTemplateRect(const QRect& rectUnits, const QSize& baseUnits) {
    return QRect(MulDiv(rectUnits.x(), baseUnits.width(), 4),
                 MulDiv(rectUnits.y(), baseUnits.height(), 8),
                 MulDiv(rectUnits.width(), baseUnits.width(), 4),
                 MulDiv(rectUnits.height(), baseUnits.height(), 8));
}

void ApplyDialogTemplate(QWidget& dialog) {
    // At the template's own size the anchors move nothing: every control lands on its rectangle.
    dialog.setFixedSize(MapTemplateSize(dialog, kTemplateSize, DialogBaseUnits(dialog.font())));
    LayOutAnchored(dialog);
}

void ApplyResizableTemplate(QWidget& window, QWidget& client, const QSize& sizeAvailable) {
    QSize baseUnits = DialogBaseUnits(client.font());
    QSize sizeMinimum = MapTemplateSize(client, kTemplateMinimumSize, baseUnits);
    client.setMinimumSize(sizeMinimum);
    // The bars around the client keep their heights; the client takes the rest.
    QSize sizeWindowMinimum = window.minimumSizeHint();
    QSize sizeClient = MapTemplateSize(client, kTemplateSize, baseUnits);
    QSize sizeWindow(std::max(sizeClient.width(), sizeWindowMinimum.width()),
                     sizeClient.height() + sizeWindowMinimum.height() - sizeMinimum.height());
    window.resize(sizeWindow.boundedTo(sizeAvailable).expandedTo(sizeWindowMinimum));
    LayOutAnchored(client);
}

void LayOutAnchored(QWidget& dialog) {
    QSize baseUnits = DialogBaseUnits(dialog.font());
    QSize sizeTemplate = MapTemplateSize(dialog, kTemplateSize, baseUnits);
    int nGrowX = dialog.width() - sizeTemplate.width();
    int nGrowY = dialog.height() - sizeTemplate.height();
    for (QWidget* pControl : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        QVariant rectUnits = pControl->property(kTemplateRect);
        if (!rectUnits.isValid()) {
            continue;
        }
        QRect rect = MapTemplateRect(rectUnits.toRect(), baseUnits);
        QVariant anchorsProperty = pControl->property(kTemplateAnchors);
        QStringList anchors = anchorsProperty.isValid()
                                  ? anchorsProperty.toString().split(u' ', Qt::SkipEmptyParts)
                                  : QStringList{QStringLiteral("left"), QStringLiteral("top")};
        bool bLeft = anchors.contains(QStringLiteral("left"));
        bool bTop = anchors.contains(QStringLiteral("top"));
        if (anchors.contains(QStringLiteral("right"))) {
            bLeft ? rect.setWidth(rect.width() + nGrowX) : rect.translate(nGrowX, 0);
        }
        if (anchors.contains(QStringLiteral("bottom"))) {
            bTop ? rect.setHeight(rect.height() + nGrowY) : rect.translate(0, nGrowY);
        }
        pControl->setGeometry(rect);
    }
}

QSize FrameAllowance(const QWidget& widget) {
    const QStyle* pStyle = widget.style();
    int nBorder = pStyle->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &widget);
    int nTitle = pStyle->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &widget);
    return QSize(2 * nBorder, nTitle + 2 * nBorder);
}

void ShowMessage(QWidget* pOwner, const std::wstring& strText, const std::wstring& strCaption,
                 MessageIcon icon) {
    QMessageBox box(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    ToQString(strCaption), ToQString(strText), QMessageBox::NoButton, pOwner);
    // A plain OK button, as the system's message boxes have: the standard button's icon would
    // only make the box slower to appear.
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}

}  // namespace Corvane
