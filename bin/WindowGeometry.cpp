/*
 * Keeps a window's geometry bytes as Base64 text under one key of one INI section, so that binary
 * data fits on a single line.
 */
#include "bin/WindowGeometry.h"

#include "bin/IniSection.h"

namespace {

const QString kKey = QStringLiteral("geometry");

} // namespace

WindowGeometry::WindowGeometry(const QString &section, const QString &fileName)
    : m_section(section), m_fileName(fileName)
{
}

QByteArray WindowGeometry::load() const
{
    const std::optional<QByteArray> file = settingsFileBytes(m_fileName);
    if (!file)
        return {};
    const std::optional<QString> value = iniSectionValue(*file, m_section, kKey);
    if (!value)
        return {};
    // Decoding is strict: a stray character in a hand-edited value gives an empty array, not bytes
    // pieced together from the rest.
    const auto decoded = QByteArray::fromBase64Encoding(value->trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

void WindowGeometry::save(const QByteArray &geometry) const
{
    saveIniSection(m_fileName, m_section, {{kKey, QString::fromLatin1(geometry.toBase64())}});
}
