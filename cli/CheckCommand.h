#pragma once

#include <QStringList>

// orvela-cli check WORKBOOK.xlsx [--json] [--strict] [--register URL]: every problem of a label
// workbook in one run, drawing nothing, and each sample ID that the label register holds from an
// earlier run (a warning; an error with refuse_issued_ids = true). Findings go to standard output, one a line (or a JSON array with --json);
// a count to standard error. Exit status: 0 no problems or warnings only, 1 at least one error
// (with --strict: at least one finding of either kind), 2 usage.
// usageError reports a usage error and gives its exit status; workingFolder names the folder
// whose settings and register are asked, without entering or making it.
int runCheck(const QStringList &arguments, int (*usageError)(const QString &message), QString (*workingFolder)());
