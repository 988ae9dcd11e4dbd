#include "render/ImageHandler.h"

#include "core/DiagnosticLog.h"
#include "core/Master.h"
#include "output/PagePipeline.h"
#include "output/PngWriter.h"
#include "output/StreamedPdf.h"
#include "raster/GreyImage.h"
#include "raster/PageEnlarger.h"
#include "raster/Resampler.h"
#include "render/LabelText.h"
#include "render/PdfGathering.h"
#include "render/SheetTextLayer.h"
#include "render/SymbolCheck.h"
#include "render/TempFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <future>

#include <stdexcept>

namespace {

const ModuleLogger logger("ImageHandler");

// "IMG_<page name>.png"
QString pageImageName(const QString &pageName)
{
    return QStringLiteral("IMG_") + pageName + QStringLiteral(".png");
}

// "<folder><separator>IMG_<page name>.png"
QString pageImagePath(const QString &folder, const QString &pageName)
{
    return folder + QDir::separator() + pageImageName(pageName);
}

// Batch page name: the row index zero-padded to four digits.
QString batchPageName(int row)
{
    return QString::number(row).rightJustified(4, QLatin1Char('0'));
}

// Page buffers of a batch: the page being enlarged and up to two being compressed.
constexpr int kPageBuffers = 3;

// The PDF written beside the pages, its pages carrying pageTexts, or none when the working folder
// will not take its file (the PDF is then gathered from the page files, which reports why).
std::unique_ptr<StreamedPdf> startStreamedPdf(QVector<PdfPageText> pageTexts)
{
    try {
        return std::make_unique<StreamedPdf>(std::move(pageTexts));
    } catch (const std::exception &) {
        return nullptr;
    }
}

} // namespace

ImageHandler::ImageHandler(Master *master, const QString &targeName, const QString &backgroundName)
    : master(master), filename(targeName), backgroundName(backgroundName),
      img(loadGreyCached(backgroundName))
{
}

ImageHandler::~ImageHandler() = default;

void ImageHandler::loadBackground(const QString &targeName)
{
    filename = targeName;
    img = m_runTemplate.isNull() ? loadGreyCached(backgroundName) : m_runTemplate;
    shortenedTexts.clear();
}

void ImageHandler::resizeImage(QSize size)
{
    img = resampleGrey(img, size, ResampleFilter::Bicubic);
}

QImage ImageHandler::symbolOf(const QString &text)
{
    barcode.drawBarcode(text);
    logger.debug(__LINE__, QStringLiteral("barcode text is ") + text);
    const QImage symbol = barcode.img;
    barcode.removeImage();
    return symbol;
}

QImage ImageHandler::placedSymbol(const QImage &symbol, QSize size, double rotate)
{
    return resampleGrey(rotate != 0 ? turnGrey(symbol, rotate) : symbol, size, ResampleFilter::Lanczos3);
}

void ImageHandler::pasteBarcode(const QString &text, QSize size, QPoint pos, double rotate)
{
    pasteGrey(img, placedSymbol(symbolOf(text), size, rotate), pos);
}

void ImageHandler::pasteText(const QString &text, QPoint pos, int size)
{
    const SheetLine line = sheetLine(pos, img.size());
    if (!drawTextInBox(img, text, line.box, size).whole)
        reportShortened(line.name);
}

void ImageHandler::pasteVerticalText(const QString &text, QPoint pos)
{
    pasteStrip(text, {pos});
}

void ImageHandler::pasteStrip(const QString &text, std::initializer_list<QPoint> positions)
{
    TextFit fit;
    const QImage strip = verticalTextStrip(text, &fit);
    for (const QPoint pos : positions)
        pasteGrey(img, strip, pos);
    if (!fit.whole)
        reportShortened(QStringLiteral("bottle/vial text"));
}

