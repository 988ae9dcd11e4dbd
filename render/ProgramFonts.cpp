#include "render/ProgramFonts.h"

#include "core/DiagnosticLog.h"

#ifndef _WIN32
#include "render/ProgramFontsGenerated.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <fontconfig/fontconfig.h>
#endif

namespace {

const ModuleLogger logger("ProgramFonts");

#ifndef _WIN32

const FcChar8 *fc(const QByteArray &bytes)
{
    return reinterpret_cast<const FcChar8 *>(bytes.constData());
}

// The system's files of the given families (the default configuration, as fc-list sees it).
QStringList systemFilesOf(const QStringList &families)
{
    QStringList files;
    FcConfig *system = FcInitLoadConfigAndFonts();
    if (!system)
        return files;
    for (const QString &family : families) {
        FcPattern *pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, fc(family.toUtf8()));
        FcObjectSet *objects = FcObjectSetBuild(FC_FILE, nullptr);
        if (FcFontSet *set = FcFontList(system, pattern, objects)) {
            for (int i = 0; i < set->nfont; ++i) {
                FcChar8 *file = nullptr;
                if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file)
                    files << QFile::decodeName(reinterpret_cast<const char *>(file));
            }
            FcFontSetDestroy(set);
        }
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(system);
    files.sort();
    return files;
}

// The declared files where they all exist; otherwise the system's files of the declared families.
QStringList filesToPin()
{
    const QStringList declared = ProgramFonts::declaredFiles();
    QStringList present;
    for (const QString &file : declared) {
        if (QFileInfo(file).isFile())
            present << file;
    }
    if (present.size() == declared.size())
        return declared;
    const QStringList families = ProgramFonts::declaredFamilies();
    const QStringList files = systemFilesOf(families);
    logger.warning(__LINE__, QStringLiteral("%1 of the %2 declared font files are missing; the system's files of "
                                            "the families %3 are used instead")
                                 .arg(declared.size() - present.size())
                                 .arg(declared.size())
                                 .arg(families.join(QStringLiteral(", "))));
    return files;
}

// The fonts part of the configuration: the folders of the files, of which only the files
// themselves are taken, and a cache of the program's own for them. They are system fonts of the
// configuration, not application fonts, which the toolkit clears whenever it adds one of its own.
// The cache is not the system's: fontconfig applies the rules' edits of scanned fonts (the
// languages the added faces claim) only when it scans a font, never to a font read from a cache
// made without those rules. Its name changes with the rules; the first start scans the files once.
QByteArray fontsConfiguration(const QStringList &files)
{
    const QByteArray cache = "barcode-generator/fontconfig-"
                             + QByteArray::number(qHash(QByteArray(kProgramFontRules)), 16);
    QByteArray xml = "<?xml version=\"1.0\"?>\n<fontconfig>\n"
                     "  <cachedir prefix=\"xdg\">" + cache + "</cachedir>\n";
    QStringList folders;
    for (const QString &file : files) {
        const QString folder = QFileInfo(file).absolutePath();
        if (!folders.contains(folder))
            folders << folder;
    }
    for (const QString &folder : std::as_const(folders))
        xml += "  <dir>" + folder.toHtmlEscaped().toUtf8() + "</dir>\n";
    xml += "  <selectfont>\n    <acceptfont>\n";
    for (const QString &file : files)
        xml += "      <glob>" + file.toHtmlEscaped().toUtf8() + "</glob>\n";
    xml += "    </acceptfont>\n    <rejectfont><glob>*</glob></rejectfont>\n  </selectfont>\n</fontconfig>\n";
    return xml;
}

#endif

} // namespace

namespace ProgramFonts {

QStringList declaredFamilies()
{
    return {QStringLiteral("Liberation Sans"), QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans"),
            QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Droid Sans Fallback"),
            QStringLiteral("LexiGulim"), QStringLiteral("Symbola"), QStringLiteral("Unifont Upper")};
}

#ifdef _WIN32

bool pin()
{
    return true;
}

QStringList declaredFiles()
{
    return {};
}

#else

QStringList declaredFiles()
{
    QStringList files;
    for (const char *file : kProgramFontFiles)
        files << QFile::decodeName(file);
    return files;
}

bool pin()
{
    FcConfig *config = FcConfigCreate();
    if (!config)
        return false;
    const QByteArray fonts = fontsConfiguration(filesToPin());
    if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8 *>(kProgramFontRules), FcTrue)
        || !FcConfigParseAndLoadFromMemory(config, fc(fonts), FcTrue) || !FcConfigBuildFonts(config)) {
        logger.warning(__LINE__, QStringLiteral("the program's font configuration was refused; the system's fonts "
                                                "are used"));
        FcConfigDestroy(config);
        return false;
    }
    const bool set = FcConfigSetCurrent(config);
    FcConfigDestroy(config); // the current configuration holds its own reference
    return set;
}

#endif

} // namespace ProgramFonts
