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
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdio>

using namespace pdftest;

namespace {

// The label strings a page must carry, and its outline entry.
struct PageStrings {
    QStringList strings;
    QString title;
};

// Rows with CJK, Hangul, emoji, Hebrew and Arabic in the texts (a CJK cell user code makes a title
// outside ASCII; a bottle string ending in a bracket stands on a right-to-left page), one without
// user information.
QList<probe::RowTexts> rows()
{
    QList<probe::RowTexts> rows;
    for (int i = 0; i < 5; ++i)
        rows << probe::numberedRow(i);
    rows[0].userInfo = QStringLiteral("שלום עולם");
    rows[0].bottleUser = QStringLiteral("(");
    rows[1].userInfo = QStringLiteral("试剂 Plate 1 😀 🧪 한글");
    rows[2].cellUser = QStringLiteral("样本");
    rows[2].userInfo.reset();
    rows[3].userInfo = QStringLiteral("Box (7) \\ back");
    rows[4].userInfo = QStringLiteral("عينة دم");
    return rows;
}

// A page's text as a reader gives it, and what the reader said besides (its warnings).
struct ReaderText {
    QString text;
    QString said;
};

bool readerIsThere(const QString &reader)
{
    if (reader == "pdf.js")
        return QFileInfo::exists(ORVELA_PDFJS_DIR "/node_modules/pdfjs-dist/package.json");
    const QString program = reader == "poppler" ? "pdftotext" : reader == "MuPDF" ? "mutool" : "gs";
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// Page page (from 1) of pdf as one of the four readers reads it.
ReaderText readPage(const QString &reader, const QString &pdf, int page)
{
    const QString n = QString::number(page);
    ProcessResult r;
    if (reader == "poppler") {
        r = runProcess("pdftotext", {"-enc", "UTF-8", "-f", n, "-l", n, pdf, "-"}, QDir::currentPath());
    } else if (reader == "MuPDF") {
        r = runProcess("mutool", {"draw", "-q", "-F", "txt", "-o", "-", pdf, n}, QDir::currentPath());
        // Debian's MuPDF says this of itself, whatever the file.
        r.err.remove(QStringLiteral("warning: ICC support is not available\n"));
    } else if (reader == "Ghostscript") {
        r = runProcess("gs", {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=txtwrite", "-dFirstPage=" + n,
                              "-dLastPage=" + n, "-sOutputFile=-", pdf},
                       QDir::currentPath());
        // Ghostscript writes its warnings among the text.
        QStringList text;
        for (const QString &line : r.out.split('\n')) {
            if (line.contains("****") || line.contains("Warning") || line.contains("Error"))
                r.err += line + '\n';
            else
                text << line;
        }
        r.out = text.join('\n');
    } else {
        r = runProcess("node", {ORVELA_PDFJS_SCRIPT, ORVELA_PDFJS_DIR, pdf}, QDir::currentPath());
        QStringList text;
        for (const QString &line : r.out.split('\n')) {
            if (line.startsWith("Warning") || line.contains("Error"))
                r.err += line + '\n';
            else
                text << line;
        }
        r.out = text.join('\n').split('\f').value(page - 1);
    }
    if (r.exitCode != 0)
        r.err += QStringLiteral("exit status %1").arg(r.exitCode);
    return {r.out, r.err};
}

const QStringList kReaders = {"poppler", "MuPDF", "Ghostscript", "pdf.js"};

bool isRightToLeft(const QString &text)
{
    for (const QChar c : text) {
        if (c.direction() == QChar::DirR || c.direction() == QChar::DirAL)
            return true;
    }
    return false;
}

bool beyondTheBmp(const QString &text)
{
    for (const QChar c : text) {
        if (c.isSurrogate())
            return true;
    }
    return false;
}

// Strong left-to-right letters less strong right-to-left ones, as poppler counts a page to choose
// its direction.
int leftToRightLead(const QStringList &strings)
{
    int lead = 0;
    for (const QString &string : strings) {
        for (const QChar c : string)
            lead += c.direction() == QChar::DirL ? 1 : c.direction() == QChar::DirR || c.direction() == QChar::DirAL ? -1 : 0;
    }
    return lead;
}

// Whether the reader can give the string of a page back at all. MuPDF and Ghostscript give text in
// the order the page holds it and turn no right-to-left run back into the typed order; Ghostscript
// 10's txtwrite turns a character beyond the Basic Multilingual Plane into two broken halves
// whatever the ToUnicode map says; poppler reads every line of a page with more right-to-left
// letters than left-to-right ones as a right-to-left paragraph, which puts a left-to-right
// string's closing bracket in front of it.
bool readerCanGiveBack(const QString &reader, const QString &string, const QStringList &pageStrings)
{
    if (isRightToLeft(string) && (reader == "MuPDF" || reader == "Ghostscript"))
        return false;
    if (reader == "poppler" && leftToRightLead(pageStrings) < 0 && !string.isEmpty()
        && string.back().direction() == QChar::DirON)
        return false;
    return !(beyondTheBmp(string) && reader == "Ghostscript");
}

// The text without the directional marks that pdftotext puts around right-to-left runs.
QString withoutDirectionalMarks(QString text)
{
    static const QRegularExpression marks(QStringLiteral("[\u200E\u200F\u202A-\u202E\u2066-\u2069]"));
    return text.remove(marks);
}

// Every reader finds each page's strings, exactly as typed, on that page and on no other, and
// says nothing else.
void expectEveryReaderFindsThePageStrings(const QString &pdf, const QList<PageStrings> &pages)
{
    for (const QString &reader : kReaders) {
        if (!readerIsThere(reader)) {
            std::printf("%s is not installed (tools/install-deps.sh, the fixture pdfjs): not read with it\n",
                        qPrintable(reader));
            continue;
        }
        for (int n = 1; n <= pages.size(); ++n) {
            const ReaderText read = readPage(reader, pdf, n);
            EXPECT_EQ(read.said, "") << reader.toStdString() << ", page " << n;
            const QString text = withoutDirectionalMarks(read.text);
            for (int other = 1; other <= pages.size(); ++other) {
                for (const QString &s : pages[other - 1].strings) {
                    if (readerCanGiveBack(reader, s, pages[other - 1].strings)) {
                        EXPECT_EQ(text.contains(s), other == n)
                            << reader.toStdString() << ", page " << n << " and \"" << s.toStdString()
                            << "\" of page " << other << ":\n" << text.toStdString();
                    }
                }
            }
        }
    }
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
    const ProcessResult r = runProcess(tool, {"-png", "-gray", "-r", "300", "-f", n, "-l", n, "-singlefile", pdf, "raster"},
                                       QDir::currentPath());
    EXPECT_EQ(r.err, "") << tool.toStdString() << " says something of page " << page; // no font warning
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

    expectEveryReaderFindsThePageStrings(pdf, pages);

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
