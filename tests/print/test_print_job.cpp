// Printing through a real CUPS to virtual printers that keep each job: the job files are
// rasterised at 300 dpi and measured. Label PDFs come from the real command line.
#include "PrintProbe.h"

#include "core/Master.h"
#include "print/CalibrationSheet.h"
#include "print/CupsPrinter.h"
#include "print/PrintFlow.h"

#include <QFile>

#include <atomic>

#include <sys/stat.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <gtest/gtest.h>

using namespace printprobe;
using Kind = VirtualPrinter::Kind;

namespace {

// Fields not set here, such as copies, pages and stopped, keep PrintRequest's defaults, and a test
// changes them afterwards. An empty paper means that none was chosen.
PrintRequest on(const QString &printer, const QString &paper = QString())
{
    PrintRequest request;
    request.printer = printer;
    request.paperName = paper;
    return request;
}

// A scratch working folder with the label template, and a folder for the PDFs.
class PrintJobTest : public ::testing::Test {
protected:
    // Stands in SetUp because a skip raised there keeps the test body from running, in the
    // parameterised fixtures derived from this one as well.
    void SetUp() override { SKIP_WITHOUT_CUPS(); }

    QString errorLine() const { return lineOf("e"); }
    // Collects the warnings of every print made so far in the test. Comparing the result with an
    // empty string therefore proves that none was given, and comparing it with one full text
    // proves that there was exactly one.
    QString warningLines() const
    {
        QStringList lines;
        for (const auto &line : master.lines()) {
            if (line.type == "w")
                lines << line.message;
        }
        return lines.join('\n');
    }

    // Gives the first line of the type, or an empty string if there is none. After several prints
    // in one test an error line may thus belong to an earlier print.
    QString lineOf(const char *type) const
    {
        for (const auto &line : master.lines()) {
            if (line.type == type)
                return line.message;
        }
        return {};
    }

