// What makes the window easy to use at the laboratory bench: the fields' keyboard, shortcuts, workbooks
// dropped on the window, marks on fields that failed a check, the last PDF in the log pane's
// menu, the manual link, and accessible names for screen readers.
#include "orvela_Mainwindow.h"

#include "WindowAids.h"

#include <QAccessible>
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QShortcut>
#include <QTextBlock>
#include <QTextDocument>
#include <QVariant>

namespace {

const char *const kInvalidMark = "labelFieldInvalid";
const char *const kPlainToolTip = "labelFieldToolTip";
const char *const kPlainDescription = "labelFieldDescription";

QString keysText(const QKeySequence &keys)
{
    return keys.toString(QKeySequence::NativeText);
}

// In portable text: the same in Qt 5 and 6, and free of enum arithmetic.
QKeySequence openKeys() { return QKeySequence(QStringLiteral("Ctrl+O")); }
QKeySequence batchKeys() { return QKeySequence(QStringLiteral("Ctrl+G")); }
QKeySequence helpKeys() { return QKeySequence(QStringLiteral("F1")); }
// Return and the keypad's Enter both generate with Ctrl held.
const QString kGenerateKeys = QStringLiteral("Ctrl+Enter");

void describe(QWidget *w, const QString &name, const QString &description, const QString &toolTip = {})
{
    if (!name.isEmpty())
        w->setAccessibleName(name);
    w->setAccessibleDescription(description);
    if (!toolTip.isEmpty())
        w->setToolTip(toolTip);
}

void clearMark(QTextEdit *field)
{
    if (!orvela_Mainwindow::isMarkedInvalid(field))
        return;
    field->setProperty(kInvalidMark, false);
    field->setStyleSheet(QString());
    field->setToolTip(field->property(kPlainToolTip).toString());
    field->setAccessibleDescription(field->property(kPlainDescription).toString());
}

} // namespace

void orvela_Mainwindow::setupWindowAids()
{
    QList<QTextEdit *> fields;
    for (const LabelFieldRule &rule : kLabelFields)
        fields << labelFieldEditor(rule.field);
    // A scanner reads the codes of a container in the order the fields stand on screen (field
    // order: CELL, then Bottle/Vial, then User Info, each group from the sample ID on), which
    // Enter follows; Tab keeps the layout's focus order, Generate among the fields.
    new FieldKeys(fields, {labelFieldEditor(LabelField::UserInfo)}, [this] { pushButton_gt->click(); }, this);
    for (QTextEdit *field : std::as_const(fields))
        connect(field, &QTextEdit::textChanged, this, [field] { clearMark(field); });

    // Shortcuts of the whole window; the Batch Mode ones bring their tab to the front.
    const auto shortcut = [this](const QKeySequence &keys, std::function<void()> action) {
        auto *s = new QShortcut(keys, window);
        connect(s, &QShortcut::activated, this, std::move(action));
    };
    shortcut(openKeys(), [this] {
        tabWidget->setCurrentWidget(tab_3);
        pushButton->click();
    });
    shortcut(batchKeys(), [this] {
        tabWidget->setCurrentWidget(tab_3);
        pushButton_generator->click();
    });
    shortcut(helpKeys(), [this] { tabWidget->setCurrentWidget(tab_5); });

    new WorkbookDrop(
        window, [this](const QString &path) { useWorkbook(path); },
        [this](const QString &what) {
            status_write(QStringLiteral("Only one workbook (.xlsx, .ods, .csv, .tsv, .txt) can be dropped here; ignored: ") + what,
                         QStringLiteral("w"));
        },
        this);

    textBrowser->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(textBrowser, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        QMenu *menu = createLogMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(textBrowser->viewport()->mapToGlobal(pos));
    });
    connect(this, &orvela_Mainwindow::_signalDelivered, this, &orvela_Mainwindow::showDelivered);
    // Connected after status_show, so the line is in the pane when it is announced.
    connect(this, &orvela_Mainwindow::_signalStatus, this, &orvela_Mainwindow::announceStatusLine);

    label_3->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(label_3, &QLabel::linkActivated, this, &orvela_Mainwindow::openManualLink);

    describeControls();
    setupPreview();
}

