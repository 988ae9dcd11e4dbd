#pragma once

#include "core/Result.h"

#include <QString>

// Moves a finished PDF from the working folder to its destination, replacing a file of the same
// name there. The destination only ever holds the old file or the complete new one: on the same
// file system the PDF is renamed over it; on another one it is copied to a fresh name beside it,
// flushed to the disk, and renamed over it. A PDF that replaces a file takes over that file's
// permissions; a new one has those the umask gives. Fresh files that deliveries killed part way
// left in the destination folder are removed first (core/AtomicFile: removeAbandonedFreshFiles).
// Failed when the destination cannot take it: the source is then left in place, the old file
// kept, no partial file left, and the reason (as the system gives it, e.g. "No space left on
// device") recorded in the diagnostic log at warning level as well, naming the source as
// shownSource when one is given (the name it is known by, when it lies under another).
Status moveReplacing(const QString &source, const QString &destination, const QString &shownSource = {});

// Moves a finished PDF from the working folder into folder under name, never replacing anything
// there: when name is taken, the first free one of name-2, name-3, ... (the number before the
// extension) is used. Each name is claimed in one step that fails when something stands there
// (a rename or link that does not replace), so a file that appears meanwhile, such as the PDF of
// another run in the same second, is kept. On another file system the PDF is first copied to a
// fresh file in folder and flushed to the disk. The path it now lies at; failed when the folder
// cannot take it: the source is then left in place, no partial file left, and the reason
// recorded as moveReplacing records it.
Result<QString> moveToFreeName(const QString &source, const QString &folder, const QString &name,
                               const QString &shownSource = {});

// The first numbered form of name (see numberedName) at which no file, nor a link, stands in the
// working folder: a PDF is made there first and must replace no file there (such as one the
// operator keeps there, or a PDF left by a failed delivery). A folder at the name is no file to
// keep: it stops the PDF with a message when it is written.
QString freeWorkingName(const QString &name);

// "plates.pdf" -> "plates.pdf" (n = 1), "plates-2.pdf" (n = 2), ...
QString numberedName(const QString &name, int n);

// True when both paths name one existing file (the same file, whatever the paths, links
// followed: the same device and file number).
bool isSameFile(const QString &a, const QString &b);

// True when path is not empty and names an existing folder.
bool isExistingFolder(const QString &path);