    // Declared first, so it is constructed before the members below and destroyed after them. The
    // settings file below has a relative name and so depends on the current folder.
    ScopedWorkDir work;
    QTemporaryDir out;
    RecordingMaster master;
    // Some refusal cases write or block this same file after the fixture is built, so the settings
    // have to be read when printing, not when this object is constructed.
    PrinterCalibrations calibrations{QStringLiteral("Orvela_Tessaroon.ini")};
};

// --- True size on every kind of paper -----------------------------------------------------------

struct PaperCase {
    const char *name;
    Kind printer;
    const char *paper; // empty: the printer's choice
    // The sheet's own size is 662.4 x 480 points, which is 233.68 x 169.33 mm or 2760 x 2000
    // pixels at 300 dpi.
    QSizeF jobPage;    // points, as the job's page must be
    // True where the sheet only fits after a quarter turn: it is 233.7 mm wide, while A4 is 210 mm
    // and Letter 216 mm wide.
    bool turned;
};

// GoogleTest finds this by argument-dependent lookup and names the case in its output; without it
// a failure would show the struct's raw bytes.
void PrintTo(const PaperCase &c, std::ostream *os)
{
    *os << c.name;
}

const PaperCase kPapers[] = {
    {"OwnSizeWhereOffered", Kind::LabelSheet, "", {662.4, 480}, false},
    {"A3Upright", Kind::LabelSheet, "A3", {841.89, 1190.55}, false},
    {"A4TurnedAQuarter", Kind::Office, "A4", {595.28, 841.89}, true},
    {"LetterByDefault", Kind::Office, "", {612, 792}, true},
};

// WithParamInterface is used instead of TestWithParam because PrintJobTest already derives from
// ::testing::Test, and a second Test base would be ambiguous.
class PrintOnPaper : public PrintJobTest, public ::testing::WithParamInterface<PaperCase> {};

// The page is the paper's; the sheet sits at the top left of the printable area the printer
// names, every symbol where it belongs within 0.2 mm, its module size that of the PDF within 1 %.
TEST_P(PrintOnPaper, SheetKeepsItsTrueSizeAtTheTopLeftOfThePrintableArea)
{
    const PaperCase &c = GetParam();
    VirtualPrinter printer(c.printer);
    ASSERT_PRINTER_RUNS(printer);
    const QString pdf = singleLabelPdf(out.path());
    ASSERT_FALSE(pdf.isEmpty());

    const PrintResult result = printPdf(master, pdf, on(printer.name(), QString::fromLatin1(c.paper)), calibrations);
    // Acceptance only says that the queue took the job. What was really sent is judged from the
    // file the virtual printer kept, so the test waits for that next.
    ASSERT_TRUE(result.accepted) << errorLine().toStdString();
    const QList<ReceivedJob> jobs = printer.waitForJobs(1);
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(pageCount(jobs[0].pdf), 1);
    const QSizeF page = pageSize(jobs[0].pdf);
    // Half a point is about 0.18 mm, enough for rounding in paper sizes but far too little to take
    // A4 (595.28 wide) for Letter (612 wide).
    EXPECT_NEAR(page.width(), c.jobPage.width(), 0.5);
    EXPECT_NEAR(page.height(), c.jobPage.height(), 0.5);

    // The printable area's corner as the printer described the paper, seen with the sheet upright.
    const MediaCol media = mediaCol(jobs[0]);
    ASSERT_GT(media.width, 0) << "the printer got no paper description";
    // A turned sheet has its top edge along the paper's left side and its left edge along the
    // paper's bottom. Seen upright, the distance across is therefore the bottom margin and the
    // distance down the left one: margins of 3.4 mm left and 6.35 mm bottom give the corner (6.35,
    // 3.4).
    const QPointF corner = c.turned ? QPointF(media.bottom, media.left) : QPointF(media.left, media.top);
    // The PDF's own raster is the measure for the printed one. A turned page is brought upright
    // first, so both are compared in the sheet's own directions and differ only by the corner.
    expectSymbolsPrinted(raster(pdf), raster(jobs[0].pdf, 1, c.turned), corner);
    // The default of "1" lets a job that carries no copies attribute count as a single copy.
    EXPECT_EQ(jobs[0].attributes.value("IPP_COPIES", "1"), "1");
}

INSTANTIATE_TEST_SUITE_P(Papers, PrintOnPaper, ::testing::ValuesIn(kPapers),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Calibration moves and stretches by exactly what was set -------------------------------------

struct CalibrationCase {
    const char *name;
    Kind printer;
    // In the order x offset, y offset (mm), x scale, y scale (percent, 100 being true size). A
    // positive y offset moves the sheet down, a negative one up.
    PrinterCalibration calibration;
};

void PrintTo(const CalibrationCase &c, std::ostream *os)
{
    *os << c.name;
}

// On its own paper the sheet has no room to spare, so the first two cases also reach past the
// edge: a 2.5 mm shift by 2.5 mm, and 101 % of 233.68 mm by about 2.3 mm. Such small overhangs
// must still print.
const CalibrationCase kCalibrations[] = {
    {"MovedOnTheSheetsOwnPaper", Kind::LabelSheet, {2.5, -1.5, 100, 100}},
    {"StretchedOnTheSheetsOwnPaper", Kind::LabelSheet, {0, 0, 101, 99}},
    {"MovedAndStretchedOnTurnedLetter", Kind::Office, {-1.2, 3, 99.5, 100.8}},
};

class PrintCalibrated : public PrintJobTest, public ::testing::WithParamInterface<CalibrationCase> {};

TEST_P(PrintCalibrated, SymbolsMoveAndStretchByTheSetAmounts)
{
    const CalibrationCase &c = GetParam();
    VirtualPrinter printer(c.printer);
    ASSERT_PRINTER_RUNS(printer);
    // Must come before the print, which looks the calibration up under the printer's name; the
    // request itself carries none.
    calibrations.save(printer.name(), c.calibration);
    const QString pdf = singleLabelPdf(out.path());

    const PrintResult result = printPdf(master, pdf, on(printer.name()), calibrations);
    ASSERT_TRUE(result.accepted) << errorLine().toStdString();
    EXPECT_TRUE(master.messages().filter("calibrated: " + c.calibration.describe()).size() == 1) << master.messages().join('\n').toStdString();
    const QList<ReceivedJob> jobs = printer.waitForJobs(1);
    ASSERT_EQ(jobs.size(), 1);
    // The Office printer is asked for no paper here and takes Letter, too narrow for the upright
    // sheet, so the kind of printer alone decides the turn.
    const bool turned = c.printer == Kind::Office;
    const MediaCol media = mediaCol(jobs[0]);
    // The offsets are added after the margins have been swapped, because they follow the sheet's
    // directions and not the paper's. On turned Letter the x offset of -1.2 mm thus shifts the
    // print along the paper's length. The scale does not enter the corner, as stretching starts
    // from the sheet's top left.
    const QPointF corner = (turned ? QPointF(media.bottom, media.left) : QPointF(media.left, media.top))
                           + QPointF(c.calibration.offsetXMm, c.calibration.offsetYMm);
    expectSymbolsPrinted(raster(pdf), raster(jobs[0].pdf, 1, turned), corner, c.calibration.scaleXPercent,
                         c.calibration.scaleYPercent);
}

INSTANTIATE_TEST_SUITE_P(Calibrations, PrintCalibrated, ::testing::ValuesIn(kCalibrations),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Pages, copies, and the page images carried unchanged ---------------------------------------

TEST_F(PrintJobTest, PageRangeAndCopiesReachThePrinter)
{
    VirtualPrinter printer(Kind::LabelSheet);
    ASSERT_PRINTER_RUNS(printer);
    const QString pdf = batchPdf(out.path(), 3);
    ASSERT_EQ(pageCount(pdf), 3);

    PrintRequest request = on(printer.name());
    request.copies = 2;
    // Matters only with more than one copy: uncollated copies come out as pages 2, 2, 3, 3 instead
    // of 2, 3, 2, 3.
    request.collate = false;
    // Pages count from 1 and both ends belong to the range, so {2, 3} means two pages.
    request.pages = PageRange{2, 3};
    const PrintResult result = printPdf(master, pdf, request, calibrations);
    ASSERT_TRUE(result.accepted) << errorLine().toStdString();
    EXPECT_EQ(result.pages, 2);
    const QList<ReceivedJob> jobs = printer.waitForJobs(1);
    ASSERT_EQ(jobs.size(), 1);
    // Copies travel as a job attribute. The PDF in the job holds each chosen page once, which is
    // why its page count below is 2 and not 4.
    EXPECT_EQ(jobs[0].attributes.value("IPP_COPIES"), "2");
    EXPECT_EQ(jobs[0].attributes.value("IPP_MULTIPLE_DOCUMENT_HANDLING"), "separate-documents-uncollated-copies");
    ASSERT_EQ(pageCount(jobs[0].pdf), 2);
    for (int page = 1; page <= 2; ++page) {
        // The same box serves both rasters because this printer uses the sheet's own size, where
        // nothing is shifted. It is widened by 12 on each side so that the symbol's border is not
        // cut off. Printed page 1 is compared with page 2 of the PDF.
        const QString sheet = readSymbol(raster(pdf, page + 1), symbolBoxes()[0].adjusted(-12, -12, 12, 12));
        const QString printed = readSymbol(raster(jobs[0].pdf, page), symbolBoxes()[0].adjusted(-12, -12, 12, 12));
        // An unreadable symbol must fail here, or two empty readings would count as equal below.
        ASSERT_FALSE(sheet.isEmpty()) << "page " << page + 1 << " of the PDF";
        EXPECT_EQ(printed, sheet) << "printed page " << page << " is page " << page + 1 << " of the PDF";
    }
    EXPECT_EQ(master.messages().filter("Printing plates.pdf on " + printer.name() + ": pages 2-3 of 3, 2 copies, on ").size(), 1);
    // CUPS names a job by its queue and number, as in queue-12. Being the last message, it also
    // shows that nothing was reported after the acceptance.
    EXPECT_EQ(master.messages().last(), QStringLiteral("Print job %1-%2 accepted by %1").arg(printer.name()).arg(result.jobId));
}

// The compressed image of the page reaches the printer byte for byte: nothing resampled or
// recompressed on the way (what CUPS itself does to the job included).
TEST_F(PrintJobTest, PageImageReachesThePrinterUnchanged)
{
    VirtualPrinter printer(Kind::Office);
    ASSERT_PRINTER_RUNS(printer);
    const QString pdf = singleLabelPdf(out.path());
    // A4 is chosen because the sheet has to be turned there, so the test shows that even a rotated
    // page keeps its image data and is turned by its placement alone.
    ASSERT_TRUE(printPdf(master, pdf, on(printer.name(), "A4"), calibrations).accepted);
    const QList<ReceivedJob> jobs = printer.waitForJobs(1);
    ASSERT_EQ(jobs.size(), 1);
    // Takes the stream as stored, without decoding it, and appends the /Filter entry, so that
    // equal bytes declared under another compression would still differ. The bytes are copied,
    // since the buffer ends with the callback. With several images on the page the last one
    // visited counts.
    const auto imageOf = [](const QString &file) {
        QPDF doc;
        doc.processFile(QFile::encodeName(file).constData());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(doc).getAllPages();
        QByteArray data;
        // The first argument makes the search go into form XObjects too, so the image is still
        // found if the page content was wrapped in one on its way.
        pages.at(0).forEachImage(true, [&data](QPDFObjectHandle &image, QPDFObjectHandle &, std::string const &) {
            const auto raw = image.getRawStreamData();
            data = QByteArray(reinterpret_cast<const char *>(raw->getBuffer()), int(raw->getSize()))
                   + QByteArray::fromStdString(image.getDict().getKey("/Filter").unparse());
        });
        return data;
    };
    const QByteArray original = imageOf(pdf);
    // If no image were found, both results would be empty and equal; asking for a real amount of
    // data rules that out.
    ASSERT_GT(original.size(), 10000);
    // Compared inside EXPECT_TRUE so that a failure does not dump the image bytes into the log.
    EXPECT_TRUE(imageOf(jobs[0].pdf) == original) << "the page image changed on its way to the printer";
}

// --- The calibration sheet ----------------------------------------------------------------------

class CalibrationSheetPrint : public PrintJobTest, public ::testing::WithParamInterface<Kind> {};

// Its rulers measure 100 mm, its crosshairs lie where it says, on any paper.
TEST_P(CalibrationSheetPrint, RulersMeasureAHundredMillimetresAndCrosshairAIsWhereTheTextSays)
{
    VirtualPrinter printer(GetParam());
    ASSERT_PRINTER_RUNS(printer);
    // A4 has to be named because this Office printer would otherwise use Letter; the label printer
    // gets no paper name and falls back to the sheet's own size.
    const PrintRequest request = on(printer.name(), GetParam() == Kind::Office ? "A4" : "");
    ASSERT_TRUE(printCalibrationSheet(master, request, calibrations).accepted) << errorLine().toStdString();
    const QList<ReceivedJob> jobs = printer.waitForJobs(1);
    ASSERT_EQ(jobs.size(), 1);
    const bool turned = GetParam() == Kind::Office;
    const MediaCol media = mediaCol(jobs[0]);
    const QPointF corner = turned ? QPointF(media.bottom, media.left) : QPointF(media.left, media.top);
    const QImage printed = raster(jobs[0].pdf, 1, turned);
    // Each search starts at the expected place on the page, the printable corner plus the
    // crosshair's position on the sheet. The result is measured from the page's corner, not the
    // sheet's.
    const QPointF a = crosshairMm(printed, corner + CalibrationSheet::kA);
    const QPointF b = crosshairMm(printed, corner + CalibrationSheet::kB);
    const QPointF c = crosshairMm(printed, corner + CalibrationSheet::kC);
    const QPointF d = crosshairMm(printed, corner + CalibrationSheet::kD);
    // Differences between crosshairs cancel the corner, so these six checks judge size and
    // squareness only; the sheet's position is checked below against the printed text. The
    // tolerance of 0.2 mm is a little over two pixels at 300 dpi.
    EXPECT_NEAR(b.x() - a.x(), 100, 0.2);
    EXPECT_NEAR(b.y() - a.y(), 0, 0.2);
    EXPECT_NEAR(c.y() - a.y(), 100, 0.2);
    EXPECT_NEAR(c.x() - a.x(), 0, 0.2);
    // D lies farthest from A, 200 mm across and 135 mm down, so a scale error shows most here: 0.2
    // mm over 200 mm is 0.1 %.
    EXPECT_NEAR(d.x() - a.x(), 200, 0.2);
    EXPECT_NEAR(d.y() - a.y(), 135, 0.2);

    // Words in reading order; text turned with the sheet comes out a word a line.
    const QString text = runProcess("pdftotext", {"-raw", jobs[0].pdf, "-"}, QDir::tempPath()).out.simplified();
    EXPECT_TRUE(text.contains("Printer: " + printer.name())) << text.toStdString();
    // Gives the distance printed on the sheet, or -1 if the sentence is missing, which then fails
    // the comparison with the measured, positive distance.
    const auto said = [&text](const QString &edge) {
        const auto m = QRegularExpression("Paper's " + edge + " edge to the centre of A should be ([\\d.]+) mm").match(text);
        return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
    };
    // The sheet's own statement is held against the measurement. A lies 15 mm from the sheet's
    // corner, so a printable area starting 6.35 mm in has to be announced as about 21.35 mm. On
    // turned A4 the edge called left here is the paper's bottom one, because the raster is seen
    // upright.
    EXPECT_NEAR(said("left"), a.x(), 0.2) << text.toStdString();
    EXPECT_NEAR(said("top"), a.y(), 0.2) << text.toStdString();

    // The mark at the sheet's top-left corner, and the feed arrow along the way the paper goes:
    // up the sheet standing upright, to its right when it is turned (the paper's top edge).
    EXPECT_TRUE(text.contains("top-left corner of the sheet")) << text.toStdString();
    EXPECT_TRUE(text.contains("FEED: paper's top edge, fed first by most printers")) << text.toStdString();
    // Measures how far the ink reaches within a small window centred at a point of the sheet, in
    // mm. The window is given from the sheet's corner, moved by the printable corner and converted
    // to pixels, then rounded outwards to whole ones.
    const auto inkMm = [&](QPointF centreMm, QSizeF sizeMm) {
        const QPointF topLeft = corner + centreMm - QPointF(sizeMm.width() / 2, sizeMm.height() / 2);
        return inkIn(printed, QRectF(topLeft * kPxPerMm, sizeMm * kPxPerMm).toAlignedRect()).size / kPxPerMm;
    };
    // The window covers 1.5 to 8.5 mm across and 0.9 to 2.1 mm down, a strip along the top arm;
    // the next check mirrors it for the left arm. More than 5.5 of its 7 mm must be spanned by
    // ink.
    EXPECT_GT(inkMm({5, 1.5}, {7, 1.2}).width(), 5.5) << "the corner mark's arm along the sheet's top";
    EXPECT_GT(inkMm({1.5, 5}, {1.2, 7}).height(), 5.5) << "the corner mark's arm down the sheet's left";
    // The window is 12 mm long and only 1.2 mm wide, laid along the shaft, so that text beside it
    // does not count. Turned, it spans x 215 to 227 mm at y 128; upright, y 8 to 20 mm at x 226.
    const QSizeF shaft = turned ? inkMm({221, 128}, {12, 1.2}) : inkMm({226, 14}, {1.2, 12});
    EXPECT_GT(turned ? shaft.width() : shaft.height(), 10) << "the feed arrow";
}

INSTANTIATE_TEST_SUITE_P(Printers, CalibrationSheetPrint, ::testing::Values(Kind::LabelSheet, Kind::Office),
                         [](const auto &info) { return info.param == Kind::Office ? "TurnedOnA4" : "OwnSize"; });

// Values still being tried in the dialog print with the sheet and are named on it.
TEST_F(PrintJobTest, CalibrationSheetPrintsWithTheValuesGiven)
{
    VirtualPrinter printer(Kind::LabelSheet);
    ASSERT_PRINTER_RUNS(printer);
    // A saved calibration that must not be used: with it, crosshair A would land at 5 + 15 = 20
    // mm, not at the 16.53 mm expected below.
    calibrations.save(printer.name(), {5, 5, 100, 100});
    // These values also decide the warning at the end. The sheet starts 0.5 mm above the paper,
    // and its right edge lands at 1.5 + 233.68 x 1.002 = 235.65 mm, 2.0 mm too far. The bottom
    // edge, at about 168.2 mm, stays on the paper and is not named.
    const PrinterCalibration trying{1.5, -0.5, 100.2, 99.6};
    ASSERT_TRUE(printCalibrationSheet(master, on(printer.name()), calibrations, trying).accepted);
    const QList<ReceivedJob> jobs = printer.waitForJobs(1);
    ASSERT_EQ(jobs.size(), 1);
    const QImage printed = raster(jobs[0].pdf);
    const QPointF a = crosshairMm(printed, QPointF(1.5, -0.5) + CalibrationSheet::kA);
    const QPointF b = crosshairMm(printed, QPointF(1.5, -0.5) + CalibrationSheet::kB);
    // The scale also stretches A's own 15 mm distance from the sheet's corner: 1.5 + 15.03 = 16.53
    // mm across and -0.5 + 14.94 = 14.44 mm down.
    EXPECT_NEAR(a.x(), 1.5 + 15 * 1.002, 0.2);
    EXPECT_NEAR(a.y(), -0.5 + 15 * 0.996, 0.2);
    EXPECT_NEAR(b.x() - a.x(), 100.2, 0.2);
    const QString text = runProcess("pdftotext", {"-raw", jobs[0].pdf, "-"}, QDir::tempPath()).out.simplified();
    EXPECT_TRUE(text.contains("Printed with: " + trying.describe())) << text.toStdString();
    // What the calibration takes past the paper's edge is said, never cut silently.
    EXPECT_TRUE(warningLines().contains("With its calibration the sheet reaches 0.5 mm past the top edge and 2.0 mm "
                                        "past the right edge of the paper on "))
        << warningLines().toStdString();
}

// --- Every refusal gives its line, and no job --------------------------------------------------

struct RefusalCase {
    const char *name;
    // May also damage, remove or replace the file behind the path before printing.
    std::function<QString(VirtualPrinter &, QString &pdf)> prepare; // gives the printer to ask for
    // EnvDL is 110 x 220 mm, too small for the sheet either way round, while B0 is a paper this
    // printer does not offer.
    const char *paper;
    std::optional<PageRange> pages;
    // Compared as a beginning only, so a text that ends in an open bracket leaves the detail after
    // it free.
    const char *reason; // what the error line says after "Cannot print one.pdf on PRINTER: "
};

void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

const RefusalCase kRefusals[] = {
    {"UnknownPrinter", [](VirtualPrinter &, QString &) { return QStringLiteral("no-such-printer"); }, "", {},
     "unknown printer"},
    {"StoppedPrinter",
     [](VirtualPrinter &p, QString &) {
         p.stop("Out of labels");
         return p.name();
     },
     "", {}, "the printer is stopped (Out of labels)"},
    {"PrinterRefusingJobs",
     [](VirtualPrinter &p, QString &) {
         // The one case that CUPS itself turns down, so it is the only one in which printing has
         // already been announced.
         p.refuseJobs();
         return p.name();
     },
     "", {}, "the printer refused the job ("},
    {"FileGone",
     [](VirtualPrinter &p, QString &pdf) {
         QFile::remove(pdf);
         return p.name();
     },
     "", {}, "the file is gone ("},
    {"NoPdf",
     [](VirtualPrinter &p, QString &pdf) {
         QFile file(pdf);
         // The file closes when the lambda returns, so its new content is on disk before the print
         // opens it.
         file.open(QIODevice::WriteOnly | QIODevice::Truncate);
         file.write("plain text, no PDF\n");
         return p.name();
     },
     "", {}, "it is no PDF that can be read ("},
    {"SheetLargerThanThePaper", [](VirtualPrinter &p, QString &) { return p.name(); }, "EnvDL", {},
     "the sheet (233.7 x 169.3 mm) is larger than the printable area of"},
    {"PaperThePrinterLacks", [](VirtualPrinter &p, QString &) { return p.name(); }, "B0", {},
     "the printer offers no paper named \"B0\""},
    {"PagesTheFileLacks", [](VirtualPrinter &p, QString &) { return p.name(); }, "", PageRange{2, 3},
     "the PDF has 1 page, so pages 2-3 cannot be printed"},
    {"AFolderAtTheName",
     [](VirtualPrinter &p, QString &pdf) {
         QFile::remove(pdf);
         QDir().mkdir(pdf);
         return p.name();
     },
     "", {}, "it is a folder, not a PDF file ("},
    {"APipeAtTheName",
     [](VirtualPrinter &p, QString &pdf) {
         // Opening a FIFO for reading waits until someone writes to it, so the kind of file has to
         // be found out before it is opened, or the print would hang.
         QFile::remove(pdf);
         ::mkfifo(QFile::encodeName(pdf).constData(), 0600);
         return p.name();
     },
     "", {}, "it is a pipe (FIFO), not a PDF file ("},
    {"ADeviceAtTheName",
     [](VirtualPrinter &p, QString &pdf) {
         QFile::remove(pdf);
         // A symbolic link to a device that can be read without end: the check must follow the
         // link, and must come before any attempt to read the whole file.
         QFile::link(QStringLiteral("/dev/zero"), pdf);
         return p.name();
     },
     "", {}, "it is a device, not a PDF file ("},
    {"CalibrationThatCannotBeUsed",
     [](VirtualPrinter &p, QString &) {
         // Written by hand to put a value in the file that is a number in form only. Comparisons
         // with NaN are false, so a plain test for too large or too small would let it through.
         QFile file(QStringLiteral("Orvela_Tessaroon.ini"));
         file.open(QIODevice::WriteOnly);
         file.write("[" + PrinterCalibrations::sectionName(p.name()).toUtf8() + "]\noffset_x_mm = nan\n");
         return p.name();
     },
     "", {}, "the calibration of "},
    {"SettingsFileThatCannotBeRead",
     [](VirtualPrinter &p, QString &) {
         // A folder under the settings file's name exists but cannot be read as a file. It must
         // lead to a refusal, not pass for a printer without a calibration.
         QDir().mkdir(QStringLiteral("Orvela_Tessaroon.ini"));
         return p.name();
     },
     "", {}, "the calibration of "},
    {"CalibratedSheetPastThePaper",
     [](VirtualPrinter &p, QString &) {
         // Uses its own object on the same file because the table cannot reach the fixture. On
         // Letter the width alone is too much: 50 + 233.68 x 1.1 = 307 mm against a length of 279
         // mm.
         PrinterCalibrations(QStringLiteral("Orvela_Tessaroon.ini")).save(p.name(), {50, 50, 110, 110});
         return p.name();
     },
     "", {},
     "with its calibration (x offset +50.00 mm, y offset +50.00 mm, x scale 110.00 %, y scale 110.00 %) the sheet "
     "reaches "},
};

class PrintRefused : public PrintJobTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PrintRefused, ErrorLineNamesThePrinterAndTheReasonAndNoJobIsMade)
{
    const RefusalCase &c = GetParam();
    VirtualPrinter printer(Kind::Office);
    ASSERT_PRINTER_RUNS(printer);
    QString pdf = singleLabelPdf(out.path());
    // A fixed name makes the start of the error line predictable. It is set before prepare runs,
    // as the cases work on the file under its final path.
    const QString one = QDir(out.path()).filePath("one.pdf");
    ASSERT_TRUE(QFile::rename(pdf, one));
    pdf = one;
    // prepare runs while the request is built, and so before printPdf: it brings about the fault
    // and gives the printer's name. As it takes pdf by reference, the print below uses whatever
    // path it leaves.
    PrintRequest request = on(c.prepare(printer, pdf), QString::fromLatin1(c.paper));
    request.pages = c.pages;

    const PrintResult result = printPdf(master, pdf, request, calibrations);
    EXPECT_FALSE(result.accepted);
    const QString line = errorLine();
    EXPECT_TRUE(line.startsWith(QStringLiteral("Cannot print one.pdf on %1: %2").arg(request.printer, c.reason)))
        << line.toStdString();
    // A refusal by CUPS itself follows the line that printing started; the others come first.
    const bool askedCups = QByteArray(c.reason).startsWith("the printer refused the job");
    // Counts lines of all types, so a stray warning or a start message before an early refusal
    // would fail as well.
    EXPECT_EQ(master.lines().size(), askedCups ? 2 : 1) << master.messages().join('\n').toStdString();
    // Cancelled jobs stay in this list too, so an empty one means that no job was ever created,
    // not just that none is waiting.
    EXPECT_EQ(printer.queuedJobs(), QStringList()) << "no job made";
}

INSTANTIATE_TEST_SUITE_P(Refusals, PrintRefused, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PrintJobTest, WithoutAPrinterNameTheDefaultPrinterPrintsAndWithoutOneNothingDoes)
{
    VirtualPrinter printer(Kind::Office);
    ASSERT_PRINTER_RUNS(printer);
    const QString pdf = singleLabelPdf(out.path());

    // Relies on no default printer being set. The virtual printer exists already, so this also
    // shows that an available queue is not picked by itself.
    const PrintResult none = printPdf(master, pdf, PrintRequest(), calibrations);
    EXPECT_FALSE(none.accepted);
    EXPECT_EQ(errorLine(), QStringLiteral("Cannot print %1: no default printer is set; choose a printer")
                               .arg(QFileInfo(pdf).fileName()));

    // CUPS takes the user's default destination from LPDEST. It is set only now because it holds
    // for the whole process and would have spoiled the first half of the test.
    qputenv("LPDEST", printer.name().toUtf8());
    const PrintResult byDefault = printPdf(master, pdf, PrintRequest(), calibrations);
    EXPECT_TRUE(byDefault.accepted);
    // The result names the printer really used, though the request left it empty.
    EXPECT_EQ(byDefault.printer, printer.name());
    EXPECT_EQ(printer.waitForJobs(1).size(), 1);
}

// --- The queue's paper, the calibration's paper -------------------------------------------------

// One rule for every path: the queue's default paper unless a paper is chosen, for label sheets
// and the calibration sheet alike.
TEST_F(PrintJobTest, QueuesDefaultPaperUnlessOneIsChosen)
{
    VirtualPrinter office(Kind::Office, QStringLiteral("A4"));
    // This printer does offer the sheet's own size, yet its queue is set to Letter: the queue's
    // default has to win over the better fitting paper.
    VirtualPrinter labels(Kind::LabelSheet, QStringLiteral("Letter"));
    ASSERT_PRINTER_RUNS(office);
    ASSERT_PRINTER_RUNS(labels);
    const QString pdf = singleLabelPdf(out.path());
    ASSERT_FALSE(pdf.isEmpty());

    // The order of these prints counts, since the received jobs are matched to their papers by
    // position: label sheet, calibration sheet, then the one with Letter chosen.
    ASSERT_TRUE(printPdf(master, pdf, on(office.name()), calibrations).accepted) << errorLine().toStdString();
    ASSERT_TRUE(printCalibrationSheet(master, on(office.name()), calibrations).accepted) << errorLine().toStdString();
    ASSERT_TRUE(printPdf(master, pdf, on(office.name(), "Letter"), calibrations).accepted) << errorLine().toStdString();
    ASSERT_TRUE(printPdf(master, pdf, on(labels.name()), calibrations).accepted) << errorLine().toStdString();
    const QList<ReceivedJob> onOffice = office.waitForJobs(3);
    const QList<ReceivedJob> onLabels = labels.waitForJobs(1);
    ASSERT_EQ(onOffice.size(), 3);
    ASSERT_EQ(onLabels.size(), 1);
    const QSizeF a4(595.28, 841.89), letter(612, 792);
    for (const auto &[job, paper] : {std::pair{onOffice[0], a4}, {onOffice[1], a4}, {onOffice[2], letter},
                                     {onLabels[0], letter}}) {
        const QSizeF page = pageSize(job.pdf);
        EXPECT_NEAR(page.width(), paper.width(), 0.5) << job.pdf.toStdString();
        EXPECT_NEAR(page.height(), paper.height(), 0.5) << job.pdf.toStdString();
    }
    // Two of the three office prints used the A4 default; the third went to Letter and must not
    // match.
    EXPECT_TRUE(master.messages().filter("on A4 (210 x 297 mm), turned a quarter").size() == 2)
        << master.messages().join('\n').toStdString();
}

// A calibration remembers the paper it was made on; a print on another paper says so by name.
TEST_F(PrintJobTest, CalibrationMadeOnAnotherPaperIsTold)
{
    VirtualPrinter office(Kind::Office, QStringLiteral("A4"));
    ASSERT_PRINTER_RUNS(office);
    const QString pdf = singleLabelPdf(out.path());
    // The paper is stored under its standard PWG name while the queue calls it A4; both have to be
    // recognised as the same paper, or the first print would warn.
    calibrations.save(office.name(), {1, 1, 100, 100}, QStringLiteral("iso_a4_210x297mm"));

    ASSERT_TRUE(printPdf(master, pdf, on(office.name()), calibrations).accepted) << errorLine().toStdString();
    // Has to be checked before the second print, because warnings add up over the test.
    EXPECT_EQ(warningLines(), QString());
    ASSERT_TRUE(printPdf(master, pdf, on(office.name(), "Letter"), calibrations).accepted) << errorLine().toStdString();
    EXPECT_EQ(warningLines(), office.name() + " prints on Letter (216 x 279 mm), but its calibration was made on A4 (210 "
                                              "x 297 mm): it may not hold on this paper; print the calibration sheet on "
                                              "Letter (216 x 279 mm) to check");
    EXPECT_EQ(office.waitForJobs(2).size(), 2) << "a warning, not a refusal";
}

TEST_F(PrintJobTest, CalibrationTakingTheSheetFarPastThePaperIsRefusedSayingByHowMuch)
{
    VirtualPrinter labels(Kind::LabelSheet);
    ASSERT_PRINTER_RUNS(labels);
    const QString pdf = singleLabelPdf(out.path());
    // Right edge: 50 + 233.68 x 1.1 - 233.68 = 73.4 mm too far. Bottom edge: 50 + 169.33 x 1.1 -
    // 169.33 = 66.9 mm. The sheet moves away from the left and top edges, so these are not named.
    calibrations.save(labels.name(), {50, 50, 110, 110});
    EXPECT_FALSE(printPdf(master, pdf, on(labels.name()), calibrations).accepted);
    EXPECT_TRUE(errorLine().contains("the sheet reaches 73.4 mm past the right edge and 66.9 mm past the bottom edge of "
                                     "the paper on "))
        << errorLine().toStdString();
    EXPECT_EQ(labels.queuedJobs(), QStringList());
}

// --- Job names, stops and files that change -----------------------------------------------------

TEST(JobName, ShortenedAtACharacterBoundaryToWhatAQueueTakes)
{
    EXPECT_EQ(jobName(QStringLiteral("plates.pdf")), QByteArray("plates.pdf"));
    // A name of exactly the greatest length is still left whole; shortening starts one byte later.
    EXPECT_EQ(jobName(QString(kMaxJobNameBytes, 'x')), QByteArray(kMaxJobNameBytes, 'x'));
    // Characters of one, two, three and four bytes in UTF-8, making 200 or 240 bytes a title, so
    // that the cut meets each length of character.
    for (const QString &title : {QString(200, 'x'), QString(120, QChar(0xE9)), QString(80, QChar(0x20AC)),
                                 QString::fromUtf8("\xF0\x9F\xA7\xAA").repeated(60)}) {
        const QByteArray name = jobName(title);
        EXPECT_LE(name.size(), kMaxJobNameBytes);
        // A character that no longer fits is dropped whole, so the name may fall a few bytes short
        // of the limit, but not by more than six.
        EXPECT_GE(name.size(), kMaxJobNameBytes - 6);
        EXPECT_TRUE(name.endsWith("..."));
        // Without the three dots the rest must be a true beginning of the title. Half a character
        // would decode to a replacement character and not match.
        EXPECT_TRUE(title.startsWith(QString::fromUtf8(name.chopped(3)))) << "whole characters only";
    }
}

TEST_F(PrintJobTest, LongFileNameKeepsTheQueuePrinting)
{
    VirtualPrinter office(Kind::Office);
    ASSERT_PRINTER_RUNS(office);
    const QString pdf = singleLabelPdf(out.path());
    // 125 characters of two bytes each plus the five of "x.pdf" make 255 bytes, the longest file
    // name that common Linux file systems take.
    const QString longName = QDir(out.path()).filePath(QString(125, QChar(0xE9)) + "x.pdf");
    ASSERT_EQ(QFileInfo(longName).fileName().toUtf8().size(), 255);
    ASSERT_TRUE(QFile::rename(pdf, longName));
    ASSERT_TRUE(printPdf(master, longName, on(office.name()), calibrations).accepted) << errorLine().toStdString();
    // Printed a second time because a job that breaks its queue may itself have been accepted;
    // only the next one shows whether the queue still works.
    ASSERT_TRUE(printPdf(master, longName, on(office.name()), calibrations).accepted) << errorLine().toStdString();
    EXPECT_EQ(office.waitForJobs(2, 30000).size(), 2);
    EXPECT_TRUE(office.isEnabled()) << office.queuedJobs().join('\n').toStdString();
}

// A stop while the job is sent cancels it: nothing is left waiting in the queue.
TEST_F(PrintJobTest, StopWhileSendingCancelsTheJob)
{
    VirtualPrinter office(Kind::Office);
    ASSERT_PRINTER_RUNS(office);
    const QString pdf = singleLabelPdf(out.path());
    PrintRequest request = on(office.name());
    // Asked by the connections' watch threads as well.
    std::atomic<bool> made{false};
    // Asks for the stop as soon as the queue lists the job, which places it after the job's
    // creation and before the sending ends; an earlier stop would leave nothing to cancel. Once
    // made is seen as true, the queue is not asked again.
    request.stopped = [&] { return made = made || !office.queuedJobs().isEmpty(); }; // once the job is made
    const PrintResult result = printPdf(master, pdf, request, calibrations);
    EXPECT_FALSE(result.accepted);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(errorLine(), QStringLiteral("Cannot print %1 on %2: stopped while the job was sent: the job is cancelled")
                               .arg(QFileInfo(pdf).fileName(), office.name()));
    // Lists only jobs that are still waiting or printing. Empty output gives an empty list because
    // empty parts are skipped.
    const QStringList pending = runProcess("lpstat", {"-W", "not-completed", "-o", office.name()}, QDir::tempPath())
                                    .out.split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(pending, QStringList());
    EXPECT_EQ(office.queuedJobs().size(), 1) << "the job was made, and cancelled";
}

// The job holds the PDF as it was read: a file overwritten while the job is sent is not what
// gets printed.
TEST_F(PrintJobTest, FileOverwrittenWhileSentPrintsAsItWasRead)
{
    VirtualPrinter labels(Kind::LabelSheet);
    ASSERT_PRINTER_RUNS(labels);
    QTemporaryDir otherFolder;
    const QString pdf = singleLabelPdf(out.path(), QStringLiteral("3A123001"));
    // Written to a second folder so that the two PDFs cannot overwrite each other; their differing
    // numbers make a swap visible in the symbols.
    const QString other = singleLabelPdf(otherFolder.path(), QStringLiteral("3A123999"));
    ASSERT_FALSE(pdf.isEmpty());
    ASSERT_FALSE(other.isEmpty());
    const QString original = QDir(otherFolder.path()).filePath("original.pdf");
    // The comparison at the end needs the first content, which is no longer under pdf by then.
    ASSERT_TRUE(QFile::copy(pdf, original));
    const QByteArray replacement = fileBytes(other).value_or(QByteArray());
    PrintRequest request = on(labels.name());
    std::atomic<bool> made{false}; // asked by the connections' watch threads as well
    request.stopped = [&] {
        // The plain read saves asking the queue once the work is done. The exchange decides
        // between threads that get this far together: just one of them sees false and writes.
        if (!made && !labels.queuedJobs().isEmpty() && !made.exchange(true)) { // being sent: overwritten in place
            QFile file(pdf);
            // ReadWrite does not truncate and keeps the same file. Replacing it with a new one
            // would prove little, as a reader that had it open would go on seeing the old content.
            file.open(QIODevice::ReadWrite);
            file.write(replacement);
        }
        // The callback serves only as a hook into the sending; it never asks for a stop.
        return false;
    };
    ASSERT_TRUE(printPdf(master, pdf, request, calibrations).accepted) << errorLine().toStdString();
    const QList<ReceivedJob> jobs = labels.waitForJobs(1);
    ASSERT_EQ(jobs.size(), 1);
    // Compared with the copy made beforehand. The paper is the sheet's own size, so the corner is
    // zero.
    expectSymbolsPrinted(raster(original), raster(jobs[0].pdf), QPointF(0, 0));
}

} // namespace
