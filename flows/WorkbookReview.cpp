/*
 * Checks a chosen workbook and words the result for the status log. reviewWorkbook loads the sheet
 * once, takes findings and rows from that one reading, and leaves the rows out when a finding
 * means that the whole sheet is refused. sameFindings compares two such reviews, and reviewLine
 * turns one into a message and its kind.
 */
#include "flows/WorkbookReview.h"

#include "data/barcodeData.h"

#include <QFileInfo>

#include <utility>

namespace {

QString counted(int n, const char *what)
{
    if (n == 0)
        return QStringLiteral("no %1s").arg(QLatin1String(what));
    return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(what)).arg(n == 1 ? "" : "s");
}

// Why Batch Mode would not take the sheet at all; empty when it would load its rows.
QString sheetRefusal(const WorkbookCheck &check)
{
    // The first finding with one of these three rules gives the reason; findings of other rules
    // leave the rows usable.
    for (const WorkbookFinding &f : check.findings) {
        if (f.rule == QLatin1String("workbook") || f.rule == QLatin1String("no-data")
            || f.rule == QLatin1String("row-limit"))
            return f.message;
    }
    return {};
}

} // namespace

const LabelRow *WorkbookReview::row(int sheetRow) const
{
    // Sheet row 3, the first data row, gives index 0; row 2 gives -1 and so null. The pointer
    // leads into rows and lasts only while rows is unchanged.
    const int index = sheetRow - ROW_START - 1;
    return index >= 0 && index < rows.size() ? &rows[index] : nullptr;
}

WorkbookReview reviewWorkbook(const QString &path, const std::function<void()> &afterLoad)
{
    WorkbookReview review;
    review.path = path;
    const LoadedSheet sheet = loadSheetForCheck(path);
    if (afterLoad)
        afterLoad();
    SheetReading reading = readLabelSheet(sheet);
    review.check = std::move(reading.check);
    // Reads review.check because reading.check has been moved from.
    review.rowsRefusal = sheetRefusal(review.check);
    if (review.rowsRefusal.isEmpty())
        review.rows = std::move(reading.rows); // no more than ROW_MAX_COUNT: the sheet is not refused
    return review;
}

bool sameFindings(const WorkbookReview &a, const WorkbookReview &b)
{
    return a.check.dataRows == b.check.dataRows && a.check.checkedRows == b.check.checkedRows
           && a.rowsRefusal == b.rowsRefusal && a.check.findings == b.check.findings && a.rows == b.rows;
}

ReviewLine reviewLine(const WorkbookReview &review, bool changed)
{
    const WorkbookCheck &check = review.check;
    const int errors = check.count(WorkbookFinding::Kind::Error);
    const int warnings = check.count(WorkbookFinding::Kind::Warning);
    const QString counts = counted(errors, "error") + QStringLiteral(", ") + counted(warnings, "warning");
    // One row gives "1 data row, " and two give "2 data rows, "; with none the part is left out.
    const QString rows = check.dataRows > 0 ? QStringLiteral("%1 data row%2, ").arg(check.dataRows).arg(check.dataRows == 1 ? "" : "s")
                                            : QString();
    const QString head = QStringLiteral("  Checked ") + QFileInfo(review.path).fileName()
                         + (changed ? QStringLiteral(" again, it changed: ") : QStringLiteral(": ")) + rows + counts;
    if (check.findings.isEmpty())
        return {head + QLatin1Char('.'), QStringLiteral("x")};
    return {head + QStringLiteral("; see the preview (F5)!"), QStringLiteral("w")};
}
