#pragma once

#include <QString>

// Moves a finished PDF from the working folder to its destination, replacing a file of the same
// name there. The destination only ever holds the old file or the complete new one: on the same
// file system the PDF is renamed over it; on another one it is copied to a fresh name beside it,
// flushed to the disk, and renamed over it. False when the destination cannot take it: the
// source is then left in place, the old file kept, no partial file left, and the reason (as the
// system gives it, e.g. "No space left on device") recorded in the diagnostic log at warning
// level and, when reason is given, stored there.
bool moveReplacing(const QString &source, const QString &destination, QString *reason = nullptr);

// True when path is not empty and names an existing folder.
bool isExistingFolder(const QString &path);
