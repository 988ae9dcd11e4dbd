#include "flows/WorkbookReview.h"

#include "data/barcodeData.h"

#include <QFileInfo>

#include <algorithm>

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
    for (const WorkbookFinding &f : check.findings) {
        if (f.rule == QLatin1String("workbook") || f.rule == QLatin1String("no-data")
            || f.rule == QLatin1String("row-limit"))
            return f.message;
    }
    return {};
}

} // namespace

const WorkbookRow *WorkbookReview::row(int sheetRow) const
{
    const int index = sheetRow - ROW_START - 1;
    return index >= 0 && index < rows.size() ? &rows[index] : nullptr;
}

WorkbookReview reviewWorkbook(const QString &path, const std::function<void()> &afterCheck)
{
    WorkbookReview review;
    review.path = path;
    const LoadedSheet sheet = loadSheetForCheck(path);
    review.check = checkSheet(sheet);
    if (afterCheck)
        afterCheck();
    review.rowsRefusal = sheetRefusal(review.check);
    if (review.rowsRefusal.isEmpty())
        review.rows = workbookRows(*sheet.table, ROW_MAX_COUNT);
    return review;
}

bool sameFindings(const WorkbookReview &a, const WorkbookReview &b)
{
    const auto sameFinding = [](const WorkbookFinding &x, const WorkbookFinding &y) {
        return x.kind == y.kind && x.rule == y.rule && x.row == y.row && x.column == y.column
               && x.address == y.address && x.header == y.header && x.value == y.value && x.padded == y.padded
               && x.sameAs == y.sameAs && x.message == y.message;
    };
    const auto sameRow = [](const WorkbookRow &x, const WorkbookRow &y) {
        for (const LabelFieldRule &rule : kLabelFields) {
            if (x.values[rule.field] != y.values[rule.field])
                return false;
        }
        return x.sheetRow == y.sheetRow && x.hasUserInfo == y.hasUserInfo && x.refusedCells == y.refusedCells;
    };
    return a.check.dataRows == b.check.dataRows && a.check.checkedRows == b.check.checkedRows
           && a.rowsRefusal == b.rowsRefusal
           && std::equal(a.check.findings.begin(), a.check.findings.end(), b.check.findings.begin(),
                         b.check.findings.end(), sameFinding)
           && std::equal(a.rows.begin(), a.rows.end(), b.rows.begin(), b.rows.end(), sameRow);
}

ReviewLine reviewLine(const WorkbookReview &review, bool changed)
{
    const WorkbookCheck &check = review.check;
    const int errors = check.count(WorkbookFinding::Kind::Error);
    const int warnings = check.count(WorkbookFinding::Kind::Warning);
    const QString counts = counted(errors, "error") + QStringLiteral(", ") + counted(warnings, "warning");
    const QString rows = check.dataRows > 0 ? QStringLiteral("%1 data row%2, ").arg(check.dataRows).arg(check.dataRows == 1 ? "" : "s")
                                            : QString();
    const QString head = QStringLiteral("  Checked ") + QFileInfo(review.path).fileName()
                         + (changed ? QStringLiteral(" again, it changed: ") : QStringLiteral(": ")) + rows + counts;
    if (check.findings.isEmpty())
        return {head + QLatin1Char('.'), QStringLiteral("x")};
    return {head + QStringLiteral("; see the preview (F5)!"), QStringLiteral("w")};
}
