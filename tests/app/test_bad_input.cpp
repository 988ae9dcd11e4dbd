// Bad input and a hostile environment on the real window: each gives a clear line in the status
// log, loses nothing, and leaves the window usable.
#include "AppFixture.h"

#include "WorkbookWriter.h"
#include "bin/settings.h"
#include "render/FontLocator.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

namespace {

// Starts the real window for each test and answers its folder dialog with a scratch folder, out,
// that is separate from the working folder. A Single Mode click has finished by the time click()
// returns, so those tests read the log and out straight away; a batch run goes on after the click
// and has to be waited for.
class BadInputTest : public AppFixture {
protected:
    void SetUp() override
    {
        startApp();
        folderAnswer = out.path();
    }


    // QDir::Files leaves out directories, so a folder that merely has a PDF's name is not counted.
    QStringList pdfsIn(const QString &folder) const { return QDir(folder).entryList({"*.pdf"}, QDir::Files); }

    // Blocks every PDF name the next half minute can give with a folder of that name.
    static void blockSinglePdfNames(const QString &folder)
    {
        // The clock is read once so that the names cover consecutive seconds: at 12:00:00 the 32
        // folders run from 11:59:58 to 12:00:29. The click must follow within that span.
        const QDateTime now = QDateTime::currentDateTime();
        for (int s = -2; s < 30; ++s)
            QDir(folder).mkdir(now.addSecs(s).toString("yyyy-MM-dd-HH_mm_ss") + "_barcode.pdf");
    }

    QTemporaryDir out;
};

TEST_F(BadInputTest, WorkingFolderThatCannotTakeThePdf)
{
    // The working folder is blocked, not out, because the PDF is made there before it is
    // delivered.
    blockSinglePdfNames(".");
    controller->pushButton_gt->click();
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], " >>> System:  Start to generate PDF file!");
    EXPECT_TRUE(lines[1].startsWith(" >>> System:  Exception ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains("_barcode.pdf")) << lines[1].toStdString();
    // A fresh Settings object reads what was saved, so this shows that the save came before the
    // failed PDF.
    EXPECT_EQ(Settings().cell_sample_id, "3A123001") << "the values were remembered first";
    EXPECT_TRUE(pdfsIn(out.path()).isEmpty());
}

TEST_F(BadInputTest, TemplateOrFontMissingAtRunTime)
{
    ASSERT_TRUE(QFile::rename("background.png", "background.keep"));
    controller->pushButton_gt->click();
    // One line, not two: a missing template fails before the "Start to generate PDF file!" line is
    // written.
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines()[0].startsWith(" >>> System:  Exception ")) << logLines()[0].toStdString();
    EXPECT_TRUE(logLines()[0].contains("background.png"));

    ASSERT_TRUE(QFile::rename("background.keep", "background.png"));
    FontLocator::setFontFileOverride(QDir(out.path()).filePath("no-such-font.ttf"));
    controller->clearLog();
    controller->pushButton_gt->click();
    // The override is static and would outlast this test. It is lifted before the next ASSERT,
    // which could return early and leave it set for later tests.
    FontLocator::setFontFileOverride(std::nullopt);
    ASSERT_EQ(logLines().size(), 1);
    EXPECT_TRUE(logLines()[0].contains("Font Arial (or Liberation Sans) not found")) << logLines()[0].toStdString();
    EXPECT_TRUE(pdfsIn(out.path()).isEmpty());

    controller->clearLog();
    controller->pushButton_gt->click();
    EXPECT_EQ(pdfsIn(out.path()).size(), 1) << "the window stays usable: " << logLines().join('\n').toStdString();
}

