#include "bin/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextCodec>

#include <vector>

namespace {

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

// Windows-1252 differs from Latin-1 in 0x80..0x9F; its five unassigned bytes become U+FFFD.
QString fromWindows1252(const QByteArray &bytes)
{
    static const char16_t high[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
        0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += QChar(byte >= 0x80 && byte < 0xA0 ? high[byte - 0x80] : char16_t(byte));
    }
    return text;
}

QString decodeText(QByteArray bytes)
{
    if (bytes.startsWith(kByteOrderMark)) // as Notepad writes it
        bytes.remove(0, 3);
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader); // the one mark is gone already
    const QString text = QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), int(bytes.size()), &state);
    if (state.invalidChars == 0 && state.remainingChars == 0)
        return text;
    return fromWindows1252(bytes);
}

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
    m_document = IniDocument();
    if (!QFileInfo(m_fileName).isFile())
        return;
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return; // unreadable: as if empty
    m_document = IniDocument::parse(decodeText(file.readAll()));
    for (const Field &field : kFields) {
        if (const auto value = m_document.value(kSection, QLatin1String(field.key)))
            this->*field.member = *value;
    }
}

void Settings::save_to_disk()
{
    for (const Field &field : kFields)
        m_document.setValue(kSection, QLatin1String(field.key), this->*field.member);
    const QString text = m_document.toText();
    // A text that itself begins with U+FEFF needs a mark in front, which reading strips.
    const QByteArray bytes = (text.startsWith(QChar(0xFEFF)) ? kByteOrderMark : "") + text.toUtf8();

    QSaveFile file(m_fileName);
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Text)
                         && file.write(bytes) == bytes.size() && file.commit();
    if (!written) {
        const QString path = QDir::toNativeSeparators(QFileInfo(m_fileName).absoluteFilePath());
        throw SettingsError(QStringLiteral("Cannot save the settings file \"%1\": %2")
                                .arg(path, file.errorString())
                                .toStdString());
    }
}
