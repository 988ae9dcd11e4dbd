/*
 * Turns the text found in worksheet XML into usable values: escapes into characters, cell
 * references into indices, error texts into codes, ISO dates into serial numbers. TextPool appends
 * each text's bytes to one shared buffer and records where they end, so a text is found again
 * between two neighbouring ends. Texts with a lone surrogate take a separate encoder and decoder,
 * because Qt's own UTF-8 conversion would replace that unit. The free functions keep no state and
 * signal failure through their return value, while adding to a full pool throws.
 */
#include "data/xlsxText.h"

#include "data/xlsxPackage.h"

#include <QDateTime>

namespace xlsx {

namespace {

constexpr int kMaxRows = 1048576;
constexpr int kMaxCols = 16384;

int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The UTF-16 unit of an escape starting at i, or -1 when there is none.
int escapeAt(const QString &text, int i)
{
    // All seven characters must fit before any is indexed, so this size test has to come first. An
    // escape that ends the text exactly still counts.
    if (i + 7 > text.size() || text[i] != QLatin1Char('_') || text[i + 1] != QLatin1Char('x')
        || text[i + 6] != QLatin1Char('_'))
        return -1;
    int unit = 0;
    for (int k = 2; k < 6; ++k) {
        const int h = hexValue(text[i + k]);
        if (h < 0)
            return -1;
        unit = unit * 16 + h;
    }
    return unit;
}

bool hasLoneSurrogate(const QString &text)
{
    // A high surrogate directly followed by a low one is a proper pair and is stepped over as a
    // whole; a surrogate in any other position is lone.
    for (int i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return true;
    }
    return false;
}

// UTF-8 in which a lone surrogate is written as its code point would be (three bytes, ED A0-BF).
QByteArray utf8KeepingSurrogates(const QString &text)
{
    QByteArray out;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        if (!c.isSurrogate() || pair) {
            out += QString(text.constData() + i, pair ? 2 : 1).toUtf8();
            i += pair ? 1 : 0;
            continue;
        }
        // The ordinary three-byte UTF-8 pattern, applied by hand: 0xD800 becomes ED A0 80 and
        // 0xDFFF becomes ED BF BF.
        const ushort u = c.unicode();
        out += char(0xE0 | (u >> 12));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    }
    return out;
}

bool holdsSurrogate(const char *bytes, int size)
{
    // Valid UTF-8 never has a byte of A0 or above after ED, since that range would encode
    // surrogates. The pair therefore marks only what utf8KeepingSurrogates wrote by hand.
    for (int i = 0; i + 1 < size; ++i) {
        if (uchar(bytes[i]) == 0xED && uchar(bytes[i + 1]) >= 0xA0)
            return true;
    }
    return false;
}

// Reads what utf8KeepingSurrogates wrote: the surrogates' three bytes as lone units.
QString fromUtf8KeepingSurrogates(const char *bytes, int size)
{
    QString out;
    int start = 0;
    for (int i = 0; i + 2 < size; ++i) {
        if (uchar(bytes[i]) != 0xED || uchar(bytes[i + 1]) < 0xA0)
            continue;
        // The ordinary bytes gathered since the last surrogate are decoded first, which keeps the
        // order of the text.
        out += QString::fromUtf8(bytes + start, i - start);
        // Undoes the encoding: for ED A0 80 the middle byte gives 0x20 << 6 = 0x800, and with
        // 0xD000 that is 0xD800 again.
        out += QChar(ushort(0xD000 | ((uchar(bytes[i + 1]) & 0x3F) << 6) | (uchar(bytes[i + 2]) & 0x3F)));
        i += 2;
        start = i + 1;
    }
    return out + QString::fromUtf8(bytes + start, size - start);
}

} // namespace

quint32 TextPool::add(const QString &text)
{
    m_bytes += hasLoneSurrogate(text) ? utf8KeepingSurrogates(text) : text.toUtf8();
    if (m_bytes.size() > kByteLimit)
        throw FormatError("the sheet holds more than 128 MiB of text");
    // kByteLimit lies far below the range of quint32, so once the check above has passed the end
    // offset fits without loss.
    m_ends.push_back(quint32(m_bytes.size()));
    return quint32(m_ends.size() - 1);
}

