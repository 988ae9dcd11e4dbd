// Every workbook of the shared real-world corpus through the reader and the loader: no crash,
// no hang, and every failure a readable line. The corpus is not part of the repository: the
// environment variable ORVELA_XLSX_CORPUS names its folder (.ci/run sets it when the corpus lies
// beside the clone); without it these tests are skipped.
#include "TestSupport.h"
#include "data/barcodeData.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>

namespace {

// Skips the test when no corpus is named; a named folder that is missing is a fault.
#define REQUIRE_CORPUS()                                                                                  \
    do {                                                                                                  \
        if (corpusFolder().isEmpty())                                                                     \
            GTEST_SKIP() << "ORVELA_XLSX_CORPUS is not set: it names the folder of the shared .xlsx corpus, " \
                            "which is not part of the repository";                                        \
        ASSERT_TRUE(QFileInfo(corpusFolder()).isDir())                                                    \
            << "ORVELA_XLSX_CORPUS names no folder: " << corpusFolder().toStdString();                    \
    } while (false)

QString corpusFolder()
{
    return qEnvironmentVariable("ORVELA_XLSX_CORPUS");
}

QStringList corpusFiles()
{
    QStringList files;
    QDirIterator it(corpusFolder(), {QStringLiteral("*.xlsx")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

struct Tally {
    int exceptions = 0;
    int loaded = 0;
    int other = 0;
};

// Runs the loader on every corpus file with the given sheet name.
Tally loadAll(const QStringList &files, const QString &sheet)
{
    Tally tally;
    for (const QString &file : files) {
        RecordingMaster master;
        BarcodeData record(&master, file, sheet);
        try {
            record.checkValidity();
        } catch (const std::exception &e) {
            ADD_FAILURE() << file.toStdString() << ": " << e.what();
        }
        const QList<RecordingMaster::Line> lines = master.lines();
        EXPECT_GE(lines.size(), 2) << file.toStdString();
        if (lines.size() < 2)
            continue;
        const QString &second = lines[1].message;
        if (second.startsWith(QLatin1String(" Exception "))) {
            ++tally.exceptions;
            // The reason follows the file name; it is never empty.
            EXPECT_GT(second.size(), QStringLiteral(" Exception ").size() + file.size() + 20) << second.toStdString();
            EXPECT_FALSE(record.isDataValid);
        } else if (record.sheet_r) {
            ++tally.loaded;
        } else {
            ++tally.other;
        }
    }
    return tally;
}

TEST(Corpus, LabelSheetMissingGivesTheExceptionLine)
{
    REQUIRE_CORPUS();
    const QStringList files = corpusFiles();
    ASSERT_GT(files.size(), 900);
    const Tally tally = loadAll(files, QStringLiteral("barcode_data"));
    EXPECT_EQ(tally.exceptions, files.size());
    EXPECT_EQ(tally.other, 0);
}

TEST(Corpus, FirstSheetsLoadOrFailCleanly)
{
    REQUIRE_CORPUS();
    // Most workbooks of the corpus call their first sheet "Sheet1": the whole loader runs on them.
    const QStringList files = corpusFiles();
    const Tally tally = loadAll(files, QStringLiteral("Sheet1"));
    EXPECT_GT(tally.loaded, files.size() * 9 / 10);
    EXPECT_EQ(tally.loaded + tally.exceptions, files.size());
}

} // namespace
