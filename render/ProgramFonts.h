#pragma once

#include <QStringList>

// The fonts the program declares: the faces of the packages it depends on. Liberation Sans and
// Liberation Mono draw Latin, Greek and Cyrillic (Liberation Sans is Arial's metric twin, the
// label font); DejaVu Sans and DejaVu Sans Mono draw Arabic, Hebrew, symbols and combining marks;
// Droid Sans Fallback draws Chinese, Japanese and Hangul letters; LexiGulim the Hangul syllables;
// Symbola the emoji up to Unicode 9 and Unifont Upper the newer ones, all monochrome. The last
// three draw only characters that the faces before them lack.
namespace ProgramFonts {

// Makes the process see only those fonts, through a fontconfig configuration of the program's
// own (render/program-fonts.conf) that also fixes how glyphs are drawn, so a label text gives
// the same pixels on every machine however many other fonts it has. Where a declared file is
// missing (another distribution), the system's files of the same families are taken instead.
// Call once, before the application object exists; child processes are not affected. False when
// fontconfig refused the configuration (the process then keeps the system's fonts). Windows:
// nothing to do, Arial is part of the system.
bool pin();

// The declared families: the label face, the log pane's face, and their fallbacks in the order
// the program's font configuration tries them.
QStringList declaredFamilies();

// The declared font files (absolute paths), whether they exist or not.
QStringList declaredFiles();

} // namespace ProgramFonts
