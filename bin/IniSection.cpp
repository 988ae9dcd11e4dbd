#include "bin/IniSection.h"

#include "bin/SettingsFile.h"
#include "bin/iniDocument.h"
#include "bin/settings.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace {

using Role = IniDocument::LineRole;

const char kByteOrderMark[] = "\xEF\xBB\xBF";

// [begin, end) of each line, its line break included ("\r\n", "\n" or "\r"), as the reader splits
// the text.
std::vector<std::pair<int, int>> lineSpans(const QByteArray &bytes)
{
    std::vector<std::pair<int, int>> spans;
    int begin = 0;
    for (int i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n' && bytes[i] != '\r')
            continue;
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        spans.emplace_back(begin, i + 1);
        begin = i + 1;
    }
    if (begin < bytes.size())
        spans.emplace_back(begin, int(bytes.size()));
    return spans;
}

// The line break of the file's first line; dflt for a file without one.
QByteArray lineBreakOf(const QByteArray &bytes, const QByteArray &dflt)
{
    for (int i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n')
            return QByteArray("\n");
        if (bytes[i] == '\r')
            return i + 1 < bytes.size() && bytes[i + 1] == '\n' ? QByteArray("\r\n") : QByteArray("\r");
    }
    return dflt;
}

// A value as it reads back: line breaks of any kind as "\n", blanks at both ends trimmed.
QString asRead(const QString &value)
{
    QString text = value;
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n')).trimmed();
}

// What a key's line holds up to its value: the key as spelled, its delimiter and the blanks after
// it ("Foo=" of "Foo=bar", "  bar : " of "  bar : 1"). The first '=' or ':' is the delimiter, as
// the reader takes it; no byte of a multi-byte character can be either.
QByteArray keyPrefix(const QByteArray &line)
{
    int at = int(line.size());
    for (int i = 0; i < line.size(); ++i) {
        if (line[i] == '=' || line[i] == ':') {
            at = i + 1;
            break;
        }
    }
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    return line.left(at);
}

// A key's lines: prefix, the value, further lines of it indented by one TAB, each line ended by
// lineBreak but the last. A first line that would read as a section header ("[x = ]") starts the
// value on a continuation line instead (the leading line break is trimmed away on reading).
QByteArray keyLines(const QByteArray &prefix, const QString &value, const QByteArray &lineBreak)
{
    QString text = value;
    QStringList lines = text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n')).split(QLatin1Char('\n'));
    if (IniDocument::isHeaderLine(QString::fromUtf8(prefix) + lines.first()))
        lines.prepend(QString());
    QByteArray bytes = prefix;
    for (int i = 0; i < lines.size(); ++i)
        bytes += (i > 0 ? lineBreak + '\t' : QByteArray()) + lines[i].toUtf8();
    return bytes;
}

QByteArray newKeyLines(const QString &key, const QString &value, const QByteArray &lineBreak)
{
    return keyLines(key.toUtf8() + " = ", value, lineBreak) + lineBreak;
}

// A change of the file: the bytes [begin, end) replaced.
struct Edit {
    int begin;
    int end;
    QByteArray bytes;
};

QByteArray applied(const QByteArray &file, std::vector<Edit> edits)
{
    std::stable_sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.begin < b.begin; });
    QByteArray out;
    int at = 0;
    for (const Edit &edit : edits) {
        out += file.mid(at, edit.begin - at) + edit.bytes;
        at = edit.end;
    }
    return out + file.mid(at);
}

// The file in lines, each as the reader takes it.
class IniLines {
public:
    IniLines(const QByteArray &file, const QString &text)
        : m_file(file), m_spans(lineSpans(file)), m_roles(IniDocument::lineRoles(text))
    {
        while (m_roles.size() < int(m_spans.size()))
            m_roles.append(Role()); // not reached: the text has the file's lines
    }

    // The line of the key in the sections named section that the reader takes its value from
    // (the last); -1 when none holds it.
    int keyLine(const QString &section, const QString &lowerKey) const
    {
        int found = -1;
        for (int i = 0; i < int(m_spans.size()); ++i) {
            if (m_roles[i].kind == Role::Key && m_roles[i].section == section && m_roles[i].name == lowerKey)
                found = i;
        }
        return found;
    }

    // The key of line i with value instead of its own, the key's spelling and delimiter kept.
    Edit replaced(int i, const QString &value, const QByteArray &lineBreak) const
    {
        const int begin = m_spans[size_t(i)].first;
        const int end = textEnd(m_roles[i].lastLine);
        const QByteArray line = m_file.mid(begin, textEnd(i) - begin);
        return {begin, end, keyLines(keyPrefix(line), value, lineBreak)};
    }

