#pragma once

#include <QString>
#include <QStringList>

// The working folder of an installed program. The program itself works in its current folder
// (template, settings, log, temporary pages, all by relative name); an installation keeps the
// data files read-only in its data folder, and each user works in a folder of their own that is
// filled from there.
namespace WorkingFolder {

// The data files a working folder needs: template, icon, logo, workbook template, manual and
// the manual's pictures.
QStringList dataFiles();

// Where the running program's data files are: the installation's data folder
// ("../share/barcode-generator" from the program's folder), or, for a program run where it was
// built, its own folder when that holds them. Empty when neither does.
QString dataFolderOfProgram();

// The user's working folder: barcode-generator in the user's data folder ($XDG_DATA_HOME, by
// default ~/.local/share, on Linux). A relative $XDG_DATA_HOME is ignored, as the XDG rules say.
QString userFolder();

// The line that says $XDG_DATA_HOME was ignored and why; empty when it was not.
QString ignoredDataHome();

// Makes folder if needed and puts the data files of dataFolder there: copies those it lacks and
// refreshes those the installation has changed since they were last copied, and touches nothing
// else (the user's settings and log stay as they are). A record of what was copied is kept in
// folder. Throws std::runtime_error naming the file that cannot be made.
void prepare(const QString &folder, const QString &dataFolder);

} // namespace WorkingFolder
