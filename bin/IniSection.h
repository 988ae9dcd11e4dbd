#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// One section of the settings file kept by a store of its own beside the section "General":
// read through the INI reader, and saved by rewriting only that section in place (or adding it
// at the end), so every other byte of the file stays exactly as it was.

// The section's keys as (key, value) pairs, in the order they are written.
using IniKeys = QList<std::pair<QString, QString>>;

// The file's bytes (links followed), empty when it is missing; nothing when it cannot be read or
// is larger than a settings file may be (Settings::kMaxFileBytes): such a file is not replaced.
std::optional<QByteArray> settingsFileBytes(const QString &fileName);

// A key of the section as the file holds it.
std::optional<QString> iniSectionValue(const QByteArray &file, const QString &section, const QString &key);

// The file with every section of that name replaced by one holding keys, in the first one's
// place, or added at the end. The file's line breaks are kept.
QByteArray withIniSection(const QByteArray &file, const QString &section, const IniKeys &keys);

// Saves the section into the settings file as the settings store saves its own (bin/SettingsFile.h):
// read through any links, rewritten in that one place, and replaced in one step keeping its owner
// and permissions. Throws SettingsError (bin/settings.h) naming the file when it cannot be read,
// would grow past Settings::kMaxFileBytes, or cannot be written; the old file then stays.
void saveIniSection(const QString &fileName, const QString &section, const IniKeys &keys);
