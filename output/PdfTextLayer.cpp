#include "output/PdfTextLayer.h"

#include "output/GlyphlessFont.h"

#include <QChar>

#include <algorithm>

#include <cmath>

namespace {

// Every character advances by the same width (the font's one glyph); each run is stretched to
// the length of the printed text, so a viewer's selection lies over it.
constexpr int kAdvance = GlyphlessFont::kAdvance; // thousandths of the font size

// bfchar entries per block, the most a CMap block may hold.
constexpr int kMapBlock = 100;

QByteArray number(double value)
{
    if (std::abs(value) < 0.005)
        return "0";
    QByteArray text = QByteArray::number(value, 'f', 2);
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text;
}

QByteArray hex4(unsigned value)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(4, '0');
}

// The code points of text, with control characters (line breaks, tabs) as blanks; lone
// surrogates come out as U+FFFD.
QVector<char32_t> characters(const QString &text)
{
    QVector<char32_t> out;
    for (const char32_t c : text.toUcs4())
        out.append(QChar::category(c) == QChar::Other_Control ? U' ' : c);
    return out;
}

QByteArray utf16Hex(char32_t c)
{
    const QString s = QString::fromUcs4(&c, 1);
    QByteArray out;
    for (const QChar unit : s)
        out += hex4(unit.unicode());
    return out;
}

// The run's text matrix: a turn by quarterTurns quarters, then the move to its origin.
QByteArray textMatrix(const PdfTextRun &run)
{
    static const char *const turns[] = {"1 0 0 1", "0 1 -1 0", "-1 0 0 -1", "0 -1 1 0"};
    return QByteArray(turns[((run.quarterTurns % 4) + 4) % 4]) + ' ' + number(run.origin.x()) + ' '
           + number(run.origin.y()) + " Tm\n";
}

} // namespace

QByteArray PdfTextFont::encoded(const QString &text)
{
    QByteArray out = "<";
    for (const char32_t c : characters(text)) {
        auto code = m_codes.constFind(c);
        if (code == m_codes.constEnd()) {
            if (m_characters.size() >= 0xFFFF) {
                out += "0000"; // beyond the codes a two-byte font has: found as nothing
                continue;
            }
            m_characters.append(c);
            code = m_codes.insert(c, quint16(m_characters.size()));
        }
        out += hex4(*code);
    }
    return out + '>';
}

QByteArray PdfTextFont::pageContent(const PdfPageText &page)
{
    QByteArray out;
    for (const PdfTextRun &run : page.runs) {
        if (run.text.isEmpty())
            continue;
        // Stretched to the length the page shows, so that a viewer marks the printed text.
        const double natural = double(characters(run.text).size()) * kAdvance / 1000.0 * run.size;
        const double scaling = run.advance > 0 && natural > 0 ? 100.0 * run.advance / natural : 100.0;
        out += QByteArray(kResourceName) + ' ' + number(run.size) + " Tf\n" + number(scaling) + " Tz\n"
               + textMatrix(run) + encoded(run.text) + " Tj\n";
    }
    if (out.isEmpty())
        return out;
    return "BT\n3 Tr\n" + out + "ET\n";
}

QByteArray PdfTextFont::fontDictionary(const QByteArray &descendantRef, const QByteArray &toUnicodeRef)
{
    return "<< /Type /Font /Subtype /Type0 /BaseFont /InvisibleText /Encoding /Identity-H /DescendantFonts ["
           + descendantRef + "] /ToUnicode " + toUnicodeRef + " >>";
}

QByteArray PdfTextFont::descendantDictionary(const QByteArray &descriptorRef, const QByteArray &codesToGlyphRef)
{
    return "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /InvisibleText /CIDSystemInfo << /Registry (Adobe)"
           " /Ordering (Identity) /Supplement 0 >> /FontDescriptor " + descriptorRef + " /DW "
           + QByteArray::number(kAdvance) + " /CIDToGIDMap " + codesToGlyphRef + " >>";
}

QByteArray PdfTextFont::descriptorDictionary(const QByteArray &fontFileRef)
{
    // Fixed pitch and symbolic: one glyph, no standard character set.
    return "<< /Type /FontDescriptor /FontName /InvisibleText /Flags 5 /FontBBox [0 -200 500 800]"
           " /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 " + fontFileRef + " >>";
}

QByteArray PdfTextFont::fontFile()
{
    static const QByteArray font = GlyphlessFont::trueType();
    return font;
}

QByteArray PdfTextFont::codesToGlyph()
{
    static const QByteArray map = GlyphlessFont::codesToTheGlyph();
    return map;
}

QByteArray PdfTextFont::toUnicodeMap() const
{
    QByteArray out = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                     "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                     "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    for (int first = 0; first < m_characters.size(); first += kMapBlock) {
        const int count = std::min(kMapBlock, int(m_characters.size()) - first);
        out += QByteArray::number(count) + " beginbfchar\n";
        for (int i = first; i < first + count; ++i)
            out += '<' + hex4(unsigned(i + 1)) + "> <" + utf16Hex(m_characters[i]) + ">\n";
        out += "endbfchar\n";
    }
    return out + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

QByteArray pdfTextString(const QString &text)
{
    const QVector<char32_t> chars = characters(text);
    bool ascii = true;
    for (const char32_t c : chars)
        ascii = ascii && c >= 0x20 && c < 0x7F;
    if (ascii) {
        QByteArray out = "(";
        for (const char32_t c : chars) {
            if (c == '(' || c == ')' || c == '\\')
                out += '\\';
            out += char(c);
        }
        return out + ')';
    }
    QByteArray out = "<FEFF";
    for (const char32_t c : chars)
        out += utf16Hex(c);
    return out + '>';
}

QByteArray outlineItemDictionary(const QString &title, const QByteArray &parentRef, const QByteArray &prevRef,
                                 const QByteArray &nextRef, const QByteArray &pageRef)
{
    QByteArray out = "<< /Title " + pdfTextString(title) + " /Parent " + parentRef;
    if (!prevRef.isEmpty())
        out += " /Prev " + prevRef;
    if (!nextRef.isEmpty())
        out += " /Next " + nextRef;
    return out + " /Dest [" + pageRef + " /Fit] >>";
}

QByteArray outlineRootDictionary(const QByteArray &firstRef, const QByteArray &lastRef, int count)
{
    return "<< /Type /Outlines /First " + firstRef + " /Last " + lastRef + " /Count "
           + QByteArray::number(count) + " >>";
}
