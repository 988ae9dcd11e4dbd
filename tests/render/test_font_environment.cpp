// The fonts the program and its tests see. The tests run under the project's own font environment
// (FONTCONFIG_FILE, only the font packages the program depends on); the program, whatever that
// environment, sees only its declared fonts. When either is wrong these tests say what is.
#include "TestSupport.h"

#include "render/FontLocator.h"
#include "render/ProgramFonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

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
                 {"sans-serif", U'\u6587', "Droid Sans Fallback"}, // a CJK character
                 {"sans-serif", U'\u0627', "DejaVu Sans"}};        // an Arabic letter
    for (const auto &c : cases)
        EXPECT_EQ(resolve(config.get(), c.request, c.character), QString::fromLatin1(c.family))
            << c.request << " U+" << std::hex << unsigned(c.character) << ". " << kHowToFix;
}

// The faces added for Hangul syllables and emoji draw only what the faces before them lack: every
// character those drew, alone or in a Latin, CJK or Hangul run, is still drawn by them, so every
// earlier label keeps its pixels. (Before these faces, Hangul syllables were drawn as boxes.)
TEST(FontEnvironment, AddedFacesTakeNoCharacterFromTheEarlierOnes)
{
    const QStringList added = {QStringLiteral("LexiGulim"), QStringLiteral("Symbola"), QStringLiteral("Unifont Upper")};
    const Config config = environmentConfig();
    ASSERT_TRUE(config) << kHowToFix;
    FcCharSet *earlier = FcCharSetCreate();
    const FcFontSet *set = FcConfigGetFonts(config.get(), FcSetSystem);
    for (int i = 0; set && i < set->nfont; ++i) {
        FcCharSet *characters = nullptr;
        int weight = FC_WEIGHT_REGULAR;
        int slant = FC_SLANT_ROMAN;
        FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &slant);
        const bool regular = weight < FC_WEIGHT_DEMIBOLD && slant == FC_SLANT_ROMAN; // as labels are drawn
        if (!added.contains(familyOf(set->fonts[i])) && regular
            && FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &characters) == FcResultMatch)
            FcCharSetMerge(earlier, characters, nullptr);
    }
    const QFont label = FontLocator::labelFont(24);
    // Alone, and after a Latin letter, a CJK character and a Hangul letter (each drawn by an
    // earlier face), so that the character is drawn in a Latin, CJK or Hangul run.
    const QStringList contexts = {QString(), QStringLiteral("a"), QStringLiteral("\u4E2D"), QStringLiteral("\u3131")};
    int checked = 0;
    QStringList taken;
    FcChar32 map[FC_CHARSET_MAP_SIZE];
    FcChar32 next = 0;
    for (FcChar32 base = FcCharSetFirstPage(earlier, map, &next); base != FC_CHARSET_DONE;
         base = FcCharSetNextPage(earlier, map, &next)) {
        for (int word = 0; word < FC_CHARSET_MAP_SIZE; ++word) {
            for (int bit = 0; bit < 32; ++bit) {
                const char32_t c = base + 32 * word + bit;
                if (!(map[word] & (1u << bit)) || QChar::category(c) == QChar::Other_Control)
                    continue;
                ++checked;
                for (const QString &context : contexts) {
                    QTextLayout layout(context + QString::fromUcs4(&c, 1), label);
                    layout.beginLayout();
                    const QTextLine line = layout.createLine();
                    layout.endLayout();
                    for (const QGlyphRun &run : line.glyphRuns()) {
                        if (added.contains(run.rawFont().familyName()) && taken.size() < 20)
                            taken << QStringLiteral("U+%1 after \"%2\" (%3)").arg(uint(c), 4, 16, QLatin1Char('0'))
                                         .arg(context, run.rawFont().familyName());
                    }
                }
            }
        }
    }
    FcCharSetDestroy(earlier);
    EXPECT_GT(checked, 20000);
    EXPECT_TRUE(taken.isEmpty()) << taken.join(QStringLiteral("; ")).toStdString();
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
                 {"\u2713\u2714", "DejaVu Sans"},
                 {"\uD55C\uAE00\uC2DC\uB8CC", "LexiGulim"},                 // Hangul syllables
                 {"\u3131\u314F", "Droid Sans Fallback"},                    // Hangul letters, as before
                 {"\U0001F44D\u2705\u274C\U0001F52C", "Symbola"},          // emoji up to Unicode 9
                 {"\U0001F9EA\U0001F9EC\U0001F9EB\U0001F9A0", "Unifont Upper"}}; // test tube, DNA, petri dish, microbe
    for (const auto &c : cases)
        EXPECT_TRUE(drawsWith(label, QString::fromUtf8(c.text), QString::fromLatin1(c.family)))
            << c.text << " is not drawn with " << c.family;
}
