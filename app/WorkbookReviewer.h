#pragma once

#include "core/WorkerThread.h"
#include "flows/WorkbookReview.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

// Reviews workbooks (flows/WorkbookReview.h) on a thread of its own, so that the window never
// waits for a large or refused sheet. A workbook asked for while another is being read is
// reviewed next; one asked for before that replaces it. Each result reaches the owner's thread
// through the reviewed signal, in the order the workbooks were reviewed, with whether it was
// asked for again (the workbook may have changed) rather than chosen.
class WorkbookReviewer : public QObject {
    Q_OBJECT

public:
    explicit WorkbookReviewer(QObject *parent = nullptr);
    ~WorkbookReviewer() override; // waits for the review under way, then ends the thread

    void review(const QString &path, bool again = false);
    // A review is asked for or under way.
    bool isBusy() const;

Q_SIGNALS:
    void reviewed(std::shared_ptr<const WorkbookReview> review, bool again);

private:
    void run(std::stop_token stop);
    // On the owner's thread: emits the results handed over so far, in order.
    void deliver();

    struct Asked {
        QString path;
        bool again = false;
    };
    using Done = std::pair<std::shared_ptr<const WorkbookReview>, bool>;
    // Under m_worker's lock.
    std::optional<Asked> m_asked;
    std::vector<Done> m_done; // results not yet emitted
    bool m_working = false;
    WorkerThread m_worker; // last: started after, and stopped before, what its loop uses
};
