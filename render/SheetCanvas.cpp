/*
 * Composes a label sheet on one grey image, m_image. begin() sets it to the template, scaled if a
 * size is given, and the paste methods then draw symbols and text onto it, so begin() has to come
 * first. Texts that do not fit are reported once per sheet under the current label. At the end the
 * symbols can be read back from the finished image and compared with the texts they were made
 * from.
 */
#include "render/SheetCanvas.h"

#include "core/DiagnosticLog.h"
#include "core/DrawnText.h"
#include "raster/GreyImage.h"
#include "raster/Resampler.h"
#include "render/LabelText.h"
#include "render/SheetLayout.h"
#include "render/SymbolCheck.h"

#include <QRect>
#include <QVector>

#include <stdexcept>

namespace {

const ModuleLogger logger("ImageHandler");

// The text as its line shows it. A label draws its value or is not made: a character that would
// come out as a box, a question mark or nothing stops the sheet (the checks before drawing
// refuse such values with the field or cell named).
QString lineText(const QString &what, const QString &text)
{
    if (const std::optional<DrawnText::Fault> fault = DrawnText::firstFault(text))
        throw std::runtime_error((what + QStringLiteral(" cannot be drawn: it holds ") + DrawnText::describe(*fault))
                                     .toStdString());
    return DrawnText::asDrawn(text);
}

} // namespace

SheetCanvas::SheetCanvas(Report report, Symbols symbols)
    : m_report(std::move(report))
    , m_symbols(symbols)
{
}

void SheetCanvas::begin(const QImage &templateImage, QSize size)
{
    // Reports are held back per sheet, so the same line may be reported again on the next one.
    m_shortened.clear();
    if (size.isEmpty()) {
        m_image = templateImage;
        return;
    }
    // The scaled template is kept between sheets. A QImage's cache key changes when its pixels are
    // altered, so an equal key and size mean the stored result still holds.
    if (templateImage.cacheKey() != m_scaled.from || size != m_scaled.size)
        m_scaled = {templateImage.cacheKey(), size, resampleGrey(templateImage, size, ResampleFilter::Bicubic)};
    m_image = m_scaled.image;
}

// Scales everything drawn so far along with the background; positions used afterwards refer to the
// new size.
void SheetCanvas::resize(QSize size)
{
    m_image = resampleGrey(m_image, size, ResampleFilter::Bicubic);
}

QImage SheetCanvas::symbolOf(const QString &text)
{
    if (m_symbols == Symbols::InMemory)
        return dataMatrixSymbol(text);
    // The renderer holds its result in img, which is taken over before removeImage() is called.
    m_renderer.drawBarcode(text);
    logger.debug(__LINE__, QStringLiteral("barcode text is ") + text);
    const QImage symbol = m_renderer.img;
    m_renderer.removeImage();
    return symbol;
}

// The turn comes before the scaling, so the result has exactly the requested size whatever the
// angle.
QImage SheetCanvas::placedSymbol(const QImage &symbol, QSize size, double rotate)
{
    return resampleGrey(rotate != 0 ? turnGrey(symbol, rotate) : symbol, size, ResampleFilter::Lanczos3);
}

void SheetCanvas::pasteSymbol(const QString &text, QSize size, QPoint pos, double rotate)
{
    pasteGrey(m_image, placedSymbol(symbolOf(text), size, rotate), pos);
}

void SheetCanvas::pasteText(const QString &text, QPoint pos, int size)
{
    // The position and the image size together select the line, which supplies both the box to fit
    // and the name used in messages.
    const SheetLine line = sheetLine(pos, m_image.size());
    if (!drawTextInBox(m_image, lineText(line.name, text), line.box, size).whole)
        reportShortened(line.name);
}

void SheetCanvas::pasteStrip(const QString &text, std::initializer_list<QPoint> positions)
{
    TextFit fit;
    const QImage strip = verticalTextStrip(lineText(QStringLiteral("bottle/vial text"), text), &fit);
    for (const QPoint pos : positions)
        pasteGrey(m_image, strip, pos);
    // Stands outside the loop, since one fit result covers all the copies.
    if (!fit.whole)
        reportShortened(QStringLiteral("bottle/vial text"));
}

