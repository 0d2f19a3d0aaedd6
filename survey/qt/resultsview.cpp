// The results table widget: cells on one line with their control characters marked, a view that
// follows new rows while it is at the end, copying cells and rows.

#include "resultsview.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>

namespace Corvane {
namespace {

constexpr char16_t kLineEndMark = u'\u23CE';

QTableWidgetItem* NewCell(const QString& strText) {
    auto* pItem = new QTableWidgetItem(strText);
    pItem->setTextAlignment(Qt::AlignCenter);
    pItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return pItem;
}

/// Shows the cells as CellDisplayText gives them, and the whole text of a cut one as its
/// tooltip.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The cells hold texts only. The base class would turn LF into U+2028 first.
    QString displayText(const QVariant& value, const QLocale&) const override {
        const auto* pView = qobject_cast<const QWidget*>(parent());
        return CellDisplayText(value.toString(), pView != nullptr ? ControlMarksFor(pView->font())
                                                                  : ControlMarks::Carets);
    }

    bool helpEvent(QHelpEvent* pEvent, QAbstractItemView* pView, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (pEvent->type() != QEvent::ToolTip) {
            return QStyledItemDelegate::helpEvent(pEvent, pView, option, index);
        }
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QStyle* pStyle = pView->style();
        QRect rectText = pStyle->subElementRect(QStyle::SE_ItemViewItemText, &cell, pView);
        // The item view's text margin on either side, as the style draws it.
        int nMargin = pStyle->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, pView) + 1;
        bool bCut = cell.fontMetrics.horizontalAdvance(cell.text) > rectText.width() - 2 * nMargin;
        QStringList parts;
        if (bCut) {
            parts.append(cell.text);
        }
        if (QString strReason = index.data(Qt::ToolTipRole).toString(); !strReason.isEmpty()) {
            parts.append(strReason);
        }
        if (parts.isEmpty()) {
            QToolTip::hideText();
            return true;
        }
        QToolTip::showText(pEvent->globalPos(), parts.join(QStringLiteral("\n\n")), pView,
                           option.rect);
        return true;
    }
};

}  // namespace

ControlMarks ControlMarksFor(const QFont& font) {
    QFontMetrics metrics(font);
    bool bPictures =
        metrics.inFontUcs4(0x2400) && metrics.inFontUcs4(0x241F) && metrics.inFontUcs4(0x2421);
    return bPictures ? ControlMarks::Pictures : ControlMarks::Carets;
}

QString CellDisplayText(const QString& strText, ControlMarks marks) {
    QString strShown;
    strShown.reserve(strText.size());
    for (qsizetype i = 0; i < strText.size(); ++i) {
        char16_t c = strText[i].unicode();
        if (c == u'\r' && i + 1 < strText.size() && strText[i + 1] == u'\n') {
            strShown.append(kLineEndMark);
            ++i;
        } else if (c == u'\r' || c == u'\n' || c == u'\u2028' || c == u'\u2029') {
            strShown.append(kLineEndMark);
        } else if (c == u'\t') {
            strShown.append(u' ');
        } else if (c < 0x20 || c == 0x7F) {
            if (marks == ControlMarks::Pictures) {
                strShown.append(QChar(c == 0x7F ? 0x2421 : 0x2400 + c));
            } else {
                strShown.append(u'^').append(QChar(c ^ 0x40));
            }
        } else if (c >= 0x80 && c < 0xA0) {
            strShown.append(QChar(QChar::ReplacementCharacter));
        } else {
            strShown.append(strText[i]);
        }
    }
    return strShown;
}

ResultsView::ResultsView(QWidget* pParent) : QTableWidget(pParent) {
    // One line of text per row, as a list view shows it.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    setItemDelegate(new CellDelegate(this));
    UpdateClassIcons();
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ResultsView::OnScrolled);
}

bool ResultsView::sectionsMovable() const {
    return horizontalHeader()->sectionsMovable();
}

void ResultsView::setSectionsMovable(bool bMovable) {
    horizontalHeader()->setSectionsMovable(bMovable);
}

QStringList ResultsView::columnWidths() const {
    QStringList widths;
    for (int nColumn = 0; nColumn < columnCount(); ++nColumn) {
        widths.append(QString::number(columnWidth(nColumn)));
    }
    return widths;
}

void ResultsView::setColumnWidths(const QStringList& widths) {
    if (columnCount() < widths.size()) {
        setColumnCount(static_cast<int>(widths.size()));
    }
    for (int nColumn = 0; nColumn < widths.size(); ++nColumn) {
        setColumnWidth(nColumn, widths[nColumn].toInt());
    }
}

bool ResultsView::IsCell(int nRow, int nColumn) const {
    return nRow >= 0 && nRow < rowCount() && nColumn >= 0 && nColumn < columnCount();
}

