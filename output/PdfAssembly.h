#pragma once

#include "output/PagePipeline.h"
#include "output/PdfTextLayer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class StreamedPdf;

// The PDF of a folder of page images. Failures are thrown as std::runtime_error naming the file.

// Names of every entry of the folder path (files and subfolders alike), in ascending order: the
// page order. Throws when path cannot be listed.
QStringList sortedPageEntries(const QString &path);

// Writes the PDF filename from the entries names of path, one page each, in that order; a page
// whose file name texts holds carries that text (output/PdfTextLayer.h). The PDF
// is written under a fresh name and renamed to filename when complete, so filename only ever
// holds a whole document (or what it held before), and a link standing there is replaced, never
// written through. Throws when names is empty, an entry is no usable PNG, or filename cannot be
// created or written; filename is then not touched.
void writePdfOfFiles(const QString &path, const QStringList &names, const QString &filename,
                     const PdfPageTexts &texts = {});

// As writePdfOfFiles, but when path holds exactly the pages that pdf was written from (the same
// names and sizes, nothing else), pdf is finished and becomes filename instead of reading the
// pages again. Otherwise the folder's files are gathered, so the result always shows what the
// folder holds, each page with the text texts holds for its file.
void writePdfOfPages(std::unique_ptr<StreamedPdf> pdf, const QList<WrittenPage> &pages, const QString &path,
                     const QStringList &names, const QString &filename, const PdfPageTexts &texts = {});
