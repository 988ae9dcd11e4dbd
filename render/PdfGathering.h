#pragma once

#include "output/PagePipeline.h"
#include "output/PdfTextLayer.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class Master;
class StreamedPdf;

// The last step of a run: gathers the page images of the folder path, in ascending name order,
// into the PDF filename (relative to the working folder), each page with the text that texts
// holds for its file, then removes the temporary image folder. Writes a start and a success status line through master. Failures are thrown as
// std::runtime_error:
// - path cannot be listed: before the start line, nothing made or removed;
// - path holds no page images, filename cannot be created or written, or an entry of path is no
//   usable PNG: the folder stays as it was, filename is not touched;
// - the temporary folder cannot be removed: the PDF is complete, no success line.
// named, when given, is called once the PDF is complete, before the success line; what it throws
// is thrown on.
void assemblePdf(Master &master, const QString &path, const QString &filename, const PdfPageTexts &texts = {},
                 const std::function<void()> &named = {});

// As assemblePdf, but the PDF written beside the pages (pdf, made of pages) is finished instead
// when path still holds exactly those pages (output/PdfAssembly.h: writePdfOfPages).
void gatherPdf(Master &master, std::unique_ptr<StreamedPdf> pdf, const QList<WrittenPage> &pages,
               const QString &path, const QString &filename, const PdfPageTexts &texts = {},
               const std::function<void()> &named = {});
