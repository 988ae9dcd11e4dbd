// The batch pass shared by window and command line, driven by a recording master.
#include "TestSupport.h"
#include "WorkbookWriter.h"

#include "data/barcodeData.h"
#include "flows/BatchPass.h"
#include "render/ImageHandler.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(BatchPdfName, DropsOnlyTheLastExtension)
{
    const std::pair<const char *, const char *> table[] = {
        {"/data/plates.batch2.xlsx", "plates.batch2.pdf"}, {"run.xlsx", "run.pdf"}, {"/x/noext", "noext.pdf"}};
    for (const auto &[book, pdf] : table)
        EXPECT_EQ(batchPdfName(book), pdf);
}

TEST(BatchPass, DestinationGoneBeforeTheMove)
{
    ScopedWorkDir work;
    QTemporaryDir books;
    const QString book = QDir(books.path()).filePath("plates.xlsx");
    writeLabelWorkbook(book, validRows(2));
    RecordingMaster master;
    master.setFlag(true);
    auto record = std::make_shared<BarcodeData>(&master, book);
    master.setRecord(record);
    ImageHandler composer(&master);
    const QString destination = QDir(books.path()).filePath("out");
    QDir().mkdir(destination);
    // The pause after the pages: the destination folder disappears.
    master.onPause = [&](int) {
        if (master.progressVal() >= 75)
            QDir(destination).removeRecursively();
    };
    EXPECT_EQ(runBatchPass(master, *record, composer, {"plates.pdf", destination}), BatchOutcome::MoveFailed);
    EXPECT_EQ(master.lines().last().message, "Invalid selected folder!");
    EXPECT_EQ(master.lines().last().type, "e");
    EXPECT_EQ(master.progressValues().last(), 100);
    EXPECT_TRUE(QFile::exists("plates.pdf")) << "the PDF stays in the working folder";
}

} // namespace
