#include "render/SheetPreview.h"

#include "raster/GreyImage.h"
#include "raster/Resampler.h"
#include "render/LabelText.h"
#include "render/SheetLayout.h"
#include "render/SymbolCheck.h"
#include "render/barcodeImage.h"

#include <QRect>

#include <exception>

namespace {

QImage placedSymbol(const QImage &symbol, QSize size, double rotate)
{
    return resampleGrey(rotate != 0 ? turnGrey(symbol, rotate) : symbol, size, ResampleFilter::Lanczos3);
}

void pasteLine(QImage &sheet, const QString &text, QPoint pos, QStringList &shortened)
{
    const SheetLine line = sheetLine(pos, sheet.size());
    if (!drawTextInBox(sheet, text, line.box, kSheetTextPixelSize).whole)
        shortened << line.name;
}

// A value as the operator reads it in a verdict: quoted, long ones shortened.
QString shown(const QByteArray &bytes)
{
    constexpr int kShown = 40;
    const QString text = QString::fromUtf8(bytes);
    return QLatin1Char('"') + (text.size() > kShown ? text.left(kShown) + QStringLiteral("...") : text)
           + QLatin1Char('"');
}

} // namespace

QString SymbolReading::verdict() const
{
    if (readsBack())
        return QStringLiteral("\u2713");
    if (!found)
        return QStringLiteral("no symbol found");
    return QStringLiteral("reads %1 instead").arg(shown(*found));
}

bool SheetPreview::symbolsReadBack() const
{
    for (const SymbolReading &s : symbols) {
        if (!s.readsBack())
            return false;
    }
    return !symbols.isEmpty();
}

SheetPreviewer::SheetPreviewer(const QString &templatePath)
    : m_templatePath(templatePath)
{
}

QImage SheetPreviewer::workingTemplate()
{
    // Read on every sheet, as Generate reads it; scaled again only when its pixels changed.
    const QImage original = loadGreyCached(m_templatePath);
    if (m_scaled.isNull() || original.cacheKey() != m_templateKey) {
        m_scaled = resampleGrey(original, kWorkingSize, ResampleFilter::Bicubic);
        m_templateKey = original.cacheKey();
    }
    return m_scaled;
}

// The label sheet sequence's drawing steps, in the composer's order (render/ImageHandler.cpp).
QImage SheetPreviewer::drawWorkingSheet(const LabelSheet &sheet, QSize cellSymbolSize, QStringList &shortened)
{
    QImage img = workingTemplate();
    const QImage cell = dataMatrixSymbol(sheet.cellInfo);
    pasteGrey(img, placedSymbol(cell, cellSymbolSize, kCell1Turn), barcode_cell1_pos);
    pasteGrey(img, placedSymbol(cell, cellSymbolSize, kCell2Turn), barcode_cell2_pos);
    const QImage bottle = dataMatrixSymbol(sheet.bottleInfo);
    pasteGrey(img, placedSymbol(bottle, kBottleSymbolSize, kBottleTurn), barcode_bottle_pos);
    const QImage vial = placedSymbol(bottle, kVialSymbolSize, kVialTurn);
    pasteGrey(img, vial, barcode_vial1_pos);
    pasteGrey(img, vial, barcode_vial2_pos);
    pasteLine(img, sheet.cellInfo, text_cell_pos, shortened);
    if (sheet.userInfo)
        pasteLine(img, *sheet.userInfo, text_userinfo_pos, shortened);
    TextFit fit;
    const QImage strip = verticalTextStrip(sheet.bottleInfo, &fit);
    for (const QPoint pos : {text_bot_pos, text_vial_1_pos, text_vial_2_pos})
        pasteGrey(img, strip, pos);
    if (!fit.whole)
        shortened << QStringLiteral("bottle/vial text");
    return img;
}

SheetPreview SheetPreviewer::compose(const LabelSheet &sheet, QSize cellSymbolSize)
{
    SheetPreview preview;
    try {
        const QImage working = drawWorkingSheet(sheet, cellSymbolSize, preview.shortened);
        const struct {
            const char *name;
            QRect box;
            const QString &text;
        } symbols[] = {
            {"first cell symbol", QRect(barcode_cell1_pos, cellSymbolSize), sheet.cellInfo},
            {"second cell symbol", QRect(barcode_cell2_pos, cellSymbolSize), sheet.cellInfo},
            {"bottle symbol", QRect(barcode_bottle_pos, kBottleSymbolSize), sheet.bottleInfo},
            {"first vial symbol", QRect(barcode_vial1_pos, kVialSymbolSize), sheet.bottleInfo},
            {"second vial symbol", QRect(barcode_vial2_pos, kVialSymbolSize), sheet.bottleInfo},
        };
        for (const auto &s : symbols)
            preview.symbols.append({QString::fromLatin1(s.name), s.text.toUtf8(), readSymbol(working, s.box)});
        preview.page = resampleGrey(working, kPageSize, ResampleFilter::Bicubic);
    } catch (const std::exception &e) {
        preview = {};
        preview.failure = QString::fromUtf8(e.what());
    }
    return preview;
}