    // Where keys added to the last section named section go: after its last line that is not
    // empty, its header at least (a key put there cannot take up lines that follow as its value).
    // -1 when there is no such section.
    int insertionLine(const QString &section) const
    {
        int line = -1;
        bool inside = false;
        for (int i = 0; i < int(m_spans.size()); ++i) {
            if (m_roles[i].kind == Role::Header)
                inside = m_roles[i].name == section;
            if (inside && (m_roles[i].kind == Role::Header || !lineText(i).trimmed().isEmpty()))
                line = i;
        }
        return line;
    }

    // The end of line i, its line break included.
    int lineEnd(int i) const { return m_spans[size_t(i)].second; }
    bool endsWithBreak(int i) const { return textEnd(i) < lineEnd(i); }

private:
    int textEnd(int i) const
    {
        int end = m_spans[size_t(i)].second;
        while (end > m_spans[size_t(i)].first && (m_file[end - 1] == '\n' || m_file[end - 1] == '\r'))
            --end;
        return end;
    }
    QByteArray lineText(int i) const { return m_file.mid(m_spans[size_t(i)].first, textEnd(i) - m_spans[size_t(i)].first); }

    const QByteArray &m_file;
    std::vector<std::pair<int, int>> m_spans;
    QList<Role> m_roles;
};

[[noreturn]] void fail(const QString &fileName, const QString &reason)
{
    throw SettingsError(QStringLiteral("Cannot save the settings file %1: %2")
                            .arg(QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath()), reason)
                            .toStdString());
}

} // namespace

std::optional<QByteArray> settingsFileBytes(const QString &fileName)
{
    const Result<SettingsFile::Contents> contents = SettingsFile::read(fileName, Settings::kMaxFileBytes);
    if (!contents)
        return std::nullopt;
    return contents.value().bytes; // empty when missing
}

std::optional<QString> iniSectionValue(const QByteArray &file, const QString &section, const QString &key)
{
    return IniDocument::parse(iniFileText(file)).value(section, key);
}

QString iniFileText(const QByteArray &file)
{
    const QByteArray text = file.startsWith(kByteOrderMark) ? file.mid(3) : file;
    // Pointer and size: Qt 5's QByteArray overload stops at the first NUL byte.
    return QString::fromUtf8(text.constData(), text.size());
}

QByteArray withIniValues(const QByteArray &file, const QString &text, const QString &section, const IniKeys &keys,
                         const QByteArray &newFileLineBreak)
{
    const QByteArray lineBreak = lineBreakOf(file, newFileLineBreak);
    const IniDocument document = IniDocument::parse(text);
    const IniLines lines(file, text);
    std::vector<Edit> edits;
    QByteArray added;
    for (const auto &[key, value] : keys) {
        const std::optional<QString> now = document.value(section, key);
        if (now && *now == asRead(value))
            continue; // the file says so already, in its own words
        if (now)
            edits.push_back(lines.replaced(lines.keyLine(section, key.toLower()), value, lineBreak));
        else
            added += newKeyLines(key, value, lineBreak);
    }
    if (!added.isEmpty()) {
        const int after = lines.insertionLine(section);
        if (after >= 0) {
            edits.push_back({lines.lineEnd(after), lines.lineEnd(after),
                             (lines.endsWithBreak(after) ? QByteArray() : lineBreak) + added});
        } else {
            const bool broken = file.isEmpty() || file.endsWith('\n') || file.endsWith('\r');
            edits.push_back({int(file.size()), int(file.size()),
                             (broken ? QByteArray() : lineBreak) + '[' + section.toUtf8() + ']' + lineBreak + added
                                 + lineBreak});
        }
    }
    return applied(file, edits);
}

void saveIniSection(const QString &fileName, const QString &section, const IniKeys &keys)
{
    const Result<SettingsFile::Contents> onDisk = SettingsFile::read(fileName, Settings::kMaxFileBytes);
    if (!onDisk)
        fail(fileName, onDisk.reason() + QStringLiteral(", so it is kept as it is"));
    const SettingsFile::Contents &old = onDisk.value();
    const QByteArray bytes = withIniValues(old.bytes, iniFileText(old.bytes), section, keys);
    if (bytes.size() > Settings::kMaxFileBytes)
        fail(fileName, QStringLiteral("it would have %1 bytes, more than the %2 a settings file may have")
                           .arg(bytes.size()).arg(Settings::kMaxFileBytes));
    if (old.exists && bytes == old.bytes)
        return; // nothing to change
    if (const Status replaced = SettingsFile::replace(old.path, bytes); !replaced)
        fail(fileName, replaced.reason());
}
