/*
 * Composes a label sheet in memory, reads its symbols back and turns the outcome into values a
 * caller can show. compose() draws through the canvas at working size, decodes each symbol in its
 * box there, and enlarges the sheet to page size last. A std::exception on the way becomes a
 * failure text in an otherwise empty result, so callers look at the result instead of catching.
 */
#include "render/SheetPreview.h"

#include "raster/GreyImage.h"
#include "raster/Resampler.h"
#include "render/SheetLayout.h"
#include "render/SymbolCheck.h"

#include <QRect>

#include <exception>

namespace {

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
    // A missing symbol never equals the expected bytes, so it passes the test above; it must leave
    // here, before found is dereferenced below.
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
    // After a failed composition the list is empty and the loop finds nothing wrong; such a
    // preview must not count as reading back.
    return !symbols.isEmpty();
}

SheetPreviewer::SheetPreviewer(const QString &templatePath)
    : m_templatePath(templatePath)
{
}

SheetPreview SheetPreviewer::compose(const LabelSheet &sheet, QSize cellSymbolSize)
{
    SheetPreview preview;
    try {
        // Read on every sheet, as Generate reads it; the canvas scales it again only when its
        // pixels changed. No read-back check: each symbol's reading is reported below instead.
        m_canvas.drawWorkingSheet(loadGreyCached(m_templatePath), sheet, cellSymbolSize, ReadBackCheck{false, {}});
        preview.shortened = m_canvas.shortened();
        const QImage &working = m_canvas.image();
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
        // Drops what was filled in before the throw: if reading the third symbol fails, two
        // readings and the shortened texts are already there.
        preview = {};
        preview.failure = QString::fromUtf8(e.what());
    }
    return preview;
}
