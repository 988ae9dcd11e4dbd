// The button handlers of both generation modes.
#include "orvela_Mainwindow.h"

#include "BatchWorker.h"
#include "WorkbookReviewer.h"
#include "WindowRegister.h"
#include "WorkbookWatch.h"
#include "bin/settings.h"
#include "data/barcodeData.h"
#include "flows/BatchPass.h"
#include "flows/Delivery.h"
#include "flows/IssuedIds.h"
#include "flows/SingleLabel.h"
#include "flows/WorkingFolderHold.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QMetaObject>

#include <thread>

namespace {

// The working folder's lookup of sample IDs issued before, made on a thread of its own while the
// window keeps drawing (user input waits): the register may take seconds to answer.
QVector<WorkbookFinding> lookUpOffWindowThread(const QVector<LabelRow> &rows)
{
    QVector<WorkbookFinding> findings;
    QEventLoop loop;
    std::thread asking([&] {
        findings = folderLookup(QDir::currentPath())(rows);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    asking.join();
    return findings;
}

} // namespace

std::optional<QString> orvela_Mainwindow::settleSingleFolder()
{
    QString start;
    if (!signleGenerated) {
        start = isExistingFolder(settings->single_file_path) ? settings->single_file_path
                                                             : QStringLiteral("./");
    } else {
        const QString typed = lineEdit_2->text();
        if (isExistingFolder(typed))
            return typed;
        start = typed;
    }
    const QString chosen = chooseFolder(QStringLiteral("Select the folder"), start);
    lineEdit_2->setText(chosen);
    if (!isExistingFolder(chosen))
        return std::nullopt;
    settings->storeSingleFilePath(chosen);
    saveSettingsReporting(*this, *settings);
    signleGenerated = true;
    return chosen;
}

void orvela_Mainwindow::generateSingle()
{
    // Refused while a batch run is wanted or a stopped pass is still finishing.
    if (isBusy()) {
        status_write(QStringLiteral("  The tool is busy!"), QStringLiteral("e"));
        return;
    }
    const std::optional<QString> folder = settleSingleFolder();
    if (!folder)
        return;
    // The folder is this press's until it ends; the folder dialog above is answered first, so
    // the working folder is never held while a person chooses.
    const WorkingFolderHold hold = takeWorkingFolder();
    if (!hold.held())
        return;
    SingleValues values;
    for (const LabelFieldRule &rule : kLabelFields)
        values[rule.field] = labelFieldEditor(rule.field)->toPlainText();
    // Recorded on this thread: the register's short timeouts bound the wait for one that does not answer.
    RegisterRecorder recorder(windowRegisterChoice(), windowRegisterSay(*this), guiThreadRegisterOptions());
    const SingleOutcome outcome = makeSingleLabel(
        *this, settings.get(), *imageHandler, values, *folder,
        [this](std::shared_ptr<BarcodeData> record) {
            std::lock_guard lock(m_stateMutex);
            m_barcodeData = std::move(record);
        },
        &recorder, lookUpOffWindowThread);
    if (outcome == SingleOutcome::MoveFailed)
        lineEdit_2->clear();
    if (outcome == SingleOutcome::InvalidValues)
        markInvalidFields(invalidSingleFields(values));
}

void orvela_Mainwindow::openFile()
{
    QString startFolder;
    {
        std::lock_guard lock(m_stateMutex);
        if (!isExistingFolder(settings->file_path))
            settings->file_path = QStringLiteral("./");
        startFolder = settings->file_path;
    }
    const QString path = chooseFile(QStringLiteral("select file"), startFolder,
                                    QStringLiteral("Text Files (*.xlsx);;"
                                                   "Workbooks (*.xlsx *.ods *.csv *.tsv *.txt)"));
    if (path.isEmpty())
        return;
    useWorkbook(path);
}

void orvela_Mainwindow::useWorkbook(const QString &path)
{
    lineEdit->setText(path);
    // Every finding at once, in the background; its line reaches the log when it is done. The
    // file is watched from now on and checked again whenever it changes.
    m_workbookWatch->watch(path);
    m_reviewer->review(path);
    const QString folder = QDir::toNativeSeparators(QFileInfo(path).path()).trimmed();
    bool folderChanged = false;
    {
        std::lock_guard lock(m_stateMutex);
        filename = path;
        targetname = batchPdfName(path);
        folderChanged = settings->file_path.trimmed() != folder;
        // Chosen: the next save stores it even when it equals what the file held at the start.
        settings->storeFilePath(folder);
    }
    if (folderChanged)
        saveSettingsReporting(*this, *settings);
}

void orvela_Mainwindow::generatePdf()
{
    if (m_onGenerate) {
        m_onGenerate = false;
        worker->runFlagLowered();
        pushButton_generator->setText(QStringLiteral("Generate"));
        return;
    }
    if (worker->isPassRunning()) {
        // A stopped pass is still finishing: its record, composer and folder stay untouched.
        status_write(QStringLiteral("  The tool is busy!"), QStringLiteral("e"));
        return;
    }
    // Held from here until the run's last pass has ended; the worker gives it back.
    WorkingFolderHold hold = takeWorkingFolder();
    if (!hold.held())
        return;
    {
        std::lock_guard lock(m_stateMutex);
        m_barcodeData = std::make_shared<BarcodeData>(this, filename);
    }
    m_onGenerate = true;
    worker->wake(std::move(hold));
    recheckWorkbook(); // the preview shows what this run reads
    ProgressUpdate(0);
    pushButton_generator->setText(QStringLiteral("Stop"));
}

void orvela_Mainwindow::settleInterruptedRuns()
{
    RegisterRecorder recorder(windowRegisterChoice(), windowRegisterSay(*this), guiThreadRegisterOptions());
    if (!recorder.mayHoldInterrupted())
        return;
    // Only while no run of another process works in the folder: its run is alive, not killed.
    WorkingFolderHold hold = WorkingFolderHold::tryTake();
    if (!hold.held())
        return;
    recorder.settleInterrupted();
}

WorkingFolderHold orvela_Mainwindow::takeWorkingFolder()
{
    WorkingFolderHold hold = WorkingFolderHold::tryTake();
    if (!hold.held())
        status_write(QStringLiteral("  ") + hold.status().reason() + QLatin1Char('!'), QStringLiteral("e"));
    return hold;
}
