#include "core/DrawnText.h"

#include <QChar>

#include <mutex>

#include <fontconfig/fontconfig.h>

namespace {

bool isLineBreak(char32_t c)
{
    return c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029;
}

// Unicode's Default_Ignorable_Code_Point property (DerivedCoreProperties.txt, Unicode 15).
bool isDefaultIgnorable(char32_t c)
{
    static constexpr char32_t ranges[][2] = {
        {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
        {0x180B, 0x180F}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
        {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
        {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF}};
    for (const auto &range : ranges) {
        if (c >= range[0] && c <= range[1])
            return true;
    }
    return false;
}

// Whether a face is one a label line is drawn with: upright and of regular weight. The toolkit
// falls back to a family's regular face only, so a glyph of a bold face alone is drawn as a box.
bool isRegular(FcPattern *face)
{
    int weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(face, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(face, FC_SLANT, 0, &slant);
    return weight < FC_WEIGHT_DEMIBOLD && slant == FC_SLANT_ROMAN;
}

// The characters of every regular face of the current font configuration: the toolkit falls back
// from the label font to each of them in turn, so together they are what a label can draw. Built
// once per configuration.
class Coverage {
public:
    bool has(char32_t c)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        FcConfig *config = FcConfigGetCurrent();
        if (config != m_config || !m_characters)
            rebuild(config);
        return FcCharSetHasChar(m_characters, FcChar32(c));
    }

private:
    void rebuild(FcConfig *config)
    {
        if (m_characters)
            FcCharSetDestroy(m_characters);
        m_characters = FcCharSetCreate();
        m_config = config;
        for (const FcSetName setName : {FcSetSystem, FcSetApplication}) {
            const FcFontSet *set = FcConfigGetFonts(config, setName);
            for (int i = 0; set && i < set->nfont; ++i) {
                FcCharSet *characters = nullptr;
                if (isRegular(set->fonts[i])
                    && FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &characters) == FcResultMatch)
                    FcCharSetMerge(m_characters, characters, nullptr);
            }
        }
    }

    std::mutex m_mutex;
    FcConfig *m_config = nullptr;
    FcCharSet *m_characters = nullptr;
};

bool hasGlyph(char32_t c)
{
    static Coverage coverage;
    return coverage.has(c);
}


} // namespace

namespace DrawnText {

QString asDrawn(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            continue; // CR LF is one line break
        out += isLineBreak(c.unicode()) || c == QLatin1Char('\t') ? QChar(QLatin1Char(' ')) : c;
    }
    return out;
}

std::optional<Fault> firstFault(const QString &text)
{
    for (int i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        } else if (QChar::isSurrogate(c)) {
            return Fault{c, Fault::Kind::LoneSurrogate};
        }
        if (isLineBreak(c) || c == U'\t' || isDefaultIgnorable(c))
            continue;
        if (QChar::category(c) == QChar::Other_Control)
            return Fault{c, Fault::Kind::Control};
        if (!hasGlyph(c))
            return Fault{c, Fault::Kind::NoGlyph};
    }
    return std::nullopt;
}

QString codePoint(char32_t character)
{
    return QStringLiteral("U+") + QString::number(uint(character), 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

QString describe(const Fault &fault)
{
    switch (fault.kind) {
    case Fault::Kind::LoneSurrogate:
        return codePoint(fault.character) + QStringLiteral(", a lone surrogate");
    case Fault::Kind::Control:
        return codePoint(fault.character) + QStringLiteral(", a control character");
    case Fault::Kind::NoGlyph:
        break;
    }
    return codePoint(fault.character) + QStringLiteral(", which no font of the program draws");
}

QString describe(const std::optional<Fault> &fault)
{
    return fault ? describe(*fault) : QStringLiteral("a character no font draws");
}

QString notDrawnOnLabel(const std::optional<Fault> &fault)
{
    return QStringLiteral("cannot be drawn on the label: it holds ") + describe(fault);
}

} // namespace DrawnText
