// The preview's Batch Mode page: the findings of the last workbook reviewed, copied or saved as
// CSV, and the sheet of a row, chosen by its number or by a finding.
#include "PreviewWindow.h"

#include "FindingsModel.h"
#include "PreviewTables.h"
#include "SheetView.h"
#include "core/AtomicFile.h"
#include "data/FindingsTable.h"
#include "data/barcodeData.h"
#include "flows/RowSheet.h"
#include "render/SheetLayout.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

using namespace preview;

namespace {

// Ctrl+C (the platform's copy keys) in the findings table copies whole findings.
class CopyKeys : public QObject {
public:
    // The view becomes the parent, so the filter lives as long as the table it watches and nobody
    // else has to delete it.
    CopyKeys(QWidget *view, std::function<void()> copy)
        : QObject(view), m_copy(std::move(copy))
    {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // False passes the event on, so all other keys keep their usual effect in the table.
        if (event->type() != QEvent::KeyPress || !static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy))
            return false;
        m_copy();
        // True stops the event here; the table's own copy would otherwise follow and replace the
        // clipboard with the text of the current cell alone.
        return true;
    }

private:
    std::function<void()> m_copy;
};

const QString kNoWorkbook = QStringLiteral("No workbook yet: open one with Open File (Ctrl+O) or drop one on the main "
                                           "window, and its findings appear here at once.");

} // namespace

QWidget *PreviewWindow::buildBatchPage()
{
    auto *page = new QWidget(this);
    m_summary = new QLabel(kNoWorkbook, page);
    m_summary->setWordWrap(true);
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setAccessibleName(QStringLiteral("Workbook check"));

    m_findings = new FindingsModel(this);
    // The view shows the proxy's rows, not the model's. Once a header is clicked the two differ,
    // so a view index must go through mapToSource before it is used to pick from the findings.
    m_findingsOrder = new QSortFilterProxyModel(this);
    m_findingsOrder->setSourceModel(m_findings);
    m_findingsOrder->setSortRole(FindingsModel::kSortRole);
    m_findingsView = new QTableView(page);
    m_findingsView->setModel(m_findingsOrder);
    m_findingsView->setSortingEnabled(true);
    m_findingsView->sortByColumn(-1, Qt::AscendingOrder); // the check's own order until a header is clicked
    m_findingsView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_findingsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_findingsView->verticalHeader()->hide();
    m_findingsView->horizontalHeader()->setStretchLastSection(true);
    m_findingsView->horizontalHeader()->setMaximumSectionSize(280);
    m_findingsView->setWordWrap(false);
    new CopyKeys(m_findingsView, [this] { copyFindings(); });
    // setModel creates the selection model, so this connection has to come after it; a later
    // setModel would bring a new selection model without the connection.
    connect(m_findingsView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &PreviewWindow::findingSelected);

    m_copy = new QPushButton(QStringLiteral("Copy"), page);
    m_save = new QPushButton(QStringLiteral("Save as CSV..."), page);
    connect(m_copy, &QPushButton::clicked, this, &PreviewWindow::copyFindings);
    connect(m_save, &QPushButton::clicked, this, &PreviewWindow::saveFindings);
    // Both stay off until showReview brings a workbook with findings.
    m_copy->setEnabled(false);
    m_save->setEnabled(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_copy);
    buttons->addWidget(m_save);

    auto *top = new QWidget(page);
    auto *topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(m_findingsView);
    topLayout->addLayout(buttons);

    m_rowBox = new QSpinBox(page);
    // The enabled state also serves as a flag: refresh and showReview take the box's value for a
    // real row only while it is enabled.
    m_rowBox->setEnabled(false);
    auto *rowLabel = new QLabel(QStringLiteral("&Row:"), page);
    // The buddy lets the label's mnemonic, Alt+R, move the focus to the box.
    rowLabel->setBuddy(m_rowBox);
    m_rowNote = new QLabel(page);
    m_rowNote->setWordWrap(true);
    m_rowNote->setTextFormat(Qt::PlainText);
    // Typing or stepping in the box draws the row through this connection. Code that sets the box
    // itself blocks its signals first, so that a row is not drawn twice.
    connect(m_rowBox, qOverload<int>(&QSpinBox::valueChanged), this, &PreviewWindow::showRow);
    auto *rowLine = new QHBoxLayout;
    rowLine->addWidget(rowLabel);
    rowLine->addWidget(m_rowBox);
    rowLine->addWidget(m_rowNote, 1);
    m_rowSheet = new SheetView(QStringLiteral("Sheet of the chosen row"), page);
    m_rowSymbols = makeTable({QStringLiteral("Symbol"), QStringLiteral("Read back")}, 5,
                             QStringLiteral("Symbols of the row read back"), page);
    m_rowSymbols->setMaximumWidth(360);
    m_rowSheet->showMessage(kNoWorkbook);
    fillSymbolTable(m_rowSymbols, {});
    auto *sheetLine = new QHBoxLayout;
    sheetLine->addWidget(m_rowSheet, 1);
    sheetLine->addWidget(m_rowSymbols);

    auto *bottom = new QWidget(page);
    auto *bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->addLayout(rowLine);
    bottomLayout->addLayout(sheetLine, 1);

    auto *split = new QSplitter(Qt::Vertical, page);
    split->addWidget(top);
    split->addWidget(bottom);
    // Extra height is shared 2 to 3 between the findings and the row sheet.
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(m_summary);
    layout->addWidget(split, 1);

    m_findingsView->setAccessibleName(QStringLiteral("Workbook findings"));
    m_findingsView->setAccessibleDescription(QStringLiteral("Every problem of the workbook, one per line; select one to see its row's sheet. Ctrl+C copies the selected lines."));
    m_copy->setAccessibleName(QStringLiteral("Copy findings"));
    m_copy->setAccessibleDescription(QStringLiteral("Copies the selected findings, or all of them, as lines a spreadsheet can take."));
    m_save->setAccessibleName(QStringLiteral("Save findings as CSV"));
    m_save->setAccessibleDescription(QStringLiteral("Saves every finding in a CSV file."));
    m_rowBox->setAccessibleName(QStringLiteral("Row"));
    m_rowBox->setAccessibleDescription(QStringLiteral("The workbook row whose sheet is shown, as the spreadsheet numbers it."));
    m_rowNote->setAccessibleName(QStringLiteral("Row notes"));
    return page;
}

