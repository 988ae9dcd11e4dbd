// Printing from the real window under the offscreen platform, to virtual printers of the private
// CUPS: the print dialog is answered through its seam; everything after it is real.
#include "AppFixture.h"

#include "../print/PrintProbe.h"
#include "PrintDialog.h"
#include "PrinterCalibrationDialog.h"
#include "bin/PrinterCalibration.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <memory>

using namespace printprobe;
using Kind = VirtualPrinter::Kind;

namespace {

// Works the window's print paths from the buttons and menus to the job a virtual printer receives.
// SetUp replaces the print dialog with a function that notes what it was asked and returns
// `answer`. A test makes a sheet with the Single Mode button, starts a print and pumps events
// until the expected log line appears, then compares the log with the printer's jobs. The log and
// `dialogs` pile up over a test, so a test that prints more than once clears what it is about to
// check. One test leaves the window's path and builds the print dialog directly.
class PrintWindowTest : public AppFixture {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_CUPS();
        startApp();
        // Each call leaves an entry such as "run.pdf @ 2", a two-page run.pdf, even when the
        // answer is a cancel. `answer` is read at the time of the call, so a test can change it
        // between two prints.
        controller->choosePrint = [this](const QString &pdf, int pages) {
            dialogs << QStringLiteral("%1 @ %2").arg(QFileInfo(pdf).fileName()).arg(pages);
            return answer;
        };
    }

    // Matches the whole text, including the single character U+2026 at the end of some entries,
    // and gives null when no action has it. It serves the "Printing" menu as well as the log menu.
    QAction *logMenuAction(QMenu *menu, const QString &text)
    {
        for (QAction *a : menu->actions()) {
            if (a->text() == text)
                return a;
        }
        return nullptr;
    }

    // Searches the whole log for a part of a line, so a line left by an earlier print satisfies it
    // at once; clear the log before waiting for a second job. False means 60 seconds went by
    // without the line.
    bool waitForLine(const QString &part)
    {
        return waitFor([&] { return !logLines().filter(part).isEmpty(); }, 60000);
    }

    QStringList dialogs;
    // No value stands for a cancelled dialog, and that is the state each test starts in.
    std::optional<PrintRequest> answer;
    QTemporaryDir out;
    QTemporaryDir books;
};

// Sets the printer and leaves the rest at its defaults; for a one-page sheet the log then reads "1
// page, 1 copy".
PrintRequest on(const QString &printer)
{
    PrintRequest request;
    request.printer = printer;
    return request;
}

