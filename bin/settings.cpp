#include "bin/settings.h"

#include "core/AtomicFile.h"
#include "core/DiagnosticLog.h"

#include <QDir>
#include <QFile>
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

// Whether bytes are well-formed UTF-8: no stray or missing continuation bytes, no overlong forms,
// no surrogates, nothing past U+10FFFF.
bool isUtf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto *const end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p++;
        if (lead < 0x80)
            continue;
        int more = 0;
        char32_t code = 0, least = 0;
        if ((lead & 0xE0) == 0xC0) {
            more = 1, code = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            more = 2, code = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            more = 3, code = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (end - p < more)
            return false;
        for (int i = 0; i < more; ++i, ++p) {
            if ((*p & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (*p & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
    }
    return true;
}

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

// The file as a document; nothing when it is missing, not a file, unreadable, or larger than
// any settings file the program writes (that one is named in the diagnostic log).
std::optional<IniDocument> readDocument(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.isFile())
        return std::nullopt;
    if (info.size() > Settings::kMaxFileBytes) {
        logger.warning(__LINE__, QStringLiteral("the settings file \"%1\" has %2 bytes, more than the %3 bytes a "
                                                "settings file may have: not read, defaults used")
                                     .arg(shownPath(fileName)).arg(info.size()).arg(Settings::kMaxFileBytes));
        return std::nullopt;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Read no more than the limit, should the file have grown since.
    return IniDocument::parse(decodeText(file.read(Settings::kMaxFileBytes)));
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
    m_document = readDocument(m_fileName).value_or(IniDocument()); // unreadable: as if empty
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
}

void Settings::save_to_disk()
{
    // Another process (the command line, a second window) may have saved since: start from the
    // file as it is now and change only the keys this process changed.
    IniDocument document = readDocument(m_fileName).value_or(m_document);
    for (const Field &field : kFields) {
        const QString key = QLatin1String(field.key);
        if (this->*field.member != m_saved.value(key) || !document.value(kSection, key))
            document.setValue(kSection, key, this->*field.member);
    }
    const QString text = document.toText();
    // A text that itself begins with U+FEFF needs a mark in front, which reading strips.
    const QByteArray bytes = (text.startsWith(QChar(0xFEFF)) ? kByteOrderMark : "") + text.toUtf8();

    AtomicFile file(m_fileName);
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Text)
                         && file.file().write(bytes) == bytes.size() && file.commit();
    if (!written) {
        const QString reason = file.errorString().isEmpty() ? file.file().errorString() : file.errorString();
        throw SettingsError(QStringLiteral("Cannot save the settings file \"%1\": %2")
                                .arg(shownPath(m_fileName), reason)
                                .toStdString());
    }
    m_document = document;
    rememberAsSaved();
}