// The row to keep is read first, because it depends on the old review and on the box, and both are
// changed below. It is 0 when there is nothing to keep, which no data row can be. The review must
// not be null.
void PreviewWindow::showReview(std::shared_ptr<const WorkbookReview> review)
{
    // The same workbook checked again stays on the row shown.
    const int kept = m_review && m_review->path == review->path && m_rowBox->isEnabled() ? m_rowBox->value() : 0;
    m_review = std::move(review);
    m_findings->setFindings(m_review->check.findings);
    m_findingsView->resizeColumnsToContents();
    const QString line = reviewLine(*m_review).message.trimmed();
    m_summary->setText(QDir::toNativeSeparators(m_review->path) + QStringLiteral("\n") + line);
    m_copy->setEnabled(!m_review->check.findings.isEmpty());
    m_save->setEnabled(!m_review->check.findings.isEmpty());
    if (m_review->rows.isEmpty()) {
        // Narrowing the range can change the value, which would call showRow in the middle of the
        // update.
        const QSignalBlocker quiet(m_rowBox);
        m_rowBox->setEnabled(false);
        m_rowBox->setRange(0, 0);
        m_rowNote->clear();
        m_rowSheet->showMessage(QStringLiteral("No row sheets: Batch Mode does not take this workbook (")
                                + m_review->rowsRefusal + QStringLiteral(")."));
        fillSymbolTable(m_rowSymbols, {});
        return;
    }
    const int first = ROW_START + 1;
    // The rows are taken as consecutive: with a first data row of 3 and 10 rows, the last is 12.
    const int last = first + int(m_review->rows.size()) - 1;
    // A kept row outside the new range is dropped: row 15 is not kept once the workbook has only
    // rows 3 to 12.
    int shown = kept >= first && kept <= last ? kept : 0;
    // The first finding in the check's own order decides, not the lowest row: with rows 3 to 12
    // and findings at rows 1, 7 and 5, row 7 is shown. Findings outside the data rows are passed
    // over.
    for (const WorkbookFinding &f : m_review->check.findings) {
        if (shown == 0 && f.row >= first && f.row <= last)
            shown = f.row;
    }
    // No row was kept and no finding lies in a data row.
    if (shown == 0)
        shown = first;
    {
        // setRange and setValue could each signal a new value and compose a sheet; the signals are
        // held back so that only the call below draws.
        const QSignalBlocker quiet(m_rowBox);
        m_rowBox->setEnabled(true);
        m_rowBox->setRange(first, last);
        m_rowBox->setValue(shown);
    }
    // Called directly, since the box was set silently and would not signal an unchanged value
    // anyway.
    showRow(shown);
}

void PreviewWindow::showRow(int sheetRow)
{
    // Without a review, or for a row it does not have, the sheet on screen stays as it is.
    const LabelRow *row = m_review ? m_review->row(sheetRow) : nullptr;
    if (!row)
        return;
    // True when the row comes from a finding or another caller rather than from the box. The box
    // follows silently, or its signal would enter showRow again and draw the sheet twice.
    if (m_rowBox->value() != sheetRow) {
        const QSignalBlocker quiet(m_rowBox);
        m_rowBox->setValue(sheetRow);
    }
    showRowSheet(*row);
}

