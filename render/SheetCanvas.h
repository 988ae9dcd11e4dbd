#pragma once

#include "render/LabelSheet.h"
#include "render/barcodeImage.h"

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>

// The read-back check of composed sheets: on unless switched off, and a hook that runs on every
// sheet just before it (tests plant faults with it).
struct ReadBackCheck {
    bool on = true;
    std::function<void(QImage &)> beforeCheck;
};

// One label sheet being drawn: its working image, its label, the texts shortened on it and the
// symbol renderer that draws its symbols. Each text shortened to fit is reported once per sheet
// through the report given. A canvas belongs to one thread at a time: the composer draws its own
// sheets on one, and the composing worker of a batch on another.
class SheetCanvas {
public:
    using Report = std::function<void(const QString &line)>;
    // Where symbols come from: the renderer, which writes the symbol file as a run's working
    // file, or memory alone (a preview writes nothing).
    enum class Symbols { ThroughSymbolFile, InMemory };
    explicit SheetCanvas(Report report, Symbols symbols = Symbols::ThroughSymbolFile);

    // Starts a sheet on a copy of the template, scaled to size (bicubic) unless size is empty: no
    // text is shortened on it yet. The scaled template is kept for the next sheet.
    void begin(const QImage &templateImage, QSize size = QSize());
    // Names the sheet in its warnings and errors ("Row 5"); empty when it needs no name.
    void setLabel(const QString &label) { m_label = label; }
    // Scales the sheet to size, bicubic.
    void resize(QSize size);

    void pasteSymbol(const QString &text, QSize size, QPoint pos, double rotate);
    void pasteText(const QString &text, QPoint pos, int size);
    // The vertical strip of text, laid out once and pasted at each position.
    void pasteStrip(const QString &text, std::initializer_list<QPoint> positions);

    // Steps 1 to 6 of the label sheet sequence on templateImage, then the read-back check of the
    // five symbols. Throws the renderer's and the text's failures and SymbolReadBackError.
    void drawWorkingSheet(const QImage &templateImage, const LabelSheet &sheet, QSize cellSymbolSize,
                          const ReadBackCheck &check);
    // Each of the five symbols decoded in its box and compared with its label string; throws
    // SymbolReadBackError naming the sheet's label and the symbols that do not read back.
    void verifySymbols(const QString &cellInfo, const QString &bottleInfo, QSize cellSymbolSize,
                       const ReadBackCheck &check);

    QImage &image() { return m_image; }
    const QImage &image() const { return m_image; }
    // The texts shortened on the current sheet: "cell text", "user info text", "bottle/vial text".
    const QStringList &shortened() const { return m_shortened; }

private:
    // The symbol of text as the renderer makes it (through the symbol file), and that symbol
    // turned and scaled for its place.
    QImage symbolOf(const QString &text);
    static QImage placedSymbol(const QImage &symbol, QSize size, double rotate);
    void reportShortened(const QString &what);

    Report m_report;
    Symbols m_symbols;
    QImage m_image;
    QString m_label;
    QStringList m_shortened;
    ::barcode m_renderer;
    // The last template scaled, and to what: every sheet of a run starts from the same one.
    struct ScaledTemplate {
        qint64 from = 0; // the template's QImage::cacheKey, which changes with its pixels
        QSize size;
        QImage image;
    } m_scaled;
};
