/*
 * Lists the page folder, has the PDF written from that list, and then removes the temporary
 * folder. Each step is reached only if the ones before it did not throw.
 */
#include "render/PdfGathering.h"

#include "core/Master.h"
#include "output/PdfAssembly.h"
#include "output/StreamedPdf.h"
#include "render/TempFolder.h"

void assemblePdf(Master &master, const QString &path, const QString &filename, const PdfPageTexts &texts,
                 const std::function<void()> &named)
{
    gatherPdf(master, nullptr, {}, path, filename, texts, named);
}

void gatherPdf(Master &master, std::unique_ptr<StreamedPdf> pdf, const QList<WrittenPage> &pages,
               const QString &path, const QString &filename, const PdfPageTexts &texts,
               const std::function<void()> &named)
{
    const QStringList names = sortedPageEntries(path);
    master.status_write(QStringLiteral(" Start to generate PDF file!"));
    writePdfOfPages(std::move(pdf), pages, path, names, filename, texts);
    // If this call throws, the PDF is already written but the temporary folder is not yet removed.
    if (named)
        named();
    Rmdir(tmp_path());
    master.status_write(QStringLiteral(" Generate PDF file success!"));
}
