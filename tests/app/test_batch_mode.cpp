// Batch Mode on the real window: Open File, Generate/Stop and the worker's passes.
#include "AppFixture.h"

#include "WorkbookWriter.h"
#include "bin/settings.h"
#include "render/ImageHandler.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <atomic>

namespace {

class BatchModeTest : public AppFixture {
protected:
    void SetUp() override
    {
        startApp();
        controller->setPauseScale(0.01);
        connect();
    }

    void connect()
    {
        QObject::connect(controller.get(), &orvela_Mainwindow::_signalProgress, controller.get(),
                         [this](int v) { progress << v; });
    }

    // Writes a workbook of n valid rows in its own folder and opens it.
    QString openWorkbook(int n, const QString &name = "plates.batch2.xlsx")
    {
        const QString path = QDir(books.path()).filePath(name);
        writeLabelWorkbook(path, validRows(n));
        fileAnswer = path;
        const int checked = linesContaining(" Checked " + name + ":");
        controller->pushButton->click();
        // The workbook's check writes its line before anything a run writes.
        EXPECT_TRUE(waitFor([&] { return linesContaining(" Checked " + name + ":") > checked; }));
        return path;
    }

    bool waitIdle(int timeoutMs = 60000)
    {
        return waitFor([this] { return !controller->isBusy() && controller->pushButton_generator->text() == "Generate"; },
                       timeoutMs);
    }

    int linesContaining(const QString &text) const { return logLines().filter(text).size(); }

    QTemporaryDir books;
    QList<int> progress;
};

int pdfPages(const QString &pdf)
{
    const ProcessResult r = runProcess("pdfinfo", {pdf}, QDir::tempPath());
    const auto m = QRegularExpression("Pages:\\s+(\\d+)").match(r.out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The workbook field shows the workbook that Generate uses and takes no typing or pasting (the
// field is never read back); its path can still be selected and copied.
TEST_F(BatchModeTest, WorkbookFieldShowsTheWorkbookInUseAndCannotBeEdited)
{
    const QString book = openWorkbook(2);
    const QString other = QDir(books.path()).filePath("other.xlsx");
    writeLabelWorkbook(other, validRows(1));
    window->show();
    controller->tabWidget->setCurrentWidget(controller->tab_3);
    QLineEdit *field = controller->lineEdit;
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, other);
    QTest::keyClick(field, Qt::Key_Backspace);
    QApplication::clipboard()->setText(other);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), book);

    QApplication::clipboard()->clear();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), book) << "the path can be copied";
    EXPECT_TRUE(field->accessibleDescription().contains("read-only")) << field->accessibleDescription().toStdString();

    controller->pushButton_generator->click();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(pdfPages(QDir(books.path()).filePath("plates.batch2.pdf")), 2) << logLines().join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(QDir(books.path()).filePath("other.pdf")));
    EXPECT_EQ(field->text(), book);
}

TEST_F(BatchModeTest, ValidWorkbookGivesThePdfBesideItOnePagePerRow)
{
    openWorkbook(3);
    EXPECT_EQ(controller->lineEdit->text(), QDir(books.path()).filePath("plates.batch2.xlsx"));
    controller->pushButton_generator->click();
    EXPECT_EQ(controller->pushButton_generator->text(), "Stop");
    ASSERT_TRUE(waitIdle());

    const QString pdf = QDir(books.path()).filePath("plates.batch2.pdf");
    ASSERT_TRUE(QFile::exists(pdf)) << logLines().join('\n').toStdString();
    EXPECT_EQ(pdfPages(pdf), 3);
    QTemporaryDir pages;
    ASSERT_EQ(runProcess("pdfimages", {"-png", pdf, pages.filePath("p")}, pages.path()).exitCode, 0);
    for (int i : {0, 2}) {
        const QImage page(pages.filePath(QString("p-%1.png").arg(i, 3, 10, QChar('0'))));
        const QString row = validRows(3)[i].values.mid(0, 4).join("");
        EXPECT_EQ(decodeDataMatrix(page, {260, 880, 460, 460}).value_or("none"), row.toStdString()) << "page " << i;
    }
    EXPECT_EQ(progress, (QList<int>{0, 0, 15, 35, 55, 75, 85, 100}));
    EXPECT_EQ(controller->progressBar->value(), 100);
    EXPECT_EQ(logLines(), (QStringList{" >>> System:   Checked plates.batch2.xlsx: 3 data rows, no errors, no warnings.",
                                       " >>> System:  Start to load file!", " >>> System:  Load barcode data success!",
                                       " >>> System:  Start to generate barcode image!",
                                       " >>> System:  Generate barcode image success!",
                                       " >>> System:  Start to generate PDF file!",
                                       " >>> System:  Generate PDF file success!"}));
    EXPECT_FALSE(QFileInfo::exists("tmp"));
    EXPECT_TRUE(QDir(".").entryList({"*.pdf"}).isEmpty());
}

