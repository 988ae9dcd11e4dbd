#include "render/ImageHandler.h"

#include "core/DiagnosticLog.h"
#include "core/Master.h"
#include "render/GreyImage.h"
#include "render/LabelText.h"
#include "render/PageWriter.h"
#include "render/PdfAssembly.h"
#include "render/PngWriter.h"
#include "render/Resampler.h"
#include "render/SymbolCheck.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace {

const ModuleLogger logger("ImageHandler");

// "<folder><separator>IMG_<page name>.png"
QString pageImagePath(const QString &folder, const QString &pageName)
{
    return folder + QDir::separator() + QStringLiteral("IMG_") + pageName + QStringLiteral(".png");
}

// Batch page name: the row index zero-padded to four digits.
QString batchPageName(int row)
{
    return QString::number(row).rightJustified(4, QLatin1Char('0'));
}

// Symbol sizes of the bottle group and the turns of the symbols, counter-clockwise positive.
constexpr QSize kBottleSymbolSize{113, 113};
constexpr QSize kVialSymbolSize{108, 108};
constexpr double kCell1Turn = 180;
constexpr double kCell2Turn = -90; // a quarter turn clockwise
constexpr double kVialTurn = -45;  // an eighth of a turn clockwise

[[noreturn]] void folderError(const char *what, const QString &path, const char *reason = nullptr)
{
    throw std::runtime_error(std::string(what) + " \"" + path.toStdString() + "\""
                             + (reason ? std::string(": ") + reason : std::string()));
}

// Steps 1 to 7 of the label sheet sequence: the finished page in handler.image(), not saved.
void drawSheet(ImageHandler &handler, const QString &pageName, const QString &cellInfo,
               const QString &bottleInfo, const std::optional<QString> &userInfo, QSize cellSymbolSize)
{
    handler.loadBackground(pageName);
    handler.resizeImage();
    handler.pasteBarcode(cellInfo, cellSymbolSize, barcode_cell1_pos, kCell1Turn);
    handler.pasteBarcode(cellInfo, cellSymbolSize, barcode_cell2_pos, kCell2Turn);
    handler.pasteBarcode(bottleInfo, kBottleSymbolSize, barcode_bottle_pos, 0);
    handler.pasteBarcode(bottleInfo, kVialSymbolSize, barcode_vial1_pos, kVialTurn);
    handler.pasteBarcode(bottleInfo, kVialSymbolSize, barcode_vial2_pos, kVialTurn);
    handler.pasteText(cellInfo, text_cell_pos);
    if (userInfo)
        handler.pasteText(*userInfo, text_userinfo_pos);
    handler.pasteVerticalText(bottleInfo, text_bot_pos);
    handler.pasteVerticalText(bottleInfo, text_vial_1_pos);
    handler.pasteVerticalText(bottleInfo, text_vial_2_pos);
    handler.verifySymbols(cellInfo, bottleInfo, cellSymbolSize);
    handler.resizeImage(kPageSize);
}

} // namespace

QString tmp_path()
{
    return QStringLiteral(".") + QDir::separator() + QStringLiteral("tmp");
}

void Mkdir(const QString &path)
{
    Rmdir(path);
    if (QFileInfo(path).exists())
        folderError("Cannot make the folder", path, "a file of that name is in the way");
    if (!QDir().mkpath(path))
        folderError("Cannot make the folder", path);
}

void Rmdir(const QString &path)
{
    if (QFileInfo(path).isDir() && !QDir(path).removeRecursively())
        folderError("Cannot remove the folder", path);
}

ImageHandler::ImageHandler(Master *master, const QString &targeName, const QString &backgroundName)
    : master(master), filename(targeName), backgroundName(backgroundName),
      img(loadGreyCached(backgroundName))
{
}

ImageHandler::~ImageHandler() = default;

void ImageHandler::loadBackground(const QString &targeName)
{
    filename = targeName;
    img = loadGreyCached(backgroundName);
    shortenedTexts.clear();
}

void ImageHandler::resizeImage(QSize size)
{
    img = resampleGrey(img, size, ResampleFilter::Bicubic);
}