// The last PDF of either mode prints from the log pane's menu and with Ctrl+P: the dialog is
// asked with the PDF's page count, the job reaches the printer with what it answered, and the
// PDF is read and sent while the window goes on.
TEST_F(PrintWindowTest, LastPdfOfEitherModePrintsFromTheLogMenuAndCtrlP)
{
    VirtualPrinter printer(Kind::LabelSheet);
    ASSERT_PRINTER_RUNS(printer);
    folderAnswer = out.path();
    controller->pushButton_gt->click();
    const QString single = QFileInfo(controller->lastPdf()).fileName();
    // An empty name would mean that no sheet was made, and the checks below would compare against
    // nothing.
    ASSERT_FALSE(single.isEmpty());

    // The caller owns the menu it gets, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(controller->createLogMenu());
    QAction *print = logMenuAction(menu.get(), QStringLiteral("Print the last PDF\u2026"));
    ASSERT_NE(print, nullptr);
    EXPECT_TRUE(print->isEnabled());
    const QList<QAction *> actions = menu->actions();
    EXPECT_EQ(actions.indexOf(print), actions.indexOf(logMenuAction(menu.get(), "Open the last PDF")) + 1)
        << "beside \"Open the last PDF\"";
    answer = on(printer.name());
    // Emptied so that the print's own lines can be counted exactly further down.
    controller->clearLog();
    print->trigger();
    // Asked straight after the trigger, before the test pumps any events.
    EXPECT_TRUE(controller->isPrinting()) << "the PDF is read off the GUI thread";
    ASSERT_TRUE(waitForLine(" accepted by " + printer.name())) << logLines().join('\n').toStdString();
    EXPECT_EQ(dialogs, QStringList{single + " @ 1"});
    const QStringList lines = logLines();
    // Two lines make up a successful print: the start with pages and copies, then the acceptance
    // with a job id of the form printer name, hyphen, number.
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(" >>> System: Printing " + single + " on " + printer.name() + ": 1 page, 1 copy, on "));
    EXPECT_TRUE(lines[1].startsWith(" >>> System: Print job " + printer.name() + "-"));
    ASSERT_EQ(printer.waitForJobs(1).size(), 1);

    const QString book = QDir(books.path()).filePath("run.xlsx");
    // Two valid rows give a PDF of two pages, which the dialog is later asked about as "run.pdf @
    // 2".
    writeLabelWorkbook(book, validRows(2));
    fileAnswer = book;
    controller->setPauseScale(0.01);
    controller->pushButton->click();
    controller->pushButton_generator->click();
    // lastPdf() still names the single sheet until the batch has delivered, so the change of name
    // marks the end of the run.
    ASSERT_TRUE(waitFor([this] { return QFileInfo(controller->lastPdf()).fileName() == "run.pdf"; }));
    // Qt matches a shortcut only in an active window, so Ctrl+P would go nowhere without these
    // three lines.
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Page 2 to page 2 of two pages: the printer must get a PDF of one page. The two copies travel
    // as a job attribute and do not double the pages.
    answer->pages = PageRange{2, 2};
    answer->copies = 2;
    // The first job's " accepted by " line would otherwise end the wait below before the second
    // job is sent.
    controller->clearLog();
    QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(waitForLine(" accepted by " + printer.name())) << logLines().join('\n').toStdString();
    EXPECT_EQ(dialogs.last(), "run.pdf @ 2");
    // The count includes the job of the first half, so the Ctrl+P job is the second entry,
    // jobs[1].
    const QList<ReceivedJob> jobs = printer.waitForJobs(2);
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_EQ(pageCount(jobs[1].pdf), 1);
    EXPECT_EQ(jobs[1].attributes.value("IPP_COPIES"), "2");
    // Lets the print worker finish before the virtual printer, a local of this test, is destroyed.
    waitFor([this] { return !controller->isPrinting(); });
}

// A job sent with Ctrl+P is in the label register with its CUPS job id and the run of its PDF.
TEST_F(PrintWindowTest, CtrlPJobIsRecordedInTheLabelRegister)
{
    VirtualPrinter printer(Kind::LabelSheet);
    ASSERT_PRINTER_RUNS(printer);
    folderAnswer = out.path();
    controller->pushButton_gt->click();
    // Kept as a full path, not just a name, because the file is hashed at the end.
    const QString single = controller->lastPdf();
    ASSERT_TRUE(QFileInfo(single).isFile()) << logLines().join('\n').toStdString();
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    answer = on(printer.name());
    answer->copies = 2;
    QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(waitForLine(" accepted by " + printer.name())) << logLines().join('\n').toStdString();
    // The accepted line can appear while the worker is still busy, so the register is read only
    // once it is free.
    ASSERT_TRUE(waitFor([this] { return !controller->isPrinting(); }));
    // The id is taken from the log text, which ties the line the user sees to the row in the
    // register; 0 counts as no id found.
    const int jobId = acceptedJobId(printer.name(), logLines().join('\n'));
    ASSERT_NE(jobId, 0);
    const QStringList jobs = recordedPrintJobs(QDir::current().filePath("labels.sqlite"));
    ASSERT_EQ(jobs.size(), 1) << logLines().join('\n').toStdString();
    // The columns compared here are 0 the kind of source, 1 the printer, 4 the copies, 5 the CUPS
    // job id, 6 the SHA-256 of the PDF and 7 the run that made it.
    const QStringList fields = jobs[0].split('|');
    EXPECT_EQ(fields[0], "pdf");
    EXPECT_EQ(fields[1], printer.name());
    EXPECT_EQ(fields[4], "2");
    EXPECT_EQ(fields[5].toInt(), jobId);
    EXPECT_EQ(fields[6], fileSha256Of(single));
    EXPECT_EQ(fields[7], "1") << "the run of the Single Mode PDF";
    EXPECT_TRUE(logLines().filter("not recorded").isEmpty()) << logLines().join('\n').toStdString();
}