TEST_F(BatchModeTest, SecondRunLoadsAfreshAndReplacesThePdf)
{
    const QString book = openWorkbook(2, "run.xlsx");
    controller->pushButton_generator->click();
    ASSERT_TRUE(waitIdle());
    writeLabelWorkbook(book, validRows(4));
    controller->pushButton_generator->click();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(pdfPages(QDir(books.path()).filePath("run.pdf")), 4);
    EXPECT_EQ(linesContaining("Start to load file!"), 2);
}

TEST_F(BatchModeTest, NoWorkbookChosen)
{
    controller->pushButton_generator->click();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(logLines(), (QStringList{" >>> System:  Start to load file!", " >>> System:  Please select file! "}));
    EXPECT_EQ(controller->progressBar->value(), 0);
}

TEST_F(BatchModeTest, StopDuringLoadingEndsBeforeTheFirstPage)
{
    openWorkbook(3);
    controller->setPauseScale(1.0); // the real pauses: 1 s before loading
    controller->pushButton_generator->click();
    QThread::msleep(300);
    controller->pushButton_generator->click();
    EXPECT_EQ(controller->pushButton_generator->text(), "Generate");
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(logLines(), (QStringList{" >>> System:   Checked plates.batch2.xlsx: 3 data rows, no errors, no warnings.",
                                       " >>> System:  Start to load file!", " >>> System:  Load barcode data success!",
                                       " >>> System:  Start to generate barcode image!",
                                       " >>> System:  Emergency Stop!"}));
    EXPECT_EQ(progress.last(), 0);
    EXPECT_FALSE(QFileInfo::exists("tmp"));
    EXPECT_FALSE(QFile::exists(QDir(books.path()).filePath("plates.batch2.pdf")));
}

TEST_F(BatchModeTest, StopBeforeALaterPage)
{
    openWorkbook(40);
    controller->setPauseScale(1.0);
    controller->pushButton_generator->click();
    ASSERT_TRUE(waitFor([this] { return controller->progressBar->value() >= 18; }));
    controller->pushButton_generator->click();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(linesContaining("Emergency Stop!"), 1);
    EXPECT_EQ(linesContaining("Generate barcode image success!"), 0);
    EXPECT_FALSE(QFileInfo::exists("tmp"));
    EXPECT_TRUE(QDir(books.path()).entryList({"*.pdf"}).isEmpty());
    EXPECT_EQ(controller->progressBar->value(), 0);
}

TEST_F(BatchModeTest, StopAfterTheLastPageStillMakesThePdf)
{
    openWorkbook(2);
    controller->setPauseScale(1.0);
    controller->pushButton_generator->click();
    ASSERT_TRUE(waitFor([this] { return controller->progressBar->value() == 75; }));
    controller->pushButton_generator->click(); // during the pause after the pages
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(pdfPages(QDir(books.path()).filePath("plates.batch2.pdf")), 2);
    EXPECT_EQ(controller->progressBar->value(), 100);
}

TEST_F(BatchModeTest, FailedMoveEmptiesTheFolderFieldAndKeepsThePdf)
{
    openWorkbook(1);
    QDir(books.path()).mkdir("plates.batch2.pdf"); // the destination cannot take the file
    controller->lineEdit_2->setText("/some/folder");
    controller->pushButton_generator->click();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(logLines().last(), " >>> ERROR: Invalid selected folder!");
    EXPECT_TRUE(controller->lineEdit_2->text().isEmpty());
    EXPECT_EQ(controller->progressBar->value(), 100);
    EXPECT_TRUE(QFile::exists("plates.batch2.pdf"));
}

