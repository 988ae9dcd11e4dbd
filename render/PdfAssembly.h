#pragma once

#include "render/PagePipeline.h"

#include <QList>
#include <QString>

#include <memory>

class Master;
class StreamedPdf;

// Gathers the page images of the folder path, in ascending name order, into the PDF filename
// (relative to the working folder), then removes the temporary image folder. Writes a start and
// a success status line through master.
// The PDF is written under a fresh name and renamed to filename when complete, so filename only
// ever holds a whole document (or what it held before). Failures are thrown as
// std::runtime_error:
// - path cannot be listed: before the start line, nothing made or removed;
// - path holds no page images, filename cannot be created or written, or an entry of path is no
//   usable PNG: the folder stays as it was, filename is not touched;
// - the temporary folder cannot be removed: the PDF is complete, no success line.
void assemblePdf(Master &master, const QString &path, const QString &filename);

// As assemblePdf, but when path holds exactly the pages that pdf was written from (the same names
// and sizes, nothing else), pdf is finished and becomes filename instead of reading the pages
// again. Otherwise the folder's files are gathered as assemblePdf does, so the result always shows
// what the folder holds.
void gatherPdf(Master &master, std::unique_ptr<StreamedPdf> pdf, const QList<WrittenPage> &pages,
               const QString &path, const QString &filename);