TEST_F(BadInputTest, UnusualCharactersInFields)
{
    struct Case {
        QStringList values;
        // Texts expected after the " >>> ERROR: " prefix, in log order; an empty list means that
        // the label is made.
        QStringList errors;
    };
    // One character, but two UTF-16 units in a QString and four bytes in UTF-8.
    const QString mathA = QString::fromUcs4(U"\U0001D400"); // a letter outside the BMP
    // The first case is the one valid set, and the checks after the loop rely on that: one PDF in
    // out, and settings that still hold its user info after four refusals. The last case expects
    // two errors, so checking goes on past the first faulty field.
    const Case cases[] = {
        {{"3A12300" + mathA, "001", "A", mathA + mathA, "3A123001", "Y", "😀 tab\there\nnew line"}, {}},
        // A control character would be drawn as nothing or a box: the label is not made.
        {{"3A123001", "001", "A", "XXXX", "3A123001", "Y", "new line \x01"},
         {"Invalid user info! User information cannot be drawn on the label: it holds U+0001, a control character."}},
        {{"3A123001", "001", "A", "XX\x01X", "3A123001", "Y", "Y"},
         {"Invalid cell user info! Cell user code cannot be drawn on the label: it holds U+0001, a control "
          "character."}},
        {{"3A123001", "001", "😀", "XXXX", "3A123001", "Y", "Y"}, {"Invalid cell op!"}},
        {{QString(10000, 'A'), "001", "A", "XXXX", "3A123001", "Y", QString(10000, 'u')},
         {"Invalid cell sample id!", "Invalid user info!"}},
    };
    for (const Case &c : cases) {
        controller->clearLog();
        setFields(c.values);
        controller->pushButton_gt->click();
        QStringList errors;
        // The prefix " >>> ERROR: " is 12 characters long, hence mid(12).
        for (const QString &line : logLines())
            if (line.startsWith(" >>> ERROR: "))
                errors << line.mid(12);
        EXPECT_EQ(errors, c.errors);
    }
    ASSERT_EQ(pdfsIn(out.path()).size(), 1);
    QTemporaryDir pages;
    ASSERT_EQ(runProcess("pdfimages", {"-png", QDir(out.path()).filePath(pdfsIn(out.path())[0]), pages.filePath("p")},
                         pages.path()).exitCode, 0);
    const QImage page(pages.filePath("p-000.png"));
    // The symbol holds the first four fields joined without separators, here 23 bytes: 7 + 4 for
    // the sample id, 3 + 1 for the next two fields and 8 for the user code.
    EXPECT_EQ(decodeDataMatrix(page, {260, 880, 480, 480}).value_or("none"),
              ("3A12300" + mathA + "001A" + mathA + mathA).toStdString())
        << "letters outside the BMP are encoded as their UTF-8 bytes";
    EXPECT_EQ(Settings().user_info, "😀 tab\there\nnew line") << "saved and read back unchanged";
}

TEST_F(BadInputTest, EveryCellFaultyIn500RowsGivesOneLinePerCellOfTheFirstColumn)
{
    QVector<WrittenRow> rows;
    // Data starts at sheet row 3 and the first value is in column 2, so i = 499 is reported as
    // "Row 502, Column 2".
    for (int i = 0; i < 500; ++i)
        rows.append({{"bad id " + QString::number(i), "x", "xx", "toolong", "bad", "zz", QString(31, 'u')}});
    QTemporaryDir books;
    fileAnswer = QDir(books.path()).filePath("faulty.xlsx");
    writeLabelWorkbook(fileAnswer, rows);
    controller->pushButton->click();
    // Scales the worker's pauses; the 1 s before loading becomes 10 ms.
    controller->setPauseScale(0.01);

    // The timer fires on the window's thread while waitFor processes events.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(20);
    controller->pushButton_generator->click();
    ASSERT_TRUE(waitFor([this] { return !controller->isBusy(); }, 120000));
    timer.stop();
    const QStringList lines = logLines();
    EXPECT_EQ(lines.filter(" >>> ERROR: ").size(), 500);
    EXPECT_EQ(lines.filter(", Column 2 is invalid format!").size(), 500);
    EXPECT_EQ(lines.filter("Column 3").size(), 0) << "the load ends after the first faulty column";
    EXPECT_EQ(lines.filter("Row 502, Column 2").size(), 1);
    EXPECT_GT(ticks, 0) << "the window kept answering";
    // Faulty cells end the run without Stop being pressed, unlike a PDF that cannot be written,
    // which makes the passes repeat.
    EXPECT_EQ(controller->pushButton_generator->text(), "Generate");
}

TEST_F(BadInputTest, UnreadableOrLockedWorkbook)
{
    QTemporaryDir books;
    // Three ways to be unreadable: a directory with a workbook's name, a file that is plain text
    // inside, and a path where nothing exists.
    const QString cases[] = {QDir(books.path()).filePath("folder.xlsx"), QDir(books.path()).filePath("text.xlsx"),
                             QDir(books.path()).filePath("missing.xlsx")};
    QDir(books.path()).mkdir("folder.xlsx");
    QFile text(cases[1]);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a workbook");
    text.close();
    controller->setPauseScale(0.01);
    for (const QString &book : cases) {
        controller->clearLog();
        fileAnswer = book;
        controller->pushButton->click();
        // Opening it checks it at once: the check says the workbook is unusable before any run.
        ASSERT_TRUE(waitFor([this] { return !logLines().isEmpty(); }));
        EXPECT_EQ(logLines(), QStringList{" >>> Warning:   Checked " + QFileInfo(book).fileName()
                                          + ": 1 error, no warnings; see the preview (F5)!"});
        controller->clearLog();
        controller->pushButton_generator->click();
        ASSERT_TRUE(waitFor([this] { return !controller->isBusy(); }));
        const QStringList lines = logLines();
        // The start line and one exception: an unreadable workbook ends the run after a single
        // pass.
        ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[1].startsWith(" >>> System:  Exception ")) << lines[1].toStdString();
        EXPECT_TRUE(lines[1].contains(QFileInfo(book).fileName())) << lines[1].toStdString();
    }
}

} // namespace
