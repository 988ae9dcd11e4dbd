// Decoding of delimited text files: byte order marks, strict UTF-8, else Windows-1252.
#include "data/delimitedText.h"
#include "data/xlsxSheet.h"

#include "core/TextEncodings.h"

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

SheetNote note(bool error, const char *rule, int line, const QString &message)
{
    return SheetNote{error, QString::fromLatin1(rule), line, message};
}

// "line 7: byte 0xe9 is not valid UTF-8", then what follows from it.
SheetNote badByteNote(bool error, const char *rule, int line, char byte, const char *consequence)
{
    return note(error, rule, line,
                QStringLiteral("line %1: byte 0x%2 is not valid UTF-8").arg(line).arg(uchar(byte), 2, 16, QLatin1Char('0'))
                    + QLatin1String(consequence));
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
        out.notes.push_back(badByteNote(true, "invalid-utf8", line, bytes[bad],
                                        ", although the file begins with a UTF-8 byte order mark"));
        return out;
    }
    out.text = fromWindows1252(bytes);
    out.notes.push_back(badByteNote(false, "encoding", line, bytes[bad],
                                    "; the file is read as Windows-1252 (save it as UTF-8 to be sure of every "
                                    "character)"));
    return out;
}

} // namespace xlsx
