// The results table's item model over the survey's result table, and its order and filter.

#include "resultsmodel.h"

#include <optional>

namespace Corvane {
namespace {

const char* const kHeadings[kColumnCount] = {"IP", "Port", "Mac", "USN", "Result"};

QString CellQString(const CellText& cell) {
    return QString::fromStdWString(cell.Wide());
}

/// The value of an IPv4 address in dotted decimal (four numbers 0 .. 255); none for other text.
std::optional<uint32_t> Ipv4Value(const CellText& text) {
    uint32_t nValue = 0;
    uint32_t nPart = 0;
    int nParts = 0;
    int nDigits = 0;
    for (size_t i = 0; i <= text.Size(); ++i) {
        wchar_t c = i < text.Size() ? text.At(i) : L'.';
        if (c >= L'0' && c <= L'9' && nDigits < 3) {
            nPart = nPart * 10 + static_cast<uint32_t>(c - L'0');
            ++nDigits;
            continue;
        }
        if (c != L'.' || nDigits == 0 || nPart > 255 || ++nParts > 4) {
            return std::nullopt;
        }
        nValue = (nValue << 8) | nPart;
        nPart = 0;
        nDigits = 0;
    }
    return nParts == 4 ? std::optional<uint32_t>(nValue) : std::nullopt;
}

/// The number of a port text of digits only; none for other text.
std::optional<long> PortValue(const CellText& text) {
    if (text.Size() == 0 || text.Size() > 9) {
        return std::nullopt;
    }
    long nValue = 0;
    for (size_t i = 0; i < text.Size(); ++i) {
        wchar_t c = text.At(i);
        if (c < L'0' || c > L'9') {
            return std::nullopt;
        }
        nValue = nValue * 10 + (c - L'0');
    }
    return nValue;
}

int CompareTexts(const CellText& left, const CellText& right) {
    return CellQString(left).compare(CellQString(right), Qt::CaseInsensitive);
}

/// Numbers before texts, numbers by value, texts by CompareTexts.
template <class Value>
int CompareValues(const std::optional<Value>& left, const std::optional<Value>& right,
                  const CellText& leftText, const CellText& rightText) {
    if (left && right) {
        return *left < *right ? -1 : (*right < *left ? 1 : 0);
    }
    if (left || right) {
        return left ? -1 : 1;
    }
    return CompareTexts(leftText, rightText);
}

}  // namespace

int CompareIpTexts(const CellText& left, const CellText& right) {
    return CompareValues(Ipv4Value(left), Ipv4Value(right), left, right);
}

ResultsModel::ResultsModel(QObject* pParent) : QAbstractTableModel(pParent) {
    SetPalette(QPalette());
}

void ResultsModel::SetTable(const ResultTable* pTable) {
    beginResetModel();
    m_pTable = pTable;
    m_nRows = pTable != nullptr ? pTable->RowCount() : 0;
    endResetModel();
}

void ResultsModel::ShowNewRows() {
    if (m_pTable == nullptr || m_pTable->RowCount() <= m_nRows) {
        return;
    }
    beginInsertRows(QModelIndex(), m_nRows, m_pTable->RowCount() - 1);
    m_nRows = m_pTable->RowCount();
    endInsertRows();
}

void ResultsModel::RowChanged(int nRow) {
    if (nRow < 0 || nRow >= m_nRows) {
        return;
    }
    emit dataChanged(index(nRow, 0), index(nRow, kColumnCount - 1));
}

void ResultsModel::SetPalette(const QPalette& palette) {
    for (int nClass = 0; nClass < kRowClassCount; ++nClass) {
        auto rowClass = static_cast<RowClass>(nClass);
        m_classIcons[static_cast<size_t>(nClass)] = RowClassIcon(rowClass, palette);
        m_tints[static_cast<size_t>(nClass)] = RowClassTint(rowClass, palette);
    }
    m_queuedIcon = QueuedRowIcon(palette);
    m_queuedText = palette.color(QPalette::PlaceholderText);
    if (m_nRows > 0) {
        emit dataChanged(index(0, 0), index(m_nRows - 1, kColumnCount - 1));
    }
}

int ResultsModel::CompareRows(int nLeft, int nRight, int nColumn) const {
    const ResultRow& left = m_pTable->Rows()[static_cast<size_t>(nLeft)];
    const ResultRow& right = m_pTable->Rows()[static_cast<size_t>(nRight)];
    const auto nIndex = static_cast<size_t>(nColumn);
    switch (nColumn) {
        case 0:
            return CompareIpTexts(left[0], right[0]);
        case 1:
            return CompareValues(PortValue(left[1]), PortValue(right[1]), left[1], right[1]);
        case kResultColumn:
            if (int nOrder = static_cast<int>(ClassOfRow(*m_pTable, nLeft)) -
                             static_cast<int>(ClassOfRow(*m_pTable, nRight));
                nOrder != 0) {
                return nOrder;
            }
            break;
        default:
            break;
    }
    return CompareTexts(left[nIndex], right[nIndex]);
}

bool ResultsModel::RowContains(int nRow, const QString& strNeedle) const {
    const ResultRow& row = m_pTable->Rows()[static_cast<size_t>(nRow)];
    for (const CellText& cell : row) {
        if (CellQString(cell).contains(strNeedle, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_nRows;
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant ResultsModel::data(const QModelIndex& index, int nRole) const {
    if (!index.isValid() || index.row() >= m_nRows) {
        return QVariant();
    }
    const int nRow = index.row();
    const ResultRow& row = m_pTable->Rows()[static_cast<size_t>(nRow)];
    const Reason reason = m_pTable->GetReason(nRow).reason;
    const RowClass rowClass = ClassifyRow(row[kResultColumn], reason);
    const RowStage stage = StageOfRow(row[kResultColumn], reason);
    switch (nRole) {
        case Qt::DisplayRole:
            return CellQString(row[static_cast<size_t>(index.column())]);
        case Qt::TextAlignmentRole:
            return static_cast<int>(Qt::AlignCenter);
        case kRowClassRole:
            return static_cast<int>(rowClass);
        case kRowStageRole:
            return static_cast<int>(stage);
        case Qt::BackgroundRole:
            if (QColor tint = m_tints[static_cast<size_t>(rowClass)]; tint.isValid()) {
                return tint;
            }
            return QVariant();
        case Qt::ForegroundRole:
            return stage == RowStage::Queued ? QVariant(m_queuedText) : QVariant();
        default:
            break;
    }
    return index.column() == kResultColumn ? ResultData(nRow, rowClass, stage, nRole) : QVariant();
}

QVariant ResultsModel::ResultData(int nRow, RowClass rowClass, RowStage stage, int nRole) const {
    switch (nRole) {
        case Qt::DecorationRole:
            return stage == RowStage::Queued ? m_queuedIcon
                                             : m_classIcons[static_cast<size_t>(rowClass)];
        case Qt::ToolTipRole:
        case Qt::AccessibleDescriptionRole:
            return RowToolTip(rowClass, RowReasonText(*m_pTable, nRow));
        default:
            return QVariant();
    }
}

QVariant ResultsModel::headerData(int nSection, Qt::Orientation orientation, int nRole) const {
    if (orientation != Qt::Horizontal || nSection < 0 || nSection >= kColumnCount) {
        return QAbstractTableModel::headerData(nSection, orientation, nRole);
    }
    if (nRole == Qt::DisplayRole) {
        return QString::fromLatin1(kHeadings[nSection]);
    }
    if (nRole == Qt::TextAlignmentRole) {
        return static_cast<int>(Qt::AlignCenter);
    }
    return QVariant();
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

ResultsFilter::ResultsFilter(ResultsModel& model, QObject* pParent)
    : QSortFilterProxyModel(pParent), m_model(model) {
    setSourceModel(&model);
    setDynamicSortFilter(true);
}

void ResultsFilter::SetFilterText(const QString& strText) {
    if (strText == m_strText) {
        return;
    }
    m_strText = strText;
    invalidateRowsFilter();
}

void ResultsFilter::SetClassFilter(ClassFilter filter) {
    if (filter == m_classFilter) {
        return;
    }
    m_classFilter = filter;
    invalidateRowsFilter();
}

bool ResultsFilter::filterAcceptsRow(int nSourceRow, const QModelIndex&) const {
    const ResultTable* pTable = m_model.Table();
    if (pTable == nullptr || nSourceRow >= pTable->RowCount()) {
        return false;
    }
    return ClassFilterAccepts(m_classFilter, ClassOfRow(*pTable, nSourceRow)) &&
           (m_strText.isEmpty() || m_model.RowContains(nSourceRow, m_strText));
}

bool ResultsFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    return m_model.CompareRows(left.row(), right.row(), left.column()) < 0;
}

}  // namespace Corvane
