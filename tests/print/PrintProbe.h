#pragma once
// Helpers of the print tests: label PDFs made by the real command line, pages rasterised by
// poppler at 300 dpi, symbols found and read back with zxing-cpp, crosshairs measured.

#include "PrivateCups.h"
#include "TestSupport.h"
#include "WorkbookWriter.h"
#include "render/SheetLayout.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QImage>
#include <QRegularExpression>
#include <QTransform>

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <cmath>
#include <ostream>
#include <optional>

// Readable test messages for Qt strings.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace printprobe {

constexpr double kDpi = 300;
constexpr double kPxPerMm = kDpi / 25.4;

inline const QString kCli = QStringLiteral(ORVELA_CLI_PATH);

// The SHA-256 of a file's bytes (lower-case hex); empty when it cannot be read.
inline QString fileSha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

// The print jobs an SQLite label register holds, oldest first, each as
// "mode|printer|paper|pages|copies|cups job id|pdf sha256|run id" (run id 0 for none).
inline QStringList recordedPrintJobs(const QString &sqlitePath)
{
    QStringList rows;
    const QString name = QStringLiteral("recorded-print-jobs");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(sqlitePath);
        if (db.open()) {
            QSqlQuery query(db);
            query.exec(QStringLiteral("SELECT mode, printer, paper, pages, copies, cups_job_id, pdf_sha256, "
                                      "COALESCE(run_id, 0) FROM print_jobs ORDER BY id"));
            while (query.next()) {
                QStringList fields;
                for (int i = 0; i < 8; ++i)
                    fields << query.value(i).toString();
                rows << fields.join(QLatin1Char('|'));
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// The CUPS job id that a "Print job NAME-ID accepted by NAME" status line gives; 0 when none does.
inline int acceptedJobId(const QString &printer, const QString &lines)
{
    const auto m = QRegularExpression(QStringLiteral("Print job %1-(\\d+) accepted").arg(QRegularExpression::escape(printer)))
                       .match(lines);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// A single label PDF delivered by orvela-cli into folder (the current folder is the working one).
inline QString singleLabelPdf(const QString &folder, const QString &cellId = QStringLiteral("3A123001"))
{
    const ProcessResult r = runProcess(kCli, {"single", "--folder", folder, "--cell-sample-id", cellId, "--remembered"},
                                       QDir::currentPath());
    return r.exitCode == 0 ? r.err.trimmed().split('\n').last() : QString();
}

// A batch PDF of n rows delivered by orvela-cli beside its workbook in folder, named name.pdf.
inline QString batchPdf(const QString &folder, int rows, const QString &name = QStringLiteral("plates"))
{
    const QString book = QDir(folder).filePath(name + ".xlsx");
    writeLabelWorkbook(book, validRows(rows));
    const ProcessResult r = runProcess(kCli, {"batch", book}, QDir::currentPath());
    return r.exitCode == 0 ? QDir(folder).filePath(name + ".pdf") : QString();
}

inline int pageCount(const QString &pdf)
{
    const auto m = QRegularExpression("Pages:\\s+(\\d+)").match(runProcess("pdfinfo", {pdf}, QDir::tempPath()).out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Page size in points as pdfinfo reports it.
inline QSizeF pageSize(const QString &pdf, int page = 1)
{
    const QString p = QString::number(page);
    const auto m = QRegularExpression(R"(size:\s+([\d.]+) x ([\d.]+) pts)")
                       .match(runProcess("pdfinfo", {"-f", p, "-l", p, pdf}, QDir::tempPath()).out);
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

// A page rasterised by pdftoppm at 300 dpi in grey; turned a quarter clockwise first when
// `upright` asks for it (a sheet laid on the paper turned a quarter counter-clockwise then reads
// upright).
inline QImage raster(const QString &pdf, int page = 1, bool upright = false)
{
    QTemporaryDir out;
    const QString p = QString::number(page);
    // PGM: no compression, several times faster than PNG for a page at 300 dpi.
    runProcess("pdftoppm", {"-r", "300", "-gray", "-f", p, "-l", p, "-singlefile", pdf, out.filePath("page")},
               QDir::tempPath());
    QImage image = QImage(out.filePath("page.pgm")).convertToFormat(QImage::Format_Grayscale8);
    if (upright)
        image = image.transformed(QTransform().rotate(90)).convertToFormat(QImage::Format_Grayscale8);
    return image;
}

// What a symbol reads as, from a box of a grey image around it. The box is brought down to about
// 250 pixels first: zxing reads modules of 25 pixels and more poorly.
inline QString readSymbol(const QImage &grey, const QRect &box)
{
    QImage part = grey.copy(box.intersected(grey.rect()));
    if (part.width() > 250)
        part = part.scaledToWidth(250, Qt::SmoothTransformation).convertToFormat(QImage::Format_Grayscale8);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::DataMatrix);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    const auto result = ZXing::ReadBarcode(
        ZXing::ImageView(part.constBits(), part.width(), part.height(), ZXing::ImageFormat::Lum, int(part.bytesPerLine())),
        hints);
    if (!result.isValid())
        return {};
    const auto &bytes = result.bytes();
    return QString::fromUtf8(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

// The five symbol boxes of a label sheet in its page pixels (300 dpi): each holds its symbol and
// nothing else.
inline QList<QRect> symbolBoxes()
{
    const auto box = [](QPoint pos, QSize size) { return QRect(pos * 4, size * 4); };
    // A batch sheet's cell symbols are a little smaller, and lie inside these boxes as well.
    return {box(barcode_cell1_pos, kSingleCellSymbolSize), box(barcode_cell2_pos, kSingleCellSymbolSize),
            box(barcode_bottle_pos, kBottleSymbolSize), box(barcode_vial1_pos, kVialSymbolSize),
            box(barcode_vial2_pos, kVialSymbolSize)};
}

// Where the ink inside a window lies: its centre (weighted by darkness, to a small part of a
// pixel) and the size of the box around its dark pixels.
struct Ink {
    QPointF centre;
    QSizeF size;
};

inline Ink inkIn(const QImage &grey, const QRect &window)
{
    const QRect r = window.intersected(grey.rect());
    double weight = 0, sx = 0, sy = 0;
    QRect dark;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uchar *line = grey.constScanLine(y);
        for (int x = r.left(); x <= r.right(); ++x) {
            const double w = 255 - line[x];
            weight += w;
            sx += w * (x + 0.5);
            sy += w * (y + 0.5);
            if (line[x] < 128)
                dark |= QRect(x, y, 1, 1);
        }
    }
    return {weight > 0 ? QPointF(sx / weight, sy / weight) : QPointF(-1e6, -1e6), QSizeF(dark.size())};
}

// Where a point of the sheet (pixels at 300 dpi from its top-left corner) lands in the upright
// raster of the printed page: the sheet's corner at `cornerMm` from the paper's left and top
// edges, stretched by the scales (per cent) from there.
inline QPointF printedAt(QPointF sheetPx, QPointF cornerMm, double scaleX = 100, double scaleY = 100)
{
    return cornerMm * kPxPerMm + QPointF(sheetPx.x() * scaleX / 100, sheetPx.y() * scaleY / 100);
}

inline double distanceMm(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y()) / kPxPerMm;
}

// The label sheet's five symbols, printed with its top-left corner at cornerMm and stretched by
// the scales: each reads as on the sheet itself, lies where it belongs within 0.2 mm and has its
// size times the scale within 1 %.
inline void expectSymbolsPrinted(const QImage &sheet, const QImage &printed, QPointF cornerMm, double scaleX = 100,
                                 double scaleY = 100)
{
    for (int i = 0; i < symbolBoxes().size(); ++i) {
        const QRect box = symbolBoxes()[i];
        const QString text = readSymbol(sheet, box.adjusted(-12, -12, 12, 12));
        ASSERT_FALSE(text.isEmpty()) << "symbol " << i << " of the PDF itself";
        const Ink original = inkIn(sheet, box);
        const QRectF there(printedAt(box.topLeft(), cornerMm, scaleX, scaleY),
                           QSizeF(box.width() * scaleX / 100, box.height() * scaleY / 100));
        const QRect window = there.toAlignedRect().adjusted(-6, -6, 6, 6);
        EXPECT_EQ(readSymbol(printed, window.adjusted(-6, -6, 6, 6)), text) << "symbol " << i;
        const Ink found = inkIn(printed, window);
        EXPECT_LT(distanceMm(found.centre, printedAt(original.centre, cornerMm, scaleX, scaleY)), 0.2) << "symbol " << i;
        EXPECT_NEAR(found.size.width() / original.size.width(), scaleX / 100, 0.01) << "symbol " << i;
        EXPECT_NEAR(found.size.height() / original.size.height(), scaleY / 100, 0.01) << "symbol " << i;
    }
}

// The centre of a crosshair near `aroundMm` (millimetres from the raster's top-left corner):
// the column and the row with the most ink within 4 mm, refined to the ink-weighted centre of
// the line, in millimetres.
inline QPointF crosshairMm(const QImage &grey, QPointF aroundMm)
{
    const QPoint c = (aroundMm * kPxPerMm).toPoint();
    const int r = int(4 * kPxPerMm);
    const QRect window = QRect(c - QPoint(r, r), c + QPoint(r, r)).intersected(grey.rect());
    QVector<double> columns(window.width()), rows(window.height());
    for (int y = window.top(); y <= window.bottom(); ++y) {
        for (int x = window.left(); x <= window.right(); ++x) {
            const double ink = 255 - grey.constScanLine(y)[x];
            columns[x - window.left()] += ink;
            rows[y - window.top()] += ink;
        }
    }
    const auto centre = [](const QVector<double> &sums) {
        const int peak = int(std::max_element(sums.begin(), sums.end()) - sums.begin());
        double weight = 0, moment = 0;
        for (int i = std::max(0, peak - 4); i <= std::min(int(sums.size()) - 1, peak + 4); ++i) {
            const double w = std::max(0.0, sums[i] - sums[peak] / 4); // the line, not its surroundings
            weight += w;
            moment += w * i;
        }
        return weight > 0 ? moment / weight : double(peak);
    };
    return QPointF(window.left() + centre(columns) + 0.5, window.top() + centre(rows) + 0.5) / kPxPerMm;
}

// Millimetres of a "media-col" attribute as the printer received it: size and margins.
struct MediaCol {
    double width = 0, length = 0, left = 0, right = 0, top = 0, bottom = 0;
};

inline MediaCol mediaCol(const ReceivedJob &job)
{
    const QString col = job.attributes.value("IPP_MEDIA_COL");
    const auto value = [&col](const char *name) {
        const auto m = QRegularExpression(QString::fromLatin1(name) + "=(\\d+)").match(col);
        return m.hasMatch() ? m.captured(1).toDouble() / 100 : -1.0;
    };
    return {value("x-dimension"), value("y-dimension"), value("media-left-margin"), value("media-right-margin"),
            value("media-top-margin"), value("media-bottom-margin")};
}

} // namespace printprobe
