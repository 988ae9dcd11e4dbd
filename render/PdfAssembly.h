#pragma once

#include <QString>

class Master;

// Gathers the page images of the folder path, in ascending name order, into the PDF filename
// (relative to the working folder), then removes the temporary image folder and marks the
// master's current label data as used. Writes a start and a success status line.
// The PDF is written under a fresh name and renamed to filename when complete, so filename only
// ever holds a whole document (or what it held before). Failures are thrown as
// std::runtime_error:
// - path cannot be listed: before the start line, nothing made or removed;
// - path holds no page images, filename cannot be created or written, or an entry of path is no
//   usable PNG: the folder and the record stay as they were, filename is not touched;
// - the temporary folder cannot be removed: the PDF is complete, the record keeps its validity.
void assemblePdf(Master *master, const QString &path, const QString &filename);