void orvela_Mainwindow::describeControls()
{
    const QString fieldKeys = QStringLiteral(" Enter moves to the next field; %1 makes the label sheet.")
                                  .arg(kGenerateKeys);
    for (const LabelFieldRule &rule : kLabelFields) {
        QTextEdit *field = labelFieldEditor(rule.field);
        const QString kind = rule.alphanumeric ? QStringLiteral("Letters and digits only.")
                                               : QStringLiteral("Any text; Enter starts a new line, %1 makes the "
                                                                "label sheet.")
                                                     .arg(kGenerateKeys);
        describe(field, labelCaption(rule), rule.alphanumeric ? kind + fieldKeys : kind, labelCaption(rule));
        field->setProperty(kPlainToolTip, field->toolTip());
        field->setProperty(kPlainDescription, field->accessibleDescription());
    }
    describe(lineEdit_2, QStringLiteral("Output folder"),
             QStringLiteral("Folder that receives the Single Mode PDF; Generate asks for it when it is not set."));
    describe(pushButton_gt, QStringLiteral("Generate"),
             QStringLiteral("Makes the label sheet of the seven fields as a PDF in the output folder."),
             QStringLiteral("Make the label sheet (%1 in a field)").arg(kGenerateKeys));
    describe(lineEdit, QStringLiteral("Workbook"),
             QStringLiteral("The workbook of the batch run, read-only (its path can be selected and copied); choose "
                            "the workbook with Open File or drop it on the window."));
    describe(pushButton, QStringLiteral("Open File"),
             QStringLiteral("Chooses the .xlsx workbook for Batch Mode."),
             QStringLiteral("Open an .xlsx workbook (%1)").arg(keysText(openKeys())));
    // The batch button's name is its text, "Generate" or "Stop", so that it is always current.
    describe(pushButton_generator, QString(),
             QStringLiteral("Starts the batch run of the chosen workbook, or stops it before the next page."),
             QStringLiteral("Start or stop the batch run (%1)").arg(keysText(batchKeys())));
    describe(progressBar, QStringLiteral("Batch progress"), QStringLiteral("Progress of the batch run in percent."));
    describe(textBrowser, QStringLiteral("Status log"),
             QStringLiteral("Every step as a time-stamped line, the newest last. Its context menu opens and prints "
                            "the last PDF."));
    describe(pushButton_clearlog, QStringLiteral("Clear Log"), QStringLiteral("Empties the status log."));
    describe(label_3, QStringLiteral("User manual"),
             QStringLiteral("Opens the user manual that comes with the program."));
    describe(label_title_2, QStringLiteral("Logo"), QStringLiteral("The maker's logo."));
    describe(tabWidget, QStringLiteral("Modes"), QStringLiteral("Single Mode, Batch Mode and Help."));
    tabWidget->setTabToolTip(tabWidget->indexOf(tab_5), QStringLiteral("Help (%1)").arg(keysText(helpKeys())));
}

bool orvela_Mainwindow::isMarkedInvalid(const QTextEdit *field)
{
    return field->property(kInvalidMark).toBool();
}

void orvela_Mainwindow::markInvalidFields(const QList<LabelField> &fields)
{
    for (const LabelField f : fields) {
        QTextEdit *field = labelFieldEditor(f);
        const QString reason = QString::fromLatin1(labelField(f).singleError);
        field->setProperty(kInvalidMark, true);
        field->setStyleSheet(QStringLiteral("QTextEdit { border: 2px solid #C00000; }"));
        field->setToolTip(reason);
        field->setAccessibleDescription(reason + QLatin1Char(' ') + field->property(kPlainDescription).toString());
    }
}

void orvela_Mainwindow::pdfDelivered(const QString &path)
{
    Q_EMIT _signalDelivered(path); // queued behind the flow's status lines when sent by the worker
}

void orvela_Mainwindow::showDelivered(const QString &path)
{
    m_lastPdf = path;
    showLastPdfInStatusBar(path);
    progressBar->setToolTip(QStringLiteral("Last PDF: ") + path);
    progressBar->setAccessibleDescription(QStringLiteral("Progress of the batch run in percent. Last PDF: ") + path);
}

QMenu *orvela_Mainwindow::createLogMenu()
{
    QMenu *menu = textBrowser->createStandardContextMenu();
    menu->addSeparator();
    const QString pdf = m_lastPdf;
    const bool present = !pdf.isEmpty() && QFileInfo(pdf).isFile();
    QAction *open = menu->addAction(QStringLiteral("Open the last PDF"));
    open->setEnabled(present);
    connect(open, &QAction::triggered, this, [this, pdf] { openOnDesktop(pdf); });
    QAction *print = menu->addAction(QStringLiteral("Print the last PDF\u2026"));
    print->setEnabled(present);
    connect(print, &QAction::triggered, this, &orvela_Mainwindow::printLastPdf);
    QAction *show = menu->addAction(QStringLiteral("Show it in its folder"));
    show->setEnabled(present);
    connect(show, &QAction::triggered, this, [this, pdf] { openOnDesktop(QFileInfo(pdf).absolutePath()); });
    if (present) {
        open->setToolTip(pdf);
        print->setToolTip(pdf);
        show->setToolTip(QFileInfo(pdf).absolutePath());
    }
    return menu;
}

void orvela_Mainwindow::openOnDesktop(const QString &path)
{
    openUrl(QUrl::fromLocalFile(path), [this, path](bool opened) {
        if (!opened)
            status_write(QStringLiteral("The desktop could not open ") + QDir::toNativeSeparators(path),
                         QStringLiteral("w"));
    });
}

void orvela_Mainwindow::openManualLink(const QString &link)
{
    // The manual lies in the working folder beside the program's other data files.
    const QUrl url(link);
    const QString path = QDir::current().absoluteFilePath(url.isLocalFile() ? url.toLocalFile() : url.path());
    if (!QFileInfo(path).isFile()) {
        status_write(QStringLiteral("The user manual is missing: ") + QDir::toNativeSeparators(path),
                     QStringLiteral("w"));
        return;
    }
    openOnDesktop(path);
}

void orvela_Mainwindow::announceStatusLine()
{
    // Screen readers hear the new line as text inserted into the log pane.
    const QTextBlock line = textBrowser->document()->lastBlock();
    QAccessibleTextInsertEvent event(textBrowser, line.position(), line.text());
    notifyAccessibility(&event);
}
