#pragma once

#include <QString>

// Moves a finished PDF from the working folder to its destination, replacing a file of the same
// name there. False when the destination cannot take it; the source is then left in place.
bool moveReplacing(const QString &source, const QString &destination);
