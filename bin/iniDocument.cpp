/*
 * Parses INI text into a preamble and sections of entries, and writes such a document back as
 * text. The lines go in order through one Reader, which remembers the current section and the key
 * whose value is still open, because an indented line has a meaning only through the lines before
 * it. Values are trimmed in finish(), so parse() must call it after the last line. lineRoles()
 * runs the same Reader, so both take each line alike. Hashes of list positions find sections and
 * keys; they hold because nothing is removed or reordered.
 */
#include "bin/iniDocument.h"

#include <QRegularExpression>

namespace {

bool isComment(const QString &trimmed)
{
    return trimmed.startsWith(QLatin1Char('#')) || trimmed.startsWith(QLatin1Char(';'));
}

bool isHeader(const QString &trimmed)
{
    // The size test keeps "[]" from counting as a header, so a section read from text never has an
    // empty name.
    return trimmed.size() >= 3 && trimmed.startsWith(QLatin1Char('['))
           && trimmed.endsWith(QLatin1Char(']'));
}

int firstDelimiter(const QString &line, int from)
{
    for (int i = from; i < line.size(); ++i) {
        if (line[i] == QLatin1Char('=') || line[i] == QLatin1Char(':'))
            return i;
    }
    return -1;
}

int leadingSpaces(const QString &line)
{
    int n = 0;
    while (n < line.size() && line[n].isSpace())
        ++n;
    return n;
}

// "key = value", a multi-line value continued on lines indented by one TAB.
QString keyLines(const QString &key, const QString &value)
{
    QString normalized = value;
    // "\r\n" must go first: replacing lone "\r" first would turn one line break into two.
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = normalized.split(QLatin1Char('\n'));
    // "[x = ]" would read back as a section header: start the value on a continuation line
    // instead (the leading line break is trimmed away on reading).
    if (isHeader((key + QLatin1String(" = ") + lines.first()).trimmed()))
        lines.prepend(QString());
    // Every further line gets its TAB, even an empty one: "a\n\nb" is written as "a", a lone TAB
    // and TAB "b". Reading drops just that one character, so indentation within the value
    // survives.
    return key + QLatin1String(" = ") + lines.join(QLatin1String("\n\t")) + QLatin1Char('\n');
}

} // namespace

// Reads a text line by line into a document.
class IniDocument::Reader {
public:
    explicit Reader(IniDocument &doc, QList<LineRole> *roles = nullptr) : m_doc(doc), m_roles(roles) {}

    void read(const QString &line)
    {
        // Each line gets a role of kind Other first; the steps below replace it only for a header
        // or a key, so list positions stay equal to line indexes.
        if (m_roles)
            m_roles->append(LineRole());
        readLine(line);
        ++m_line;
    }

    void finish()
    {
        // Trimming waits until here because blanks at the end of a line may still turn out to be
        // inside the value. It also removes the break that "k =" followed by an indented "x"
        // leaves in front: "\nx" becomes "x".
        for (Section &section : m_doc.m_sections) {
            for (Entry &entry : section.entries) {
                if (entry.isKey)
                    entry.text = entry.text.trimmed();
            }
        }
    }

private:
    void readLine(const QString &line)
    {
        // This test comes before the one for comments and headers, so an indented "# x" or "[x]"
        // below a key is text of its value.
        if (m_openKey >= 0 && continuesValue(line))
            return;
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || isComment(trimmed))
            return; // neither ends an open value, as with configparser
        // Reached only by a line that ends the open value. A comment returns above with the count
        // of empty lines intact: "k = a", an empty line, "# c" and an indented "b" give "a\n\nb".
        m_openKey = -1;
        m_emptyLines = 0;
        if (isHeader(trimmed))
            openSection(trimmed.mid(1, trimmed.size() - 2));
        else if (!readKey(line))
            keepVerbatim(line);
    }

    bool continuesValue(const QString &line)
    {
        // Only a line without any character is counted; one made of blanks is a continuation like
        // other indented lines.
        if (line.isEmpty()) {
            ++m_emptyLines; // part of the value only if an indented line follows
            return true;
        }
        if (!line.front().isSpace())
            return false;
        QString &value = m_doc.m_sections[m_section].entries[m_openKey].text;
        value += QString(m_emptyLines + 1, QLatin1Char('\n')) + line.mid(1);
        m_emptyLines = 0;
        if (m_roles)
            (*m_roles)[m_openKeyLine].lastLine = m_line;
        return true;
    }

    void openSection(const QString &name)
    {
        m_section = m_doc.sectionIndex(name); // a repeated section is merged into the first
        if (m_section < 0)
            m_section = m_doc.addSection(name);
        if (m_roles)
            m_roles->back() = LineRole{LineRole::Header, name, QString(), m_line};
    }

    bool readKey(const QString &line)
    {
        const int start = leadingSpaces(line);
        // The first of either delimiter splits the line: "a:b=c" gives the key "a" and the value
        // "b=c".
        const int delimiter = firstDelimiter(line, start);
        if (m_section < 0 || delimiter < 0)
            return false;
        const QString key = line.mid(start, delimiter - start).trimmed().toLower();
        if (key.isEmpty())
            return false;
        Section &section = m_doc.m_sections[m_section];
        const QString value = line.mid(delimiter + 1);
        m_openKeyLine = m_line;
        if (m_roles)
            m_roles->back() = LineRole{LineRole::Key, key, section.name, m_line};
        m_openKey = section.keyAt.value(key, -1);
        // A repeated key reopens the first entry, so continuation lines below the repeat extend
        // the new value there, while m_openKeyLine already points to the repeated line.
        if (m_openKey >= 0) {
            section.entries[m_openKey].text = value; // the last one wins, in the first one's place
            return true;
        }
        // Taken before the append, when the size equals the position the new entry will get.
        m_openKey = int(section.entries.size());
        section.appendKey(key, value);
        return true;
    }

    void keepVerbatim(const QString &line)
    {
        // No key is open at this point, so an indented line that follows is read on its own, not
        // joined to this one.
        QList<Entry> &entries = m_section < 0 ? m_doc.m_preamble : m_doc.m_sections[m_section].entries;
        entries.append(Entry{false, QString(), line});
        m_doc.m_problems.append(line);
    }

    IniDocument &m_doc;
    QList<LineRole> *m_roles; // filled when given
    int m_line = 0;           // the index of the line being read
    int m_openKeyLine = -1;   // the line of the open key
    int m_section = -1;   // the current section, -1 before the first header
    int m_openKey = -1;   // the key whose value indented lines continue, or -1
    int m_emptyLines = 0; // empty lines seen since the open value's last line
};

