#pragma once

#include "output/PagePipeline.h"
#include "output/PdfTextLayer.h"
#include "render/LabelSheet.h"
#include "render/SheetCanvas.h"
#include "render/SheetLayout.h"
#include "render/TempFolder.h"
#include "core/WorkingFiles.h"

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

class Master;

// The label composer: draws label sheets on the background template and saves them as page
// images; gathers the pages of a run into a PDF. Every failure is thrown to the caller.
class ImageHandler {
public:
    explicit ImageHandler(Master *master, const QString &targeName = QString(),
                          const QString &backgroundName = WorkingFiles::sheetTemplate());
    ~ImageHandler();

    void loadBackground(const QString &targeName);
    void resizeImage(QSize size = kWorkingSize);
    void pasteBarcode(const QString &text, QSize size, QPoint pos, double rotate = 0);
    void pasteText(const QString &text, QPoint pos, int size = kSheetTextPixelSize);
    void pasteVerticalText(const QString &text, QPoint pos);
    void saveImage(const QString &path);

    // Read-back check of the sheet under way, on the working canvas before its enlargement: each
    // of the five symbols is decoded in its own box and compared with its label string. Throws
    // SymbolReadBackError (render/SymbolCheck.h) naming the sheet's label and the symbols that
    // do not read back. On unless switched off.
    void verifySymbols(const QString &cellInfo, const QString &bottleInfo, QSize cellSymbolSize);
    void setReadBackCheck(bool on) { m_readBack.on = on; }
    bool readBackCheck() const { return m_readBack.on; }
    // For tests: runs on every composed sheet just before its read-back check (to plant a fault).
    // In a batch it runs on the composing worker's thread.
    void setBeforeReadBack(std::function<void(QImage &)> hook) { m_readBack.beforeCheck = std::move(hook); }

    // The label sheet sequence: draws and saves one page. userInfo absent draws no user line.
    void composeSheet(const QString &pageName, const LabelSheet &sheet, QSize cellSymbolSize);
    void composeSheet(const QString &pageName, const QString &cellInfo, const QString &bottleInfo,
                      const std::optional<QString> &userInfo, QSize cellSymbolSize)
    {
        composeSheet(pageName, LabelSheet{cellInfo, bottleInfo, userInfo}, cellSymbolSize);
    }

    // Batch page loop: one page per sheet, in order, each after a test of the master's run flag.
    // True when every page was saved; false after an emergency stop, with the folder removed.
    // The pages are drawn by a composing worker of their own (PageComposer): the composer's own
    // sheet, image() and pageName(), stays as it was.
    bool generate_Image(const QVector<LabelSheet> &sheets, PageLoopListener &listener);

    // Gathers the page images of path, in name order, into the PDF filename (working folder):
    // the PDF written beside the last batch's pages when path still holds exactly those pages,
    // otherwise the files that path holds. Pages of the last run carry their label strings as
    // searchable text and an outline entry (render/SheetTextLayer.h). named, when given, is called
    // once the PDF is written, before the success line (it may throw, as the writing may).
    void generate_pdf(const QString &path, const QString &filename, const std::function<void()> &named = {});
    void generate_pdf(const QString &filename, const std::function<void()> &named = {})
    {
        generate_pdf(tmp_path(), filename, named);
    }
    // Drops the PDF written beside the last batch's pages, unfinished, with its file: after a
    // failed pass nothing of it stays in the working folder.
    void discardStreamedPdf();

    // The pixel hash of each page of the last composeSheet or generate_Image, in page order
    // (core/PixelHash.h), for the label register.
    const QStringList &pagePixelHashes() const { return m_pagePixelHashes; }

    const QImage &image() const { return m_sheet.image(); }
    const QString &pageName() const { return filename; }

private:
    // The PDF written beside the pages of the last batch, and the page files it was made of.
    struct StreamedPages {
        std::unique_ptr<StreamedPdf> pdf;
        QList<WrittenPage> pages;
    };

    // The searchable text of the last run's pages, by page file name (render/SheetTextLayer.h).
    struct PageTexts {
        QString folder;
        PdfPageTexts byName;
    };

    Master *master;
    QString filename;
    QString backgroundName;
    // The sheet under way (Single Mode and the single steps); its warnings go straight to master.
    SheetCanvas m_sheet;
    ReadBackCheck m_readBack;
    StreamedPages m_streamed;
    PageTexts m_pageTexts;
    QStringList m_pagePixelHashes;
};
