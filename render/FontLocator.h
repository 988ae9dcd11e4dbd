#pragma once

#include <QFont>
#include <QString>

#include <optional>

// The label font: Arial, or on systems without it its metric twin Liberation Sans. The font file
// is added to the application's font database once per process; a missing font is an error,
// never a silent fall-back to another face.
namespace FontLocator {

// The font at the given pixel size: grey anti-aliasing and light hinting whatever the desktop
// says. Throws std::runtime_error
// "Font Arial (or Liberation Sans) not found" when no such font file exists.
QFont labelFont(int pixelSize);

// Family name under which the font file was loaded. Throws as labelFont().
QString labelFontFamily();

// The font file: "C:/Windows/Fonts/Arial.ttf" on Windows; elsewhere the file that fontconfig
// matches to Arial, if its family is Arial or Liberation Sans. Empty when there is none.
QString systemFontFile();

// For tests: look for the font in this file instead (std::nullopt restores the normal search).
// Forgets the font loaded so far, so the next use loads it anew.
void setFontFileOverride(const std::optional<QString> &file);

} // namespace FontLocator