QString TextPool::at(quint32 index) const
{
    // The index must be below count(), as it is not checked here. With ends 3, 3, 8 the text at 1
    // is empty and the text at 2 takes bytes 3 to 7.
    const quint32 begin = index == 0 ? 0 : m_ends[index - 1];
    const char *bytes = m_bytes.constData() + begin;
    const int size = int(m_ends[index] - begin);
    return holdsSurrogate(bytes, size) ? fromUtf8KeepingSurrogates(bytes, size) : QString::fromUtf8(bytes, size);
}

QString decodeEscapes(const QString &text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size();) {
        const int unit = escapeAt(text, i);
        if (unit < 0) {
            out += text[i++];
        } else {
            out += QChar(ushort(unit));
            // Skipping the whole escape keeps its result from being scanned again: "_x005F_x000D_"
            // yields an underscore and then the plain "x000D_", so the literal text "_x000D_"
            // survives.
            i += 7;
        }
    }
    return out;
}

bool parseCellRef(QStringView ref, int &row, int &col)
{
    int i = 0;
    qint64 c = 0;
    // Letters are base-26 digits running from 1 to 26, so "XFD" is 24 * 676 + 6 * 26 + 4 = 16384,
    // the last column. The bound on c ends the loop as soon as the limit is passed, so a long run
    // of letters cannot overflow.
    for (; i < ref.size() && ref[i].unicode() >= 'A' && ref[i].unicode() <= 'Z' && c <= kMaxCols; ++i)
        c = c * 26 + (ref[i].unicode() - 'A' + 1);
    const int letters = i;
    qint64 r = 0;
    for (; i < ref.size() && ref[i].unicode() >= '0' && ref[i].unicode() <= '9' && r <= kMaxRows; ++i)
        r = r * 10 + (ref[i].unicode() - '0');
    // Needs at least one letter, at least one digit and nothing after them, so "B", "12" and
    // "$B$12" all fail. The outputs are untouched on failure.
    if (letters == 0 || i == letters || i != ref.size() || c > kMaxCols || r < 1 || r > kMaxRows)
        return false;
    row = int(r - 1);
    col = int(c - 1);
    return true;
}

qint64 errorCode(const QString &errorText)
{
    static const struct {
        const char *text;
        qint64 code;
    } codes[] = {{"#NULL!", 0x00}, {"#DIV/0!", 0x07}, {"#VALUE!", 0x0F}, {"#REF!", 0x17},
                 {"#NAME?", 0x1D}, {"#NUM!", 0x24},  {"#N/A", 0x2A},    {"#GETTING_DATA", 0x2B}};
    for (const auto &e : codes) {
        if (errorText == QLatin1String(e.text))
            return e.code;
    }
    return -1;
}

bool isoDateToSerial(const QString &iso, double &serial)
{
    constexpr double kMsPerDay = 86400000.0;
    // A time without a date is tried first and becomes a fraction of a day: "18:00:00" is
    // 64,800,000 ms, or 0.75.
    const QTime timeOnly = QTime::fromString(iso, Qt::ISODateWithMs);
    if (timeOnly.isValid()) {
        serial = timeOnly.msecsSinceStartOfDay() / kMsPerDay;
        return true;
    }
    QDateTime when = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!when.isValid())
        when = QDateTime(QDate::fromString(iso, Qt::ISODate), QTime(0, 0));
    if (!when.isValid())
        return false;
    // The stored wall-clock time counts, whatever zone the text names.
    when.setTimeSpec(Qt::UTC);
    // Counting from this day gives 1 March 1900 the serial 61, as the 1900 system does by
    // including a 29 February that never existed. With both ends in UTC, no daylight-saving shift
    // enters the difference.
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    serial = double(epoch.msecsTo(when)) / kMsPerDay;
    return true;
}

} // namespace xlsx
