#include "orvela_Mainwindow.h"

#include "BatchWorker.h"
#include "DesktopOpener.h"
#include "PreviewWindow.h"
#include "WorkbookReviewer.h"
#include "PrintWorker.h"
#include "bin/settings.h"
#include "core/StatusLine.h"
#include "core/Version.h"
#include "data/barcodeData.h"
#include "render/ImageHandler.h"
#include "core/WorkingFiles.h"

#include <QAccessible>
#include <QDateTime>
#include <QFileDialog>
#include <QScrollBar>
#include <QTextCursor>
#include <QThread>

#include <cmath>

namespace {

// The layout's fixed geometry was drawn for the Windows UI font at 96 dpi. Linux desktops default to
// a wider face (DejaVu Sans) whose point size also grows with the screen's dpi, which cuts captions;
// Arial's metric twin at the layout's 12 pixels (9 pt at 96 dpi) fits every one of them. Set on the
// window, it reaches every widget without a font of its own. Windows keeps its own UI font.
void useLayoutFont(QWidget *window, QWidget *logPane)
{
#if defined(Q_OS_LINUX)
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(12);
    window->setFont(font);
    // Qt would add the window's family to the fallbacks of the log pane's own family (Consolas,
    // missing here) and draw the log proportionally; keep its fallback the declared fixed-pitch face.
    QFont::insertSubstitution(QStringLiteral("Consolas"), QStringLiteral("Liberation Mono"));
    QFont log = logPane->font();
    log.setFamilies({log.family()});
    log.setStyleHint(QFont::TypeWriter);
    logPane->setFont(log);
#else
    Q_UNUSED(window);
    Q_UNUSED(logPane);
#endif
}

} // namespace

orvela_Mainwindow::orvela_Mainwindow(QWidget *parent)
    : QMainWindow(parent)
{
    chooseFolder = [this](const QString &title, const QString &dir) {
        return QFileDialog::getExistingDirectory(window, title, dir);
    };
    chooseFile = [this](const QString &title, const QString &dir, const QString &filter) {
        return QFileDialog::getOpenFileName(window, title, dir, filter);
    };
    chooseSaveFile = [this](const QString &title, const QString &path, const QString &filter) {
        return QFileDialog::getSaveFileName(m_preview ? static_cast<QWidget *>(m_preview) : window, title, path, filter);
    };
    openUrl = [this](const QUrl &url, std::function<void(bool)> done) { openWithDesktop(url, this, std::move(done)); };
    notifyAccessibility = [](QAccessibleEvent *event) { QAccessible::updateAccessibility(event); };
}

orvela_Mainwindow::~orvela_Mainwindow()
{
    m_printWorker.reset(); // a job half sent is sent first; the worker writes through this window
    m_printerLookup.reset();
    m_onGenerate = false;
    delete m_preview;
    m_reviewer.reset(); // waits for a review under way
    worker.reset(); // joins the worker before the state it uses goes away
}

void orvela_Mainwindow::setupUi(QMainWindow *shownWindow)
{
    window = shownWindow;
    Ui_MainWindow::setupUi(window);
    useLayoutFont(window, textBrowser);
    master = this;
    window->setFixedSize(window->size());
    statusbar->setSizeGripEnabled(false); // a grip would promise a resize that the window refuses
    window->setWindowTitle(QStringLiteral("ZOLANTE"));
    DiagnosticLog::open();
    settings = std::make_unique<Settings>();
    for (const QString &problem : settings->readProblems())
        logger.warning(__LINE__, QStringLiteral("settings line not understood, kept as it is: ") + problem);
    CreateThreats_generator();
    connect(this, &orvela_Mainwindow::_signalStatus, this, &orvela_Mainwindow::status_show);
    connect(this, &orvela_Mainwindow::_signalProgress, this, &orvela_Mainwindow::ProgressShow);
    ProgressUpdate(0);
    {
        std::lock_guard lock(m_stateMutex);
        m_barcodeData.reset();
        filename.reset();
        targetname.reset();
    }
    imageHandler = std::make_unique<ImageHandler>(this, QString(), WorkingFiles::sheetTemplate());
    signleGenerated = false;
    fillFieldsFromSettings();
    if (!settings->readError().isEmpty()) {
        // The fields show the defaults; saves leave the file alone until it can be read.
        status_write(settings->readError() + QStringLiteral(". The fields show the defaults, and the file is not "
                                                            "overwritten."),
                     QStringLiteral("e"));
    }
    connect(pushButton, &QPushButton::clicked, this, &orvela_Mainwindow::openFile);
    connect(pushButton_generator, &QPushButton::clicked, this, &orvela_Mainwindow::generatePdf);
    connect(pushButton_clearlog, &QPushButton::clicked, this, &orvela_Mainwindow::clearLog);
    connect(pushButton_gt, &QPushButton::clicked, this, &orvela_Mainwindow::generateSingle);
    label->setText(QStringLiteral("V") + QLatin1String(kProgramVersion));
    setupWindowAids();
    setupPrinting();
    settleInterruptedRuns();
}