void PreviewWindow::showRowSheet(const LabelRow &row)
{
    const LabelSheet sheet = labelSheet(row);
    const QString &label = sheet.label;
    // A row with refused cells is not composed at all; the message names the cells, and the
    // symbols show dashes.
    if (!row.refusedCells.isEmpty()) {
        m_rowSheet->showMessage(QStringLiteral("%1 is not drawn: Batch Mode refuses its cell%2 %3 (see the findings).")
                                    .arg(label, row.refusedCells.size() == 1 ? QString() : QStringLiteral("s"),
                                         row.refusedCells.join(QStringLiteral(", "))));
        m_rowNote->setText(label + QStringLiteral(": not drawn"));
        fillSymbolTable(m_rowSymbols, {});
        return;
    }
    // Uses the Batch Mode size constant, where redrawSingle passes the Single Mode one to the same
    // previewer.
    const SheetPreview preview = m_previewer.compose(sheet, kBatchCellSymbolSize);
    if (preview.page.isNull())
        m_rowSheet->showMessage(label + QStringLiteral(" is not drawn: ") + preview.failure);
    else
        m_rowSheet->showPage(preview.page);
    fillSymbolTable(m_rowSymbols, preview.symbols);
    // Written even when composing failed, so the row's cell and bottle texts can still be read
    // beside the reason.
    QString note = label + QStringLiteral(": ") + sheet.cellInfo + QStringLiteral(" / ") + sheet.bottleInfo;
    if (!preview.shortened.isEmpty())
        note += QStringLiteral("; shortened to fit the label: ") + preview.shortened.join(QStringLiteral(", "));
    m_rowNote->setText(note);
}

void PreviewWindow::findingSelected()
{
    // The current index belongs to the sorted proxy, while the findings are stored in the check's
    // order. It is invalid when no line is current.
    const QModelIndex current = m_findingsOrder->mapToSource(m_findingsView->currentIndex());
    if (!current.isValid() || !m_review)
        return;
    const WorkbookFinding &f = m_findings->findings().at(current.row());
    // A finding that belongs to no data row leaves the present sheet in place.
    if (m_review->row(f.row))
        showRow(f.row);
}

void PreviewWindow::copyFindings()
{
    QVector<WorkbookFinding> chosen;
    QModelIndexList rows = m_findingsView->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    for (const QModelIndex &index : std::as_const(rows))
        chosen.append(m_findings->findings().at(m_findingsOrder->mapToSource(index).row()));
    // With nothing selected, all findings are taken, still in the order the view shows.
    if (chosen.isEmpty()) {
        for (int i = 0; i < m_findingsOrder->rowCount(); ++i)
            chosen.append(m_findings->findings().at(m_findingsOrder->mapToSource(m_findingsOrder->index(i, 0)).row()));
    }
    // The copy keys work even while the Copy button is disabled, so there may be no findings here;
    // the clipboard then keeps what it has.
    if (!chosen.isEmpty())
        QApplication::clipboard()->setText(findingsTabSeparated(chosen, true));
}

void PreviewWindow::saveFindings()
{
    if (!m_review || m_review->check.findings.isEmpty())
        return;
    const QFileInfo workbook(m_review->path);
    // Suggests a name beside the workbook. Only the last suffix is dropped: "lot.2.xlsx" gives
    // "lot.2-findings.csv".
    const QString suggested = workbook.dir().filePath(workbook.completeBaseName() + QStringLiteral("-findings.csv"));
    const QString path = m_hooks.chooseSaveFile(QStringLiteral("Save the findings"), suggested,
                                                QStringLiteral("CSV files (*.csv)"));
    // The person cancelled, so nothing is written or reported.
    if (path.isEmpty())
        return;
    // Takes the review's own list, so neither the selection nor the sorting of the view affects
    // the file, unlike in copyFindings.
    const QByteArray bytes = findingsCsv(m_review->check.findings);
    if (const Status saved = AtomicFile(path).write(bytes); !saved) {
        // Both values go into one arg call, which fills the places in a single pass. With chained
        // calls, a path containing "%2" would have the reason put into it.
        m_hooks.report(QStringLiteral("  The findings could not be saved in %1: %2!")
                           .arg(QDir::toNativeSeparators(path), saved.reason()),
                       QStringLiteral("e"));
        return;
    }
    m_hooks.report(QStringLiteral("  The findings of %1 are saved in %2")
                       .arg(workbook.fileName(), QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())),
                   QStringLiteral("x"));
}
