/*
 * Counts a PDF's pages with qpdf and rethrows its exceptions as one error naming the file; with
 * recovery switched off, a damaged file throws instead of being rebuilt.
 */
#include "output/PdfPageCount.h"

#include <QDir>
#include <QFile>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <stdexcept>

int pdfPageCount(const QString &path)
{
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.setAttemptRecovery(false);
        pdf.processFile(QFile::encodeName(path).constData());
        return int(QPDFPageDocumentHelper(pdf).getAllPages().size());
    } catch (const std::exception &e) {
        throw std::runtime_error("Cannot read the PDF file " + QDir::toNativeSeparators(path).toStdString() + ": "
                                 + e.what());
    }
}
