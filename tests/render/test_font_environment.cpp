// The fonts the program and its tests see. The tests run under the project's own font environment
// (FONTCONFIG_FILE, only the font packages the program depends on); the program, whatever that
// environment, sees only its declared fonts. When either is wrong these tests say what is.
#include "TestSupport.h"

#include "render/FontLocator.h"
#include "render/ProgramFonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>

#include <fontconfig/fontconfig.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QStringList kDeclaredFamilies = ProgramFonts::declaredFamilies();

struct ConfigDeleter {
    void operator()(FcConfig *config) const { FcConfigDestroy(config); }
};
using Config = std::unique_ptr<FcConfig, ConfigDeleter>;

// The configuration FONTCONFIG_FILE names, loaded on its own (the process runs on the program's).
Config environmentConfig()
{
    Config config(FcConfigCreate());
    const QByteArray file = qgetenv("FONTCONFIG_FILE");
    if (!FcConfigParseAndLoad(config.get(), reinterpret_cast<const FcChar8 *>(file.constData()), FcTrue)
        || !FcConfigBuildFonts(config.get()))
        return nullptr;
    return config;
}

QString familyOf(FcPattern *font)
{
    FcChar8 *family = nullptr;
    if (FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch || !family)
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char *>(family));
}

// What the configuration draws a request with: a family name, or any face holding a character.
QString resolve(FcConfig *config, const char *family, char32_t character = 0)
{
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(family));
    if (character) {
        FcCharSet *set = FcCharSetCreate();
        FcCharSetAddChar(set, character);
        FcPatternAddCharSet(pattern, FC_CHARSET, set);
        FcCharSetDestroy(set);
    }
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    const QString name = match ? familyOf(match) : QString();
    if (match)
        FcPatternDestroy(match);
    return name;
}

QStringList familiesIn(FcConfig *config)
{
    QStringList families;
    FcPattern *all = FcPatternCreate();
    FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    if (FcFontSet *set = FcFontList(config, all, objects)) {
        for (int i = 0; i < set->nfont; ++i)
            families << familyOf(set->fonts[i]);
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(all);
    families.removeDuplicates();
    families.sort();
    return families;
}

// The text as a font draws it, black on white.
QImage drawn(const QFont &font, const QString &text)
{
    QImage image(400, 60, QImage::Format_Grayscale8);
    image.fill(255);
    QPainter painter(&image);
    painter.setFont(font);
    painter.drawText(QPointF(5, 40), text);
    return image;
}

// Whether the label font draws text exactly as the face family alone does.
bool drawsWith(const QFont &label, const QString &text, const QString &family)
{
    QFont only = label;
    only.setFamilies({family});
    only.setStyleStrategy(QFont::StyleStrategy(label.styleStrategy() | QFont::NoFontMerging));
    const QImage image = drawn(label, text);
    return image == drawn(only, text) && image != drawn(label, QString());
}

const char *const kHowToFix = "The tests run under tests/fonts/fonts.conf (set by the test main), which holds links to "
                              "the font files of the packages " ORVELA_FONT_PACKAGES
                              "; install them (tools/install-deps.sh) and configure the build again.";

} // namespace

TEST(FontEnvironment, TestsSeeOnlyTheDeclaredFontPackages)
{
    ASSERT_EQ(qgetenv("FONTCONFIG_FILE"), QByteArray(ORVELA_TEST_FONTCONFIG)) << kHowToFix;
    const Config config = environmentConfig();
    ASSERT_TRUE(config) << "fontconfig cannot read " << ORVELA_TEST_FONTCONFIG << ". " << kHowToFix;
    const QStringList families = familiesIn(config.get());
    for (const QString &family : kDeclaredFamilies)
        EXPECT_TRUE(families.contains(family)) << family.toStdString() << " is missing. " << kHowToFix;
    for (const QString &family : families)
        EXPECT_TRUE(kDeclaredFamilies.contains(family)) << family.toStdString() << " is not a declared font";
    const struct {
        const char *request;
        char32_t character;
        const char *family;
    } cases[] = {{"Arial", 0, "Liberation Sans"},
                 {"Consolas", 0, "Liberation Mono"},
                 {"monospace", 0, "Liberation Mono"},
                 {"sans-serif", U'\u4E2D', "Droid Sans Fallback"}, // a CJK character
                 {"sans-serif", U'\u0627', "DejaVu Sans"}};        // an Arabic letter
    for (const auto &c : cases)
        EXPECT_EQ(resolve(config.get(), c.request, c.character), QString::fromLatin1(c.family))
            << c.request << " U+" << std::hex << unsigned(c.character) << ". " << kHowToFix;
}

TEST(FontEnvironment, TheProgramDrawsWithItsDeclaredFontsOnly)
{
    // Qt lists fontconfig's generic names as families of their own.
    const QStringList generic = {QStringLiteral("Monospace"), QStringLiteral("Sans Serif"), QStringLiteral("Serif")};
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QStringList visible = QFontDatabase::families();
#else
    const QStringList visible = QFontDatabase().families();
#endif
    for (const QString &family : visible)
        EXPECT_TRUE(kDeclaredFamilies.contains(family) || generic.contains(family))
            << family.toStdString() << " is visible to the program";
    const QFont label = FontLocator::labelFont(24);
    EXPECT_EQ(QFontInfo(label).family(), QStringLiteral("Liberation Sans"));
    const struct {
        const char *text;
        const char *family;
    } cases[] = {{"Cell 3A123001", "Liberation Sans"},
                 {"\u00C9t\u00E9 \u00D8resund", "Liberation Sans"},
                 {"\u0627\u0644\u0639\u0631\u0628\u064A\u0629", "DejaVu Sans"},
                 {"\u4E2D\u6587\u6807\u7B7E", "Droid Sans Fallback"},
                 {"\u2713\u2714", "DejaVu Sans"}};
    for (const auto &c : cases)
        EXPECT_TRUE(drawsWith(label, QString::fromUtf8(c.text), QString::fromLatin1(c.family)))
            << c.text << " is not drawn with " << c.family;
}
