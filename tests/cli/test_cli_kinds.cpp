// orvela-cli on workbooks of every accepted kind: the same pages from a workbook saved by
// LibreOffice as .xlsx, .ods and .csv, and the text file's delimiter given on the command line.
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kCli = QStringLiteral(ORVELA_CLI_PATH);

ProcessResult cli(const QStringList &args)
{
    return runProcess(kCli, args, QDir::currentPath());
}


// The pages of a batch run on a copy of the fixture, named plates.<its extension>.
QList<QImage> batchPages(const QString &fixture)
{
    QTemporaryDir books;
    const QString book = books.filePath("plates." + QFileInfo(fixture).suffix());
    EXPECT_TRUE(QFile::copy(fixture, book));
    const ProcessResult r = cli({"batch", book});
    EXPECT_EQ(r.exitCode, 0) << fixture.toStdString() << r.out.toStdString() << r.err.toStdString();
    return pdfPageImages(books.filePath("plates.pdf"));
}

TEST(CliKinds, XlsxOdsAndCsvOfOneWorkbookGiveTheSamePages)
{
    ScopedWorkDir work;
    const QList<QImage> xlsx = batchPages(ORVELA_FIXTURES_DIR "/xlsx/lxw_labels_inline.xlsx");
    ASSERT_EQ(xlsx.size(), 3);
    const QList<QImage> ods = batchPages(ORVELA_FIXTURES_DIR "/kinds/lxw_labels_inline.ods");
    const QList<QImage> csv = batchPages(ORVELA_FIXTURES_DIR "/kinds/lxw_labels_inline.csv");
    ASSERT_EQ(ods.size(), 3);
    ASSERT_EQ(csv.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(ods[i] == xlsx[i]) << "page " << i;
        EXPECT_TRUE(csv[i] == xlsx[i]) << "page " << i;
    }
}

TEST(CliKinds, DelimiterGivenOrRefused)
{
    ScopedWorkDir work;
    QTemporaryDir books;
    // The title row holds more commas than semicolons: only the option reads it right.
    const QString book = books.filePath("plates.txt");
    QFile file(book);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Barcode data, as of 1, 2, 3, 4, 5, 6, 7, 8;;;;;;;\r\n"
               "No.;Cell sample ID;Method ID;OP;Cell user;Bottle sample ID;Bottle user;User info\r\n"
               "1;3A12-3001;001;A;XY;B7000001Y0000000;Y;Row\r\n");
    file.close();

    const ProcessResult detected = cli({"check", book});
    EXPECT_EQ(detected.exitCode, 1);
    EXPECT_TRUE(detected.out.contains("error: line 3 has 1 field; the header rows have 9")) << detected.out.toStdString();

    const ProcessResult given = cli({"check", "--delimiter", "semicolon", book});
    EXPECT_EQ(given.exitCode, 1);
    EXPECT_EQ(given.out, QStringLiteral("error: line 3, field 2 [Cell sample ID] \"3A12-3001\" has characters other than "
                                        "letters and digits\n"
                                        "error: line 3, field 6 [Bottle sample ID] \"B7000001Y0000000\" has 16 "
                                        "characters; at most 8\n"));

    const ProcessResult batch = cli({"batch", "--delimiter", ";", book});
    EXPECT_EQ(batch.exitCode, 1);
    EXPECT_TRUE(batch.out.contains("ERROR: Row 3, Column 2 is invalid format!")) << batch.out.toStdString();

    for (const char *command : {"check", "batch"}) {
        const ProcessResult bad = cli({command, "--delimiter", "pipe", book});
        EXPECT_EQ(bad.exitCode, 2);
        EXPECT_TRUE(bad.err.contains("--delimiter takes comma, semicolon or tab, not \"pipe\"")) << bad.err.toStdString();
    }
}

} // namespace
