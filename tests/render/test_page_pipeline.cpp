// The fast batch path: pages enlarged only where they change, compressed once for the PNG file
// and the PDF written beside them, and the PDF finished from that stream or gathered again from
// the folder when the folder no longer holds what was streamed.
#include "output/Deflate.h"
#include "render/ImageHandler.h"
#include "raster/PageEnlarger.h"
#include "raster/Resampler.h"

#include "PageProbe.h"
#include "support/TestSupport.h"
#include "test_pdf_tools.h"

#include <QDirIterator>
#include <QFileInfo>

#include <cstring>

#include <gtest/gtest.h>

#include <zlib.h>

using namespace pdftest;

namespace {

// Rows that differ where the fast path could go wrong: non-ASCII strings, a user-info line that
// is long, then short, then absent (so a reused buffer must give back what its last page drew),
// shorter label strings.
QList<probe::RowTexts> mixedRows()
{
    QList<probe::RowTexts> rows;
    for (int i = 0; i < 7; ++i)
        rows << probe::numberedRow(i);
    rows[0].userInfo = QStringLiteral("Stability run, freezer B 12");
    rows[1].cellId = QStringLiteral("ÄÖÜ12345");
    rows[1].bottleId = QStringLiteral("Ŝ1234567");
    rows[1].bottleUser = QStringLiteral("ĳ");
    rows[1].userInfo = QStringLiteral("Prüfung, Kühlschrank 3");
    rows[2].userInfo.reset();
    rows[3].userInfo = QString();
    rows[4].cellUser.clear();
    rows[4].bottleUser.clear();
    rows[5].userInfo = QStringLiteral("x");
    rows[6].userInfo.reset();
    return rows;
}

struct IgnoredPages : PageLoopListener {
    void pageWritten(int, int) override {}
};

// The page as the plain sequence makes it: every symbol drawn on its own, the whole sheet enlarged.
QImage plainPage(ImageHandler &handler, const LabelSheet &sheet)
{
    handler.loadBackground(QStringLiteral("plain"));
    handler.resizeImage();
    handler.pasteBarcode(sheet.cellInfo, kBatchCellSymbolSize, barcode_cell1_pos, kCell1Turn);
    handler.pasteBarcode(sheet.cellInfo, kBatchCellSymbolSize, barcode_cell2_pos, kCell2Turn);
    handler.pasteBarcode(sheet.bottleInfo, kBottleSymbolSize, barcode_bottle_pos, kBottleTurn);
    handler.pasteBarcode(sheet.bottleInfo, kVialSymbolSize, barcode_vial1_pos, kVialTurn);
    handler.pasteBarcode(sheet.bottleInfo, kVialSymbolSize, barcode_vial2_pos, kVialTurn);
    handler.pasteText(sheet.cellInfo, text_cell_pos);
    if (sheet.userInfo)
        handler.pasteText(*sheet.userInfo, text_userinfo_pos);
    handler.pasteVerticalText(sheet.bottleInfo, text_bot_pos);
    handler.pasteVerticalText(sheet.bottleInfo, text_vial_1_pos);
    handler.pasteVerticalText(sheet.bottleInfo, text_vial_2_pos);
    handler.resizeImage(kPageSize);
    return handler.image();
}

QString pagePath(int row)
{
    return QStringLiteral("tmp/IMG_%1.png").arg(row, 4, 10, QLatin1Char('0'));
}

// One batch of the page loop with the flag raised.
struct Batch {
    ScopedWorkDir work;
    RecordingMaster master;
    ImageHandler handler{&master};
    QVector<LabelSheet> sheets;
    IgnoredPages pages;