// Goes through four ways a print can end without a job: no PDF yet, a cancelled dialog, a stopped
// printer and a deleted file. The order matters, since the later steps need the sheet made in
// between.
TEST_F(PrintWindowTest, CancelledDialogPrintsNothingAndRefusalsGiveTheirLine)
{
    VirtualPrinter printer(Kind::Office);
    ASSERT_PRINTER_RUNS(printer);
    controller->printLastPdf();
    EXPECT_EQ(logLines(), QStringList{" >>> Warning: There is no PDF to print yet: make a label sheet first"});
    EXPECT_TRUE(dialogs.isEmpty());

    folderAnswer = out.path();
    controller->pushButton_gt->click();
    const QString pdf = controller->lastPdf();
    const QString name = QFileInfo(pdf).fileName();
    controller->clearLog();
    controller->printLastPdf(); // the dialog is cancelled: answer is empty
    // The dialog's entry is awaited first, because isPrinting() alone could be false before the
    // dialog was even asked.
    ASSERT_TRUE(waitFor([this] { return !dialogs.isEmpty() && !controller->isPrinting(); }));
    EXPECT_TRUE(logLines().isEmpty());

    // The reason given here must come back in parentheses at the end of the error line.
    printer.stop(QStringLiteral("Out of labels"));
    answer = on(printer.name());
    controller->printLastPdf();
    ASSERT_TRUE(waitForLine("ERROR"));
    // Comparing the filtered list as a whole also proves that there is just one error line.
    EXPECT_EQ(logLines().filter("ERROR"),
              QStringList{" >>> ERROR: Cannot print " + name + " on " + printer.name() + ": the printer is stopped (Out of labels)"});
    // The job's line comes from the print worker before the worker is free again.
    ASSERT_TRUE(waitFor([this] { return !controller->isPrinting(); }));

    // The window still remembers the path after the file is gone, which is why the error below can
    // name both.
    QFile::remove(pdf);
    // A new menu is built because the entry's enabled state has to reflect the deleted file.
    std::unique_ptr<QMenu> menu(controller->createLogMenu());
    EXPECT_FALSE(logMenuAction(menu.get(), QStringLiteral("Print the last PDF\u2026"))->isEnabled());
    controller->clearLog();
    // The cancelled and the refused print left entries; with the list emptied, a later entry would
    // show that the dialog was asked for a missing file.
    dialogs.clear();
    controller->printLastPdf();
    EXPECT_EQ(logLines(), QStringList{" >>> ERROR: Cannot print " + name + ": the file is gone (" + pdf + ")"});
    EXPECT_TRUE(dialogs.isEmpty());
    // Covers the whole test: none of the attempts left a job in the queue.
    EXPECT_EQ(printer.queuedJobs(), QStringList());
}

