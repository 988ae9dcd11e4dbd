#pragma once

#include "core/WorkerThread.h"
#include "raster/PageEnlarger.h"
#include "render/LabelSheet.h"
#include "render/SheetCanvas.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>

#include <exception>
#include <optional>
#include <stop_token>

// The composing worker of a batch: one thread that draws and enlarges each page while the page
// loop waits out the page before. The worker draws on a canvas of its own, and a composed page
// carries what composing it said, so nothing is shared with the loop's thread but the page handed
// over.
class PageComposer {
public:
    // A composed page: its enlargement (none after a failure), the warnings composing it wrote, and
    // its failure. The warnings are held back until the loop begins the page.
    struct Page {
        PageEnlarger::Page *page = nullptr;
        QStringList warnings;
        std::exception_ptr failure;
    };

    // Pages are drawn on templateImage as sheets says, and enlarged by enlarger.
    PageComposer(const QVector<LabelSheet> &sheets, PageEnlarger &enlarger, const QImage &templateImage,
                 ReadBackCheck check);
    // Waits for the page under way, if any; a page not taken goes back to the enlarger.
    ~PageComposer();
    PageComposer(const PageComposer &) = delete;
    PageComposer &operator=(const PageComposer &) = delete;

    // Starts composing the sheet of row. One page is asked for at a time: take it before the next.
    void request(int row);
    // Waits until the page asked for is composed and hands it over.
    Page take();

private:
    void run(std::stop_token stop);
    Page compose(int row);

    const QVector<LabelSheet> &m_sheets;
    PageEnlarger &m_enlarger;
    const QImage m_template;
    const ReadBackCheck m_check;
    SheetCanvas m_canvas;        // the worker's alone
    QStringList m_warnings;      // of the page under way, the worker's alone
    std::optional<int> m_asked;  // under m_thread's lock
    std::optional<Page> m_done;  // under m_thread's lock
    WorkerThread m_thread;
};
