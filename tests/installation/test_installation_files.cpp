// The installation's data files: the label template, icon, logo, workbook template and manual.
#include "support/TestSupport.h"

#include "core/WorkingFolder.h"
#include "data/barcodeData.h"
#include "data/xlsxPackage.h"
#include "data/xlsxWorkbook.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Ends in a slash, so file names are appended to it directly.
const QString kResources = QStringLiteral(ORVELA_RESOURCES_DIR "/");

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A file that does
// not open records a failure and gives an empty array, so callers go on with no bytes.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// The image keeps the pixel format the PNG decoder chose. Nothing is converted here, because one
// test checks that format and darkest relies on it.
QImage background()
{
    QImage img(kResources + "background.png");
    EXPECT_FALSE(img.isNull());
    return img;
}

// Darkest grey level inside rect (255 when the area is blank paper).
int darkest(const QImage &grey, const QRect &rect)
{
    // Starts at white, so the result falls below 255 only if some pixel is darker than blank
    // paper.
    int value = 255;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        // Reads one byte per pixel, so the image must be Format_Grayscale8 and rect must lie
        // inside it. QRect's right and bottom are inclusive, hence the <= in both loops: x 65 with
        // width 120 covers columns 65 to 184.
        const uchar *line = grey.constScanLine(y);
        for (int x = rect.left(); x <= rect.right(); ++x)
            value = std::min<int>(value, line[x]);
    }
    return value;
}

// Looks at the stored bytes as well as the decoded image. A PNG has an 8-byte signature, then the
// IHDR chunk: length at 8, type at 12, width at 16, height at 20, bit depth at 24 and colour type
// at 25. That chunk ends at byte 33, so the size check comes first and keeps the later indexes in
// range.
TEST(LabelTemplate, IsAnEightBitGreyPngAtTheWorkingSize)
{
    const QByteArray png = readAll(kResources + "background.png");
    ASSERT_GT(png.size(), 33);
    ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    ASSERT_EQ(png.mid(12, 4), QByteArray("IHDR"));
    EXPECT_EQ(quint8(png[24]), 8) << "bit depth";
    EXPECT_EQ(quint8(png[25]), 0) << "colour type: grey without alpha";
    const QImage img = background();
    EXPECT_EQ(img.size(), QSize(690, 500));
    EXPECT_EQ(img.format(), QImage::Format_Grayscale8);
}

// Symbols and vertical strips are pasted without a mask, and texts need clear paper: artwork
// under any of these boxes would be lost or would spoil the print.
TEST(LabelTemplate, LeavesEveryPastedBoxAndTextLineBlank)
{
    // Each rect is x, y, width and height in pixels of the 690 by 500 template. A new box must
    // stay inside that area because darkest does not check bounds; the present ones reach column
    // 667 and row 477 at most.
    struct Box {
        const char *what;
        QRect rect;
    };
    const Box boxes[] = {
        {"first cell symbol", {65, 220, 120, 120}},
        {"second cell symbol", {280, 220, 120, 120}},
        {"bottle symbol", {480, 63, 113, 113}},
        {"first vial symbol", {525, 231, 108, 108}},
        {"second vial symbol", {525, 363, 108, 108}},
        {"bottle strip", {600, 80, 20, 85}},
        {"first vial strip", {648, 240, 20, 85}},
        {"second vial strip", {648, 375, 20, 85}},
        {"cell text, 16 wide characters", {140, 354, 280, 28}},
        {"user-info text, 30 characters", {50, 450, 430, 28}},
    };
    const QImage img = background();
    for (const Box &box : boxes)
        EXPECT_EQ(darkest(img, box.rect), 255) << box.what;
}

// Both limits apply to the single darkest pixel of the whole template. One pixel at 95 fails the
// first check, and an entirely white image, with 255, fails the second.
TEST(LabelTemplate, IsLightEnoughForBlackSymbolsButNotBlank)
{
    const QImage img = background();
    const int darkestPixel = darkest(img, img.rect());
    EXPECT_GE(darkestPixel, 96) << "artwork must stay well apart from black print";
    EXPECT_LE(darkestPixel, 160) << "captions and cut lines must be visible";
}

