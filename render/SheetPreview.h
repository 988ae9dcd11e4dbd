#pragma once

#include "render/LabelSheet.h"
#include "render/SheetCanvas.h"
#include "core/WorkingFiles.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// A label sheet composed in memory for a look before it is made: the same drawing steps, the
// same template and the same symbols as the page that Generate makes, pixel for pixel, but
// nothing is written (no page image, no symbol file, no PDF) and nothing is reported to a log.

// One symbol of the sheet read back from the composed sheet.
struct SymbolReading {
    QString name;                    // "second vial symbol"
    QByteArray expected;             // its label string as UTF-8
    std::optional<QByteArray> found; // what the decoder read; nothing when no symbol was found

    bool readsBack() const { return found == expected; }
    // "✓", or why not: "no symbol found", "reads \"3A12\" instead".
    QString verdict() const;
};

struct SheetPreview {
    QImage page;                     // 2760 x 2000, 8-bit grey; null when composing failed
    QVector<SymbolReading> symbols;  // the five symbols in sheet order
    QStringList shortened;           // texts shortened to fit: "cell text", "user info text", "bottle/vial text"
    QString failure;                 // why no sheet was composed (a refused text, a missing template)

    bool symbolsReadBack() const;
};

// Composes previews on the template file; keeps the template scaled to the working size between
// sheets. One previewer serves one thread at a time.
class SheetPreviewer {
public:
    explicit SheetPreviewer(const QString &templatePath = WorkingFiles::sheetTemplate());

    // The page of sheet with cell symbols of cellSymbolSize (kSingleCellSymbolSize in Single
    // Mode, kBatchCellSymbolSize in Batch Mode). Never throws: a failure is in the result.
    SheetPreview compose(const LabelSheet &sheet, QSize cellSymbolSize);

private:
    QString m_templatePath;
    // Draws as the composer draws, with symbols made in memory; its reports are not needed, the
    // shortened texts are read from it.
    SheetCanvas m_canvas{[](const QString &) {}, SheetCanvas::Symbols::InMemory};
};
