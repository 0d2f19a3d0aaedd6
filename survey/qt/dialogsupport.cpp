#include "dialogsupport.h"

#include <QFontMetrics>
#include <QMessageBox>
#include <QVariant>
#include <QWidget>

namespace Corvane {
namespace {

constexpr const char* kTemplateSize = "templateSize";
constexpr const char* kTemplateRect = "templateRect";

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
    QSize baseUnits = DialogBaseUnits(dialog.font());
    for (QWidget* pControl : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        QVariant rect = pControl->property(kTemplateRect);
        if (rect.isValid()) {
            pControl->setGeometry(MapTemplateRect(rect.toRect(), baseUnits));
        }
    }
    QSize size = dialog.property(kTemplateSize).toSize();
    dialog.setFixedSize(MapTemplateRect(QRect(QPoint(0, 0), size), baseUnits).size());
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
