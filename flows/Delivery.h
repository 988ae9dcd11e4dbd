#pragma once

#include <QString>

// Moves a finished PDF from the working folder to its destination, replacing a file of the same
// name there. False when the destination cannot take it; the source is then left in place.
bool moveReplacing(const QString &source, const QString &destination);

// True when path is not empty and names an existing folder.
bool isExistingFolder(const QString &path);
