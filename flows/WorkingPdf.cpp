/*
 * Carries a PDF from its marked name in the working folder to its destination. takeWorkingName
 * adds the working name as a hard link, or renames the file where links are not supported, and
 * m_unmarked remembers which of the two holds. deliver drops the working link, runs the move it is
 * given and, if that fails, has keep give the PDF a lasting name. The name members say what the
 * object still owns: the destructor deletes what they name, so clearing one lets the file go.
 */
#include "flows/WorkingPdf.h"

#include "core/AtomicFile.h"
#include "core/DiagnosticLog.h"
#include "flows/Delivery.h"
#include "output/UnfinishedPdf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

namespace fs = std::filesystem;

const ModuleLogger logger("WorkingPdf");

// Tries before a name that others keep taking meanwhile is given up.
constexpr int kNameTries = 16;
// Numbered names tried for a PDF kept after a failed delivery, as for a delivered one.
constexpr int kLastKeptNumber = 999;

fs::path fsPath(const QString &path)
{
    // Going through UTF-16 keeps names with non-ASCII characters independent of the system's
    // narrow encoding.
    return fs::path(path.toStdU16String());
}

[[noreturn]] void cannotCreate(const QString &name, const QString &reason)
{
    throw std::runtime_error(QStringLiteral("Cannot create the PDF file %1: %2")
                                 .arg(QDir::toNativeSeparators(name), reason)
                                 .toStdString());
}

// Errors of a file system that has no hard links (FAT, exFAT, some network shares).
bool noHardLinks(const std::error_code &ec)
{
    return ec == std::errc::operation_not_permitted || ec == std::errc::operation_not_supported
           || ec == std::errc::function_not_supported;
}

bool isFolder(const QString &path)
{
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder does not count as one. A failed
    // lookup gives false.
    return fs::is_directory(fs::symlink_status(fsPath(path), ec));
}

} // namespace

WorkingPdf::WorkingPdf(const QString &name)
    : m_name(name), m_marked(freshUnfinishedPdfName())
{
}

WorkingPdf::~WorkingPdf()
{
    if (m_unmarked)
        QFile::remove(m_working);
    else
        removeWorkingName();
    if (!m_marked.isEmpty())
        QFile::remove(m_marked);
}

// The working name goes only while it still is the marked file.
void WorkingPdf::removeWorkingName()
{
    // A file that someone else put at the name meanwhile is not the marked file and stays. The
    // comparison needs the marked file, so this must run before that one is moved or deleted.
    if (!m_working.isEmpty() && !m_marked.isEmpty() && isSameFile(m_working, m_marked))
        QFile::remove(m_working);
    m_working.clear();
}

void WorkingPdf::takeWorkingName()
{
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        const QString name = freeWorkingName(m_name);
        if (isFolder(name))
            cannotCreate(name, QStringLiteral("a folder of that name is in the way"));
        std::error_code ec;
        {
            const RunFileStep step;
            // Creating a link fails when the name exists, so a file that appeared after
            // freeWorkingName chose it is not overwritten. The loop then asks for another name, 16
            // tries in all.
            fs::create_hard_link(fsPath(m_marked), fsPath(name), ec);
        }
        if (!ec) {
            m_working = name;
            return;
        }
        if (ec == std::errc::file_exists)
            continue; // taken meanwhile
        if (!noHardLinks(ec))
            cannotCreate(name, QString::fromStdString(ec.message()));
        logger.warning(__LINE__, QStringLiteral("the working folder has no hard links (%1): the PDF %2 is unmarked "
                                                "until it is delivered")
                                     .arg(QString::fromStdString(ec.message()), QDir::toNativeSeparators(name)));
        const RenameStatus renamed = renameNoReplace(m_marked, name);
        if (renamed.taken)
            continue;
        if (!renamed)
            cannotCreate(name, renamed.reason());
        m_working = name;
        m_marked.clear();
        m_unmarked = true;
        return;
    }
    cannotCreate(m_name, QStringLiteral("its name and the next ones were taken while it was named"));
}

Result<QString> WorkingPdf::deliver(const std::function<Result<QString>(const QString &, const QString &)> &move)
{
    // Read first, because removeWorkingName clears the name that messages are to show.
    const QString shownAs = workingName();
    QString source = m_working;
    if (!m_unmarked) {
        removeWorkingName();
        source = m_marked;
    }
    const Result<QString> moved = move(source, shownAs);
    if (moved) {
        m_marked.clear();
        m_working.clear();
        m_unmarked = false;
    } else {
        keep();
    }
    return moved;
}

void WorkingPdf::keep()
{
    if (m_unmarked) {
        // The file already lies under its working name; forgetting that name here keeps the
        // destructor from deleting it.
        m_kept = QFileInfo(m_working).absoluteFilePath();
        m_working.clear();
        m_unmarked = false;
        return;
    }
    // A taken name leads to the next number, and success empties m_marked, which ends the loop. If
    // all 999 are taken or a rename fails for another reason, m_kept stays empty and the
    // destructor removes the PDF.
    for (int n = 1; n <= kLastKeptNumber && !m_marked.isEmpty(); ++n) {
        const QString name = numberedName(m_name, n);
        const RenameStatus renamed = renameNoReplace(m_marked, name);
        if (renamed) {
            m_kept = QFileInfo(name).absoluteFilePath();
            m_marked.clear();
        } else if (!renamed.taken) {
            logger.warning(__LINE__, QStringLiteral("the PDF that could not be delivered cannot be kept as %1 either: %2")
                                         .arg(QDir::toNativeSeparators(name), renamed.reason()));
            return;
        }
    }
}

Status WorkingPdf::deliverReplacing(const QString &destination)
{
    const Result<QString> delivered = deliver([&destination](const QString &source, const QString &shownAs) {
        const Status moved = moveReplacing(source, destination, shownAs);
        // moveReplacing gives only a status, so success is turned into the path that deliver
        // expects.
        return moved ? Result<QString>(destination) : Result<QString>(moved);
    });
    return delivered ? Status() : delivered.status();
}

Result<QString> WorkingPdf::deliverToFreeName(const QString &folder, const QString &name)
{
    return deliver([&](const QString &source, const QString &shownAs) {
        return moveToFreeName(source, folder, name, shownAs);
    });
}
