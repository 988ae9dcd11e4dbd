// Searchable PDFs: every page of the batch PDF (written beside the pages, or gathered from the
// page folder) and of a single sheet carries its label strings as invisible text with a Unicode
// map, and the document an outline entry per page; the page images stay exactly as they were.
// Checked with poppler (pdftotext, pdftoppm) and qpdf, as a viewer would read the file.
#include "render/ImageHandler.h"

#include "PageProbe.h"
#include "output/PdfAssembly.h"
#include "output/PdfPageImage.h"
#include "test_pdf_tools.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace pdftest;

namespace {

// The label strings a page must carry, and its outline entry.
struct PageStrings {
    QStringList strings;
    QString title;
};

// Rows with CJK and emoji in the texts (a CJK cell user code makes a title outside ASCII), one
// without user information.
QList<probe::RowTexts> rows()
{
    QList<probe::RowTexts> rows;
    for (int i = 0; i < 4; ++i)
        rows << probe::numberedRow(i);
    rows[1].userInfo = QStringLiteral("试剂 Plate 1 😀");
    rows[2].cellUser = QStringLiteral("样本");
    rows[2].userInfo.reset();
    rows[3].userInfo = QStringLiteral("Box (7) \\ back");
    return rows;
}

QList<PageStrings> expectedPages(const QVector<LabelSheet> &sheets)
{
    QList<PageStrings> pages;
    for (const LabelSheet &s : sheets) {
        PageStrings page{{s.cellInfo, s.bottleInfo}, s.label + QStringLiteral(": ") + s.cellInfo};
        if (s.userInfo)
            page.strings << *s.userInfo;
        pages << page;
    }
    return pages;
}

QString pageText(const QString &pdf, int page)
{
    const QString n = QString::number(page);
    return runProcess("pdftotext", {"-enc", "UTF-8", "-f", n, "-l", n, pdf, "-"}, QDir::currentPath()).out;
}

// (title, page from 1) of each outline entry, as qpdf reads them.
QList<std::pair<QString, int>> outline(const QString &pdf)
{
    const ProcessResult r = runProcess("qpdf", {"--json", "--json-key=outlines", pdf}, QDir::currentPath());
    QList<std::pair<QString, int>> entries;
    for (const QJsonValue &entry : QJsonDocument::fromJson(r.out.toUtf8()).object().value("outlines").toArray())
        entries.append({entry["title"].toString(), entry["destpageposfrom1"].toInt()});
    return entries;
}

// The page as poppler rasterises it at the page images' 300 dpi, in grey, with the tool given.
QImage rasterisedPage(const QString &tool, const QString &pdf, int page)
{
    const QString n = QString::number(page);
    QFile::remove("raster.pgm");
    QFile::remove("raster.png");
    if (tool == "pdftoppm") {
        runProcess(tool, {"-gray", "-r", "300", "-f", n, "-l", n, "-singlefile", pdf, "raster"}, QDir::currentPath());
        return QImage("raster.pgm").convertToFormat(QImage::Format_Grayscale8);
    }
    runProcess(tool, {"-png", "-gray", "-r", "300", "-f", n, "-l", n, "-singlefile", pdf, "raster"}, QDir::currentPath());
    return QImage("raster.png").convertToFormat(QImage::Format_Grayscale8);
}

// The compressed data of each page's image, exactly as the PDF stores it.
QList<QByteArray> storedImageData(const QString &pdf)
{
    QPDF doc;
    doc.processFile(QFile::encodeName(pdf).constData());
    QList<QByteArray> data;
    for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(doc).getAllPages()) {
        const auto buffer = page.getImages().begin()->second.getRawStreamData();
        data << QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()), int(buffer->getSize()));
    }
    return data;
}

// Everything a searchable PDF must be, for the pages whose files lie (copied) in pageFolder.
void expectSearchable(const QString &pdf, const QList<PageStrings> &pages, const QString &pageFolder)
{
    const ProcessResult check = runProcess("qpdf", {"--check", pdf}, QDir::currentPath());
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
    EXPECT_TRUE(qpdfProblems(pdf).isEmpty()) << qpdfProblems(pdf).join('\n').toStdString();

    for (int n = 1; n <= pages.size(); ++n) {
        const QString text = pageText(pdf, n);
        for (int other = 1; other <= pages.size(); ++other)
            for (const QString &s : pages[other - 1].strings)
                EXPECT_EQ(text.contains(s), other == n)
                    << "page " << n << " and \"" << s.toStdString() << "\" of page " << other << ":\n" << text.toStdString();
    }

    QList<std::pair<QString, int>> expectedOutline;
    for (int n = 1; n <= pages.size(); ++n)
        expectedOutline.append({pages[n - 1].title, n});
    EXPECT_EQ(outline(pdf), expectedOutline);

    const QStringList files = QDir(pageFolder).entryList({"IMG_*.png"}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), pages.size());
    writePdfOfFiles(pageFolder, files, "plain.pdf"); // the same pages without their text
    const QList<QByteArray> stored = storedImageData(pdf);
    ASSERT_EQ(stored.size(), pages.size());
    for (int n = 1; n <= pages.size(); ++n) {
        const QString file = QDir(pageFolder).filePath(files[n - 1]);
        EXPECT_TRUE(stored[n - 1] == PdfPageImage::inspect(file).compressedData()) << "page image " << n << " kept";
        EXPECT_EQ(imageDifference(rasterisedPage("pdftocairo", pdf, n), QImage(file).convertToFormat(QImage::Format_Grayscale8)),
                  "")
            << "page " << n << " looks exactly as its image";
        // Poppler's other renderer moves some greys by one step when it scales any image; with
        // the text or without, it draws the same.
        if (n == 1) {
            EXPECT_EQ(imageDifference(rasterisedPage("pdftoppm", pdf, n), rasterisedPage("pdftoppm", "plain.pdf", n)), "");
        }
    }
}

void copyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QString &name : QDir(from).entryList(QDir::Files))
        QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name));
}

// One batch, its PDF written beside the pages or, after that one is dropped, gathered from the
// page folder as the fallback does.
class SearchableBatchPdf : public ::testing::TestWithParam<bool> {};

TEST_P(SearchableBatchPdf, EveryPageCarriesItsRowsStringsAndAnOutlineEntry)
{
    const bool streamed = GetParam();
    ScopedWorkDir work;
    RecordingMaster master;
    master.setFlag(true);
    ImageHandler composer(&master);
    QVector<LabelSheet> sheets = probe::labelSheets(rows());
    for (int i = 0; i < sheets.size(); ++i)
        sheets[i].label = QStringLiteral("Row %1").arg(i + 3);
    struct : PageLoopListener {
        void pageWritten(int, int) override {}
    } listener;
    ASSERT_TRUE(composer.generate_Image(sheets, listener));
    copyFolder(tmp_path(), "pages");
    if (!streamed)
        composer.discardStreamedPdf();
    composer.generate_pdf("batch.pdf");
    ASSERT_TRUE(QFileInfo::exists("batch.pdf")) << master.messages().join('\n').toStdString();
    expectSearchable("batch.pdf", expectedPages(sheets), "pages");
}

INSTANTIATE_TEST_SUITE_P(WrittenBesideThePagesOrGathered, SearchableBatchPdf, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Streamed" : "GatheredFromTheFolder"; });

TEST(SearchableSinglePdf, TheSheetCarriesItsStringsAndItsCellStringAsTitle)
{
    ScopedWorkDir work;
    RecordingMaster master;
    ImageHandler composer(&master);
    Mkdir(tmp_path());
    composer.composeSheet(QStringLiteral("SingleMode"), QStringLiteral("3A123001001AXXXX"),
                          QStringLiteral("3A123009Y"), QStringLiteral("Plate 7 样本"), kSingleCellSymbolSize);
    copyFolder(tmp_path(), "pages");
    composer.generate_pdf("single.pdf");
    expectSearchable("single.pdf", {{{"3A123001001AXXXX", "3A123009Y", "Plate 7 样本"}, "3A123001001AXXXX"}}, "pages");
}

// The box a viewer marks for a find (pdftotext -bbox reports it) in points, for the word given.
std::optional<QRectF> wordBox(const QString &pdf, const QString &word)
{
    const ProcessResult r = runProcess("pdftotext", {"-bbox", pdf, "-"}, QDir::currentPath());
    static const QRegularExpression line(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (auto it = line.globalMatch(r.out); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(5) == word)
            return QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                          QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
    }
    return std::nullopt;
}

// A find is marked over the printed text: the text lies where the sheet shows it, as long.
TEST(SearchablePdf, AFindIsMarkedOverThePrintedText)
{
    ScopedWorkDir work;
    RecordingMaster master;
    ImageHandler composer(&master);
    Mkdir(tmp_path());
    composer.composeSheet(QStringLiteral("SingleMode"), QStringLiteral("3A123001001AXXXX"),
                          QStringLiteral("3A123009Y"), QStringLiteral("Plate7"), kSingleCellSymbolSize);
    const QImage page(QDir(tmp_path()).filePath("IMG_SingleMode.png"));
    composer.generate_pdf("single.pdf");
    const double pointsPerPixel = 72.0 / 300;
    const struct {
        const char *word;
        QRect area; // on the page, in its pixels
    } cases[] = {{"3A123001001AXXXX", probe::pageRect(kCellLineArea)},
                 {"Plate7", probe::pageRect(kUserInfoLineArea)},
                 {"3A123009Y", probe::pageRect(QRect(text_bot_pos, QSize(kVerticalStripHeight, kVerticalStripWidth)))}};
    for (const auto &c : cases) {
        const std::optional<QRectF> found = wordBox("single.pdf", c.word);
        ASSERT_TRUE(found) << c.word;
        const QRect ink = probe::inkBox(page.convertToFormat(QImage::Format_Grayscale8), c.area);
        const QRectF printed(QPointF(ink.left(), ink.top()) * pointsPerPixel,
                             QPointF(ink.right() + 1, ink.bottom() + 1) * pointsPerPixel);
        const double tolerance = 4; // points: side bearings and the font's ascent and descent
        EXPECT_NEAR(found->left(), printed.left(), tolerance) << c.word;
        EXPECT_NEAR(found->right(), printed.right(), tolerance) << c.word;
        EXPECT_NEAR(found->top(), printed.top(), 2 * tolerance) << c.word;
        EXPECT_NEAR(found->bottom(), printed.bottom(), 2 * tolerance) << c.word;
    }
}

// Pages the last run did not make (another folder's) are gathered as they are, without text.
TEST(SearchablePdf, PagesOfAnotherFolderCarryNoText)
{
    ScopedWorkDir work;
    RecordingMaster master;
    ImageHandler composer(&master);
    Mkdir(tmp_path());
    composer.composeSheet(QStringLiteral("SingleMode"), QStringLiteral("3A123001001AXXXX"),
                          QStringLiteral("3A123009Y"), QStringLiteral("Plate 7"), kSingleCellSymbolSize);
    copyFolder(tmp_path(), "elsewhere");
    composer.generate_pdf("elsewhere", "other.pdf");
    EXPECT_EQ(pageText("other.pdf", 1).trimmed(), "");
    EXPECT_TRUE(outline("other.pdf").isEmpty());
    EXPECT_TRUE(qpdfProblems("other.pdf").isEmpty());
}

} // namespace
