// The results table view: cells on one line with their control characters marked, tooltips
// bounded to the screen, columns sized to their contents, a view that follows new rows while it
// is at the end, copying cells and rows.

#include "resultsview.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>

namespace Corvane {
namespace {

constexpr char16_t kLineEndMark = u'\u23CE';

/// The Result column never gets less than this share of the table's width (in fifths).
constexpr int kResultFifths = 2;

/// Where the widths that the user gave the columns are remembered.
constexpr const char* kWidthsKey = "results/columnWidths";

/// Scrolls to the newest row are made at most this often.
constexpr std::chrono::milliseconds kFollowInterval{50};

/// The most characters of a cell that its tooltip lays out.
constexpr qsizetype kToolTipChars = 8192;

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

    void initStyleOption(QStyleOptionViewItem* pOption, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(pOption, index);
        if (index.column() != kResultColumn) {
            return;
        }
        auto stage = static_cast<RowStage>(index.data(kRowStageRole).toInt());
        if (stage == RowStage::Queued && pOption->text.isEmpty()) {
            pOption->text = QStringLiteral("queued");
        }
        pOption->font.setItalic(stage != RowStage::Done);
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
            // Within the screen, with room left for the reason.
            QRect rectScreen = pView->screen()->availableGeometry();
            QSize sizeBound(rectScreen.width() * 2 / 3,
                            rectScreen.height() / 2 - 3 * QFontMetrics(QToolTip::font()).height());
            parts.append(BoundedToolTip(cell.text, QToolTip::font(), sizeBound));
        }
        if (QString strReason = index.data(Qt::ToolTipRole).toString(); !strReason.isEmpty()) {
            parts.append(strReason);
        }
        if (parts.isEmpty()) {
            QToolTip::hideText();
            return true;
        }
        QString strTip = parts.join(QStringLiteral("\n\n"));
        if (Qt::mightBeRichText(strTip)) {
            strTip = Qt::convertFromPlainText(strTip, Qt::WhiteSpacePre);
        }
        QToolTip::showText(pEvent->globalPos(), strTip, pView, option.rect);
        return true;
    }
};

}  // namespace

QString BoundedToolTip(const QString& strText, const QFont& font, const QSize& sizeBound) {
    QTextLayout layout(strText.left(kToolTipChars), font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const int nLineHeight = QFontMetrics(font).lineSpacing();
    const int nMaxLines = std::max(1, sizeBound.height() / std::max(1, nLineHeight));
    const int nWidth = std::max(1, sizeBound.width());
    QStringList lines;
    layout.beginLayout();
    qsizetype nEnd = 0;
    for (QTextLine line = layout.createLine(); line.isValid() && lines.size() < nMaxLines;
         line = layout.createLine()) {
        line.setLineWidth(nWidth);
        lines.append(layout.text().mid(line.textStart(), line.textLength()));
        nEnd = line.textStart() + line.textLength();
    }
    layout.endLayout();
    if (nEnd < strText.size()) {
        // The ellipsis takes the place of the last characters, so that the line still fits.
        const QFontMetrics metrics(font);
        const QString strEllipsis(QChar(0x2026));
        QString& strLast = lines.last();
        while (!strLast.isEmpty() && metrics.horizontalAdvance(strLast + strEllipsis) > nWidth) {
            strLast.chop(1);
        }
        strLast += strEllipsis;
    }
    return lines.join(u'\n');
}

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

ResultsView::ResultsView(QWidget* pParent)
    : QTableView(pParent),
      m_model(this),
      m_filter(m_model, this),
      m_followPacer(*this, kFollowInterval, [this] { ScrollToFollowed(); }) {
    setModel(&m_filter);
    // One line of text per row, as a list view shows it.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    setItemDelegate(new CellDelegate(this));
    m_model.SetPalette(palette());
    // In the list's order until a header is clicked; a third click returns to it.
    horizontalHeader()->setSortIndicatorClearable(true);
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    setSortingEnabled(true);
    horizontalHeader()->setSectionResizeMode(kResultColumn, QHeaderView::Stretch);
    const QVariantList widths = QSettings().value(kWidthsKey).toList();
    for (qsizetype i = 0; i < widths.size() && i < kResultColumn; ++i) {
        m_userWidths[static_cast<size_t>(i)] = std::max(0, widths[i].toInt());
    }
    m_fitTimer.setSingleShot(true);
    connect(&m_fitTimer, &QTimer::timeout, this, &ResultsView::FitColumns);
    connect(&m_model, &QAbstractItemModel::rowsInserted, &m_fitTimer, qOverload<>(&QTimer::start));
    connect(&m_model, &QAbstractItemModel::modelReset, &m_fitTimer, qOverload<>(&QTimer::start));
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, &ResultsView::OnSectionResized);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ResultsView::OnScrolled);
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { emit RowActivated(TableRow(index.row())); });
}

