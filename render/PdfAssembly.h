#pragma once

#include <QString>

class Master;

// Gathers the page images of the folder path, in ascending name order, into the PDF filename
// (relative to the working folder), then removes the temporary image folder. Writes a start and
// a success status line through master.
// Failures are thrown as std::runtime_error:
// - path cannot be listed: before the start line, nothing made or removed;
// - filename cannot be created, or an entry of path is no usable PNG: the folder and the record
//   stay as they were (an output file that was made is left empty);
// - the temporary folder cannot be removed: the PDF is complete, no success line.
void assemblePdf(Master &master, const QString &path, const QString &filename);
