#pragma once

// Read-only tables of the preview window.

#include "render/SheetPreview.h"

#include <QHeaderView>
#include <QStringList>
#include <QTableWidget>

namespace preview {

inline QTableWidget *makeTable(const QStringList &headers, int rows, const QString &name, QWidget *parent)
{
    auto *table = new QTableWidget(rows, int(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setAccessibleName(name);
    // Every row in sight; the first column as wide as its names.
    table->setMinimumHeight(table->horizontalHeader()->sizeHint().height()
                            + rows * table->verticalHeader()->defaultSectionSize() + 2 * table->frameWidth());
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    return table;
}

inline void setCell(QTableWidget *table, int row, int column, const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setToolTip(text);
    table->setItem(row, column, item);
}

// The five symbols, each with a tick or why it does not read back; a dash for each when the
// sheet is not drawn (no symbols given).
inline void fillSymbolTable(QTableWidget *table, const QVector<SymbolReading> &symbols)
{
    static const char *const kNames[] = {"First cell symbol", "Second cell symbol", "Bottle symbol",
                                         "First vial symbol", "Second vial symbol"};
    for (int i = 0; i < 5; ++i) {
        setCell(table, i, 0, QString::fromLatin1(kNames[i]));
        if (i >= symbols.size())
            setCell(table, i, 1, QStringLiteral("\u2014"));
        else if (symbols[i].readsBack())
            setCell(table, i, 1, symbols[i].verdict());
        else
            setCell(table, i, 1, QStringLiteral("\u2717 ") + symbols[i].verdict());
    }
}

} // namespace preview
