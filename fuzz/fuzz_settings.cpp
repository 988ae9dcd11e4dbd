// Arbitrary text as the settings file: read, save, read again; the values must survive.
#include "bin/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Only the members listed here are compared after the round trip; a setting left out could change
// without this target noticing.
QStringList fields(const Settings &s)
{
    return {s.cell_sample_id, s.cell_method_id, s.cell_op,   s.cell_user,       s.bot_sample_id,
            s.bot_user,       s.user_info,      s.file_path, s.single_file_path};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Orvela_Tessaroon.ini"));
    // The folder is static and outlives each call, so the file left by the previous input is still
    // there.
    QFile::remove(path);
    {
        // The inner scope closes the file, flushing its buffered bytes, before the path goes to
        // Settings.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    Settings first(path);
    try {
        first.save_to_disk();
    } catch (const SettingsError &) {
        // Refused (a text that would not read back within the size limit): the file stays.
        QFile file(path);
        // A file that can no longer be opened counts as changed too.
        if (!file.open(QIODevice::ReadOnly)
            || file.readAll() != QByteArray(reinterpret_cast<const char *>(data), int(size))) {
            std::fprintf(stderr, "a refused save changed the settings file\n");
            std::abort();
        }
        return 0;
    }
    const Settings second(path);
    // Values are compared, not file bytes, so a save may lay the text out differently from the
    // input.
    if (fields(first) != fields(second)) {
        std::fprintf(stderr, "settings did not read back the same:\n%s\n---\n%s\n",
                     qUtf8Printable(fields(first).join(QLatin1Char('|'))),
                     qUtf8Printable(fields(second).join(QLatin1Char('|'))));
        std::abort();
    }
    return 0;
}
