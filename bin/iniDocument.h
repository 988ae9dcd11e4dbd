#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// An INI text in the dialect of Python's configparser (no interpolation), which files written by
// hand or by scripts commonly follow:
//  - "[name]" starts a section (the name matched exactly); a repeated section is merged into
//    the first one;
//  - "key = value" (also "key=value", or ':' as the delimiter; the first delimiter splits) sets a
//    key; keys are matched and written in lower case, values trimmed at both ends; a repeated key
//    keeps its first place and takes the last value;
//  - a line starting with whitespace after a key line continues that value: one leading
//    whitespace character is dropped and the line joined with "\n"; empty lines between such
//    lines belong to the value;
//  - other lines starting with '#' or ';' (after optional blanks) are comments and dropped.
// Any other line (also a key line before the first section) is kept verbatim in its place and
// listed as a problem. Lines end at "\r\n", "\n" or "\r".
class IniDocument {
public:
    static IniDocument parse(const QString &text);

    // The whole document: every section with an empty line after it, multi-line values as
    // continuation lines indented by one TAB.
    QString toText() const;

    std::optional<QString> value(const QString &section, const QString &key) const;

    // Sets a key. A missing section is added at the end, a missing key at the end of its section.
    void setValue(const QString &section, const QString &key, const QString &value);

    // The lines that could not be understood, as they stood in the text.
    QStringList problems() const { return m_problems; }

    // How parse() takes each line of a text (the lines as it splits them), for editing a file in
    // place (bin/IniSection.h).
    struct LineRole {
        enum Kind { Other, Header, Key } kind = Other; // Other: a comment, an empty or a verbatim line
        QString name;     // Header: the section it opens; Key: the key in lower case
        QString section;  // Key: the section it lies in
        int lastLine = 0; // Key: the index of its value's last line (its own, or its last continuation)
    };
    static QList<LineRole> lineRoles(const QString &text);

    // Whether a line would read as a section header.
    static bool isHeaderLine(const QString &line);

private:
    struct Entry {
        bool isKey = false;
        QString key;  // lower case; empty for a verbatim line
        QString text; // the value of a key, or the verbatim line
    };
    struct Section {
        QString name;
        QList<Entry> entries;      // only ever appended to, so positions stay valid
        QHash<QString, int> keyAt; // lower-case key -> its position in entries

        Entry *find(const QString &lowerKey);
        void appendKey(const QString &lowerKey, const QString &value);
    };
    class Reader;

    int sectionIndex(const QString &name) const; // -1 when missing
    int addSection(const QString &name);         // its index
    static void writeEntries(QString &out, const QList<Entry> &entries);

    QList<Entry> m_preamble; // lines before the first section header, none of them understood
    QList<Section> m_sections;
    QHash<QString, int> m_sectionAt; // name -> index in m_sections
    QStringList m_problems;
};