namespace {

QStringList textLines(const QString &text)
{
    // "\r\n" stands first in the pattern so that it counts as one break. Text ending in a line
    // break yields a last, empty line.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    return text.split(lineBreak);
}

} // namespace

IniDocument IniDocument::parse(const QString &text)
{
    IniDocument doc;
    Reader reader(doc);
    for (const QString &line : textLines(text))
        reader.read(line);
    reader.finish();
    return doc;
}

QList<IniDocument::LineRole> IniDocument::lineRoles(const QString &text)
{
    IniDocument doc;
    QList<LineRole> roles;
    Reader reader(doc, &roles);
    for (const QString &line : textLines(text))
        reader.read(line);
    // finish() is not needed: the document serves only as the Reader's working state and is
    // dropped, and trimming changes no role.
    return roles;
}

bool IniDocument::isHeaderLine(const QString &line)
{
    return isHeader(line.trimmed());
}

QString IniDocument::toText() const
{
    QString out;
    writeEntries(out, m_preamble);
    for (const Section &section : m_sections) {
        out += QLatin1Char('[') + section.name + QLatin1String("]\n");
        writeEntries(out, section.entries);
        // This empty line does not join the last value when read back, since a header or the end
        // of the text follows, not an indented line.
        out += QLatin1Char('\n');
    }
    return out;
}

void IniDocument::writeEntries(QString &out, const QList<Entry> &entries)
{
    // A merged section can bring this about: with "k = 1" in [a], then [b], then [a] again with an
    // indented "junk", the junk line lands directly behind k.
    bool afterKey = false;
    for (const Entry &entry : entries) {
        if (entry.isKey)
            out += keyLines(entry.key, entry.text);
        else // an indented line right after a key would read back as part of its value
            out += (afterKey ? entry.text.mid(leadingSpaces(entry.text)) : entry.text) + QLatin1Char('\n');
        afterKey = entry.isKey;
    }
}

// The pointer is good only until the next append to entries, which may move them.
IniDocument::Entry *IniDocument::Section::find(const QString &lowerKey)
{
    const int at = keyAt.value(lowerKey, -1);
    return at < 0 ? nullptr : &entries[at];
}

void IniDocument::Section::appendKey(const QString &lowerKey, const QString &value)
{
    keyAt.insert(lowerKey, int(entries.size()));
    entries.append(Entry{true, lowerKey, value});
}

int IniDocument::sectionIndex(const QString &name) const
{
    return m_sectionAt.value(name, -1);
}

// Call it only for a name that sectionIndex() does not find: a second insert would point the name
// at the new section and hide the first one's keys.
int IniDocument::addSection(const QString &name)
{
    m_sectionAt.insert(name, int(m_sections.size()));
    m_sections.append(Section{name, {}, {}});
    return int(m_sections.size()) - 1;
}

std::optional<QString> IniDocument::value(const QString &section, const QString &key) const
{
    const int index = sectionIndex(section);
    if (index < 0)
        return std::nullopt;
    const Section &found = m_sections[index];
    const int at = found.keyAt.value(key.toLower(), -1);
    if (at < 0)
        return std::nullopt;
    return found.entries[at].text;
}

void IniDocument::setValue(const QString &section, const QString &key, const QString &value)
{
    int index = sectionIndex(section);
    if (index < 0)
        index = addSection(section);
    Section &found = m_sections[index];
    const QString lower = key.toLower();
    if (Entry *entry = found.find(lower))
        entry->text = value;
    else
        found.appendKey(lower, value);
}
