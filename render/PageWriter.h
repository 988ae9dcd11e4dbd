#pragma once

#include <QImage>
#include <QString>

#include <future>

// Writes page images on a second thread, one at a time and in the order given, so that the next
// page can be composed meanwhile. A page's failure is thrown by the next submit() or finish().
class PageWriter {
public:
    PageWriter() = default;
    PageWriter(const PageWriter &) = delete;
    PageWriter &operator=(const PageWriter &) = delete;
    // Waits for the page under way; its failure, if any, is dropped (call finish() to see it).
    ~PageWriter();

    // Waits for the previous page (throwing its failure), then starts writing this one as PNG.
    void submit(const QImage &page, const QString &path);

    // Waits until the page under way is written; throws its failure.
    void finish();

private:
    std::future<void> m_pending;
};
