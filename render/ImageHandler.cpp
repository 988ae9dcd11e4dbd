#include "render/ImageHandler.h"

#include "core/Master.h"
#include "core/PixelHash.h"
#include "output/PagePipeline.h"
#include "output/PngWriter.h"
#include "output/StreamedPdf.h"
#include "raster/GreyImage.h"
#include "raster/PageEnlarger.h"
#include "raster/Resampler.h"
#include "render/PageComposer.h"
#include "render/PdfGathering.h"
#include "render/SheetTextLayer.h"
#include "render/TempFolder.h"

#include <QDir>
#include <QFileInfo>

namespace {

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
      m_sheet([master](const QString &line) { master->status_write(line, QStringLiteral("w")); })
{
    m_sheet.begin(loadGreyCached(backgroundName));
}

ImageHandler::~ImageHandler() = default;

void ImageHandler::loadBackground(const QString &targeName)
{
    filename = targeName;
    m_sheet.begin(loadGreyCached(backgroundName));
}

void ImageHandler::resizeImage(QSize size)
{
    m_sheet.resize(size);
}

void ImageHandler::pasteBarcode(const QString &text, QSize size, QPoint pos, double rotate)
{
    m_sheet.pasteSymbol(text, size, pos, rotate);
}

void ImageHandler::pasteText(const QString &text, QPoint pos, int size)
{
    m_sheet.pasteText(text, pos, size);
}

void ImageHandler::pasteVerticalText(const QString &text, QPoint pos)
{
    m_sheet.pasteStrip(text, {pos});
}

void ImageHandler::verifySymbols(const QString &cellInfo, const QString &bottleInfo, QSize cellSymbolSize)
{
    m_sheet.verifySymbols(cellInfo, bottleInfo, cellSymbolSize, m_readBack);
}

void ImageHandler::saveImage(const QString &path)
{
    writePng(m_sheet.image(), pageImagePath(path, filename));
}

void ImageHandler::composeSheet(const QString &pageName, const LabelSheet &sheet, QSize cellSymbolSize)
{
    m_streamed = {};
    filename = pageName;
    m_pageTexts = {tmp_path(), {{pageImageName(pageName), sheetTextLayer(sheet)}}};
    m_sheet.drawWorkingSheet(loadGreyCached(backgroundName), sheet, cellSymbolSize, m_readBack);
    resizeImage(kPageSize);
    m_pagePixelHashes = QStringList{pagePixelHash(m_sheet.image())};
    saveImage(tmp_path());
}

bool ImageHandler::generate_Image(const QVector<LabelSheet> &sheets, PageLoopListener &listener)
{
    m_streamed = {};
    m_pagePixelHashes.clear();
    master->status_write(QStringLiteral(" Start to generate barcode image!"));
    const QString folder = tmp_path();
    m_pageTexts = {folder, {}};
    Mkdir(folder);
    // The template is read once for the run; no page reads a file.
    const QImage runTemplate = loadGreyCached(backgroundName);
    // Pages are compressed and written on other threads while the next ones are composed; each
    // is enlarged onto a buffer that already holds the rest of it.
    PageEnlarger enlarger(resampleGrey(runTemplate, kWorkingSize, ResampleFilter::Bicubic), kPageSize, kPageBuffers);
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
    // that begins its page. A page whose flag test stops the run is dropped unseen. The composer
    // goes before the pipeline, which takes back the buffers it may wait for.
    PageComposer composer(sheets, enlarger, runTemplate, m_readBack);
    try {
        if (!sheets.isEmpty())
            composer.request(0);
        for (int row = 0; row < sheets.size(); ++row) {
            PageComposer::Page ahead = composer.take();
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
                composer.request(row + 1);
            listener.pageWritten(row, int(sheets.size()));
        }
        pipeline.finish();
    } catch (...) {
        // An earlier page's write failure came first, so it is the one to report.
        pipeline.finish();
        throw;
    }
    m_streamed = {pipeline.takePdf(), pipeline.writtenPages()};
    m_pagePixelHashes = pipeline.pixelHashes();
    master->status_write(QStringLiteral(" Generate barcode image success!"));
    return true;
}

void ImageHandler::generate_pdf(const QString &path, const QString &filename, const std::function<void()> &named)
{
    StreamedPages streamed = std::move(m_streamed);
    m_streamed = {};
    // Page texts belong to the pages of the last run, in its folder.
    const PdfPageTexts texts = path == m_pageTexts.folder ? m_pageTexts.byName : PdfPageTexts();
    if (streamed.pdf)
        gatherPdf(*master, std::move(streamed.pdf), streamed.pages, path, filename, texts, named);
    else
        assemblePdf(*master, path, filename, texts, named);
}

void ImageHandler::discardStreamedPdf()
{
    m_streamed = {};
}
