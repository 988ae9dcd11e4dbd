#include "render/PdfGathering.h"

#include "core/Master.h"
#include "output/PdfAssembly.h"
#include "output/StreamedPdf.h"
#include "render/TempFolder.h"

void assemblePdf(Master &master, const QString &path, const QString &filename)
{
    gatherPdf(master, nullptr, {}, path, filename);
}

void gatherPdf(Master &master, std::unique_ptr<StreamedPdf> pdf, const QList<WrittenPage> &pages,
               const QString &path, const QString &filename)
{
    const QStringList names = sortedPageEntries(path);
    master.status_write(QStringLiteral(" Start to generate PDF file!"));
    writePdfOfPages(std::move(pdf), pages, path, names, filename);
    Rmdir(tmp_path());
    master.status_write(QStringLiteral(" Generate PDF file success!"));
}