// The calibration dialog from the "Printing" menu: values saved per printer in a section of their
// own (the remembered values of the section "General" untouched, byte for byte), and the
// calibration sheet printed with the values shown.
TEST_F(PrintWindowTest, CalibrationDialogSavesPerPrinterAndPrintsTheSheet)
{
    VirtualPrinter printer(Kind::LabelSheet);
    VirtualPrinter other(Kind::Office);
    ASSERT_PRINTER_RUNS(printer);
    ASSERT_PRINTER_RUNS(other);
    // Puts a remembered value in the file first, so that there is a "General" section whose bytes
    // can be compared after the calibration is saved.
    controller->settingsStore().cell_user = QStringLiteral("AB");
    controller->settingsStore().save_to_disk();
    const QByteArray before = fileBytes("Orvela_Tessaroon.ini").value_or(QByteArray());
    ASSERT_TRUE(before.startsWith("[General]"));

    QMenu *printing = controller->printingMenu();
    ASSERT_NE(printing, nullptr);
    EXPECT_TRUE(controller->menubar->actions().contains(printing->menuAction()));
    QAction *calibrate = logMenuAction(printing, QStringLiteral("Printer calibration\u2026"));
    ASSERT_NE(calibrate, nullptr);
    EXPECT_EQ(logMenuAction(printing, QStringLiteral("Print the last PDF\u2026"))->shortcut(), QKeySequence("Ctrl+P"));
    calibrate->trigger();
    ASSERT_TRUE(waitFor([this] { return controller->calibrationDialog() != nullptr; }))
        << "it opens once the printers are listed off the GUI thread";
    PrinterCalibrationDialog *dialog = controller->calibrationDialog();
    EXPECT_TRUE(dialog->isVisible());
    // Every control needs a name and a description for screen readers; the class name in the
    // message helps to find the one that lacks them.
    for (QWidget *w : std::initializer_list<QWidget *>{dialog->printerBox, dialog->offsetX, dialog->offsetY, dialog->scaleX,
                                                        dialog->scaleY, dialog->printSheetButton, dialog->saveButton,
                                                        dialog->closeButton}) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(iface, nullptr);
        EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty()) << w->metaObject()->className();
        EXPECT_FALSE(iface->text(QAccessible::Description).isEmpty()) << w->metaObject()->className();
    }

    // setCurrentText() on a list that is not editable ignores an unknown text, so a missing
    // printer would leave another one selected and calibrated.
    ASSERT_GE(dialog->printerBox->findText(printer.name()), 0);
    dialog->printerBox->setCurrentText(printer.name());
    EXPECT_TRUE(dialog->calibration().isNeutral());
    EXPECT_EQ(dialog->paperBox->count(), 4) << "the queue's own papers";
    const QString ownPaper = dialog->paper();
    EXPECT_FALSE(ownPaper.isEmpty()) << "the queue's default paper is chosen first";
    // The order is x offset, y offset in millimetres, then x scale, y scale in percent, as the log
    // line below spells out.
    dialog->setCalibration({1.5, -0.75, 100.4, 99.8});
    dialog->saveButton->click();
    EXPECT_EQ(logLines().last(), " >>> System: Calibration of " + printer.name() + " saved: x offset +1.50 mm, "
                                 "y offset -0.75 mm, x scale 100.40 %, y scale 99.80 %");
    const QByteArray after = fileBytes("Orvela_Tessaroon.ini").value_or(QByteArray());
    // The old content must be an unchanged prefix, so the calibration may only be added after it.
    EXPECT_TRUE(after.startsWith(before)) << after.toStdString();
    EXPECT_TRUE(after.contains("\npaper = " + ownPaper.toUtf8() + "\n")) << "the calibration keeps its paper";
    // Read back through a new PrinterCalibrations object rather than from the fields of the
    // dialog.
    EXPECT_EQ(PrinterCalibrations().of(printer.name()), (PrinterCalibration{1.5, -0.75, 100.4, 99.8}));

    // Switching away and back shows that the values follow the selected printer: neutral for the
    // other one, the saved set again on return.
    dialog->printerBox->setCurrentText(other.name());
    EXPECT_TRUE(dialog->calibration().isNeutral()) << "each printer has its own";
    dialog->printerBox->setCurrentText(printer.name());
    EXPECT_EQ(dialog->calibration(), (PrinterCalibration{1.5, -0.75, 100.4, 99.8}));

    dialog->setCalibration({0.5, 0, 100, 100}); // tried before it is saved
    dialog->printSheetButton->click();
    ASSERT_TRUE(waitForLine(" accepted by " + printer.name())) << logLines().join('\n').toStdString();
    const QList<ReceivedJob> jobs = printer.waitForJobs(1);
    ASSERT_EQ(jobs.size(), 1);
    // "-raw" keeps the text in content order and "-" writes it to standard output; simplified()
    // folds line breaks into spaces, so a sentence that wraps on the sheet still matches.
    const QString text = runProcess("pdftotext", {"-raw", jobs[0].pdf, "-"}, QDir::tempPath()).out.simplified();
    EXPECT_TRUE(text.contains("Printed with: x offset +0.50 mm, y offset +0.00 mm")) << text.toStdString();
    waitFor([this] { return !controller->isPrinting(); });

    dialog->closeButton->click();
    EXPECT_FALSE(dialog->isVisible());
    // Pumping events from the test's own level does not run a deleteLater(), so the pending
    // deletion is carried out explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(controller->calibrationDialog(), nullptr) << "a closed dialog goes; the next one is new";
}

