#pragma once

#include <QByteArray>

// The font of the searchable text layer, as OCR programs embed it: a TrueType font of one empty
// glyph, which every code of the layer's composite font draws (CIDToGIDMap), so that readers find
// an embedded font and warn about nothing, while nothing of the text is ever drawn. The text's
// characters come from the layer's ToUnicode map, not from the font. Written here because no
// library of the program makes fonts; the tables are the fixed minimum that FreeType, MuPDF,
// Ghostscript and pdf.js accept.
namespace GlyphlessFont {

// Advance of the glyph, in thousandths of the font size.
inline constexpr int kAdvance = 500;

// The font program (a FontFile2 stream's data, uncompressed).
QByteArray trueType();

// A CIDToGIDMap stream's data, zlib-compressed (FlateDecode): glyph 1 for each of the 65536 codes.
QByteArray codesToTheGlyph();

} // namespace GlyphlessFont
