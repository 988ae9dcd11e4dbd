#include "bin/settings.h"

#include "bin/IniSection.h"
#include "bin/SettingsFile.h"
#include "core/DiagnosticLog.h"
#include "core/TextEncodings.h"

#include <QDir>
#include <QFileInfo>

#include <vector>

namespace {

const ModuleLogger logger("settings");
const QString kSection = QStringLiteral("General");
const char kByteOrderMark[] = "\xEF\xBB\xBF";

// The label fields' members, in field order.
constexpr QString Settings::*kLabelMembers[kLabelFieldCount] = {
    &Settings::cell_sample_id, &Settings::cell_method_id, &Settings::cell_op, &Settings::cell_user,
    &Settings::bot_sample_id,  &Settings::bot_user,       &Settings::user_info,
};

struct Field {
    const char *key;
    QString Settings::*member;
};

// The keys in the order they are written: the seven label fields, then the two folders.
std::vector<Field> fieldsInFileOrder()
{
    std::vector<Field> fields;
    for (const LabelFieldRule &rule : kLabelFields)
        fields.push_back({rule.key, kLabelMembers[int(rule.field)]});
    fields.push_back({"file_path", &Settings::file_path});
    fields.push_back({"single_file_path", &Settings::single_file_path});
    return fields;
}

const std::vector<Field> kFields = fieldsInFileOrder();

QString decodeText(QByteArray bytes)
{
    if (bytes.startsWith(kByteOrderMark)) // as Notepad writes it
        bytes.remove(0, 3);
    if (!isUtf8(bytes))
        return fromWindows1252(bytes);
    // The file's one mark is gone already: a second one is text, which Qt 6 would drop as well.
    // Pointer and size: Qt 5's QByteArray overload stops at the first NUL byte.
    QString text = QString::fromUtf8(bytes.constData(), bytes.size());
    if (bytes.startsWith(kByteOrderMark) && !text.startsWith(QChar(0xFEFF)))
        text.prepend(QChar(0xFEFF));
    return text;
}

QString shownPath(const QString &fileName)
{
    return QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
}

QString cannotSave(const QString &fileName, const QString &reason)
{
    return QStringLiteral("Cannot save the settings file \"%1\": %2").arg(shownPath(fileName), reason);
}

// The file's bytes as UTF-8: a file in another encoding (read as Windows-1252) is saved as UTF-8.
QByteArray utf8Bytes(const QByteArray &bytes)
{
    const QByteArray text = bytes.startsWith(kByteOrderMark) ? bytes.mid(3) : bytes;
    return isUtf8(text) ? bytes : decodeText(bytes).toUtf8();
}

// The line break of a new file: the platform's.
#ifdef Q_OS_WIN
const QByteArray kNewFileLineBreak = "\r\n";
#else
const QByteArray kNewFileLineBreak = "\n";
#endif

} // namespace

Settings::Settings(const QString &fileName)
    : m_fileName(fileName)
{
    read_from_disk();
}

QString &Settings::labelValue(LabelField field)
{
    return this->*kLabelMembers[int(field)];
}

const QString &Settings::labelValue(LabelField field) const
{
    return this->*kLabelMembers[int(field)];
}

void Settings::read_from_disk()
{
    const Result<SettingsFile::Contents> contents = SettingsFile::read(m_fileName, kMaxFileBytes);
    m_document = IniDocument(); // unreadable: as if empty
    m_readError.clear();
    if (!contents) {
        m_readError = QStringLiteral("The settings file \"%1\" cannot be read: %2")
                          .arg(shownPath(m_fileName), contents.reason());
        logger.warning(__LINE__, m_readError);
    } else if (contents.value().exists) {
        m_document = IniDocument::parse(decodeText(contents.value().bytes));
    }
    for (const Field &field : kFields) {
        if (const auto value = m_document.value(kSection, QLatin1String(field.key)))
            this->*field.member = *value;
    }
    rememberAsSaved();
}

void Settings::rememberAsSaved()
{
    for (const Field &field : kFields)
        m_saved.insert(QLatin1String(field.key), this->*field.member);
    m_toWrite.clear();
}

void Settings::storeLabelValue(LabelField field, const QString &value)
{
    labelValue(field) = value;
    m_toWrite.insert(QLatin1String(labelField(field).key));
}

void Settings::storeFilePath(const QString &folder)
{
    file_path = folder;
    m_toWrite.insert(QStringLiteral("file_path"));
}

void Settings::storeSingleFilePath(const QString &folder)
{
    single_file_path = folder;
    m_toWrite.insert(QStringLiteral("single_file_path"));
}

bool Settings::fileHolds(LabelField field) const
{
    return m_document.value(kSection, QLatin1String(labelField(field).key)).has_value();
}

void Settings::save_to_disk()
{
    // Another process (the command line, a second window) may have saved since: start from the
    // file as it is now and change only the keys this process changed or was told to store,
    // every other byte left as it is. A file that cannot be read is not replaced: what it holds
    // would be lost.
    const Result<SettingsFile::Contents> onDisk = SettingsFile::read(m_fileName, kMaxFileBytes);
    if (!onDisk)
        throw SettingsError(cannotSave(m_fileName, onDisk.reason() + QStringLiteral("; it is kept as it is")).toStdString());
    const SettingsFile::Contents &now = onDisk.value();
    const QByteArray before = now.exists ? utf8Bytes(now.bytes) : QByteArray();
    const QString text = decodeText(before);
    const IniDocument document = IniDocument::parse(text);
    IniKeys keys;
    for (const Field &field : kFields) {
        const QString key = QLatin1String(field.key);
        if (m_toWrite.contains(key) || this->*field.member != m_saved.value(key) || !document.value(kSection, key))
            keys.append({key, this->*field.member});
    }
    const QByteArray bytes = withIniValues(before, text, kSection, keys, kNewFileLineBreak);
    if (bytes.size() > kMaxFileBytes)
        throw SettingsError(cannotSave(m_fileName, QStringLiteral("the settings would take %1 bytes, more than the %2 "
                                                                  "a settings file may have; it is kept as it is")
                                                       .arg(bytes.size()).arg(kMaxFileBytes))
                                .toStdString());
    if (!now.exists || bytes != now.bytes) {
        if (const Status replaced = SettingsFile::replace(now.path, bytes); !replaced)
            throw SettingsError(cannotSave(m_fileName, replaced.reason()).toStdString());
    }
    m_document = IniDocument::parse(decodeText(bytes));
    rememberAsSaved();
}
