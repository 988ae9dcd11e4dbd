/*
 * Finds the installation's data files and copies them into a user's working folder.
 * dataFolderOfProgram() gives a source and userFolder() a target, while prepare() does the copying
 * and can be run again at any time, since it skips files whose recorded checksum still matches.
 * Failures to read or write surface as one kind of exception, built in fail().
 */
#include "core/WorkingFolder.h"

#include "core/AtomicFile.h"
#include "core/WorkingFiles.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <stdexcept>

namespace {

const QString kPackage = QStringLiteral("barcode-generator");
// Beside the data files: for each, the checksum of the installation's copy that was copied.
const QString kRecordFolder = QStringLiteral(".installed");

[[noreturn]] void fail(const QString &what, const QString &path, const QString &reason)
{
    throw std::runtime_error(QStringLiteral("%1 \"%2\": %3")
                                 .arg(what, QDir::toNativeSeparators(path), reason)
                                 .toStdString());
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot read the installed file"), path, file.errorString());
    return file.readAll();
}

void writeWhole(const QString &path, const QByteArray &bytes)
{
    if (const Status written = AtomicFile(path).write(bytes); !written)
        fail(QStringLiteral("Cannot write"), path, written.reason());
}

// The sheet template alone stands for the whole set; other files may be absent, and prepare()
// passes over those.
bool holdsDataFiles(const QString &folder)
{
    return QFileInfo(QDir(folder).filePath(WorkingFiles::sheetTemplate())).isFile();
}

} // namespace

namespace WorkingFolder {

QStringList dataFiles()
{
    return {WorkingFiles::sheetTemplate(), QStringLiteral("icon.ico"), QStringLiteral("logo-nuvrel.png"),
            QStringLiteral("barcode_data_template.xlsx"), QStringLiteral("user_manual.html"),
            // the manual's pictures
            QStringLiteral("preview-single.png"), QStringLiteral("preview-findings.png"),
            QStringLiteral("searchable-pdf.png"), QStringLiteral("scanner-order.png")};
}

QString dataFolderOfProgram()
{
    const QDir programFolder(QCoreApplication::applicationDirPath());
    const QString installed = QDir::cleanPath(programFolder.filePath(QStringLiteral(ORVELA_DATA_FROM_PROGRAM)));
    // The installed layout wins over the program's own folder when both hold the template.
    if (holdsDataFiles(installed))
        return installed;
    return holdsDataFiles(programFolder.path()) ? programFolder.path() : QString();
}

// Asks ignoredDataHome() first, so the folder used and the message about it rest on the same test.
QString userFolder()
{
    // Qt 5 takes a relative $XDG_DATA_HOME as it is, relative to whatever folder is current.
    if (!ignoredDataHome().isEmpty())
        return QDir(QDir::homePath()).filePath(QStringLiteral(".local/share/") + kPackage);
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(kPackage);
}

// An unset or empty variable is not reported, since nothing was ignored. Outside the Unix branch
// the result is always empty, and userFolder() then takes the location Qt names.
QString ignoredDataHome()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const QString dataHome = QFile::decodeName(qgetenv("XDG_DATA_HOME"));
    if (!dataHome.isEmpty() && !QDir::isAbsolutePath(dataHome))
        return QStringLiteral("XDG_DATA_HOME \"%1\" is not an absolute path; ignored as the XDG rules say, so the "
                              "user's data folder is %2")
            .arg(dataHome, QDir::toNativeSeparators(QDir(QDir::homePath()).filePath(QStringLiteral(".local/share"))));
#endif
    return {};
}

void prepare(const QString &folder, const QString &dataFolder)
{
    const QDir target(folder);
    // Making the record folder makes the working folder above it too, so one call serves both.
    if (!QDir().mkpath(target.filePath(kRecordFolder)))
        fail(QStringLiteral("Cannot make the working folder"), folder, QStringLiteral("the folder cannot be created"));
    for (const QString &name : dataFiles()) {
        const QString source = QDir(dataFolder).filePath(name);
        if (!QFileInfo(source).isFile())
            continue; // an installation without this file: the program says so when it needs it
        const QByteArray bytes = readAll(source);
        const QByteArray sum = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
        const QString record = target.filePath(kRecordFolder + QLatin1Char('/') + name);
        QFile recorded(record);
        // Compares the installation's file with the record, not with the user's copy: a copy the
        // user has edited stays until the installation's file changes, and is then overwritten. A
        // deleted copy is restored even though its record matches. A missing record counts as out
        // of date.
        const bool current = QFileInfo(target.filePath(name)).isFile() && recorded.open(QIODevice::ReadOnly)
                             && recorded.readAll() == sum;
        recorded.close();
        if (current)
            continue;
        // The data file goes before its record. If the second write fails, the old or missing
        // record does not match and the next run copies again; the other way round, a stale file
        // would pass as current.
        writeWhole(target.filePath(name), bytes);
        writeWhole(record, sum);
    }
}

} // namespace WorkingFolder
