#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// One section of the settings file kept by a store of its own beside the section "General":
// read through the INI reader, and saved by changing only the keys the store sets, each where the
// reader takes it from, so every other byte of the file stays exactly as it was.

// The section's keys as (key, value) pairs, in the order they are written.
using IniKeys = QList<std::pair<QString, QString>>;

// The file's bytes (links followed), empty when it is missing; nothing when it cannot be read or
// is larger than a settings file may be (Settings::kMaxFileBytes): such a file is not replaced.
std::optional<QByteArray> settingsFileBytes(const QString &fileName);

// A key of the section as the file holds it.
std::optional<QString> iniSectionValue(const QByteArray &file, const QString &section, const QString &key);

// The file's text as these stores read it: UTF-8, a byte order mark in front dropped.
QString iniFileText(const QByteArray &file);

// The file (read as text, its lines split as the bytes are) with each of keys set in the section
// to its value, changing nothing else, byte for byte. A key whose value the file already gives
// (as it reads back: line breaks as "\n", trimmed) stays as it stands. Otherwise its lines are
// rewritten where the reader takes its value from (the last of them, in all sections of that
// name), keeping what stands before the value ("Foo=" stays "Foo="); a missing key goes after
// the last line of the last section of that name, a missing section with its keys at the end of
// the file. New lines take the file's line break (newFileLineBreak when it has none) and the
// form "key = value", further lines of a value indented by one TAB.
QByteArray withIniValues(const QByteArray &file, const QString &text, const QString &section, const IniKeys &keys,
                         const QByteArray &newFileLineBreak = "\n");

// Saves the section's keys into the settings file as the settings store saves its own
// (bin/SettingsFile.h): read through any links, changed as withIniValues changes it, and replaced
// in one step keeping its owner and permissions; not written at all when nothing changes. Throws SettingsError (bin/settings.h) naming the file when it cannot be read,
// would grow past Settings::kMaxFileBytes, or cannot be written; the old file then stays.
void saveIniSection(const QString &fileName, const QString &section, const IniKeys &keys);
