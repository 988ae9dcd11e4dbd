#pragma once

#include "data/WorkbookCheck.h"

#include <QAbstractTableModel>
#include <QVector>

// The findings of a workbook check as a table model: one row per finding, the columns of
// data/FindingsTable.h. Sorting by the Cell or Row column goes by sheet row, then by column;
// by Kind, errors first.
class FindingsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // The role that sorts: numbers where a column holds them.
    static constexpr int kSortRole = Qt::UserRole;

    using QAbstractTableModel::QAbstractTableModel;

    void setFindings(QVector<WorkbookFinding> findings);
    const QVector<WorkbookFinding> &findings() const { return m_findings; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVector<WorkbookFinding> m_findings;
};
