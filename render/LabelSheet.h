#pragma once

#include <QString>

#include <optional>

// What one label sheet shows: the cell and bottle label strings, and the user-information line
// (none: the sheet has no user-information text). label names the sheet in status lines and
// errors ("Row 5"); empty when it needs no name.
struct LabelSheet {
    QString cellInfo;
    QString bottleInfo;
    std::optional<QString> userInfo;
    QString label = QString();
};

// What the batch page loop tells the pass that drives it.
class PageLoopListener {
public:
    virtual ~PageLoopListener() = default;
    // Page `index` (from 0) of `count` is composed and handed to the page writer. Every page
    // reported is complete on disk before generate_Image returns, however it ends.
    virtual void pageWritten(int index, int count) = 0;
};