// The print dialog offers each printer's own papers, the queue's default one chosen first, and
// answers with what it shows.
TEST_F(PrintWindowTest, PrintDialogOffersTheQueuesPapers)
{
    VirtualPrinter office(Kind::Office, QStringLiteral("A4"));
    VirtualPrinter labels(Kind::LabelSheet);
    ASSERT_PRINTER_RUNS(office);
    ASSERT_PRINTER_RUNS(labels);
    // Built directly and never shown: for a PDF of three pages, with the office printer as the one
    // to select first.
    PrintDialog dialog(QStringLiteral("plates.pdf"), 3, CupsPrinter::offers(), office.name(), window.get());
    EXPECT_EQ(dialog.printerBox->currentText(), office.name());
    QStringList papers;
    for (int i = 0; i < dialog.paperBox->count(); ++i)
        papers << dialog.paperBox->itemText(i);
    EXPECT_TRUE(papers.contains("A4 (210 x 297 mm) (default)")) << papers.join(", ").toStdString();
    EXPECT_TRUE(papers.contains("Letter (216 x 279 mm)")) << papers.join(", ").toStdString();
    // The entry's text is for the reader, while its data holds the media name that goes into the
    // request.
    EXPECT_EQ(dialog.paperBox->currentData().toString(), "iso_a4_210x297mm");
    EXPECT_EQ(dialog.request().paperName, "iso_a4_210x297mm");
    // An untouched page range is sent as no range at all, not as 1 to 3.
    EXPECT_FALSE(dialog.request().pages.has_value());

    // Choosing another printer must refill the paper list with that queue's own papers and select
    // its default.
    dialog.printerBox->setCurrentText(labels.name());
    EXPECT_EQ(dialog.paperBox->count(), 4);
    EXPECT_TRUE(dialog.paperBox->currentText().endsWith("(default)"));
    dialog.paperBox->setCurrentIndex(dialog.paperBox->findText("A3 (297 x 420 mm)"));
    dialog.copiesBox->setValue(2);
    // Only the first page is changed; the last one stays at the page count, so the request covers
    // pages 2 to 3.
    dialog.fromPage->setValue(2);
    const PrintRequest request = dialog.request();
    EXPECT_EQ(request.printer, labels.name());
    EXPECT_EQ(request.paperName, "iso_a3_297x420mm");
    EXPECT_EQ(request.copies, 2);
    ASSERT_TRUE(request.pages.has_value());
    EXPECT_EQ(request.pages->first, 2);
    EXPECT_EQ(request.pages->last, 3);
}

// A calibration that cannot be used refuses the window's print too, naming printer, key and value.
TEST_F(PrintWindowTest, UnusableCalibrationRefusesThePrint)
{
    VirtualPrinter printer(Kind::Office);
    ASSERT_PRINTER_RUNS(printer);
    folderAnswer = out.path();
    controller->pushButton_gt->click();
    const QString name = QFileInfo(controller->lastPdf()).fileName();
    // Appended by hand because the file already holds what the Single Mode press saved. The
    // leading line break keeps the section header on a line of its own.
    QFile settings(QStringLiteral("Orvela_Tessaroon.ini"));
    ASSERT_TRUE(settings.open(QIODevice::Append));
    settings.write("\n[" + PrinterCalibrations::sectionName(printer.name()).toUtf8() + "]\noffset_x_mm = 1e308\n");
    // Closing flushes the section to disk before the print looks for it.
    settings.close();
    answer = on(printer.name());
    controller->clearLog();
    controller->printLastPdf();
    ASSERT_TRUE(waitForLine("ERROR")) << logLines().join('\n').toStdString();
    // Only the start is compared, as the text after "in " goes on beyond what this test fixes.
    EXPECT_TRUE(logLines().filter("ERROR").first().startsWith(
        " >>> ERROR: Cannot print " + name + " on " + printer.name() + ": the calibration of " + printer.name()
        + " cannot be used: offset_x_mm = 1e308 in "))
        << logLines().join('\n').toStdString();
    waitFor([this] { return !controller->isPrinting(); });
    EXPECT_EQ(printer.queuedJobs(), QStringList());
}

} // namespace
