#include "bin/IniSection.h"

#include "bin/SettingsFile.h"
#include "bin/iniDocument.h"
#include "bin/settings.h"

#include <QDir>
#include <QFileInfo>

#include <vector>

namespace {

const char kByteOrderMark[] = "\xEF\xBB\xBF";

// [begin, end) of each line, its line break included ("\r\n", "\n" or "\r").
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

// The section a header line opens; nothing for other lines. An indented line is never a header
// (it continues a value), as the INI reader takes it.
std::optional<QByteArray> headerName(QByteArray line)
{
    if (line.startsWith(kByteOrderMark))
        line.remove(0, 3);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty() || line[0] == ' ' || line[0] == '\t')
        return std::nullopt;
    const QByteArray trimmed = line.trimmed();
    if (trimmed.size() < 3 || !trimmed.startsWith('[') || !trimmed.endsWith(']'))
        return std::nullopt;
    return trimmed.mid(1, trimmed.size() - 2);
}

QByteArray lineBreakOf(const QByteArray &bytes)
{
    const int at = int(bytes.indexOf('\n'));
    return at > 0 && bytes[at - 1] == '\r' ? QByteArray("\r\n") : QByteArray("\n");
}

QByteArray sectionText(const QString &section, const IniKeys &keys, const QByteArray &lineBreak)
{
    QByteArray text = '[' + section.toUtf8() + ']' + lineBreak;
    for (const auto &[key, value] : keys)
        text += key.toUtf8() + " = " + value.toUtf8() + lineBreak;
    return text + lineBreak;
}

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
    const QByteArray text = file.startsWith(kByteOrderMark) ? file.mid(3) : file;
    return IniDocument::parse(QString::fromUtf8(text)).value(section, key);
}

QByteArray withIniSection(const QByteArray &file, const QString &section, const IniKeys &keys)
{
    const QByteArray name = section.toUtf8();
    const QByteArray text = sectionText(section, keys, lineBreakOf(file));
    QByteArray out;
    bool inside = false;
    bool placed = false;
    for (const auto &[begin, end] : lineSpans(file)) {
        const QByteArray line = file.mid(begin, end - begin);
        if (const auto header = headerName(line))
            inside = *header == name;
        if (inside && !placed) {
            out += text;
            placed = true;
        }
        if (!inside)
            out += line;
    }
    if (!placed) {
        if (!out.isEmpty() && !out.endsWith('\n') && !out.endsWith('\r'))
            out += lineBreakOf(file);
        out += text;
    }
    return out;
}

void saveIniSection(const QString &fileName, const QString &section, const IniKeys &keys)
{
    const Result<SettingsFile::Contents> onDisk = SettingsFile::read(fileName, Settings::kMaxFileBytes);
    if (!onDisk)
        fail(fileName, onDisk.reason() + QStringLiteral(", so it is kept as it is"));
    const SettingsFile::Contents &old = onDisk.value();
    const QByteArray bytes = withIniSection(old.bytes, section, keys);
    if (bytes.size() > Settings::kMaxFileBytes)
        fail(fileName, QStringLiteral("it would have %1 bytes, more than the %2 a settings file may have")
                           .arg(bytes.size()).arg(Settings::kMaxFileBytes));
    if (const Status replaced = SettingsFile::replace(old.path, bytes); !replaced)
        fail(fileName, replaced.reason());
}
