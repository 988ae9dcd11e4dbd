#pragma once

#include <QString>
#include <QStringList>

// The names under which a run keeps its PDF in the working folder until the PDF is delivered,
// marked as this program's own: ".BarcodeGenerator-" and six letters or digits, then ".pdf" for a
// finished document (".BarcodeGenerator-k3Xq9z.pdf") or ".pdf.part" while it grows; a document
// written in one piece (core/AtomicFile) has its fresh file beside such a name
// ("..BarcodeGenerator-k3Xq9z.pdf.3f9a01c2.part"). No person names a file so. While a finished
// one is checked and delivered it may also carry its working name ("plates.pdf") as a second
// link to the same file (flows/WorkingPdf.h). Only the run that holds the working folder makes
// them, so every such name that the holder did not make itself was left by a run that was killed.

// A marked name in the current folder at which nothing stands now, ending in ".pdf" and then
// suffix (e.g. ".part"); relative to the current folder.
QString freshUnfinishedPdfName(const QString &suffix = {});

// Whether fileName (a name without a folder) has one of the marked forms above.
bool isUnfinishedPdfName(const QString &fileName);

// Removes from the current folder every entry of a marked name (a link goes as a link, never
// followed) and every other name there that links to the same file as a marked one did. Only the
// holder of the working folder may call it. Never throws; the names that could not be removed, in
// the order found.
QStringList removeUnfinishedPdfs();
