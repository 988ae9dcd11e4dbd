// Reading delimited text (.csv, .tsv, .txt) into a sheet: RFC 4180 records, every field as text.
#include "data/delimitedText.h"

#include "data/xlsxPackage.h"
#include "data/xlsxSheet.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>

namespace xlsx {

namespace {

// Turns the bytes of a text file into a sheet, one record per row. readDelimitedText checks the
// file's size and content, then parseDelimitedText decodes the bytes, settles the delimiter and
// pulls records from a RecordParser until none is left. Each record's non-empty fields go into the
// table as text cells, while irregularities become notes instead of stopping the read. Notes from
// decoding, from the row checks and from the parser pass through one NoteList, which limits them
// per rule before they reach the table.
constexpr int kMaxFields = 16384;      // as many columns as a worksheet has
constexpr int kNotesPerRule = 20;      // then one note counts the rest

QString fieldCount(size_t n)
{
    return n == 1 ? QStringLiteral("1 field") : QStringLiteral("%1 fields").arg(n);
}

bool isLineEnd(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// One parsed record. `line` is the line it starts on, which differs from its row number once an
// earlier quoted field has held a line break.
struct Record {
    std::vector<QString> fields;
    int line = 0;
    bool hasText() const
    {
        return std::any_of(fields.begin(), fields.end(), [](const QString &f) { return !f.isEmpty(); });
    }
};

// Splits the text into records; faults are handed to `fault` with their line.
class RecordParser {
public:
    RecordParser(const QString &text, QChar delimiter) : m_s(text), m_delimiter(delimiter) {}

    bool next(Record &record);
    std::vector<SheetNote> faults;

private:
    // Must be called with m_pos on a line end character. A CR followed by LF is stepped over as
    // one ending, so the pair adds 1 to the line count, as does a lone CR or LF.
    void endLine()
    {
        m_pos += m_s[m_pos] == QLatin1Char('\r') && m_pos + 1 < m_s.size() && m_s[m_pos + 1] == QLatin1Char('\n') ? 2 : 1;
        ++m_line;
    }
    bool atFieldEnd() const { return m_pos >= m_s.size() || m_s[m_pos] == m_delimiter || isLineEnd(m_s[m_pos]); }
    // Takes everything up to the next delimiter, line end or end of text. A quote met here is an
    // ordinary character: ab"c stays ab"c, because next() tests only a field's first character for
    // a quote.
    void readUnquoted(QString &field)
    {
        const int start = m_pos;
        while (!atFieldEnd())
            ++m_pos;
        field += QStringView(m_s).mid(start, m_pos - start);
    }
    void readQuoted(QString &field, int fieldNumber);

    const QString &m_s;
    QChar m_delimiter;
    int m_pos = 0;
    int m_line = 1;
};

// Reads from an opening quote to just past the closing one, appending the unescaped content to
// `field`. For "a""b" the doubled quote adds one quote and moves two characters on, which gives
// a"b.
void RecordParser::readQuoted(QString &field, int fieldNumber)
{
    // Kept because m_line moves on with each line break inside the field, while an unclosed quote
    // has to be reported where it was opened.
    const int openLine = m_line;
    ++m_pos; // the opening quote
    for (;;) {
        if (m_pos >= m_s.size()) {
            faults.push_back({true, QStringLiteral("unclosed-quote"), openLine,
                              QStringLiteral("line %1, field %2: the quote opened here is never closed, so the rest "
                                             "of the file is read as this one field")
                                  .arg(openLine).arg(fieldNumber)});
            return;
        }
        const QChar c = m_s[m_pos];
        if (c == QLatin1Char('"')) {
            if (m_pos + 1 < m_s.size() && m_s[m_pos + 1] == QLatin1Char('"')) {
                field += c;
                m_pos += 2;
                continue;
            }
            ++m_pos;
            break;
        }
        // Line breaks inside quotes belong to the field and are copied as written, CR LF as both
        // characters. Going through endLine keeps the line numbers of later records right.
        if (isLineEnd(c)) {
            const int from = m_pos;
            endLine();
            field += QStringView(m_s).mid(from, m_pos - from);
            continue;
        }
        field += c;
        ++m_pos;
    }
    // Text between the closing quote and the next delimiter is kept, not dropped: "ab"cd is noted
    // and read as abcd.
    if (!atFieldEnd()) {
        faults.push_back({true, QStringLiteral("text-after-quote"), m_line,
                          QStringLiteral("line %1, field %2: text follows the closing quote; a quote inside a "
                                         "quoted field is written twice")
                              .arg(m_line).arg(fieldNumber)});
        readUnquoted(field);
    }
}

// Fills `record` with the next record and returns false once the text is used up. A line break at
// the very end therefore adds no extra record, while a blank line in between gives a record with
// one empty field.
bool RecordParser::next(Record &record)
{
    if (m_pos >= m_s.size())
        return false;
    record.fields.clear();
    record.line = m_line;
    for (;;) {
        QString field;
        if (m_s[m_pos] == QLatin1Char('"'))
            readQuoted(field, int(record.fields.size()) + 1);
        else
            readUnquoted(field);
        record.fields.push_back(std::move(field));
        // Thrown, not noted, so a record that reaches this count ends the whole parse: 16384
        // fields pass here, 16385 do not.
        if (record.fields.size() > size_t(kMaxFields))
            throw FormatError("line " + std::to_string(record.line) + " has more than "
                              + std::to_string(kMaxFields) + " fields");
        if (m_pos >= m_s.size())
            return true;
        if (m_s[m_pos] == m_delimiter) {
            ++m_pos;
            // A delimiter as the last character still has an empty field after it: "a," gives two
            // fields. Returning here also keeps the loop from indexing past the end of the text.
            if (m_pos >= m_s.size()) {
                record.fields.emplace_back();
                return true;
            }
            continue;
        }
        endLine();
        return true;
    }
}

// Keeps the first notes of each rule and counts the rest.
class NoteList {
public:
    void add(SheetNote note)
    {
        if (++m_count[note.rule] <= kNotesPerRule)
            m_notes.push_back(std::move(note));
    }
    void moveTo(SheetTable &table)
    {
        for (SheetNote &n : m_notes)
            table.addNote(std::move(n));
        for (const auto &[rule, count] : m_count) {
            if (count > kNotesPerRule)
                table.addNote({true, rule, 0, QStringLiteral("%1 more lines have the same fault (%2)")
                                                 .arg(count - kNotesPerRule).arg(rule)});
        }
    }

private:
    std::vector<SheetNote> m_notes;
    std::map<QString, int> m_count;
};

void addRecord(SheetTable &table, const Record &record, int row)
{
    for (size_t col = 0; col < record.fields.size(); ++col) {
        const QString &field = record.fields[col];
        if (field.isEmpty())
            continue; // read as the empty text, like a cell that is not there
        table.extendTo(row, int(col));
        SheetTable::Cell cell{};
        cell.row = quint32(row);
        cell.col = quint16(col);
        cell.kind = SheetTable::Kind::Text;
        cell.text = table.texts().add(field);
        table.add(cell);
    }
}

} // namespace

// Doubled quotes flip `quoted` twice and so leave it unchanged, and a line break inside quotes
// does not end the scan. For a;b;"x,y,z" the counts are two semicolons and no comma, so the
// semicolon is taken.
QChar detectDelimiter(const QString &text, QChar fallback)
{
    const QChar candidates[] = {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t')};
    int counts[3] = {0, 0, 0};
    bool quoted = false;
    for (int i = 0; i < text.size() && (quoted || !isLineEnd(text[i])); ++i) {
        if (text[i] == QLatin1Char('"'))
            quoted = !quoted;
        for (int k = 0; k < 3 && !quoted; ++k)
            counts[k] += text[i] == candidates[k] ? 1 : 0;
    }
    int best = -1;
    for (int k = 0; k < 3; ++k) {
        // On a tie the fallback wins if it is among the tied candidates; otherwise the one listed
        // first stays.
        if (counts[k] > 0 && (best < 0 || counts[k] > counts[best]
                              || (counts[k] == counts[best] && candidates[k] == fallback)))
            best = k;
    }
    return best < 0 ? fallback : candidates[best];
}

std::shared_ptr<SheetTable> parseDelimitedText(const QByteArray &bytes, QChar delimiter, QChar fallback)
{
    DecodedText decoded = decodeText(bytes);
    auto table = std::make_shared<SheetTable>();
    table->setKind(SheetKind::Text);
    NoteList notes;
    for (SheetNote &n : decoded.notes)
        notes.add(std::move(n));
    if (delimiter.isNull())
        delimiter = detectDelimiter(decoded.text, fallback);
    RecordParser parser(decoded.text, delimiter);
    // Gets one entry per record, blank ones included, so that the index is the row number.
    std::vector<quint32> lines;
    size_t headerFields = 0;
    Record record;
    for (int row = 0; parser.next(record); ++row) {
        lines.push_back(quint32(record.line));
        // The first two rows count as header rows and the wider one sets the expected width: 3 and
        // 5 fields give 5. Later rows without any text are not compared, so blank lines raise no
        // note.
        if (row < 2)
            headerFields = std::max(headerFields, record.fields.size());
        else if (record.fields.size() != headerFields && record.hasText())
            notes.add({true, QStringLiteral("ragged-row"), record.line,
                       QStringLiteral("line %1 has %2; the header rows have %3")
                           .arg(record.line).arg(fieldCount(record.fields.size())).arg(headerFields)});
        for (const QString &f : record.fields) {
            if (f.contains(QChar(0))) {
                notes.add({true, QStringLiteral("nul-byte"), record.line,
                           QStringLiteral("line %1 holds a NUL byte; a text file has none").arg(record.line)});
                break;
            }
        }
        addRecord(*table, record, row);
    }
    for (SheetNote &n : parser.faults)
        notes.add(std::move(n));
    notes.moveTo(*table);
    table->setRowLines(std::move(lines));
    if (table->finish())
        throw FormatError("cells out of order"); // not reached: records arrive in order
    return table;
}

std::shared_ptr<SheetTable> readDelimitedText(const QString &path, QChar delimiter)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FormatError("the file cannot be read (" + file.errorString().toStdString() + ")");
    if (file.size() > kSheetPartLimit)
        throw FormatError("the file is larger than " + std::to_string(kSheetPartLimit / kMiB) + " MiB");
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        throw FormatError("the file is empty");
    // The suffix sets only the fallback, used when no delimiter was given and the first line shows
    // none.
    const bool tabs = QFileInfo(path).suffix().compare(QLatin1String("tsv"), Qt::CaseInsensitive) == 0;
    return parseDelimitedText(bytes, delimiter, tabs ? QLatin1Char('\t') : QLatin1Char(','));
}

} // namespace xlsx
