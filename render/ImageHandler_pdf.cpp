/*
 * Hands the page folder and the PDF name to assemblePdf.
 */
#include "render/ImageHandler.h"

#include "render/PdfAssembly.h"

void ImageHandler::generate_pdf(const QString &path, const QString &filename)
{
    assemblePdf(master, path, filename);
}