void SheetCanvas::reportShortened(const QString &what)
{
    if (m_shortened.contains(what))
        return;
    m_shortened << what;
    const QString line = what + QStringLiteral(" is shortened to fit the label!");
    // With the label "A7" the message starts "A7, bottle/vial text is shortened"; without a label
    // it starts "Bottle/vial text is shortened".
    m_report(m_label.isEmpty() ? line.left(1).toUpper() + line.mid(1) : m_label + QStringLiteral(", ") + line);
}

void SheetCanvas::verifySymbols(const QString &cellInfo, const QString &bottleInfo, QSize cellSymbolSize,
                                const ReadBackCheck &check)
{
    // Called even when the check itself is off.
    if (check.beforeCheck)
        check.beforeCheck(m_image);
    if (!check.on)
        return;
    // These rectangles must match where and how large the symbols were pasted, so cellSymbolSize
    // has to be the size used for drawing.
    const QVector<PlacedSymbol> symbols = {
        {QStringLiteral("first cell symbol"), QRect(barcode_cell1_pos, cellSymbolSize), cellInfo},
        {QStringLiteral("second cell symbol"), QRect(barcode_cell2_pos, cellSymbolSize), cellInfo},
        {QStringLiteral("bottle symbol"), QRect(barcode_bottle_pos, kBottleSymbolSize), bottleInfo},
        {QStringLiteral("first vial symbol"), QRect(barcode_vial1_pos, kVialSymbolSize), bottleInfo},
        {QStringLiteral("second vial symbol"), QRect(barcode_vial2_pos, kVialSymbolSize), bottleInfo},
    };
    // All mismatches are collected first, so one error names every symbol that failed.
    const QList<SymbolMismatch> mismatches = symbolMismatches(m_image, symbols);
    if (!mismatches.isEmpty())
        throw SymbolReadBackError(m_label, mismatches);
}

void SheetCanvas::drawWorkingSheet(const QImage &templateImage, const LabelSheet &sheet, QSize cellSymbolSize,
                                   const ReadBackCheck &check)
{
    // Set before anything is drawn, because shortening reports and read-back errors carry the
    // label.
    setLabel(sheet.label);
    begin(templateImage, kWorkingSize);
    // Each text is encoded once for all its symbols; the two vial symbols are one image.
    const QImage cell = symbolOf(sheet.cellInfo);
    pasteGrey(m_image, placedSymbol(cell, cellSymbolSize, kCell1Turn), barcode_cell1_pos);
    pasteGrey(m_image, placedSymbol(cell, cellSymbolSize, kCell2Turn), barcode_cell2_pos);
    const QImage bottle = symbolOf(sheet.bottleInfo);
    pasteGrey(m_image, placedSymbol(bottle, kBottleSymbolSize, kBottleTurn), barcode_bottle_pos);
    // Scaled from the unscaled symbol rather than from the placed bottle symbol, so the pixels are
    // resampled only once.
    const QImage vial = placedSymbol(bottle, kVialSymbolSize, kVialTurn);
    pasteGrey(m_image, vial, barcode_vial1_pos);
    pasteGrey(m_image, vial, barcode_vial2_pos);
    pasteText(sheet.cellInfo, text_cell_pos, kSheetTextPixelSize);
    if (sheet.userInfo)
        pasteText(*sheet.userInfo, text_userinfo_pos, kSheetTextPixelSize);
    // The three strips show one text: it is laid out once.
    pasteStrip(sheet.bottleInfo, {text_bot_pos, text_vial_1_pos, text_vial_2_pos});
    // Comes last, so that text drawn over a symbol is part of what is read back.
    verifySymbols(sheet.cellInfo, sheet.bottleInfo, cellSymbolSize, check);
}