TEST_F(BatchModeTest, PersistentFailureRepeatsUntilStop)
{
    openWorkbook(1);
    QDir().mkdir("plates.batch2.pdf"); // the working folder cannot take the PDF
    controller->pushButton_generator->click();
    ASSERT_TRUE(waitFor([this] { return linesContaining(" Exception ") >= 3; }));
    EXPECT_EQ(controller->pushButton_generator->text(), "Stop");
    EXPECT_TRUE(controller->onGenerate());
    controller->pushButton_generator->click();
    ASSERT_TRUE(waitIdle());
    const QStringList exceptions = logLines().filter(" Exception ");
    EXPECT_TRUE(exceptions.first().contains("plates.batch2.pdf")) << exceptions.first().toStdString();
    EXPECT_GE(linesContaining("Start to load file!"), 3) << "each pass loads again";
}

// A page whose symbol does not read back fails the pass as any rendering failure does: the
// worker writes " Exception " with the row and the symbol, and the pass repeats. Here the fault
// is planted on the second page of the first pass only, so the next pass delivers the PDF.
TEST_F(BatchModeTest, SymbolThatDoesNotReadBackFailsThePassNamingRowAndSymbol)
{
    openWorkbook(3);
    std::atomic<int> sheets{0};
    controller->composer().setBeforeReadBack([&sheets](QImage &sheet) {
        if (sheets++ == 1)
            for (int y = 405; y < 430; ++y)
                std::fill_n(sheet.scanLine(y) + 545, 70, uchar(0));
    });
    controller->pushButton_generator->click();
    ASSERT_TRUE(waitIdle());
    controller->composer().setBeforeReadBack(nullptr);
    EXPECT_EQ(logLines().filter(" Exception "),
              QStringList{" >>> System:  Exception Row 4, second vial symbol does not read back!"});
    EXPECT_EQ(linesContaining("Start to load file!"), 2) << "the failed pass was repeated";
    EXPECT_EQ(pdfPages(QDir(books.path()).filePath("plates.batch2.pdf")), 3);
    EXPECT_EQ(sheets.load(), 5);
}

TEST_F(BatchModeTest, GenerateAndSingleAreRefusedWhileAStoppedPassFinishes)
{
    openWorkbook(2);
    controller->setPauseScale(1.0);
    controller->pushButton_generator->click();
    QThread::msleep(300);
    controller->pushButton_generator->click(); // stopped during the first pause
    ASSERT_TRUE(controller->isBusy());
    controller->pushButton_generator->click();
    folderAnswer = books.path();
    controller->pushButton_gt->click();
    EXPECT_EQ(controller->pushButton_generator->text(), "Generate");
    EXPECT_TRUE(folderDialogs.isEmpty());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(logLines().filter("  The tool is busy!").size(), 2);
    EXPECT_FALSE(controller->onGenerate());
}

TEST_F(BatchModeTest, OpenFileDuringARunChangesOnlyTheNextRun)
{
    openWorkbook(2, "first.xlsx");
    controller->setPauseScale(1.0);
    controller->pushButton_generator->click();
    QTemporaryDir other;
    const QString second = QDir(other.path()).filePath("second.xlsx");
    writeLabelWorkbook(second, validRows(1));
    fileAnswer = second;
    controller->pushButton->click();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(QFile::exists(QDir(books.path()).filePath("first.pdf")));
    EXPECT_FALSE(QFile::exists(QDir(other.path()).filePath("second.pdf")));
    controller->setPauseScale(0.01);
    controller->pushButton_generator->click();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(pdfPages(QDir(other.path()).filePath("second.pdf")), 1);
}

TEST_F(BatchModeTest, OpenFileRemembersTheWorkbookFolder)
{
    // Cancel: nothing shown or saved.
    fileAnswer.clear();
    controller->pushButton->click();
    EXPECT_TRUE(controller->lineEdit->text().isEmpty());
    EXPECT_FALSE(QFile::exists("Orvela_Tessaroon.ini"));
    EXPECT_EQ(fileDialogs, QStringList{"select file @ ./ @ Text Files (*.xlsx);;Workbooks (*.xlsx *.ods *.csv *.tsv *.txt)"});

    // Another folder: remembered and saved.
    openWorkbook(1);
    EXPECT_EQ(Settings().file_path, QDir::toNativeSeparators(books.path()));

    // The same folder again: nothing saved.
    QFile::remove("Orvela_Tessaroon.ini");
    openWorkbook(1, "again.xlsx");
    EXPECT_FALSE(QFile::exists("Orvela_Tessaroon.ini"));
    EXPECT_TRUE(fileDialogs.last().startsWith("select file @ " + QDir::toNativeSeparators(books.path())));
}

