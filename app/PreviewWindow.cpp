// The preview window: its parts, the Single Mode sheet, and its remembered geometry. The Batch
// Mode page (findings and row sheets) is in PreviewWindow_batch.cpp.
#include "PreviewWindow.h"

#include "PreviewTables.h"
#include "SheetView.h"
#include "bin/WindowGeometry.h"
#include "bin/settings.h"
#include "core/DiagnosticLog.h"
#include "flows/RowSheet.h"
#include "render/SheetLayout.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QShortcut>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const ModuleLogger logger("PreviewWindow");
const QString kGeometrySection = QStringLiteral("Preview window");

// A value on one line: line breaks and tabs shown as symbols.
QString oneLine(const QString &text)
{
    // Each character is replaced singly, so a CR LF pair shows as two return symbols.
    QString out = text;
    out.replace(QLatin1Char('\n'), QChar(0x21B5)).replace(QLatin1Char('\r'), QChar(0x21B5));
    return out.replace(QLatin1Char('\t'), QChar(0x2192));
}

} // namespace

using namespace preview;

PreviewWindow::PreviewWindow(Hooks hooks, QWidget *parent)
    : QWidget(parent, Qt::Window), m_hooks(std::move(hooks))
{
    setWindowTitle(QStringLiteral("ZOLANTE Preview"));
    setAccessibleName(QStringLiteral("Preview"));
    m_tabs = new QTabWidget(this);
    m_tabs->addTab(buildSinglePage(), QStringLiteral("Single Mode"));
    m_tabs->addTab(buildBatchPage(), QStringLiteral("Batch Mode"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    // Needs the tabs and the Single Mode widgets, so it comes after the pages are built.
    describeControls();

    // Each start() begins the delay anew, so a burst of changes ends in one redraw, 100 ms after
    // the last of them.
    m_redrawTimer.setSingleShot(true);
    m_redrawTimer.setInterval(kRedrawDelayMs);
    connect(&m_redrawTimer, &QTimer::timeout, this, &PreviewWindow::redrawSingle);
    auto *refreshKey = new QShortcut(QKeySequence(QStringLiteral("F5")), this);
    connect(refreshKey, &QShortcut::activated, this, [this] {
        refresh();
        if (m_hooks.recheckWorkbook)
            m_hooks.recheckWorkbook(); // and the workbook's findings, should it have changed
    });

    // The program ends with the window open: its geometry is remembered as on closing it.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        // A window already hidden saved its geometry in hideEvent.
        if (isVisible())
            rememberGeometry();
    });
    // The loaded bytes are kept for rememberGeometry to compare with. When there are none, or Qt
    // refuses them, the window opens at 1000 x 800.
    m_savedGeometry = WindowGeometry(kGeometrySection).load();
    if (m_savedGeometry.isEmpty() || !restoreGeometry(m_savedGeometry))
        resize(1000, 800);
}

PreviewWindow::~PreviewWindow() = default;

QWidget *PreviewWindow::buildSinglePage()
{
    auto *page = new QWidget(this);
    m_singleSheet = new SheetView(QStringLiteral("Single Mode sheet"), page);
    m_symbols = makeTable({QStringLiteral("Symbol"), QStringLiteral("Read back")}, 5,
                          QStringLiteral("Symbols read back"), page);
    // One row for each label field: redrawSingle uses the field's number as its row, so the
    // numbers must run from 0 to kLabelFieldCount - 1.
    m_fields = makeTable({QStringLiteral("Field"), QStringLiteral("Value"), QStringLiteral("Check")},
                         kLabelFieldCount, QStringLiteral("Field checks"), page);
    m_fields->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_fields->horizontalHeader()->setMaximumSectionSize(260);
    m_singleNote = new QLabel(page);
    m_singleNote->setWordWrap(true);
    // Plain text, so that a note holding characters such as < is not taken for rich text.
    m_singleNote->setTextFormat(Qt::PlainText);
    auto *tables = new QHBoxLayout;
    tables->addWidget(m_symbols, 2);
    tables->addWidget(m_fields, 3);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(m_singleSheet, 1);
    layout->addWidget(m_singleNote);
    layout->addLayout(tables);
    return page;
}

