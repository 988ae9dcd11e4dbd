#pragma once

#include <QString>

#include <optional>

// What a label line draws of a text. A label draws its value or is not made: a character that no
// font of the program has, a lone surrogate or a control character would be drawn as an empty
// box, a question mark or nothing, so such a value is refused wherever it is entered.
namespace DrawnText {

// The text as a label line shows it: each line break (CR LF, CR, LF, U+2028, U+2029) and each tab
// as one space, everything else as it is. The searchable text layer holds the same.
QString asDrawn(const QString &text);

// Why a character cannot be drawn.
struct Fault {
    enum class Kind { LoneSurrogate, Control, NoGlyph };
    char32_t character = 0;
    Kind kind = Kind::NoGlyph;
};

// The first character of text that a label cannot draw, if any. Line breaks and tabs are drawn
// (as spaces); default-ignorable characters (variation selectors, the zero-width joiner of emoji
// sequences, bidirectional marks) are part of the characters around them, not glyphs of their
// own. Glyphs are looked up in the fonts the process draws with (render/ProgramFonts).
std::optional<Fault> firstFault(const QString &text);

// "U+1F9EA" (at least four hex digits).
QString codePoint(char32_t character);

// "U+1F9EA, which no font of the program draws", "U+D800, a lone surrogate",
// "U+0000, a control character".
QString describe(const Fault &fault);
// The same, or "a character no font draws" when no fault is named.
QString describe(const std::optional<Fault> &fault);

// "cannot be drawn on the label: it holds " and the fault described: the words every check of a
// label value uses for a text the label cannot draw.
QString notDrawnOnLabel(const std::optional<Fault> &fault);

} // namespace DrawnText
