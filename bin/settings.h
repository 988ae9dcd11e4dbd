#pragma once

#include "bin/iniDocument.h"
#include "core/LabelFields.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <stdexcept>

// A save that could not write the settings file.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The remembered Single-Mode values and folders, kept in the section "General" of an INI file in
// the working folder. The fields are read and assigned directly; an assignment reaches the file
// with the next save_to_disk(). Not thread-safe: hand other threads copies of the fields.
class Settings {
public:
    // Sets the defaults, then reads the file.
    explicit Settings(const QString &fileName = QStringLiteral("Orvela_Tessaroon.ini"));

    // A larger file is no settings file of this program: it is not read (defaults are used, a
    // warning goes to the diagnostic log) and only a save replaces it.
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

    // Loads the file into the document and takes the values it holds into the fields. A missing
    // or unreadable file leaves the fields as they are. Text that is not valid UTF-8 is read as
    // Windows-1252, the usual 8-bit encoding of files written on Western Windows systems.
    void read_from_disk();

    // Reads the file again and writes it back with the keys that this process changed since it
    // last read or saved them set to the fields; keys and sections that another process saved
    // meanwhile are kept. The fields are not touched. The file is replaced as UTF-8, atomically
    // (written in full under a fresh name, flushed to the disk, then renamed over the old one,
    // whose permissions it keeps), so a crash or a full disk never leaves half a file. Throws
    // SettingsError when the file cannot be written: the old file stays, and the fields keep
    // their values, which count as changed until a save succeeds.
    void save_to_disk();

    // The remembered value of a label field.
    QString &labelValue(LabelField field);
    const QString &labelValue(LabelField field) const;

    // Lines of the file that could not be understood (kept in place on saving); normally empty.
    QStringList readProblems() const { return m_document.problems(); }

    QString cell_sample_id = labelDefault(LabelField::CellSampleId);
    QString cell_method_id = labelDefault(LabelField::CellMethodId);
    QString cell_op = labelDefault(LabelField::CellOp);
    QString cell_user = labelDefault(LabelField::CellUser);
    QString bot_sample_id = labelDefault(LabelField::BotSampleId);
    QString bot_user = labelDefault(LabelField::BotUser);
    QString user_info = labelDefault(LabelField::UserInfo);
    QString file_path = QStringLiteral("./");
    QString single_file_path = QStringLiteral("./");

private:
    void rememberAsSaved();

    QString m_fileName;
    IniDocument m_document;
    QHash<QString, QString> m_saved; // key -> the value as last read from or saved to the file
};