void PreviewWindow::describeControls()
{
    m_tabs->setAccessibleName(QStringLiteral("Preview modes"));
    m_tabs->setAccessibleDescription(QStringLiteral("The Single Mode sheet, or the findings and row sheets of the workbook."));
    m_symbols->setAccessibleDescription(QStringLiteral("Each of the five symbols decoded from the sheet: a tick, or why it does not read back."));
    m_fields->setAccessibleDescription(QStringLiteral("Each field's value and its check: a tick, or the message Generate would write."));
    m_singleNote->setAccessibleName(QStringLiteral("Single Mode notes"));
}

void PreviewWindow::showMode(Mode mode)
{
    // The tab numbers follow the order in which the constructor adds the pages; mode() relies on
    // the same order.
    m_tabs->setCurrentIndex(mode == Mode::Single ? 0 : 1);
}

PreviewWindow::Mode PreviewWindow::mode() const
{
    return m_tabs->currentIndex() == 0 ? Mode::Single : Mode::Batch;
}

void PreviewWindow::fieldsChanged()
{
    // A hidden preview draws nothing; showing it draws the fields as they then stand.
    if (isVisible())
        m_redrawTimer.start();
}

void PreviewWindow::refresh()
{
    redrawSingle();
    // The row box is enabled only while the review shown has rows, so its value is then a row that
    // can be drawn again.
    if (m_review && m_rowBox->isEnabled())
        showRow(m_rowBox->value());
}

void PreviewWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, as when a minimised window is restored. Such
    // a window still counts as visible, so its sheet kept following the fields and needs no
    // redraw.
    if (!event->spontaneous())
        redrawSingle();
}

void PreviewWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Closing the window hides it, which brings it here; minimising is spontaneous and saves
    // nothing.
    if (!event->spontaneous())
        rememberGeometry();
}

void PreviewWindow::rememberGeometry()
{
    const QByteArray geometry = saveGeometry();
    if (geometry == m_savedGeometry)
        return;
    try {
        WindowGeometry(kGeometrySection).save(geometry);
        // Set only after a successful save: when save throws, the old bytes stay, the geometry
        // still differs, and the next call tries again.
        m_savedGeometry = geometry;
    } catch (const SettingsError &e) {
        logger.warning(__LINE__, QString::fromUtf8(e.what()));
    }
}

void PreviewWindow::redrawSingle()
{
    // A direct call, from F5 or from showing the window, also serves a redraw still waiting on the
    // timer, which would otherwise compose the same sheet twice.
    m_redrawTimer.stop();
    const SingleValues values = m_hooks.singleValues();
    const QList<LabelField> invalid = invalidSingleFields(values);
    // The checks are filled in for every field, valid or not, so the table tells which values keep
    // the sheet from being drawn.
    for (const LabelFieldRule &rule : kLabelFields) {
        const int row = int(rule.field);
        const bool ok = !invalid.contains(rule.field);
        setCell(m_fields, row, 0, labelCaption(rule));
        // The quotes make leading and trailing spaces visible, and show an empty value as "".
        setCell(m_fields, row, 1, QLatin1Char('"') + oneLine(values[rule.field]) + QLatin1Char('"'));
        setCell(m_fields, row, 2, ok ? QStringLiteral("\u2713") : QStringLiteral("\u2717 ") + QString::fromLatin1(rule.singleError));
    }
    m_singleNote->clear();
    if (!invalid.isEmpty()) {
        // As Generate, the preview draws no sheet of invalid values.
        m_singleSheet->showMessage(QStringLiteral("Not drawn: %1 of the values below %2 invalid, so Generate would make no sheet.")
                                       .arg(invalid.size())
                                       .arg(invalid.size() == 1 ? QStringLiteral("is") : QStringLiteral("are")));
        // No symbols are given, so each of the five shows a dash.
        fillSymbolTable(m_symbols, {});
    } else {
        // Reached only when every field passed its check. Composing can still fail: the page is
        // then null and the reason takes the sheet's place.
        const SheetPreview preview = m_previewer.compose(labelSheet(LabelRow::single(values)), kSingleCellSymbolSize);
        if (preview.page.isNull())
            m_singleSheet->showMessage(QStringLiteral("Not drawn: ") + preview.failure);
        else
            m_singleSheet->showPage(preview.page);
        fillSymbolTable(m_symbols, preview.symbols);
        if (!preview.shortened.isEmpty())
            m_singleNote->setText(QStringLiteral("Shortened to fit the label: ") + preview.shortened.join(QStringLiteral(", ")));
    }
    // Counted and signalled for a message as well as for a drawn sheet, so whoever waits for the
    // signal hears of each redraw.
    ++m_singleRedraws;
    Q_EMIT singleSheetShown();
}