bool ResultsView::sectionsMovable() const {
    return horizontalHeader()->sectionsMovable();
}

void ResultsView::setSectionsMovable(bool bMovable) {
    horizontalHeader()->setSectionsMovable(bMovable);
}

void ResultsView::SetTable(const ResultTable* pTable) {
    m_model.SetTable(pTable);
    m_bFollowing = true;
}

void ResultsView::ShowNewRows() {
    m_model.ShowNewRows();
}

void ResultsView::RowChanged(int nRow) {
    m_model.RowChanged(nRow);
}

void ResultsView::SetFilterText(const QString& strText) {
    m_filter.SetFilterText(strText);
}

void ResultsView::SetClassFilter(ClassFilter filter) {
    m_filter.SetClassFilter(filter);
}

int ResultsView::ShownRowCount() const {
    return m_filter.rowCount();
}

int ResultsView::TableRow(int nViewRow) const {
    QModelIndex index = m_filter.mapToSource(m_filter.index(nViewRow, 0));
    return index.isValid() ? index.row() : -1;
}

int ResultsView::CurrentTableRow() const {
    return currentIndex().isValid() ? TableRow(currentIndex().row()) : -1;
}

void ResultsView::FitColumns() {
    const int nAvailable = viewport()->width();
    const int nResult = nAvailable * kResultFifths / 5;
    const int nBudget = std::max(0, nAvailable - nResult);
    std::array<int, kResultColumn> widths{};
    int nSum = 0;
    for (int nColumn = 0; nColumn < kResultColumn; ++nColumn) {
        int nUser = m_userWidths[static_cast<size_t>(nColumn)];
        widths[static_cast<size_t>(nColumn)] =
            nUser > 0 ? nUser
                      : std::max(horizontalHeader()->sectionSizeHint(nColumn),
                                 sizeHintForColumn(nColumn));
        nSum += widths[static_cast<size_t>(nColumn)];
    }
    // Too wide together: each gives up its share, so that Result keeps its room.
    const int nLeast = horizontalHeader()->minimumSectionSize();
    m_bFitting = true;
    for (int nColumn = 0; nColumn < kResultColumn; ++nColumn) {
        int nWidth = widths[static_cast<size_t>(nColumn)];
        if (nSum > nBudget) {
            nWidth = std::max(nLeast, nWidth * nBudget / nSum);
        }
        horizontalHeader()->resizeSection(nColumn, nWidth);
    }
    m_bFitting = false;
}

void ResultsView::OnSectionResized(int nSection, int, int nNewSize) {
    if (m_bFitting || nSection < 0 || nSection >= kResultColumn) {
        return;
    }
    // Dragged by the user: kept, and remembered for the next start.
    m_userWidths[static_cast<size_t>(nSection)] = nNewSize;
    QVariantList widths;
    for (int nWidth : m_userWidths) {
        widths.append(nWidth);
    }
    QSettings().setValue(kWidthsKey, widths);
    m_fitTimer.start();
}

void ResultsView::resizeEvent(QResizeEvent* pEvent) {
    QTableView::resizeEvent(pEvent);
    FitColumns();
}

bool ResultsView::IsCell(int nRow, int nColumn) const {
    return nRow >= 0 && nRow < m_filter.rowCount() && nColumn >= 0 && nColumn < kColumnCount;
}

