#pragma once

#include <QString>

// The number of pages of the PDF file at path, counted in its page tree as a PDF reader finds
// them (qpdf), not as the document's own count claims. Throws std::runtime_error naming the
// file when it is no PDF that can be read as it is (a damaged file is not repaired).
int pdfPageCount(const QString &path);
