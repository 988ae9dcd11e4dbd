#pragma once

#include <QImage>
#include <QString>

// DataMatrix symbol renderer over libdmtx, every encoder setting at its default: ASCII
// encodation, the smallest square symbol that holds the data, libdmtx's module size and quiet
// margin. The symbol is drawn from memory; the working file "dmtx.png" shows the last one.
// Each drawing uses its own encoder object; one renderer serves one thread at a time.
class barcode {
public:
    // The symbol of the last text drawn, 8-bit grey (0 black, 255 white), square, with a white
    // margin on all four sides. Empty before the first drawing. The composer replaces it with
    // turned and scaled copies.
    QImage img;

    // Encodes text as UTF-8 bytes, writes the encoder's image as the 24-bit RGB PNG "dmtx.png"
    // and keeps it as grey in img. The file is written under a fresh name and renamed to
    // "dmtx.png" (core/AtomicFile), so a link of that name is replaced, never written through.
    // Throws std::runtime_error when the encoder refuses the text (img and the file are then left
    // untouched) or the file cannot be written (img is then left untouched).
    void drawBarcode(const QString &text);

    // Deletes "dmtx.png" if it exists as a file or a link; otherwise does nothing.
    void removeImage();

    static QString fileName() { return QStringLiteral("dmtx.png"); }
};

// The symbol of text as drawBarcode makes it, pixel for pixel, made in memory: no file is
// written. Throws std::runtime_error when the encoder refuses the text.
QImage dataMatrixSymbol(const QString &text);