int ResultsView::InsertRow(int nRow, const QString& strText) {
    if (nRow < 0 || nRow > rowCount()) {
        nRow = rowCount();
    }
    insertRow(nRow);
    for (int nColumn = 0; nColumn < columnCount(); ++nColumn) {
        setItem(nRow, nColumn, NewCell(nColumn == 0 ? strText : QString()));
    }
    return nRow;
}

void ResultsView::SetCellText(int nRow, int nColumn, const QString& strText) {
    if (!IsCell(nRow, nColumn)) {
        return;
    }
    if (QTableWidgetItem* pItem = item(nRow, nColumn)) {
        pItem->setText(strText);
    } else {
        setItem(nRow, nColumn, NewCell(strText));
    }
}

QTableWidgetItem* ResultsView::ResultItem(int nRow) {
    if (!IsCell(nRow, kResultColumn)) {
        return nullptr;
    }
    if (item(nRow, kResultColumn) == nullptr) {
        setItem(nRow, kResultColumn, NewCell(QString()));
    }
    return item(nRow, kResultColumn);
}

void ResultsView::SetRowClass(int nRow, RowClass rowClass, const QString& strToolTip) {
    if (QTableWidgetItem* pItem = ResultItem(nRow)) {
        pItem->setData(kRowClassRole, static_cast<int>(rowClass));
        pItem->setIcon(m_classIcons[static_cast<size_t>(rowClass)]);
        pItem->setToolTip(strToolTip);
        pItem->setData(Qt::AccessibleDescriptionRole, strToolTip);
    }
}

void ResultsView::UpdateClassIcons() {
    for (int nClass = 0; nClass < kRowClassCount; ++nClass) {
        m_classIcons[static_cast<size_t>(nClass)] =
            RowClassIcon(static_cast<RowClass>(nClass), palette());
    }
    for (int nRow = 0; nRow < rowCount(); ++nRow) {
        QTableWidgetItem* pItem = item(nRow, kResultColumn);
        if (pItem != nullptr && pItem->data(kRowClassRole).isValid()) {
            pItem->setIcon(m_classIcons[pItem->data(kRowClassRole).toUInt()]);
        }
    }
}

void ResultsView::changeEvent(QEvent* pEvent) {
    QTableWidget::changeEvent(pEvent);
    if (pEvent->type() == QEvent::PaletteChange) {
        UpdateClassIcons();
    }
}

void ResultsView::OnScrolled(int nValue) {
    // Only a scroll that the view did not make itself starts or ends the following.
    if (!m_bScrollingToRow) {
        m_bFollowing = nValue >= verticalScrollBar()->maximum();
    }
}

void ResultsView::EnsureRowVisible(int nRow) {
    if (!IsCell(nRow, 0) || !m_bFollowing) {
        return;
    }
    // Rows inserted since the last layout pass must count for the scroll range.
    executeDelayedItemsLayout();
    // The column at the left edge keeps the horizontal position as it is.
    int nColumn = std::max(0, columnAt(0));
    m_bScrollingToRow = true;
    scrollTo(model()->index(nRow, nColumn), QAbstractItemView::EnsureVisible);
    m_bScrollingToRow = false;
}

void ResultsView::CopyCell(int nRow, int nColumn) const {
    if (IsCell(nRow, nColumn)) {
        const QTableWidgetItem* pItem = item(nRow, nColumn);
        QApplication::clipboard()->setText(pItem != nullptr ? pItem->text() : QString());
    }
}

void ResultsView::CopyRow(int nRow) const {
    if (!IsCell(nRow, 0)) {
        return;
    }
    const ControlMarks marks = ControlMarksFor(font());
    QStringList cells;
    for (int nColumn = 0; nColumn < columnCount(); ++nColumn) {
        const QTableWidgetItem* pItem = item(nRow, nColumn);
        cells.append(CellDisplayText(pItem != nullptr ? pItem->text() : QString(), marks));
    }
    QApplication::clipboard()->setText(cells.join(u'\t'));
}

void ResultsView::contextMenuEvent(QContextMenuEvent* pEvent) {
    QModelIndex index = indexAt(viewport()->mapFromGlobal(pEvent->globalPos()));
    if (!index.isValid()) {
        return;
    }
    QMenu menu(this);
    menu.addAction(tr("Copy &Cell"), this,
                   [this, index] { CopyCell(index.row(), index.column()); });
    menu.addAction(tr("Copy &Row"), this, [this, index] { CopyRow(index.row()); });
    menu.exec(pEvent->globalPos());
}

void ResultsView::keyPressEvent(QKeyEvent* pEvent) {
    if (pEvent->matches(QKeySequence::Copy) && currentIndex().isValid()) {
        CopyRow(currentIndex().row());
        return;
    }
    QTableWidget::keyPressEvent(pEvent);
}

}  // namespace Corvane
