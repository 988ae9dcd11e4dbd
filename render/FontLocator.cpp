/*
 * Finds the label font's file, adds it to Qt's font database and builds label fonts from the
 * family name Qt reports. labelFont asks labelFontFamily, which loads the file on first use and
 * keeps the name in a shared state under a mutex. Qt's font database needs a QGuiApplication, so
 * one must exist before the first call.
 */
#include "render/FontLocator.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QStringList>

#include <mutex>
#include <stdexcept>

#ifndef _WIN32
#include <fontconfig/fontconfig.h>
#endif

namespace {

// The mutex guards both other fields. An overrideFile that is set but empty does not bring back
// the normal search; loading then throws.
struct LoadedFont {
    std::mutex mutex;
    std::optional<QString> overrideFile;
    QString family; // empty until loaded
};

LoadedFont &loaded()
{
    static LoadedFont state;
    return state;
}

#ifndef _WIN32
// The text belongs to the pattern, so it is copied into a QString before the caller destroys the
// pattern.
QString fontconfigString(FcPattern *pattern, const char *object)
{
    FcChar8 *value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value)
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char *>(value));
}

QString fontconfigArialFile()
{
    if (!FcInit())
        return QString();
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>("Arial"));
    if (!pattern)
        return QString();
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return QString();
    const QString family = fontconfigString(match, FC_FAMILY);
    const QString file = fontconfigString(match, FC_FILE);
    FcPatternDestroy(match);
    // fontconfig returns its nearest match even when Arial is absent, so the family must be
    // checked; another face yields an empty path, on which loadFamily throws.
    const bool accepted = family == QLatin1String("Arial") || family == QLatin1String("Liberation Sans");
    return accepted ? file : QString();
}
#endif

QString loadFamily(const QString &file)
{
    if (file.isEmpty() || !QFileInfo(file).isFile())
        throw std::runtime_error("Font Arial (or Liberation Sans) not found");
    const int id = QFontDatabase::addApplicationFont(file);
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
        throw std::runtime_error("Font file \"" + file.toStdString() + "\" could not be loaded");
    return families.first();
}

} // namespace

namespace FontLocator {

QString systemFontFile()
{
#ifdef _WIN32
    const QString file = QStringLiteral("C:/Windows/Fonts/Arial.ttf");
    return QFileInfo(file).isFile() ? file : QString();
#else
    return fontconfigArialFile();
#endif
}

// The lock is held while loading, so threads arriving together load the file once. If loading
// throws, family stays empty and the next call tries again.
QString labelFontFamily()
{
    LoadedFont &state = loaded();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.family.isEmpty())
        state.family = loadFamily(state.overrideFile ? *state.overrideFile : systemFontFile());
    return state.family;
}

QFont labelFont(int pixelSize)
{
    // Characters the face lacks come from the program's declared faces, in the order its font
    // configuration gives (render/ProgramFonts.h).
    QFont font(labelFontFamily());
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
    // Explicit, so that neither the desktop's hinting settings nor a scaled screen change the
    // glyphs of a label.
    font.setHintingPreference(QFont::PreferVerticalHinting);
    return font;
}

// Clears the remembered name; fonts already handed out keep their family.
void setFontFileOverride(const std::optional<QString> &file)
{
    LoadedFont &state = loaded();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.overrideFile = file;
    state.family.clear();
}

} // namespace FontLocator
