#pragma once

#include <QString>

// The names of the files the program keeps in its working folder, each written once here.
namespace WorkingFiles {

// The settings file: last values, window geometry, printer calibrations.
inline QString settings() { return QStringLiteral("Orvela_Tessaroon.ini"); }
// The sheet template every label is drawn on.
inline QString sheetTemplate() { return QStringLiteral("background.png"); }
// The diagnostic log.
inline QString diagnosticLog() { return QStringLiteral("BarcodeGenerator.log"); }

} // namespace WorkingFiles
