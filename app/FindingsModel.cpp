/*
 * Presents a list of findings as a flat, read-only table. Cell texts and titles come from the
 * functions of FindingsTable.h, while a separate role gives sort keys to a sorting proxy.
 */
#include "FindingsModel.h"

#include "data/FindingsTable.h"

#include <QBrush>
#include <QColor>

void FindingsModel::setFindings(QVector<WorkbookFinding> findings)
{
    // The reset makes attached views drop indexes into the old list before it is replaced.
    beginResetModel();
    m_findings = std::move(findings);
    endResetModel();
}

int FindingsModel::rowCount(const QModelIndex &parent) const
{
    // Findings have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_findings.size());
}

int FindingsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kFindingColumnCount;
}

QVariant FindingsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_findings.size())
        return {};
    const WorkbookFinding &f = m_findings[index.row()];
    const auto column = FindingColumn(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return findingField(f, column);
    case Qt::ToolTipRole:
        return f.message;
    case Qt::ForegroundRole:
        return column == FindingColumn::Kind && f.isError() ? QVariant(QBrush(QColor(0xC0, 0, 0))) : QVariant();
    case kSortRole:
        switch (column) {
        case FindingColumn::Kind: return f.isError() ? 0 : 1;
        case FindingColumn::Row:
        // Row first, then column: row 5, column 2 gives 5003 and row 6, column 0 gives 6001. This
        // order holds while column + 1 stays below 1000.
        case FindingColumn::Cell: return qint64(f.row) * 1000 + f.column + 1;
        default: return findingField(f, column);
        }
    default:
        return {};
    }
}

QVariant FindingsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kFindingColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return findingColumnTitle(FindingColumn(section));
}
