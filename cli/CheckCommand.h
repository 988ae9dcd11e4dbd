#pragma once

#include <QStringList>

// orvela-cli check WORKBOOK.xlsx [--json] [--strict]: every problem of a label workbook in one
// run, drawing nothing. Findings go to standard output, one a line (or a JSON array with --json);
// a count to standard error. Exit status: 0 no problems or warnings only, 1 at least one error
// (with --strict: at least one finding of either kind), 2 usage.
// usageError reports a usage error and gives its exit status.
int runCheck(const QStringList &arguments, int (*usageError)(const QString &message));