TEST(WindowImages, IconHoldsSeveralSizesAndLogoFitsItsLabel)
{
    QImageReader icon(kResources + "icon.ico");
    ASSERT_TRUE(icon.canRead()) << icon.errorString().toStdString();
    // Collects the width of every image stored in the icon file, since a plain load would give
    // only one of them. Sizes beyond the four wanted ones are allowed.
    QList<int> sizes;
    for (int i = 0; i < icon.imageCount(); ++i) {
        ASSERT_TRUE(icon.jumpToImage(i));
        sizes << icon.read().width();
    }
    for (int wanted : {16, 32, 48, 256})
        EXPECT_TRUE(sizes.contains(wanted)) << wanted;
    EXPECT_FALSE(QIcon(kResources + "icon.ico").isNull());

    const QImage logo(kResources + "logo-nuvrel.png");
    ASSERT_FALSE(logo.isNull());
    // These are upper limits: a smaller logo passes, a larger one would not fit the label.
    EXPECT_LE(logo.width(), 221);
    EXPECT_LE(logo.height(), 111);
    EXPECT_TRUE(logo.hasAlphaChannel()) << "the logo lies over the window background";
}

// Loads the shipped template through the program's own BarcodeData and compares the three example
// rows field by field. The recorded messages are checked too, so a row that loads but is reported
// with another line type still fails.
TEST(WorkbookTemplate, ExampleRowsPassEveryCheckWithLeadingZerosKept)
{
    ScopedWorkDir work(false);
    RecordingMaster master;
    BarcodeData record(&master, kResources + "barcode_data_template.xlsx");
    record.checkValidity();
    for (const RecordingMaster::Line &line : master.lines())
        EXPECT_EQ(line.type, "x") << "not a system line: " << line.message.toStdString();
    EXPECT_TRUE(master.messages().contains(" Load barcode data success!"));
    // These two stop the test on failure, because the checks below index the third record.
    ASSERT_TRUE(record.isDataValid);
    ASSERT_EQ(record.img_count, 3);
    // The third ID shows that the cells are read as text: as a number it would have come back as
    // 4567.
    EXPECT_EQ(record.cell_sample_id, QStringList({"3A123001", "3A123002", "00004567"}));
    EXPECT_EQ(record.cell_method_id, QStringList({"001", "012", "100"}));
    EXPECT_EQ(record.bot_sample_id, record.cell_sample_id);
    // The sample ID 00004567 is followed by the method ID 100 and a final 1, with nothing added
    // for the columns left empty.
    EXPECT_EQ(record.cell_sample_info(2), "000045671001") << "optional columns left empty";
    // An empty cell gives no value at all, which is different from an empty string.
    EXPECT_FALSE(record.user_info[2].has_value());
}

// Whether each cell written in the template's sheet is formatted as Text ("@"), by its address.
QHash<QString, bool> textFormattedCells(const QString &path)
{
    xlsx::Package package(path);
    // Custom formats are collected by number and looked up only when the sheet is read, so their
    // place in the styles part does not matter.
    QHash<int, QString> customFormats;
    QVector<int> styleFormats; // numFmtId of each cell style, in order
    {
        xlsx::PartReader styles(package, QStringLiteral("xl/styles.xml"), xlsx::kSmallPartLimit);
        bool inCellStyles = false;
        while (styles.next()) {
            const QXmlStreamReader &xml = styles.xml();
            if (styles.atStart("numFmt"))
                customFormats.insert(xlsx::attribute(xml, "numFmtId").toInt(), xlsx::attribute(xml, "formatCode"));
            // xf elements also stand in cellStyleXfs, but a cell's s attribute counts only those
            // inside cellXfs. The flag turns on at that element's start and off at its end, so the
            // positions in styleFormats match the s values.
            inCellStyles = (inCellStyles || styles.atStart("cellXfs")) && !styles.atEnd("cellXfs");
            if (inCellStyles && styles.atStart("xf"))
                styleFormats << xlsx::attribute(xml, "numFmtId").toInt();
        }
        styles.finish();
    }
    QHash<QString, bool> cells;
    xlsx::PartReader sheet(package, xlsx::locateSheet(package, QStringLiteral("barcode_data")).sheetPart,
                           xlsx::kSmallPartLimit);
    while (sheet.next()) {
        if (!sheet.atStart("c"))
            continue;
        // A cell without an s attribute uses style 0, and an index outside the list falls back to
        // format 0, which is not Text.
        const int format = styleFormats.value(xlsx::attribute(sheet.xml(), "s").toInt(), 0);
        // 49 is the built-in number of the Text format; any other number counts as Text only if
        // the file defines it with the code "@".
        cells.insert(xlsx::attribute(sheet.xml(), "r"), format == 49 || customFormats.value(format) == "@");
    }
    sheet.finish();
    return cells;
}