void ImageHandler::reportShortened(const QString &text)
{
    if (shortenedTexts.contains(text))
        return;
    shortenedTexts << text;
    const QString what = text + QStringLiteral(" is shortened to fit the label!");
    const QString line = sheetLabel.isEmpty() ? what.left(1).toUpper() + what.mid(1)
                                              : sheetLabel + QStringLiteral(", ") + what;
    if (m_heldLines)
        m_heldLines->append(line);
    else
        master->status_write(line, QStringLiteral("w"));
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

void ImageHandler::drawWorkingSheet(const QString &pageName, const LabelSheet &sheet, QSize cellSymbolSize)
{
    sheetLabel = sheet.label;
    loadBackground(pageName);
    resizeImage();
    // Each text is encoded once for all its symbols; the two vial symbols are one image.
    const QImage cell = symbolOf(sheet.cellInfo);
    pasteGrey(img, placedSymbol(cell, cellSymbolSize, kCell1Turn), barcode_cell1_pos);
    pasteGrey(img, placedSymbol(cell, cellSymbolSize, kCell2Turn), barcode_cell2_pos);
    const QImage bottle = symbolOf(sheet.bottleInfo);
    pasteGrey(img, placedSymbol(bottle, kBottleSymbolSize, kBottleTurn), barcode_bottle_pos);
    const QImage vial = placedSymbol(bottle, kVialSymbolSize, kVialTurn);
    pasteGrey(img, vial, barcode_vial1_pos);
    pasteGrey(img, vial, barcode_vial2_pos);
    pasteText(sheet.cellInfo, text_cell_pos);
    if (sheet.userInfo)
        pasteText(*sheet.userInfo, text_userinfo_pos);
    // The three strips show one text: it is laid out once.
    pasteStrip(sheet.bottleInfo, {text_bot_pos, text_vial_1_pos, text_vial_2_pos});
    verifySymbols(sheet.cellInfo, sheet.bottleInfo, cellSymbolSize);
}

void ImageHandler::composeSheet(const QString &pageName, const QString &cellInfo,
                                const QString &bottleInfo, const std::optional<QString> &userInfo,
                                QSize cellSymbolSize)
{
    m_streamed = {};
    const LabelSheet sheet{cellInfo, bottleInfo, userInfo};
    m_pageTexts = {tmp_path(), {{pageImageName(pageName), sheetTextLayer(sheet)}}};
    drawWorkingSheet(pageName, sheet, cellSymbolSize);
    resizeImage(kPageSize);
    saveImage(tmp_path());
}

ImageHandler::AheadPage ImageHandler::composeAhead(const LabelSheet &sheet, int row, PageEnlarger &enlarger)
{
    AheadPage ahead;
    m_heldLines = &ahead.warnings;
    try {
        drawWorkingSheet(batchPageName(row), sheet, kBatchCellSymbolSize);
        ahead.page = enlarger.enlarge(img);
    } catch (...) {
        ahead.failure = std::current_exception();
    }
    m_heldLines = nullptr;
    return ahead;
}

bool ImageHandler::generate_Image(const QVector<LabelSheet> &sheets, PageLoopListener &listener)
{
    m_streamed = {};
    master->status_write(QStringLiteral(" Start to generate barcode image!"));
    const QString folder = tmp_path();
    m_pageTexts = {folder, {}};
    Mkdir(folder);
    // The template is read once for the run; no page reads a file.
    m_runTemplate = loadGreyCached(backgroundName);
    const auto forgetTemplate = qScopeGuard([this] { m_runTemplate = QImage(); });
    // Pages are compressed and written on another thread while the next ones are composed; each
    // is enlarged onto a buffer that already holds the rest of it.
    PageEnlarger enlarger(resampleGrey(m_runTemplate, kWorkingSize, ResampleFilter::Bicubic), kPageSize, kPageBuffers);
    // Each page's label strings, searchable in the PDF streamed beside the pages and in one
    // gathered from the page files.
    QVector<PdfPageText> texts;
    texts.reserve(sheets.size());
    for (int row = 0; row < sheets.size(); ++row) {
        texts.append(sheetTextLayer(sheets[row]));
        m_pageTexts.byName.insert(pageImageName(batchPageName(row)), texts.back());
    }
    PagePipeline pipeline(enlarger, startStreamedPdf(std::move(texts)));
    // Each sheet is composed one page ahead, while the driver pauses after the page before; what
    // composing it said is held back, and nothing of it is written, until after the flag test
    // that begins its page. A page whose flag test stops the run is dropped unseen.
    std::future<AheadPage> next;
    const auto composeNext = [&](int row) {
        next = std::async(std::launch::async, [this, &sheets, &enlarger, row] {
            return composeAhead(sheets[row], row, enlarger);
        });
    };
    try {
        if (!sheets.isEmpty())
            composeNext(0);
        for (int row = 0; row < sheets.size(); ++row) {
            AheadPage ahead = next.get();
            if (!master->onGenerate()) {
                if (ahead.page)
                    enlarger.release(ahead.page);
                pipeline.finish();
                master->status_write(QStringLiteral(" Emergency Stop!"));
                Rmdir(folder);
                return false;
            }
            for (const QString &line : std::as_const(ahead.warnings))
                master->status_write(line, QStringLiteral("w"));
            if (ahead.failure)
                std::rethrow_exception(ahead.failure);
            pipeline.submit(ahead.page, pageImagePath(folder, batchPageName(row)));
            if (row + 1 < sheets.size())
                composeNext(row + 1);
            listener.pageWritten(row, int(sheets.size()));
        }
        pipeline.finish();
    } catch (...) {
        if (next.valid())
            next.wait(); // its page, if any, goes with the enlarger
        // An earlier page's write failure came first, so it is the one to report.
        pipeline.finish();
        throw;
    }
    m_streamed = {pipeline.takePdf(), pipeline.writtenPages()};
    master->status_write(QStringLiteral(" Generate barcode image success!"));
    return true;
}

void ImageHandler::generate_pdf(const QString &path, const QString &filename)
{
    StreamedPages streamed = std::move(m_streamed);
    m_streamed = {};
    // Page texts belong to the pages of the last run, in its folder.
    const PdfPageTexts texts = path == m_pageTexts.folder ? m_pageTexts.byName : PdfPageTexts();
    if (streamed.pdf)
        gatherPdf(*master, std::move(streamed.pdf), streamed.pages, path, filename, texts);
    else
        assemblePdf(*master, path, filename, texts);
}

void ImageHandler::discardStreamedPdf()
{
    m_streamed = {};
}
