// Single Mode on the real window: the Generate button of the Single Mode tab, the dialog answered
// by the test.
#include "AppFixture.h"

#include "bin/settings.h"
#include "render/ImageHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>

namespace {

class SingleModeTest : public AppFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(out.path()));
        startApp();
    }


    QStringList pdfsIn(const QString &folder) const
    {
        return QDir(folder).entryList({"*_barcode.pdf"}, QDir::Files);
    }

    QStringList errorLines() const
    {
        QStringList errors;
        for (const QString &line : logLines()) {
            if (line.startsWith(" >>> ERROR: "))
                errors << line.mid(12);
        }
        return errors;
    }

    QTemporaryDir out;
};

QImage extractOnlyPage(const QString &pdf)
{
    QTemporaryDir dir;
    const ProcessResult list = runProcess("pdfinfo", {pdf}, dir.path());
    EXPECT_TRUE(list.out.contains(QRegularExpression("Pages:\\s+1\\n"))) << list.out.toStdString();
    const ProcessResult r = runProcess("pdfimages", {"-png", pdf, dir.filePath("page")}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return QImage(dir.filePath("page-000.png"));
}

TEST_F(SingleModeTest, MakesOnePagePdfInTheChosenFolder)
{
    setFields({"3A123001", "001", "A", "XXXX", "B7654321", "Z", "Plate 7 – größe"});
    folderAnswer = out.path();
    controller->pushButton_gt->click();

    const QStringList pdfs = pdfsIn(out.path());
    ASSERT_EQ(pdfs.size(), 1) << logLines().join('\n').toStdString();
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d-\\d\\d_\\d\\d_\\d\\d_barcode\\.pdf$").match(pdfs[0]).hasMatch());
    EXPECT_EQ(folderDialogs, QStringList{"Select the folder @ ./"});
    EXPECT_EQ(controller->lineEdit_2->text(), out.path());

    const QImage page = extractOnlyPage(QDir(out.path()).filePath(pdfs[0]));
    ASSERT_EQ(page.size(), QSize(2760, 2000));
    EXPECT_EQ(page.format(), QImage::Format_Grayscale8) << "8-bit grey in the PDF";
    EXPECT_EQ(page, controller->composer().image()) << "pixel-identical to the composed page";

    const std::string cell = "3A123001001AXXXX", bottle = "B7654321Z";
    const QRect boxes[] = {{260, 880, 480, 480}, {1120, 880, 480, 480}, {1920, 252, 452, 452},
                           {2100, 924, 432, 432}, {2100, 1452, 432, 432}};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(decodeDataMatrix(page, boxes[i]).value_or("none"), i < 2 ? cell : bottle) << "symbol " << i;

    EXPECT_FALSE(QFileInfo::exists("tmp"));
    EXPECT_FALSE(QFileInfo::exists("dmtx.png"));
    EXPECT_TRUE(QDir(".").entryList({"*.pdf"}).isEmpty());
    EXPECT_EQ(logLines(), (QStringList{" >>> System:  Start to generate PDF file!",
                                       " >>> System:  Generate PDF file success!"}));

    const Settings saved;
    EXPECT_EQ(saved.cell_sample_id, "3A123001");
    EXPECT_EQ(saved.bot_sample_id, "B7654321");
    EXPECT_EQ(saved.bot_user, "Z");
    EXPECT_EQ(saved.user_info, "Plate 7 – größe");
    EXPECT_EQ(saved.single_file_path, out.path());
}

TEST_F(SingleModeTest, BadValuesGiveTheirErrorLinesInFieldOrderAndSaveNothing)
{
    struct Case {
        QStringList values;
        QStringList errors;
    };
    const QStringList good = {"3A123001", "001", "A", "XXXX", "3A123001", "Y", "Y"};
    auto with = [&](int i, const QString &v) { QStringList g = good; g[i] = v; return g; };
    const Case cases[] = {
        {good, {}},
        {with(0, "3A12300"), {"Invalid cell sample id!"}},
        {with(0, "3A123001 "), {"Invalid cell sample id!"}},
        {with(0, "3A1230-1"), {"Invalid cell sample id!"}},
        {with(0, "ÄBCDEFGH"), {}},
        {with(1, "01"), {"Invalid cell method id!"}},
        {with(1, "ABC"), {}},
        {with(2, ""), {"Invalid cell op!"}},
        {with(3, ""), {"Invalid cell user info!"}},
        {with(3, "ABCDE"), {"Invalid cell user info!"}},
        {with(3, "AB1"), {}},
        {with(4, "3A12300\n1"), {"Invalid bottle/vial sample id!"}},
        {with(5, "#"), {"Invalid bottle/vial user info!"}},
        {with(6, QString(30, 'x')), {}},
        {with(6, ""), {}},
        {with(6, "a, b\nc!"), {}},
        {with(6, QString(31, 'x')), {"Invalid user info!"}},
        {with(0, "😀😀😀😀😀😀😀😀"), {"Invalid cell sample id!"}},
        {with(6, QString::fromUtf8("😀").repeated(30)), {}},
        // A label draws its value or is not made: Hangul and emoji are drawn; a character no font
        // draws and a control character are refused, named.
        {with(6, QString::fromUtf8("\uD55C\uAE00 \U0001F9EA \U0001F44D")), {}},
        {with(6, QString::fromUtf8("Probe \u0915")),
         {"Invalid user info! User information cannot be drawn on the label: it holds U+0915, which no font of "
          "the program draws."}},
        {with(5, QString(QChar(0x7F))),
         {"Invalid bottle/vial user info! Bottle/vial user code cannot be drawn on the label: it holds U+007F, a "
          "control character."}},
        {{"1", "1", "", "", "1", "", QString(31, 'u')},
         {"Invalid cell sample id!", "Invalid cell method id!", "Invalid cell op!", "Invalid cell user info!",
          "Invalid bottle/vial sample id!", "Invalid bottle/vial user info!", "Invalid user info!"}},
    };
    folderAnswer = out.path();
    for (const Case &c : cases) {
        QFile::remove("Orvela_Tessaroon.ini");
        controller->clearLog();
        setFields(c.values);
        controller->pushButton_gt->click();
        EXPECT_EQ(errorLines(), c.errors) << c.values.join('|').toStdString();
        if (!c.errors.isEmpty()) {
            EXPECT_FALSE(QFile::exists("Orvela_Tessaroon.ini")) << "nothing saved";
            EXPECT_FALSE(QFileInfo::exists("tmp"));
        }
    }
    EXPECT_EQ(folderDialogs.size(), 1) << "the folder stays settled after failed checks";
}

// The window's last label is what the next start shows: a press stores all seven fields, also
// those equal to what the window loaded, over the values another process saved meanwhile.
TEST_F(SingleModeTest, APressStoresAllSevenFieldsOverValuesSavedMeanwhile)
{
    const QStringList shown = {"3A123001", "001", "A", "XXXX", "3A123001", "Y", "Y"};
    folderAnswer = out.path();
    {
        Settings commandLine; // as orvela-cli single --remember saves
        commandLine.cell_sample_id = QStringLiteral("8F660001");
        commandLine.bot_sample_id = QStringLiteral("6D440002");
        commandLine.bot_user = QStringLiteral("X");
        commandLine.save_to_disk();
    }
    controller->pushButton_gt->click(); // the fields still show what the window loaded
    ASSERT_EQ(pdfsIn(out.path()).size(), 1) << logLines().join('\n').toStdString();

    const Settings saved;
    EXPECT_EQ((QStringList{saved.cell_sample_id, saved.cell_method_id, saved.cell_op, saved.cell_user,
                           saved.bot_sample_id, saved.bot_user, saved.user_info}),
              shown);
}

// A settings file that exists but cannot be read is an error line at start; the fields show the
// defaults, a label is made of what they show, and no save replaces the file.
TEST_F(SingleModeTest, UnreadableSettingsFileIsAnErrorLineAndIsNeverReplaced)
{
    const QByteArray huge = "[General]\ncell_sample_id = 8F660001\n" + QByteArray(int(Settings::kMaxFileBytes), '\n');
    {
        QFile file("Orvela_Tessaroon.ini");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(huge);
    }
    controller.reset();
    window.reset();
    startApp();
    const QString shown = "\"" + QDir::current().absoluteFilePath("Orvela_Tessaroon.ini") + "\"";
    EXPECT_EQ(errorLines(), QStringList{"The settings file " + shown + " cannot be read: it has "
                                        + QString::number(huge.size()) + " bytes, more than the 4194304 a settings "
                                        "file may have. The fields show the defaults, and the file is not overwritten."});
    EXPECT_EQ(controller->textEdit_1->toPlainText(), "3A123001");

    controller->clearLog();
    folderAnswer = out.path();
    controller->pushButton_gt->click();
    EXPECT_EQ(pdfsIn(out.path()).size(), 1);
    QStringList errors = errorLines();
    // The register's URL is a setting too: the labels are not recorded, and the line says why.
    const QString notRecorded = "  The labels of this PDF were not recorded in the label register: the settings file "
                                + shown + " cannot be read for the register's URL";
    EXPECT_EQ(errors.removeAll(notRecorded), 1) << logLines().join('\n').toStdString();
    ASSERT_EQ(errors.size(), 2) << logLines().join('\n').toStdString(); // the folder's save and the values' save
    for (const QString &error : errors)
        EXPECT_TRUE(error.startsWith("Cannot save the settings file " + shown + ": it has ")
                    && error.endsWith("; it is kept as it is"))
            << error.toStdString();
    EXPECT_EQ(fileBytes("Orvela_Tessaroon.ini"), huge);
}

TEST_F(SingleModeTest, CancelOnTheFirstPressSettlesNothing)
{
    folderAnswer.clear();
    controller->lineEdit_2->setText("something");
    controller->pushButton_gt->click();
    EXPECT_TRUE(controller->lineEdit_2->text().isEmpty());
    EXPECT_TRUE(logLines().isEmpty());
    EXPECT_FALSE(QFile::exists("Orvela_Tessaroon.ini"));
    controller->pushButton_gt->click();
    EXPECT_EQ(folderDialogs.size(), 2) << "the next press asks again";
}

TEST_F(SingleModeTest, FirstPressAlwaysAsksAndStartsInTheRememberedFolder)
{
    folderAnswer = out.path();
    controller->settingsStore().single_file_path = out.path();
    controller->lineEdit_2->setText(out.path());
    controller->pushButton_gt->click();
    EXPECT_EQ(folderDialogs, QStringList{"Select the folder @ " + out.path()});
}

TEST_F(SingleModeTest, TypedFolderIsUsedWithoutBeingRemembered)
{
    QTemporaryDir typed;
    folderAnswer = out.path();
    controller->pushButton_gt->click();
    ASSERT_EQ(pdfsIn(out.path()).size(), 1);
    controller->lineEdit_2->setText(typed.path());
    QThread::msleep(1100); // a new second gives a new name
    controller->pushButton_gt->click();
    EXPECT_EQ(folderDialogs.size(), 1);
    EXPECT_EQ(pdfsIn(typed.path()).size(), 1);
    EXPECT_EQ(Settings().single_file_path, out.path());
}

TEST_F(SingleModeTest, FailedMoveEmptiesTheFolderFieldAndKeepsThePdf)
{
    folderAnswer = out.path();
    // The chosen folder disappears while the sheet is drawn. (A name taken there no longer fails
    // the move: the PDF takes a numbered name, see TakenNamesGetANumberAndReplaceNothing.)
    controller->composer().setBeforeReadBack([this](QImage &) { QDir(out.path()).removeRecursively(); });
    controller->pushButton_gt->click();
    controller->composer().setBeforeReadBack(nullptr);
    EXPECT_EQ(errorLines(), QStringList{"Invalid selected folder!"});
    EXPECT_TRUE(controller->lineEdit_2->text().isEmpty());
    EXPECT_EQ(QDir(".").entryList({"*_barcode.pdf"}).size(), 1) << "the PDF stays in the working folder";
    EXPECT_EQ(Settings().cell_sample_id, "3A123001") << "values already saved";
    controller->pushButton_gt->click();
    EXPECT_EQ(folderDialogs.size(), 2) << "the emptied field asks again";
}

// Every name of the coming seconds is taken in the destination, by a sheet, by a folder and by a
// link to a missing file, and in the working folder by a sheet an earlier press could not deliver:
// the new sheet replaces none of them and takes the first free number.
TEST_F(SingleModeTest, TakenNamesGetANumberAndReplaceNothing)
{
    setFields({"3A123001", "001", "A", "XXXX", "B7654321", "Z", ""});
    folderAnswer = out.path();
    const QDateTime now = QDateTime::currentDateTime();
    QStringList taken;
    for (int s = -2; s < 30; ++s) {
        const QString name = now.addSecs(s).toString("yyyy-MM-dd-HH_mm_ss") + "_barcode";
        QFile sheet(QDir(out.path()).filePath(name + ".pdf"));
        ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
        sheet.write("an earlier sheet");
        ASSERT_TRUE(QDir(out.path()).mkdir(name + "-2.pdf"));
        ASSERT_TRUE(QFile::link(QDir(out.path()).filePath("missing"), QDir(out.path()).filePath(name + "-3.pdf")));
        QFile undelivered(name + ".pdf");
        ASSERT_TRUE(undelivered.open(QIODevice::WriteOnly));
        undelivered.write("not delivered");
        taken << name;
    }
    controller->pushButton_gt->click();
    EXPECT_TRUE(errorLines().isEmpty()) << errorLines().join('\n').toStdString();
    const QStringList fresh = QDir(out.path()).entryList({"*_barcode-4.pdf"}, QDir::Files);
    ASSERT_EQ(fresh.size(), 1) << QDir(out.path()).entryList().join(' ').toStdString();
    EXPECT_TRUE(taken.contains(fresh[0].chopped(QStringLiteral("-4.pdf").size())));
    EXPECT_EQ(controller->lastPdf(), QDir::toNativeSeparators(QDir(out.path()).filePath(fresh[0])));
    EXPECT_EQ(decodeDataMatrix(extractOnlyPage(QDir(out.path()).filePath(fresh[0])), {1920, 252, 452, 452}).value_or("none"),
              "B7654321Z");
    for (const QString &name : std::as_const(taken)) {
        EXPECT_EQ(fileBytes(QDir(out.path()).filePath(name + ".pdf")).value_or(""), QByteArray("an earlier sheet"));
        EXPECT_TRUE(QFileInfo(QDir(out.path()).filePath(name + "-2.pdf")).isDir());
        EXPECT_TRUE(QFileInfo(QDir(out.path()).filePath(name + "-3.pdf")).isSymLink());
    }
    EXPECT_EQ(QDir(".").entryList({"*.pdf"}).size(), taken.size()) << "nothing else left in the working folder";
    for (const QString &name : std::as_const(taken))
        EXPECT_EQ(fileBytes(name + ".pdf").value_or(""), QByteArray("not delivered"));
}

TEST_F(SingleModeTest, BusyWhileTheBatchFlagIsRaised)
{
    controller->pushButton_generator->click(); // a batch run is wanted (no workbook chosen)
    setFields({"bad", "", "", "", "", "", ""});
    controller->pushButton_gt->click();
    controller->pushButton_generator->click(); // Stop
    EXPECT_EQ(logLines(), QStringList{" >>> ERROR:   The tool is busy!"});
    EXPECT_TRUE(folderDialogs.isEmpty());
    EXPECT_FALSE(QFile::exists("Orvela_Tessaroon.ini"));
}

// A label whose symbol cannot be read is not delivered: the sheet's second vial symbol is
// overdrawn through the composer's seam, and the press ends with an error line naming it.
TEST_F(SingleModeTest, SymbolThatDoesNotReadBackIsAnErrorAndNoPdf)
{
    controller->composer().setBeforeReadBack([](QImage &sheet) {
        for (int y = 405; y < 430; ++y)
            std::fill_n(sheet.scanLine(y) + 545, 70, uchar(0));
    });
    folderAnswer = out.path();
    controller->pushButton_gt->click();
    EXPECT_EQ(errorLines(), QStringList{"Second vial symbol does not read back!"});
    EXPECT_EQ(logLines(), QStringList{" >>> ERROR: Second vial symbol does not read back!"});
    EXPECT_TRUE(pdfsIn(out.path()).isEmpty());
    EXPECT_TRUE(QDir(".").entryList({"*.pdf"}).isEmpty());
    EXPECT_FALSE(QFileInfo::exists("tmp")) << "a failed label leaves no temporary folder";

    // The same values without the fault: delivered.
    controller->composer().setBeforeReadBack(nullptr);
    controller->pushButton_gt->click();
    EXPECT_EQ(pdfsIn(out.path()).size(), 1) << logLines().join('\n').toStdString();
}

// A text too wide even at the smallest size is cut and reported; the label is still delivered.
TEST_F(SingleModeTest, TooWideUserInfoIsShortenedWithAWarning)
{
    setFields({"3A123001", "001", "A", "XXXX", "3A123001", "Y", QString(30, QChar(0x2031))});
    folderAnswer = out.path();
    controller->pushButton_gt->click();
    EXPECT_EQ(pdfsIn(out.path()).size(), 1) << logLines().join('\n').toStdString();
    EXPECT_EQ(logLines(), (QStringList{" >>> Warning: User info text is shortened to fit the label!",
                                       " >>> System:  Start to generate PDF file!",
                                       " >>> System:  Generate PDF file success!"}));
}

} // namespace