// Every cell of the example rows is Text, the empty ones among them too, so that an ID typed
// into one keeps its leading zeros.
TEST(WorkbookTemplate, EveryDataCellIsFormattedAsText)
{
    const QHash<QString, bool> cells = textFormattedCells(kResources + "barcode_data_template.xlsx");
    QStringList notText;
    // Rows 3 to 5 hold the three example records, and columns A to H make eight cells in each, so
    // 24 addresses are checked.
    for (int row = 3; row <= 5; ++row) {
        for (char column = 'A'; column <= 'H'; ++column) {
            const QString address = QString(QChar(column)) + QString::number(row);
            // A cell that is not written in the sheet at all counts as not Text. The addresses are
            // collected so that one failure names every such cell.
            if (!cells.value(address, false))
                notText << address;
        }
    }
    EXPECT_TRUE(notText.isEmpty()) << "not Text: " << notText.join(", ").toStdString();
}

// Runs the built command line program as a separate process on a copy of the template. The copy is
// named labels.xlsx, and the PDF is then looked for under the same base name, labels.pdf.
TEST(WorkbookTemplate, MakesAPdfThroughTheCommandLine)
{
    ScopedWorkDir work;
    ASSERT_TRUE(QFile::copy(kResources + "barcode_data_template.xlsx", work.file("labels.xlsx")));
    const ProcessResult r = runProcess(QStringLiteral(ORVELA_CLI_PATH), {"batch", "labels.xlsx"}, work.path());
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    // Exit status 0 alone is not enough: the shipped example must also print neither a warning nor
    // an error.
    EXPECT_FALSE(r.out.contains("Warning")) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("ERROR")) << r.out.toStdString();
    const ProcessResult info = runProcess("pdfinfo", {work.file("labels.pdf")}, work.path());
    // One page for each example row. The blanks before the 3 and the line end after it keep 13 or
    // 30 pages from matching.
    EXPECT_TRUE(info.out.contains(QRegularExpression("Pages:\\s+3\\n"))) << info.out.toStdString();
}

