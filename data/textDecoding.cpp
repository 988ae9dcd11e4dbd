// Decoding of delimited text files: byte order marks, strict UTF-8, else Windows-1252.
#include "data/delimitedText.h"
#include "data/xlsxSheet.h"

#include <QTextCodec>

namespace xlsx {

namespace {

// The line (1-based) that byte `offset` lies on; CR LF, LF and a lone CR each end a line.
int lineAt(const QByteArray &bytes, int offset)
{
    int line = 1;
    for (int i = 0; i < offset && i < bytes.size(); ++i) {
        if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')))
            ++line;
    }
    return line;
}

// Offset of the first byte that is not part of a well-formed UTF-8 sequence (no overlong forms,
// no surrogates, nothing above U+10FFFF); -1 when all are.
int firstInvalidUtf8(const QByteArray &bytes, int from)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int n = bytes.size();
    for (int i = from; i < n;) {
        const unsigned c = b[i];
        int more = 0;
        unsigned low = 0x80, high = 0xBF;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return i;
        }
        if (i + more >= n) // cut short by the end of the file
            return i;
        for (int k = 1; k <= more; ++k) {
            const unsigned next = b[i + k];
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
                return i;
        }
        i += more + 1;
    }
    return -1;
}

SheetNote note(bool error, const char *rule, int line, const QString &message)
{
    return SheetNote{error, QString::fromLatin1(rule), line, message};
}

QString decodeUtf16(const QByteArray &bytes, bool littleEndian, std::vector<SheetNote> &notes)
{
    const int units = (bytes.size() - 2) / 2;
    QString text(int(units), Qt::Uninitialized);
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData()) + 2;
    for (int i = 0; i < units; ++i) {
        const ushort u = littleEndian ? ushort(b[2 * i] | (b[2 * i + 1] << 8)) : ushort((b[2 * i] << 8) | b[2 * i + 1]);
        text[int(i)] = QChar(u);
    }
    if (bytes.size() % 2 != 0)
        notes.push_back(note(true, "invalid-utf16", text.count(QLatin1Char('\n')) + 1,
                             QStringLiteral("The file ends in the middle of a UTF-16 character")));
    return text;
}

} // namespace

DecodedText decodeText(const QByteArray &bytes)
{
    DecodedText out;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        out.text = decodeUtf16(bytes, bytes[0] == '\xFF', out.notes);
        return out;
    }
    const bool bom = bytes.startsWith("\xEF\xBB\xBF");
    const int start = bom ? 3 : 0;
    const int bad = firstInvalidUtf8(bytes, start);
    if (bad < 0) {
        out.text = QString::fromUtf8(bytes.constData() + start, int(bytes.size() - start));
        return out;
    }
    const int line = lineAt(bytes, bad);
    if (bom) {
        // The mark promises UTF-8: a byte that breaks it is an error, shown as U+FFFD.
        out.text = QString::fromUtf8(bytes.constData() + start, int(bytes.size() - start));
        out.notes.push_back(note(true, "invalid-utf8", line,
                                 QStringLiteral("line %1: byte 0x%2 is not valid UTF-8, although the file begins "
                                                "with a UTF-8 byte order mark")
                                     .arg(line)
                                     .arg(uchar(bytes[bad]), 2, 16, QLatin1Char('0'))));
        return out;
    }
    out.text = QTextCodec::codecForName("Windows-1252")->toUnicode(bytes);
    out.notes.push_back(note(false, "encoding", line,
                             QStringLiteral("line %1: byte 0x%2 is not valid UTF-8; the file is read as "
                                            "Windows-1252 (save it as UTF-8 to be sure of every character)")
                                 .arg(line)
                                 .arg(uchar(bytes[bad]), 2, 16, QLatin1Char('0'))));
    return out;
}

} // namespace xlsx
