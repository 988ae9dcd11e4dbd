#pragma once

#include <QImage>
#include <QString>

#include <deque>
#include <future>

// Writes page images as PNG on other threads while the caller composes the next page. Up to
// two pages are written at once, so that encoding, the costlier half of a page, can use the
// second core while the composer runs and both cores while it waits.
// Failures come out in page order, as if the pages had been written one after the other: the
// first failure is thrown by a later submit() or by finish(), and pages after the failed one
// are deleted, so the folder holds exactly the pages before it.
class PageWriter {
public:
    static constexpr int kPagesInFlight = 2;

    PageWriter() = default;
    PageWriter(const PageWriter &) = delete;
    PageWriter &operator=(const PageWriter &) = delete;
    // Waits for every page under way; failures are dropped (call finish() to see them).
    ~PageWriter();

    // Starts writing this page; first, if two pages are under way, waits for the older one.
    void submit(const QImage &page, const QString &path);

    // Waits until every page under way has ended; throws the first failure.
    void finish();

private:
    struct Pending {
        QString path;
        std::future<void> done;
    };
    // Waits for the oldest page; on failure discards the later ones and throws.
    void settleOldest();

    std::deque<Pending> m_pending;
};
