#pragma once

#include "output/PdfTextLayer.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QFile>
#include <QStringList>
#include <QVector>

#include <memory>

// A PDF written page by page while the pages are made. Each page is one 8-bit grey image whose
// compressed rows (deflateGreyRows) are carried as they are, placed at 300 dpi with no margin as
// PdfWriter places a page image. The document grows under a hidden name in the working folder
// that marks it as unfinished (output/UnfinishedPdf.h: ".BarcodeGenerator-k3Xq9z.pdf.part"),
// created with the permissions the umask gives, like every file the program makes;
// finish() completes it and gives it its name, and an unfinished one is removed. A page may carry
// invisible text and an outline entry (output/PdfTextLayer.h).
class StreamedPdf {
public:
    // Creates the temporary file; the pages to come carry pageTexts, in order (a page past its
    // end carries none). Throws std::runtime_error when the working folder refuses it.
    explicit StreamedPdf(QVector<PdfPageText> pageTexts = {});
    ~StreamedPdf();

    // Appends a page with the text given for its place. Throws std::runtime_error when the file
    // refuses the data.
    void addPage(QSize size, const QByteArray &compressedRows);
    // Appends a page with text.
    void addPage(QSize size, const QByteArray &compressedRows, const PdfPageText &text);
    int pageCount() const { return m_pages; }

    // Writes the page tree, the text's font, the outline, the catalogue, the cross-reference
    // table and trailer, and moves the finished file to path, replacing what is there (a link
    // there is replaced, not followed). Throws std::runtime_error naming path when it cannot;
    // the temporary file is then removed.
    void finish(const QString &path);

private:
    void write(const QByteArray &bytes);
    void startWriteBack();
    void beginObject();
    // Objects whose number was reserved before: written now, at the end of the file.
    void writeObject(int object, const QByteArray &body);
    // entries: further keys of the stream's dictionary (" /Filter /FlateDecode").
    void writeStreamObject(int object, const QByteArray &data, const QByteArray &entries = QByteArray());
    // The outline's root and entries; the number of entries.
    int writeOutline();

    QFile m_file;
    QString m_path; // of the file, which m_file (opened on a descriptor) does not know
    bool m_finished = false;
    QList<qint64> m_offsets; // of objects 1, 2, ...
    qint64 m_written = 0;
    qint64 m_writtenBack = 0; // the start of the file handed to the disk so far
    int m_pages = 0;
    QVector<PdfPageText> m_pageTexts; // of the pages to come, by page
    PdfTextFont m_font;
    QStringList m_titles; // by page
};