void ResultsView::changeEvent(QEvent* pEvent) {
    QTableView::changeEvent(pEvent);
    if (pEvent->type() == QEvent::PaletteChange) {
        m_model.SetPalette(palette());
    }
}

void ResultsView::OnScrolled(int nValue) {
    // Only a scroll that the view did not make itself starts or ends the following.
    if (!m_bScrollingToRow) {
        m_bFollowing = nValue >= verticalScrollBar()->maximum();
    }
}

void ResultsView::EnsureRowVisible(int nRow) {
    if (!m_model.index(nRow, 0).isValid() || !m_bFollowing) {
        return;
    }
    m_nFollowRow = nRow;
    m_followPacer.Ask();
}

void ResultsView::ScrollToFollowed() {
    QModelIndex index = m_filter.mapFromSource(m_model.index(m_nFollowRow, 0));
    if (!index.isValid() || !m_bFollowing) {
        return;
    }
    // Rows inserted since the last layout pass must count for the scroll range.
    executeDelayedItemsLayout();
    // The column at the left edge keeps the horizontal position as it is.
    int nColumn = std::max(0, columnAt(0));
    m_bScrollingToRow = true;
    scrollTo(m_filter.index(index.row(), nColumn), QAbstractItemView::EnsureVisible);
    m_bScrollingToRow = false;
}

void ResultsView::CopyCell(int nRow, int nColumn) const {
    if (IsCell(nRow, nColumn)) {
        QApplication::clipboard()->setText(m_filter.index(nRow, nColumn).data().toString());
    }
}

void ResultsView::CopyRow(int nRow) const {
    if (!IsCell(nRow, 0)) {
        return;
    }
    const ControlMarks marks = ControlMarksFor(font());
    QStringList cells;
    for (int nColumn = 0; nColumn < kColumnCount; ++nColumn) {
        cells.append(CellDisplayText(m_filter.index(nRow, nColumn).data().toString(), marks));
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
    menu.addAction(tr("&Details..."), this,
                   [this, index] { emit RowActivated(TableRow(index.row())); });
    menu.exec(pEvent->globalPos());
}

int ResultsView::VisibleRowAt(int nY) const {
    int nRow = rowAt(nY);
    return nRow >= 0 ? nRow : m_filter.rowCount() - 1;
}

bool ResultsView::MoveIntoSight(int nKey) {
    const bool bDown = nKey == Qt::Key_Down || nKey == Qt::Key_PageDown;
    if (!bDown && nKey != Qt::Key_Up && nKey != Qt::Key_PageUp) {
        return false;
    }
    const QModelIndex current = currentIndex();
    if (m_filter.rowCount() == 0 ||
        (current.isValid() && viewport()->rect().intersects(visualRect(current)))) {
        return false;
    }
    // The current row is out of sight (or there is none): the keys start from the rows in it.
    int nRow = bDown ? VisibleRowAt(viewport()->height() - 1) : std::max(0, rowAt(0));
    int nColumn = current.isValid() ? current.column() : std::max(0, columnAt(0));
    selectionModel()->setCurrentIndex(
        m_filter.index(nRow, nColumn),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return true;
}

void ResultsView::keyPressEvent(QKeyEvent* pEvent) {
    if (pEvent->matches(QKeySequence::Copy) && currentIndex().isValid()) {
        CopyRow(currentIndex().row());
        return;
    }
    const bool bEnter = pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter;
    if (bEnter && currentIndex().isValid()) {
        emit RowActivated(CurrentTableRow());
        return;
    }
    if (pEvent->modifiers() == Qt::NoModifier && MoveIntoSight(pEvent->key())) {
        return;
    }
    QTableView::keyPressEvent(pEvent);
}

void ResultsView::focusInEvent(QFocusEvent* pEvent) {
    QTableView::focusInEvent(pEvent);
    // The focus mark: a row in sight becomes the current one when there is none.
    if (!currentIndex().isValid() && m_filter.rowCount() > 0) {
        selectionModel()->setCurrentIndex(
            m_filter.index(std::max(0, rowAt(0)), std::max(0, columnAt(0))),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
}

}  // namespace Corvane