void orvela_Mainwindow::CreateThreats_generator()
{
    worker = std::make_unique<BatchWorker>(static_cast<BatchHost &>(*this));
    // Queued behind the pass's status lines and progress values, so they take effect in order.
    connect(worker.get(), &BatchWorker::passEnded, this, &orvela_Mainwindow::onPassEnded);
}

QTextEdit *orvela_Mainwindow::labelFieldEditor(LabelField field) const
{
    QTextEdit *const editors[kLabelFieldCount] = {textEdit_1, textEdit_2, textEdit_3, textEdit_4,
                                                  textEdit_5, textEdit_6, textEdit_7};
    return editors[int(field)];
}

void orvela_Mainwindow::fillFieldsFromSettings()
{
    // Plain text: a remembered value is never taken for markup, so it shows exactly as stored.
    for (const LabelFieldRule &rule : kLabelFields)
        labelFieldEditor(rule.field)->setPlainText(settings->labelValue(rule.field));
}

void orvela_Mainwindow::status_write(const QString &message, const QString &type)
{
    Q_EMIT _signalStatus(StatusLine::forLog(message, type, QDateTime::currentDateTime()));
}

void orvela_Mainwindow::status_show(const QString &Text)
{
    // The pane follows new lines only while it shows its last line, as a plain append does; an
    // operator reading earlier lines keeps the place.
    QScrollBar *bar = textBrowser->verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum();
    const int kept = bar->value();
    QTextCursor cursor(textBrowser->document());
    cursor.movePosition(QTextCursor::End);
    if (!textBrowser->document()->isEmpty())
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    // Error lines carry their own escaped markup; every other line is shown as plain text.
    if (StatusLine::isRichLine(Text))
        cursor.insertHtml(Text);
    else
        cursor.insertText(Text, QTextCharFormat());
    bar->setValue(atBottom ? bar->maximum() : kept);
}

void orvela_Mainwindow::clearLog()
{
    textBrowser->clear();
}

void orvela_Mainwindow::ProgressUpdate(double progress)
{
    m_progressVal = progress;
    Q_EMIT _signalProgress(int(std::trunc(progress)));
}

void orvela_Mainwindow::ProgressShow()
{
    progressBar->setValue(int(std::trunc(m_progressVal.load())));
}

void orvela_Mainwindow::pacingPause(int milliseconds)
{
    QThread::msleep(static_cast<unsigned long>(std::lround(milliseconds * m_pauseScale.load())));
}

bool orvela_Mainwindow::isBusy() const
{
    return m_onGenerate.load() || (worker && worker->isPassRunning());
}

BatchPassInputs orvela_Mainwindow::passInputs() const
{
    std::lock_guard lock(m_stateMutex);
    return {m_barcodeData, {targetname.value_or(QString()), settings->file_path}};
}

void orvela_Mainwindow::onPassEnded(bool moveFailed)
{
    if (moveFailed)
        lineEdit_2->clear();
    pushButton_generator->setText(QStringLiteral("Generate"));
}
