#include "output/GlyphlessFont.h"

#include <QList>
#include <QPair>
#include <QtEndian>

namespace {

class BigEndian {
public:
    BigEndian &u16(int value)
    {
        const quint16 v = qToBigEndian(quint16(value));
        m_bytes.append(reinterpret_cast<const char *>(&v), 2);
        return *this;
    }
    BigEndian &u32(quint32 value)
    {
        const quint32 v = qToBigEndian(value);
        m_bytes.append(reinterpret_cast<const char *>(&v), 4);
        return *this;
    }
    BigEndian &zeros(int count)
    {
        m_bytes.append(count, '\0');
        return *this;
    }
    BigEndian &text(const char *latin1)
    {
        for (const char *c = latin1; *c; ++c)
            u16(*c); // UTF-16BE
        return *this;
    }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

constexpr int kUnitsPerEm = 1000;
constexpr int kAscent = 800;
constexpr int kDescent = -200;
const char *const kName = "InvisibleText";

QByteArray os2()
{
    BigEndian t;
    t.u16(4).u16(GlyphlessFont::kAdvance).u16(400).u16(5).u16(0);      // version, width, weight, width class, fsType
    t.u16(650).u16(600).u16(0).u16(75).u16(650).u16(600).u16(0).u16(350); // sub- and superscripts
    t.u16(50).u16(300).u16(0).zeros(10);                              // strikeout, family class, PANOSE
    t.zeros(16).u32(0x4E4F4E45);                                      // Unicode ranges, vendor "NONE"
    t.u16(0x40).u16(0x20).u16(0xFFFF);                                // regular; first and last character
    t.u16(kAscent).u16(kDescent).u16(0).u16(kAscent).u16(-kDescent);   // typographic and Windows metrics
    t.u32(1).u32(0).u16(500).u16(700).u16(0).u16(0x20).u16(0);        // code pages, x and cap height, chars
    return t.bytes();
}

// Unicode's space to the empty glyph; the layer's codes reach it through the CIDToGIDMap.
QByteArray cmap()
{
    BigEndian t;
    t.u16(0).u16(1).u16(3).u16(1).u32(12);        // one subtable: Windows, Unicode BMP
    t.u16(4).u16(32).u16(0).u16(4).u16(4).u16(1).u16(0); // format 4, two segments
    t.u16(0x20).u16(0xFFFF).u16(0);               // end codes, pad
    t.u16(0x20).u16(0xFFFF);                      // start codes
    t.u16(1 - 0x20).u16(1);                       // deltas: space to glyph 1
    t.u16(0).u16(0);                              // no range offsets
    return t.bytes();
}

QByteArray head()
{
    BigEndian t;
    t.u32(0x00010000).u32(0x00010000).u32(0).u32(0x5F0F3CF5).u16(3).u16(kUnitsPerEm);
    t.zeros(16);                                                  // created, modified
    t.u16(0).u16(kDescent).u16(GlyphlessFont::kAdvance).u16(kAscent); // bounding box
    t.u16(0).u16(3).u16(2).u16(0).u16(0);                          // style, smallest size, direction, short loca
    return t.bytes();
}

QByteArray hhea()
{
    BigEndian t;
    t.u32(0x00010000).u16(kAscent).u16(kDescent).u16(0).u16(GlyphlessFont::kAdvance);
    t.u16(0).u16(0).u16(0).u16(1).u16(0).u16(0).zeros(8).u16(0).u16(2); // two metrics
    return t.bytes();
}

// .notdef without data; glyph 1 a simple glyph of no contours (a header and no instructions).
// Some readers take a glyf table without data for a missing one.
QByteArray glyf()
{
    BigEndian t;
    t.u16(0).zeros(8).u16(0);
    return t.bytes();
}

QByteArray loca()
{
    BigEndian t;
    t.u16(0).u16(0).u16(int(glyf().size()) / 2); // short offsets: halves
    return t.bytes();
}

QByteArray maxp()
{
    BigEndian t;
    t.u32(0x00010000).u16(2).u16(0).u16(0).u16(0).u16(0).u16(2).zeros(16);
    return t.bytes();
}

QByteArray name()
{
    const QList<QPair<int, const char *>> names = {{1, kName}, {2, "Regular"}, {4, kName}, {6, kName}};
    BigEndian t;
    t.u16(0).u16(int(names.size())).u16(6 + 12 * int(names.size()));
    BigEndian strings;
    for (const auto &[id, text] : names) {
        const int offset = int(strings.bytes().size());
        strings.text(text);
        t.u16(3).u16(1).u16(0x409).u16(id).u16(int(strings.bytes().size()) - offset).u16(offset);
    }
    return t.bytes() + strings.bytes();
}

QByteArray post()
{
    BigEndian t;
    t.u32(0x00030000).u32(0).u16(-100).u16(50).u32(1).zeros(16);
    return t.bytes();
}

quint32 checksum(QByteArray data)
{
    while (data.size() % 4)
        data.append('\0');
    quint32 sum = 0;
    for (int i = 0; i < data.size(); i += 4)
        sum += qFromBigEndian<quint32>(data.constData() + i);
    return sum;
}

} // namespace

namespace GlyphlessFont {

QByteArray trueType()
{
    BigEndian metrics;
    metrics.u16(kAdvance).u16(0).u16(kAdvance).u16(0);
    const QList<QPair<const char *, QByteArray>> tables = {
        {"OS/2", os2()}, {"cmap", cmap()}, {"glyf", glyf()}, {"head", head()}, {"hhea", hhea()},
        {"hmtx", metrics.bytes()}, {"loca", loca()}, {"maxp", maxp()}, {"name", name()},
        {"post", post()}};
    const int count = int(tables.size()); // 10: search range 128, selector 3
    BigEndian directory;
    directory.u32(0x00010000).u16(count).u16(128).u16(3).u16(count * 16 - 128);
    QByteArray data;
    int headOffset = 0;
    int offset = 12 + 16 * count;
    for (const auto &[tag, table] : tables) {
        directory.u32(qFromBigEndian<quint32>(tag)).u32(checksum(table)).u32(quint32(offset)).u32(quint32(table.size()));
        if (QByteArray(tag) == "head")
            headOffset = offset;
        QByteArray padded = table;
        while (padded.size() % 4)
            padded.append('\0');
        data += padded;
        offset += int(padded.size());
    }
    QByteArray font = directory.bytes() + data;
    const quint32 adjustment = 0xB1B0AFBA - checksum(font);
    qToBigEndian(adjustment, font.data() + headOffset + 8);
    return font;
}

QByteArray codesToTheGlyph()
{
    QByteArray map;
    map.reserve(2 * 65536);
    for (int code = 0; code < 65536; ++code)
        map.append('\0').append('\1');
    return qCompress(map, 9).mid(4); // without Qt's length in front: a zlib stream
}

} // namespace GlyphlessFont
