#pragma once

#include <QByteArray>
#include <QHash>
#include <QPointF>
#include <QString>
#include <QVector>

// The searchable layer of a PDF of label sheets: each page's label strings as invisible text
// (text render mode 3) over the page image, and an outline entry per page. A viewer's search
// then finds a sample's page, and its sidebar lists the pages. Nothing of it is drawn, so the
// pages look exactly as their images.
//
// The text uses one composite font per document (Type0, Identity-H) whose embedded TrueType
// program has one empty glyph (output/GlyphlessFont), as OCR text layers have: every reader finds
// the font it needs and warns about nothing. Every character of the document gets a two-byte code
// of its own, and the font's ToUnicode map turns the codes back into Unicode (a character beyond
// the Basic Multilingual Plane as one UTF-16 surrogate pair), so that text outside Latin-1, CJK
// and emoji included, is found and copied as typed. A run's text is laid down in the order the
// page shows it (right-to-left words reversed), which is the order readers expect and undo.

// One string laid over a page, in PDF points from the page's bottom-left corner.
struct PdfTextRun {
    QString text;         // in the order the page shows it, left to right (see sheetTextLayer)
    QPointF origin;       // start of the baseline
    double size = 0;      // font size
    int quarterTurns = 0; // 0: reads left to right; 1: reads bottom to top (turned counter-clockwise)
    double advance = 0;   // length along the baseline, as the page shows the text; 0: the font's own
};

// What a page carries besides its image.
struct PdfPageText {
    QString title; // its outline entry; none when empty
    QVector<PdfTextRun> runs;

    bool isEmpty() const { return title.isEmpty() && runs.isEmpty(); }
};

// Texts of page files, by file name ("IMG_0004.png").
using PdfPageTexts = QHash<QString, PdfPageText>;

// The font of a document's invisible text and the codes it has given out so far.
class PdfTextFont {
public:
    // The font's name in a page's resources.
    static constexpr const char *kResourceName = "/FText";

    // Content operators that draw the page's runs invisibly; empty for a page without runs.
    // Characters not seen before get their codes here.
    QByteArray pageContent(const PdfPageText &page);

    // Whether any page used the font.
    bool isUsed() const { return !m_codes.isEmpty(); }

    // The objects of the font, given the references ("12 0 R") of the objects they point to.
    static QByteArray fontDictionary(const QByteArray &descendantRef, const QByteArray &toUnicodeRef);
    static QByteArray descendantDictionary(const QByteArray &descriptorRef, const QByteArray &codesToGlyphRef);
    static QByteArray descriptorDictionary(const QByteArray &fontFileRef);
    // The data of the font program's stream (FontFile2, its /Length1 the data's size) and of the
    // CIDToGIDMap stream (compressed: /Filter /FlateDecode).
    static QByteArray fontFile();
    static QByteArray codesToGlyph();
    // The data of the ToUnicode stream: every code given out, with its character.
    QByteArray toUnicodeMap() const;

private:
    QByteArray encoded(const QString &text);

    QHash<char32_t, quint16> m_codes;
    QVector<char32_t> m_characters; // by code - 1
};

// A PDF text string: a literal "(...)" for printable ASCII, otherwise UTF-16BE with its byte
// order mark. Line breaks and other control characters become blanks.
QByteArray pdfTextString(const QString &text);

// One entry of the outline: a page's title, opening the page whole.
QByteArray outlineItemDictionary(const QString &title, const QByteArray &parentRef, const QByteArray &prevRef,
                                 const QByteArray &nextRef, const QByteArray &pageRef);
// The outline's root, for count entries from first to last.
QByteArray outlineRootDictionary(const QByteArray &firstRef, const QByteArray &lastRef, int count);