    explicit Batch(const QList<probe::RowTexts> &rows)
        : sheets(probe::labelSheets(rows))
    {
        master.setFlag(true);
    }
    bool run() { return handler.generate_Image(sheets, pages); }
};

QStringList entries(const QString &folder, const QStringList &filter = {})
{
    return QDir(folder).entryList(filter, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

TEST(FastPages, EqualThePlainSequencePixelForPixel)
{
    Batch batch(mixedRows());
    ASSERT_TRUE(batch.run());
    ImageHandler plain(&batch.master);
    for (int row = 0; row < batch.sheets.size(); ++row) {
        const QImage fast(pagePath(row));
        ASSERT_EQ(fast.format(), QImage::Format_Grayscale8) << row;
        EXPECT_TRUE(fast == plainPage(plain, batch.sheets[row])) << "page " << row;
        EXPECT_EQ(runProcess("pngcheck", {"-q", pagePath(row)}, batch.work.path()).exitCode, 0) << row;
    }
}

// Spans that change from sheet to sheet on reused buffers, at the edges of the sheet too, some in
// one row apart from each other, with a kernel that reads past them: always the full enlargement.
TEST(FastPages, EnlargerMatchesTheFullEnlargementOnReusedBuffers)
{
    QImage base(69, 50, QImage::Format_Grayscale8);
    for (int y = 0; y < base.height(); ++y)
        for (int x = 0; x < base.width(); ++x)
            base.scanLine(y)[x] = uchar(180 + (x * 7 + y * 3) % 60);
    PageEnlarger enlarger(base, QSize(276, 200), 2);
    const QList<QList<QRect>> marks = {{{0, 0, 5, 3}},
                                       {{60, 45, 9, 5}, {1, 45, 3, 5}},
                                       {{20, 10, 30, 2}},
                                       {{33, 0, 1, 50}, {45, 0, 1, 50}, {5, 20, 2, 2}},
                                       {},
                                       {{2, 40, 66, 3}},
                                       {{10, 12, 4, 4}, {30, 12, 4, 4}, {50, 12, 4, 4}}};
    for (const QList<QRect> &sheetMarks : marks) {
        QImage sheet = base.copy();
        for (const QRect &mark : sheetMarks)
            for (int y = mark.top(); y <= mark.bottom(); ++y)
                for (int x = mark.left(); x <= mark.right(); ++x)
                    sheet.scanLine(y)[x] = uchar((x * 31 + y * 17) % 256);
        const QRect mark = sheetMarks.value(0);
        PageEnlarger::Page *page = enlarger.enlarge(sheet);
        EXPECT_TRUE(page->image == resampleGrey(sheet, QSize(276, 200), ResampleFilter::Bicubic))
            << mark.x() << "," << mark.y();
        // Rows said to be the template's are, byte for byte: their compressed bands are kept.
        const QImage &enlargedTemplate = enlarger.enlargedTemplate();
        ASSERT_EQ(page->sameAsTemplate.size(), size_t(200));
        int same = 0;
        for (int y = 0; y < 200; ++y) {
            if (!page->sameAsTemplate[size_t(y)])
                continue;
            ++same;
            EXPECT_EQ(std::memcmp(page->image.constScanLine(y), enlargedTemplate.constScanLine(y), 276), 0)
                << "row " << y << " of the sheet marked at " << mark.x() << "," << mark.y();
        }
        EXPECT_EQ(same == 200, sheetMarks.isEmpty()) << mark.x() << "," << mark.y();
        enlarger.release(page);
    }
}

TEST(FastPages, CompressedRowsInflateToTheUpFilteredImage)
{
    QImage grey(301, 7, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.scanLine(y)[x] = uchar(x * y + 3 * x);
    const QByteArray packed = deflateGreyRows(grey);
    QByteArray rows(grey.height() * (grey.width() + 1), '\0');
    uLongf size = uLongf(rows.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(rows.data()), &size,
                         reinterpret_cast<const Bytef *>(packed.constData()), uLong(packed.size())), Z_OK);
    ASSERT_EQ(qsizetype(size), rows.size());
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *line = reinterpret_cast<const uchar *>(rows.constData()) + y * (grey.width() + 1);
        ASSERT_EQ(line[0], 2) << "filter UP";
        for (int x = 0; x < grey.width(); ++x) {
            const int above = y ? grey.constScanLine(y - 1)[x] : 0;
            ASSERT_EQ(uchar(line[1 + x] + above), grey.constScanLine(y)[x]) << x << "," << y;
        }
    }
}

// PNG chunk checksums: the same as zlib's CRC-32, started afresh and continued from a running value.
TEST(FastPages, ChunkChecksumIsZlibsCrc32)
{
    QByteArray bytes(413001, Qt::Uninitialized);
    for (int i = 0; i < int(bytes.size()); ++i)
        bytes[i] = char(i * 7 + i / 13);
    for (const int size : {0, 1, 4, 15, 16, 17, 1000, 413001}) {
        const auto *data = reinterpret_cast<const Bytef *>(bytes.constData());
        EXPECT_EQ(crc32Of(0, bytes.constData(), size_t(size)), quint32(crc32(0, data, uInt(size)))) << size;
        const quint32 running = quint32(crc32(0, reinterpret_cast<const Bytef *>("IDAT"), 4));
        EXPECT_EQ(crc32Of(running, bytes.constData(), size_t(size)), quint32(crc32(running, data, uInt(size))))
            << size;
    }
}

// The PDF made while the pages were written: valid, one page per row, each page's image the
// page file's pixels, and no trace of it left in the working folder but the PDF itself.
TEST(StreamedPdf, FinishedFromTheStreamWhenTheFolderIsUnchanged)
{
    Batch batch(mixedRows().mid(0, 3));
    ASSERT_TRUE(batch.run());
    QList<QImage> pages;
    for (int row = 0; row < 3; ++row)
        pages << QImage(pagePath(row));
    batch.handler.generate_pdf(QStringLiteral("out.pdf"));
    EXPECT_EQ(batch.master.messages().mid(2),
              (QStringList{" Start to generate PDF file!", " Generate PDF file success!"}));
    EXPECT_TRUE(readFile("out.pdf").startsWith("%PDF-1.3\n%\xE2\xE3\xCF\xD3\n")) << "the streamed document";
    EXPECT_EQ(qpdfProblems("out.pdf"), QStringList());
    EXPECT_EQ(pageSizes("out.pdf"), (QList<QSizeF>{{662.4, 480}, {662.4, 480}, {662.4, 480}}));
    const QList<QImage> shown = extractImages("out.pdf", "shown");
    ASSERT_EQ(shown.size(), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(imageDifference(shown[row], pages[row]), "") << row;
    EXPECT_FALSE(QFileInfo::exists("tmp"));
    EXPECT_EQ(entries(".", {"*.part"}), QStringList());
}

struct FolderChange {
    const char *name;
    std::function<void()> change;
    QList<int> expectedPages; // rows shown, in order; -1 for the added page
};

void PrintTo(const FolderChange &c, std::ostream *os) { *os << c.name; }

class ChangedFolder : public ::testing::TestWithParam<FolderChange> {};

// Whatever happened to the folder after the pages were written, the PDF shows what it holds.
TEST_P(ChangedFolder, GivesThePdfOfWhatTheFolderHolds)
{
    Batch batch(mixedRows().mid(0, 3));
    ASSERT_TRUE(batch.run());
    QImage added(40, 30, QImage::Format_Grayscale8);
    added.fill(77u);
    added.save("added.png");
    GetParam().change();
    QList<QImage> expected;
    for (const int row : GetParam().expectedPages)
        expected << (row < 0 ? added : QImage(pagePath(row)));
    batch.handler.generate_pdf(QStringLiteral("out.pdf"));
    EXPECT_FALSE(readFile("out.pdf").startsWith("%PDF-1.3\n%\xE2\xE3\xCF\xD3\n")) << "gathered again";
    EXPECT_EQ(qpdfProblems("out.pdf"), QStringList());
    const QList<QImage> shown = extractImages("out.pdf", "shown");
    ASSERT_EQ(shown.size(), expected.size());
    for (int i = 0; i < shown.size(); ++i)
        EXPECT_EQ(imageDifference(shown[i], expected[i]), "") << i;
    EXPECT_EQ(entries(".", {"*.part"}), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ChangedFolder,
    ::testing::Values(
        FolderChange{"PageRemoved", [] { QFile::remove(pagePath(1)); }, {0, 2}},
        FolderChange{"PageAdded", [] { QFile::copy("added.png", "tmp/IMG_0003.png"); }, {0, 1, 2, -1}},
        FolderChange{"PageReplaced",
                     [] {
                         QFile::remove(pagePath(0));
                         QFile::copy("added.png", pagePath(0));
                     },
                     {-1, 1, 2}}),
    [](const auto &info) { return std::string(info.param.name); });

// Stop in the middle: no PDF, no temporary folder, no half-made document.
TEST(StreamedPdf, StopInTheMiddleLeavesNothingBehind)
{
    Batch batch(mixedRows());
    struct StopAfterTwo : PageLoopListener {
        RecordingMaster *master;
        void pageWritten(int index, int) override
        {
            if (index == 1)
                master->setFlag(false);
        }
    } stop;
    stop.master = &batch.master;
    EXPECT_FALSE(batch.handler.generate_Image(batch.sheets, stop));
    EXPECT_FALSE(QFileInfo::exists("tmp"));
    EXPECT_EQ(entries("."), entries(ORVELA_RESOURCES_DIR)) << "only the data files remain";
}

} // namespace
