#pragma once

#include "bin/iniDocument.h"
#include "core/LabelFields.h"
#include "core/WorkingFiles.h"

#include <QHash>
#include <QSet>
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
//
// A file that exists but cannot be read (not a regular file, larger than kMaxFileBytes, a link
// to nothing, unreadable) leaves the defaults in the fields and is said by readError(); no save
// replaces such a file, since that would lose what it holds. A symbolic link at the file's name
// is followed: the save replaces the file it leads to and the link stays.
class Settings {
public:
    // Sets the defaults, then reads the file.
    explicit Settings(const QString &fileName = WorkingFiles::settings());

    // The largest settings file read or written; one holds nine short keys, so a larger file is
    // no settings file of this program.
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

    // Loads the file into the document and takes the values it holds into the fields. A missing
    // or unreadable file leaves the fields as they are. Text that is not valid UTF-8 is read as
    // Windows-1252, the usual 8-bit encoding of files written on Western Windows systems.
    void read_from_disk();

    // Why the file, which exists, could not be read at the last read_from_disk, as one sentence
    // naming it ("The settings file "/w/Orvela_Tessaroon.ini" cannot be read: ..."); empty when it
    // was read or there is none.
    QString readError() const { return m_readError; }

    // Reads the file again and writes it back with the keys that this process changed since it
    // last read or saved them set to the fields (and the values given to the store functions,
    // changed or not), and the keys it lacks added; every other byte of the file stays as it is
    // (bin/IniSection.h: withIniValues), keys and sections that another process saved meanwhile
    // included. Nothing is written when nothing changes. The fields are not touched. The file is
    // replaced as UTF-8, atomically (written in full under a
    // fresh name beside it, flushed to the disk, then renamed over it, whose owner and
    // permissions it keeps), so a crash or a full disk never leaves half a file. Throws
    // SettingsError, with the old file left as it was, when the file cannot be read or written,
    // its owner cannot be kept, or the text would exceed kMaxFileBytes; the fields keep their
    // values, which count as changed until a save succeeds.
    void save_to_disk();

    // The remembered value of a label field.
    QString &labelValue(LabelField field);
    const QString &labelValue(LabelField field) const;

    // Set a value the operator chose, which the next save writes even when it equals what was
    // read (the file then holds what was last chosen here, whatever another process or a hand
    // edit put there meanwhile): a label value, the workbook folder, the Single Mode folder.
    void storeLabelValue(LabelField field, const QString &value);
    void storeFilePath(const QString &folder);
    void storeSingleFilePath(const QString &folder);

    // Whether the file held the label field's key when it was read (otherwise the field holds
    // its default).
    bool fileHolds(LabelField field) const;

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
    QSet<QString> m_toWrite;         // keys the next save writes whatever their value
    QString m_readError;
};