// The manual needs nothing from outside the working folder: it links only to its own sections,
// and its pictures are data files that lie beside it and that every working folder receives.
TEST(UserManual, IsSelfContained)
{
    const QString html = QString::fromUtf8(readAll(kResources + "user_manual.html"));
    // Finds style rules that would load something, which the search for src and href below does
    // not cover.
    const QRegularExpression external(R"(url\(|@import)");
    const auto match = external.match(html);
    EXPECT_FALSE(match.hasMatch()) << html.mid(match.capturedStart(), 60).toStdString();
    // Matches attributes written in double quotes, with the attribute name in capture 1 and its
    // target in capture 2.
    const QRegularExpression reference(R"re((src|href)\s*=\s*"([^"]*)")re");
    int pictures = 0;
    for (auto it = reference.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        const QString target = m.captured(2);
        if (m.captured(1) == "href") {
            EXPECT_TRUE(target.startsWith('#')) << target.toStdString();
            continue;
        }
        ++pictures;
        // A bare file name, with no folder and no scheme, so that it resolves to the file beside
        // the manual.
        EXPECT_TRUE(target.endsWith(".png") && !target.contains('/') && !target.contains(':')) << target.toStdString();
        EXPECT_TRUE(QFileInfo(kResources + target).isFile()) << target.toStdString();
        // A picture missing from this list would show here in the resources folder but not in the
        // manual of a working folder.
        EXPECT_TRUE(WorkingFolder::dataFiles().contains(target)) << target.toStdString() << " reaches the working folder";
        EXPECT_FALSE(QImage(kResources + target).isNull()) << target.toStdString();
    }
    // An exact count, to be changed when a picture is added to or taken out of the manual. It also
    // fails if the expression above stops finding pictures.
    EXPECT_EQ(pictures, 4);
}

// Every status line the program writes is explained, spelt exactly, blanks included.
TEST(UserManual, ExplainsEveryStatusMessage)
{
    const QString html = QString::fromUtf8(readAll(kResources + "user_manual.html"));
    // Capitals such as R, C, PRINTER and REASON stand for changing parts and are written the same
    // way in the manual. Messages that end in a blank are followed by a changing part in the
    // program; the manual has to keep that blank inside the element.
    const char *messages[] = {
        "  The tool is busy!", "Invalid cell sample id!", "Invalid cell method id!", "Invalid cell op!",
        "Invalid cell user info!", "Invalid bottle/vial sample id!", "Invalid bottle/vial user info!",
        "Invalid user info!", "Invalid selected folder!", " Start to load file!", " Please select file! ",
        " Exception ", "Barcode count have exceed the upper limit", "No Valid data in excel",
        "Row R, Column C is empty!", "Row R, Column C has more bypes!", "Row R, Column C is auto-completed!",
        "Row R, Column C is invalid format!", "Row R, Column C unknown error, please check!",
        "Row R, Column C cannot be drawn: it holds ",
        " Load barcode data success!", " Start to generate barcode image!", " Emergency Stop!",
        " Generate barcode image success!", " Start to generate PDF file!", " Generate PDF file success!",
        "Only one workbook (.xlsx, .ods, .csv, .tsv, .txt) can be dropped here; ignored: ", "The desktop could not open ",
        "The user manual is missing: ",
        "Cell text is shortened to fit the label!", "User info text is shortened to fit the label!",
        "Bottle/vial text is shortened to fit the label!", "Row R, user info text is shortened to fit the label!",
        "First cell symbol does not read back!", " Exception Row 5, second vial symbol does not read back!",
        "  The working folder is in use by another process!",
        "  Cannot lock the working folder through \"BarcodeGenerator.lock\": ",
        "The PDF \"data.pdf\" would replace its own workbook; give the workbook another name!",
        "Printing FILE on PRINTER: PAGES, COPIES, on PAPER", "Print job PRINTER-ID accepted by PRINTER",
        "Cannot print FILE on PRINTER: REASON", "There is no PDF to print yet: make a label sheet first",
        "A print job is still being sent; print again once the printer has accepted it",
        "Calibration of PRINTER saved: VALUES", "Cannot save the calibration of PRINTER: REASON",
        "  Checked plates.xlsx: 12 data rows, 2 errors, 3 warnings; see the preview (F5)!",
        "  Checked plates.xlsx again, it changed: 12 data rows, no errors, no warnings.",
        "  The findings of plates.xlsx are saved in ", "  The findings could not be saved in ",
    };
    // The text must fill the whole code element, so a missing leading blank, a line break or an
    // escaped quote inside it fails the check. Every message is tried, and each one not found is
    // reported by itself.
    for (const char *message : messages)
        EXPECT_TRUE(html.contains(QStringLiteral("<code class=\"msg\">%1</code>").arg(QString::fromUtf8(message))))
            << "\"" << message << "\"";
    // File names, commands and keys may stand anywhere in the manual, so these are searched for
    // without the msg element around them.
    for (const char *name : {"Orvela_Tessaroon.ini", "barcode_data_template.xlsx", "YYYY-MM-DD-HH_MM_SS_barcode.pdf",
                             "barcode_data", "orvela-cli batch WORKBOOK.xlsx", "orvela-cli check WORKBOOK.xlsx [--json]",
                             "Ctrl+O", "Ctrl+G", "Ctrl+Enter", "F1", "Open the last PDF", "Show it in its folder"})
        EXPECT_TRUE(html.contains(QString::fromUtf8(name))) << name;
}

} // namespace