TEST_F(BatchModeTest, MissingRememberedFolderStartsTheDialogInTheWorkingFolder)
{
    controller->settingsStore().file_path = "/no/such/folder";
    controller->pushButton->click();
    EXPECT_EQ(fileDialogs, QStringList{"select file @ ./ @ Text Files (*.xlsx);;Workbooks (*.xlsx *.ods *.csv *.tsv *.txt)"});
}

// --- The working folder, one run at a time ----------------------------------------------------

const QString kLockFile = QStringLiteral("BarcodeGenerator.lock");

// Another process holds the working folder (its own open file description of the lock file):
// Generate and Single are refused with an error line that says so, and nothing is made. Once
// the folder is free, both make their PDFs.
TEST_F(BatchModeTest, GenerateAndSingleRefusedWhileAnotherProcessHoldsTheFolder)
{
    openWorkbook(2);
    QTemporaryDir out;
    folderAnswer = out.path();
    auto holder = std::make_unique<ForeignLock>(kLockFile);
    ASSERT_TRUE(holder->held());

    controller->pushButton_generator->click();
    EXPECT_FALSE(controller->onGenerate());
    EXPECT_FALSE(controller->isBusy());
    EXPECT_EQ(controller->pushButton_generator->text(), "Generate");
    controller->pushButton_gt->click();
    const QString refused = " >>> ERROR:   The working folder is in use by another process!";
    EXPECT_EQ(logLines(), (QStringList{" >>> System:   Checked plates.batch2.xlsx: 2 data rows, no errors, no warnings.",
                                       refused, refused}));
    EXPECT_EQ(folderDialogs.size(), 1) << "the folder is settled before the working folder is asked for";
    EXPECT_FALSE(QFileInfo::exists("tmp"));
    EXPECT_TRUE(QDir(out.path()).isEmpty());
    EXPECT_FALSE(QFile::exists(QDir(books.path()).filePath("plates.batch2.pdf")));

    holder.reset();
    controller->pushButton_gt->click();
    EXPECT_EQ(QDir(out.path()).entryList({"*_barcode.pdf"}).size(), 1);
    controller->pushButton_generator->click();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(pdfPages(QDir(books.path()).filePath("plates.batch2.pdf")), 2);
    EXPECT_TRUE(ForeignLock::isFree(kLockFile));
}

// The window holds the working folder only while it generates: not while idle, throughout a run
// whose passes fail and repeat, and not once the run is stopped. The failed passes leave no
// pages and no unfinished PDF behind.
TEST_F(BatchModeTest, FolderIsHeldOnlyWhileARunGoesOn)
{
    openWorkbook(1);
    EXPECT_TRUE(ForeignLock::isFree(kLockFile)) << "an idle window holds nothing";
    QDir().mkdir("plates.batch2.pdf"); // the working folder cannot take the PDF: every pass fails
    controller->pushButton_generator->click();
    for (int passes : {2, 4}) {
        ASSERT_TRUE(waitFor([&] { return linesContaining(" Exception ") >= passes; }));
        EXPECT_FALSE(ForeignLock::isFree(kLockFile)) << "held between and during the passes of a run";
    }
    // Stopped after the pages of a pass: the pass still fails at its PDF, and with the flag
    // lowered that ends the run.
    controller->setPauseScale(1.0);
    ASSERT_TRUE(waitFor([this] { return controller->progressBar->value() == 75; }));
    controller->pushButton_generator->click(); // Stop, during the pause after the pages
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(ForeignLock::isFree(kLockFile)) << "given back when the run ends";
    controller->setPauseScale(0.01);
    EXPECT_FALSE(QFileInfo::exists("tmp")) << "a failed pass leaves no pages";
    for (const QString &entry : entriesOf("."))
        EXPECT_FALSE(entry.endsWith(".part")) << entry.toStdString();

    QDir().rmdir("plates.batch2.pdf");
    controller->pushButton_generator->click();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(pdfPages(QDir(books.path()).filePath("plates.batch2.pdf")), 1);
    EXPECT_TRUE(ForeignLock::isFree(kLockFile)) << "given back after a run that delivered its PDF";
}

} // namespace