void ImageHandler::pasteBarcode(const QString &text, QSize size, QPoint pos, double rotate)
{
    barcode.drawBarcode(text);
    logger.debug(__LINE__, QStringLiteral("barcode text is ") + text);
    if (rotate != 0)
        barcode.img = turnGrey(barcode.img, rotate);
    barcode.img = resampleGrey(barcode.img, size, ResampleFilter::Lanczos3);
    pasteGrey(img, barcode.img, pos);
    barcode.removeImage();
}

void ImageHandler::pasteText(const QString &text, QPoint pos, int size)
{
    const SheetLine line = sheetLine(pos, img.size());
    if (!drawTextInBox(img, text, line.box, size).whole)
        reportShortened(line.name);
}

void ImageHandler::pasteVerticalText(const QString &text, QPoint pos)
{
    TextFit fit;
    pasteGrey(img, verticalTextStrip(text, &fit), pos);
    if (!fit.whole)
        reportShortened(QStringLiteral("bottle/vial text"));
}

void ImageHandler::reportShortened(const QString &text)
{
    if (shortenedTexts.contains(text))
        return;
    shortenedTexts << text;
    const QString what = text + QStringLiteral(" is shortened to fit the label!");
    master->status_write(sheetLabel.isEmpty() ? what.left(1).toUpper() + what.mid(1)
                                              : sheetLabel + QStringLiteral(", ") + what,
                         QStringLiteral("w"));
}

void ImageHandler::verifySymbols(const QString &cellInfo, const QString &bottleInfo, QSize cellSymbolSize)
{
    if (beforeReadBack)
        beforeReadBack(img);
    if (!readBack)
        return;
    const QVector<PlacedSymbol> symbols = {
        {QStringLiteral("first cell symbol"), QRect(barcode_cell1_pos, cellSymbolSize), cellInfo},
        {QStringLiteral("second cell symbol"), QRect(barcode_cell2_pos, cellSymbolSize), cellInfo},
        {QStringLiteral("bottle symbol"), QRect(barcode_bottle_pos, kBottleSymbolSize), bottleInfo},
        {QStringLiteral("first vial symbol"), QRect(barcode_vial1_pos, kVialSymbolSize), bottleInfo},
        {QStringLiteral("second vial symbol"), QRect(barcode_vial2_pos, kVialSymbolSize), bottleInfo},
    };
    const QList<SymbolMismatch> mismatches = symbolMismatches(img, symbols);
    if (!mismatches.isEmpty())
        throw SymbolReadBackError(sheetLabel, mismatches);
}

void ImageHandler::saveImage(const QString &path)
{
    writePng(img, pageImagePath(path, filename));
}

void ImageHandler::composeSheet(const QString &pageName, const QString &cellInfo,
                                const QString &bottleInfo, const std::optional<QString> &userInfo,
                                QSize cellSymbolSize)
{
    sheetLabel.clear();
    drawSheet(*this, pageName, cellInfo, bottleInfo, userInfo, cellSymbolSize);
    saveImage(tmp_path());
}

bool ImageHandler::generate_Image(const QVector<LabelSheet> &sheets, PageLoopListener &listener)
{
    master->status_write(QStringLiteral(" Start to generate barcode image!"));
    const QString folder = tmp_path();
    Mkdir(folder);
    // Pages are encoded on other threads while the next ones are composed.
    PageWriter writer;
    try {
        for (int row = 0; row < sheets.size(); ++row) {
            if (!master->onGenerate()) {
                writer.finish();
                master->status_write(QStringLiteral(" Emergency Stop!"));
                Rmdir(folder);
                return false;
            }
            const LabelSheet &sheet = sheets[row];
            sheetLabel = sheet.label;
            drawSheet(*this, batchPageName(row), sheet.cellInfo, sheet.bottleInfo, sheet.userInfo,
                      kBatchCellSymbolSize);
            writer.submit(img, pageImagePath(folder, filename));
            listener.pageWritten(row, int(sheets.size()));
        }
        writer.finish();
    } catch (...) {
        // An earlier page's write failure came first, so it is the one to report.
        writer.finish();
        throw;
    }
    master->status_write(QStringLiteral(" Generate barcode image success!"));
    return true;
}

void ImageHandler::generate_pdf(const QString &path, const QString &filename)
{
    assemblePdf(*master, path, filename);
}
