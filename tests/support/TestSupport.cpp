/*
 * Gives the tests scratch folders, a recorder of progress calls, a DataMatrix reader, child
 * processes, small full disks, file locks and made-up PNG files. Objects that change something
 * outside themselves, such as the current folder, a mount or a lock, undo it in their destructors,
 * so their scope sets how long the change lasts. Mounting and PDF image extraction go through
 * runProcess(), which shares one routine with runProcessWithout(). Most helpers report trouble
 * through their return value or a stored reason and leave the verdict to the test.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

// Has to stand before the ZXing include, as the header reads it while being included.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <stdexcept>

#include <vector>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

// The current folder belongs to the whole process, so nested objects must end in reverse order and
// threads can't each have their own.
ScopedWorkDir::ScopedWorkDir(bool withResources)
    : m_previous(QDir::currentPath())
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a scratch folder");
    if (withResources) {
        // Copies the top level only, as the iterator isn't told to enter subfolders.
        QDirIterator it(QStringLiteral(ORVELA_RESOURCES_DIR), QDir::Files);
        while (it.hasNext()) {
            it.next();
            QFile::copy(it.filePath(), m_dir.filePath(it.fileName()));
        }
    }
    QDir::setCurrent(m_dir.path());
}

ScopedWorkDir::~ScopedWorkDir()
{
    // Leaves the folder first, since some platforms refuse to delete a current folder. The
    // deletion itself comes after this body, when m_dir is destroyed.
    QDir::setCurrent(m_previous);
    // Read-only folders left by a test must not stop the clean-up.
    QDirIterator it(m_dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        QFile::setPermissions(it.filePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The iterator doesn't return the folder it starts in, so that one is handled here.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void RecordingMaster::status_write(const QString &message, const QString &type)
{
    std::lock_guard lock(m_mutex);
    m_lines.append({message, type});
}

void RecordingMaster::ProgressUpdate(double progress)
{
    m_progress = progress;
    std::lock_guard lock(m_mutex);
    m_progressValues.append(progress);
}

void RecordingMaster::pacingPause(int)
{
    // The callback gets 0 for the first pause, 1 for the second. It runs without the lock, so it
    // may call lines() or the other readers; the requested length is ignored and nothing sleeps.
    const int n = m_pauses++;
    if (onPause)
        onPause(n);
}

void RecordingMaster::pagesWritten(int written, int total)
{
    std::lock_guard lock(m_mutex);
    m_pageCounts.append({written, total});
}

QList<std::pair<int, int>> RecordingMaster::pageCounts() const
{
    // The copy is made under the lock, so the test can go through it while more calls arrive.
    std::lock_guard lock(m_mutex);
    return m_pageCounts;
}

QList<RecordingMaster::Line> RecordingMaster::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

QStringList RecordingMaster::messages() const
{
    QStringList out;
    for (const auto &line : lines())
        out << line.message;
    return out;
}

QList<double> RecordingMaster::progressValues() const
{
    std::lock_guard lock(m_mutex);
    return m_progressValues;
}

// Gives the symbol's raw bytes, which callers compare with UTF-8 text, or nullopt when no valid
// symbol is found.
std::optional<std::string> decodeDataMatrix(const QImage &grey, const QRect &rect, int margin)
{
    // The margin is added on all four sides: with 4, a 90 x 90 rectangle gives a 98 x 98 crop.
    // Parts beyond the image are filled with 0, which is black in this format.
    QImage crop = grey.convertToFormat(QImage::Format_Grayscale8)
                      .copy(rect.adjusted(-margin, -margin, margin, margin));
    // Very large modules decode poorly: bring the crop down to about 200 pixels.
    if (crop.width() > 300)
        crop = crop.scaledToWidth(200, Qt::SmoothTransformation).convertToFormat(QImage::Format_Grayscale8);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::DataMatrix);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    // The view borrows the crop's pixels, so the crop must outlive the read. QImage pads rows to 4
    // bytes (98 pixels take 100), hence the explicit row size.
    const ZXing::ImageView view(crop.constBits(), crop.width(), crop.height(),
                                ZXing::ImageFormat::Lum, int(crop.bytesPerLine()));
    const auto result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid())
        return std::nullopt;
    const auto &bytes = result.bytes();
    return std::string(bytes.begin(), bytes.end());
}

namespace {

ProcessResult run(QProcess &process, const QString &program, const QStringList &args,
                  const QString &workDir, int timeoutMs)
{
    process.setWorkingDirectory(workDir);
    process.start(program, args);
    ProcessResult result;
    // False for a program that could not start as well as for one that ran out of time; both
    // return a result without output. The second wait collects the killed process before the
    // QProcess goes away.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // The exit code means nothing after a crash, so a crash is reported as -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

} // namespace

ProcessResult runProcess(const QString &program, const QStringList &args, const QString &workDir,
                         int timeoutMs)
{
    QProcess process;
    return run(process, program, args, workDir, timeoutMs);
}

ProcessResult runProcessWithout(const QStringList &unset, const QString &program,
                                const QStringList &args, const QString &workDir)
{
    QProcess process;
    // Starts from the current environment, with whatever the test has set through qputenv, and
    // takes out just the named variables.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : unset)
        env.remove(name);
    process.setProcessEnvironment(env);
    return run(process, program, args, workDir, 120000);
}

ScratchFileSystem::ScratchFileSystem(const QString &size)
{
#ifdef Q_OS_LINUX
    if (::geteuid() != 0) {
        m_reason = QStringLiteral("mounting a scratch file system (tmpfs) needs root");
        return;
    }
    const ProcessResult r = runProcess(QStringLiteral("mount"),
                                       {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                        QStringLiteral("size=") + size, QStringLiteral("tmpfs"), m_dir.path()},
                                       QDir::tempPath(), 30000);
    m_mounted = r.exitCode == 0;
    if (!m_mounted)
        m_reason = QStringLiteral("cannot mount a scratch file system (tmpfs): ") + r.err.trimmed();
#else
    Q_UNUSED(size);
    m_reason = QStringLiteral("scratch file systems (tmpfs) are made on Linux only");
#endif
}

ScratchFileSystem::~ScratchFileSystem()
{
    // With -l the mount is detached even while files on it are open. It has to go before m_dir,
    // destroyed after this body, deletes the folder.
    if (m_mounted)
        runProcess(QStringLiteral("umount"), {QStringLiteral("-l"), m_dir.path()}, QDir::tempPath(), 30000);
}

// Writes until the file system takes no more, so it belongs on one with a small size limit.
bool ScratchFileSystem::fill() const
{
#ifdef Q_OS_LINUX
    const int fd = ::open(QFile::encodeName(file(QStringLiteral("filler"))).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    static const std::vector<char> block(64 * 1024, 'f');
    // Smaller and smaller writes take up the last partly used page as well.
    for (size_t size = block.size(); size > 0;) {
        // A partial write counts as progress and the size stays. Each failure halves it, from
        // 65536 down to 1 and then 0, which ends the loop.
        if (::write(fd, block.data(), size) <= 0)
            size /= 2;
    }
    ::close(fd);
    const int probe = ::open(QFile::encodeName(file(QStringLiteral("probe"))).constData(),
                             O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    // Full means that a new file can be opened but doesn't take a single byte. A probe that can't
    // be opened gives false.
    const bool full = probe >= 0 && ::write(probe, "x", 1) != 1;
    if (probe >= 0)
        ::close(probe);
    QFile::remove(file(QStringLiteral("probe")));
    return full;
#else
    return false;
#endif
}

ForeignLock::ForeignLock(const QString &path)
{
#ifdef Q_OS_LINUX
    // An flock belongs to one opening of the file, so it conflicts with another opening even in
    // the same process. O_CLOEXEC keeps started programs from inheriting the descriptor and with
    // it the lock; LOCK_NB fails at once instead of waiting.
    m_descriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_descriptor >= 0 && ::flock(m_descriptor, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
#else
    Q_UNUSED(path);
#endif
}

ForeignLock::~ForeignLock()
{
    release();
}

void ForeignLock::release()
{
#ifdef Q_OS_LINUX
    if (m_descriptor >= 0)
        ::close(m_descriptor);
#endif
    // Makes a second release, such as the destructor's, do nothing.
    m_descriptor = -1;
}

bool ForeignLock::isFree(const QString &path)
{
    // The temporary object takes the lock and drops it again on return, so the answer holds for
    // that moment. On Linux the try creates a missing file.
    return ForeignLock(path).held();
}

QStringList entriesOf(const QString &folder)
{
    // QDir::System brings in dangling links, which would otherwise be left out. A missing folder
    // gives an empty list, just like an empty one.
    QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    entries.sort();
    return entries;
}

bool isUsageError(const QString &err)
{
    const QStringList lines = err.split(QLatin1Char('\n'));
    // Two lines that each end in a newline split into three parts, the last one empty. The prefix
    // has 12 characters, so a longer first line means there is a message after it.
    return lines.size() == 3 && lines[0].startsWith(QLatin1String("orvela-cli: ")) && lines[0].size() > 12
           && lines[1] == QLatin1String("Try 'orvela-cli --help'.") && lines[2].isEmpty();
}

// An empty file gives an empty array, an unreadable one nullopt, so a test can tell them apart.
std::optional<QByteArray> fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

namespace {

quint32 crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        // Subtracting the low bit from 0 gives a mask of all ones or all zeros, so the polynomial
        // is applied only when that bit is set.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray bigEndian(quint32 value)
{
    const char bytes[] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    // The length is passed because the bytes may be zero: 100 becomes 00 00 00 64.
    return QByteArray(bytes, 4);
}

QByteArray pngChunkOf(const QByteArray &type, const QByteArray &data)
{
    // The length counts the data alone, while the checksum covers type and data. The empty IEND
    // chunk thus starts with four zero bytes and ends in AE 42 60 82.
    return bigEndian(quint32(data.size())) + type + data + bigEndian(crc32Of(type + data));
}

} // namespace

// The header claims the given size but the image data holds no pixels, so the file stays tiny
// however large the claim.
QByteArray pngDeclaring(int width, int height)
{
    // width, height, bit depth 8, colour type 0 (grey), deflate, adaptive filters, not interlaced
    const QByteArray header = bigEndian(quint32(width)) + bigEndian(quint32(height)) + QByteArray("\x08\x00\x00\x00\x00", 5);
    const QByteArray emptyDeflate("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunkOf("IHDR", header) + pngChunkOf("IDAT", emptyDeflate)
           + pngChunkOf("IEND", QByteArray());
}

QString addressSpaceBound()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Sanitizers reserve far more address space than this limit allows, so under them the shell
    // command gets no prefix.
    return {};
#else
    // The shell counts in units of 1024 bytes, so this is about 4.1 GB. The closing "; " lets the
    // command follow directly.
    return QStringLiteral("ulimit -v 4000000; ");
#endif
}

QList<QImage> pdfPageImages(const QString &pdf)
{
    QTemporaryDir pages;
    QList<QImage> images;
    // pdfimages extracts the embedded images and doesn't draw the pages. A failed run gives an
    // empty list, the same as a PDF without images.
    if (runProcess("pdfimages", {"-png", pdf, pages.filePath("p")}, pages.path()).exitCode != 0)
        return images;
    // The tool numbers its files with leading zeros (p-000.png, p-001.png), so order by name is
    // the order of extraction.
    for (const QString &name : QDir(pages.path()).entryList({"p-*.png"}, QDir::Files, QDir::Name))
        images << QImage(pages.filePath(name)).convertToFormat(QImage::Format_Grayscale8);
    return images;
}
