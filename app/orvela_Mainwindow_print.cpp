// Printing from the window: the last PDF at its true size through the print dialog, and the
// printers' calibration. Reading the PDF, asking CUPS for its printers and papers, and sending the
// job run on the print worker.
#include "orvela_Mainwindow.h"

#include "PrintDialog.h"
#include "PrintWorker.h"
#include "PrinterCalibrationDialog.h"
#include "WindowRegister.h"
#include "print/CupsPrinter.h"
#include "print/PrintJobPdf.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

#include <memory>
#include <stdexcept>

namespace {

QKeySequence printKeys() { return QKeySequence(QStringLiteral("Ctrl+P")); }

// The print dialog for a PDF of `pages` pages: printer, paper, copies and pages. Printing to a
// file is not offered: the PDF is a file already.
std::optional<PrintRequest> askWithPrintDialog(QWidget *parent, const QString &pdf, int pages,
                                               const QList<PrinterOffer> &offers, const QString &current)
{
    PrintDialog dialog(QFileInfo(pdf).fileName(), pages, offers, current, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.request();
}

} // namespace

void orvela_Mainwindow::setupPrinting()
{
    m_printWorker = std::make_unique<PrintWorker>();
    m_printerLookup = std::make_unique<PrintWorker>();
    if (!choosePrint)
        choosePrint = [this](const QString &pdf, int pages) {
            return askWithPrintDialog(window, pdf, pages, m_printOffers, m_defaultPrinter);
        };

    m_printingMenu = menubar->addMenu(QStringLiteral("&Printing"));
    m_printingMenu->setAccessibleName(QStringLiteral("Printing"));
    QAction *print = m_printingMenu->addAction(QStringLiteral("Print the last PDF\u2026"), this,
                                               &orvela_Mainwindow::printLastPdf);
    print->setShortcut(printKeys());
    print->setToolTip(QStringLiteral("Prints the last PDF at its true size, never scaled to fit (%1)")
                          .arg(printKeys().toString(QKeySequence::NativeText)));
    print->setStatusTip(print->toolTip());
    QAction *calibrate = m_printingMenu->addAction(QStringLiteral("Printer calibration\u2026"), this,
                                                   &orvela_Mainwindow::openPrinterCalibration);
    calibrate->setStatusTip(
        QStringLiteral("Offsets and scales that correct a printer, and the calibration sheet to measure them"));
    calibrate->setToolTip(calibrate->statusTip());
    m_printingMenu->setToolTipsVisible(true);
}

void orvela_Mainwindow::recordPrintJob(const PrintResult &result, const PrintRequest &request, const QString &mode,
                                       const QString &pdf)
{
    if (!result.accepted)
        return;
    RegisterRecorder(windowRegisterChoice(), windowRegisterSay(*this)).recordPrintJob(printJobRecord(result, request, mode), pdf);
}

PrinterCalibrationDialog *orvela_Mainwindow::calibrationDialog() const
{
    return m_calibrationDialog;
}

bool orvela_Mainwindow::isPrinting() const
{
    return m_printWorker && m_printWorker->isBusy();
}

bool orvela_Mainwindow::printWorkerFree()
{
    if (!m_printWorker->isBusy())
        return true;
    status_write(QStringLiteral("A print job is still being sent; print again once the printer has accepted it"),
                 QStringLiteral("w"));
    return false;
}

void orvela_Mainwindow::printLastPdf()
{
    if (m_lastPdf.isEmpty()) {
        status_write(QStringLiteral("There is no PDF to print yet: make a label sheet first"), QStringLiteral("w"));
        return;
    }
    if (!printWorkerFree())
        return;
    const QString pdf = m_lastPdf;
    const QString name = QFileInfo(pdf).fileName();
    if (!QFileInfo(pdf).isFile()) {
        status_write(QStringLiteral("Cannot print %1: the file is gone (%2)").arg(name, QDir::toNativeSeparators(pdf)),
                     QStringLiteral("e"));
        return;
    }
    // Reading a large PDF's pages takes longer than the window may wait.
    // The printers and their papers are asked for at the same time, for the dialog.
    auto pages = std::make_shared<int>(0);
    auto problem = std::make_shared<QString>();
    auto offers = std::make_shared<QList<PrinterOffer>>();
    auto current = std::make_shared<QString>();
    m_printWorker->run(
        [pdf, pages, problem, offers, current] {
            try {
                *pages = PrintSource::open(pdf).pageCount();
            } catch (const std::exception &e) {
                *problem = QString::fromUtf8(e.what());
                return;
            }
            *offers = CupsPrinter::offers();
            *current = CupsPrinter::defaultPrinterName();
        },
        [this, pdf, name, pages, problem, offers, current] {
            m_printOffers = *offers;
            m_defaultPrinter = *current;
            if (!problem->isEmpty())
                status_write(QStringLiteral("Cannot print %1: %2").arg(name, *problem), QStringLiteral("e"));
            else if (*pages < 1)
                status_write(QStringLiteral("Cannot print %1: the PDF has no pages").arg(name), QStringLiteral("e"));
            else
                askAndPrint(pdf, *pages);
        });
}

void orvela_Mainwindow::askAndPrint(const QString &pdf, int pageCount)
{
    const std::optional<PrintRequest> request = choosePrint(pdf, pageCount);
    if (!request || !printWorkerFree())
        return;
    m_printWorker->run([this, pdf, request = *request] {
        const PrintResult result = printPdf(*this, pdf, request, PrinterCalibrations());
        recordPrintJob(result, request, QStringLiteral("pdf"), pdf);
    });
}

void orvela_Mainwindow::openPrinterCalibration()
{
    if (m_calibrationDialog) {
        m_calibrationDialog->raise();
        m_calibrationDialog->activateWindow();
        return;
    }
    // Listing the printers may wait for the print system (and its search of the network for
    // printers): the dialog opens once the list is there, and the window goes on meanwhile.
    auto offers = std::make_shared<QList<PrinterOffer>>();
    auto current = std::make_shared<QString>();
    m_printerLookup->run(
        [offers, current] {
            *offers = CupsPrinter::offers();
            *current = CupsPrinter::defaultPrinterName();
        },
        [this, offers, current] { showCalibrationDialog(*offers, *current); });
}

void orvela_Mainwindow::showCalibrationDialog(const QList<PrinterOffer> &offers, const QString &current)
{
    if (m_calibrationDialog)
        return;
    // A stored calibration that cannot be used shows as neutral, and the error line says why (a
    // print with it is refused as well).
    const auto stored = [this](const QString &printer) {
        const Result<StoredCalibration> read = PrinterCalibrations().read(printer);
        if (!read)
            status_write(read.reason(), QStringLiteral("e"));
        return read ? read.value() : StoredCalibration{};
    };
    auto *dialog = new PrinterCalibrationDialog(offers, current, stored, window);
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater); // closed by a button, Escape or its frame
    connect(dialog, &PrinterCalibrationDialog::saveRequested, this, &orvela_Mainwindow::saveCalibration);
    connect(dialog, &PrinterCalibrationDialog::printSheetRequested, this, &orvela_Mainwindow::printCalibrationSheetWith);
    m_calibrationDialog = dialog;
    dialog->open();
}

void orvela_Mainwindow::saveCalibration(const QString &printer, const QString &paper,
                                        const PrinterCalibration &calibration)
{
    try {
        PrinterCalibrations().save(printer, calibration, paper);
        status_write(QStringLiteral("Calibration of %1 saved: %2").arg(printer, calibration.describe()));
    } catch (const std::exception &e) {
        status_write(QStringLiteral("Cannot save the calibration of %1: %2").arg(printer, QString::fromUtf8(e.what())),
                     QStringLiteral("e"));
    }
}

void orvela_Mainwindow::printCalibrationSheetWith(const QString &printer, const QString &paper,
                                                  const PrinterCalibration &calibration)
{
    if (!printWorkerFree())
        return;
    PrintRequest request;
    request.printer = printer;
    request.paperName = paper;
    m_printWorker->run([this, request, calibration] {
        const PrintResult result = printCalibrationSheet(*this, request, PrinterCalibrations(), calibration);
        recordPrintJob(result, request, QStringLiteral("calibration"), QString());
    });
}
