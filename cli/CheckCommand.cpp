/*
 * Checks one workbook named on the command line and reports in three ways: findings on stdout as
 * lines or JSON, a summary on stderr, and an exit code. Mistakes in the arguments go back through
 * the caller's usageError before the workbook is reviewed. The findings from the issued-id policy
 * join the workbook's own before anything is printed.
 */
#include "CheckCommand.h"

#include "DelimiterOption.h"
#include "RegisterCommands.h"
#include "data/WorkbookCheck.h"
#include "flows/IssuedIds.h"
#include "flows/WorkbookReview.h"

#include <QCommandLineParser>

#include <cstdio>

namespace {

constexpr int kNoErrors = 0; // no findings, or warnings only (without --strict)
constexpr int kErrors = 1;   // errors, or with --strict any finding

void write(const QByteArray &bytes, FILE *stream)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

QString counted(int n, const char *what)
{
    return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(what)).arg(n == 1 ? "" : "s");
}

} // namespace

int runCheck(const QStringList &arguments, int (*usageError)(const QString &message), QString (*workingFolder)())
{
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("json"), QStringLiteral("Findings as a JSON array.")});
    parser.addOption(delimiterOption());
    parser.addOption({QStringLiteral("strict"), QStringLiteral("Warnings fail the check as errors do.")});
    parser.addOption(registerOption());
    // parse() reports a bad option by returning false, where process() would end the program
    // itself.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (const QString error = applyDelimiterOption(parser); !error.isEmpty())
        return usageError(error);
    if (parser.positionalArguments().size() != 1)
        return usageError(QStringLiteral("check needs exactly one workbook"));
    const QString workbook = parser.positionalArguments().first();

    const RegisterChoice choice = registerChoice(parser);
    const Result<IssuedIdPolicy> policy = issuedIdPolicy(workingFolder(), choice.option, choice.environment);
    // Without a policy the workbook is not reviewed at all; the exit code is the one for errors,
    // and only stderr tells the reason.
    if (!policy) {
        write(QStringLiteral("orvela-cli: %1\n").arg(policy.reason()).toUtf8(), stderr);
        return kErrors;
    }
    const WorkbookReview review = reviewWorkbook(workbook);
    WorkbookCheck check = review.check;
    check.findings += issuedFindings(review.rows, policy.value());
    if (parser.isSet(QStringLiteral("json"))) {
        write(findingsJson(check.findings), stdout);
    } else {
        for (const WorkbookFinding &finding : check.findings)
            write(findingLine(finding).toUtf8() + '\n', stdout);
    }
    // Sent out before the summary, so that the findings come first when both streams lead to the
    // same place.
    std::fflush(stdout);
    // With 500 rows of which 200 were checked this reads "500 data rows, the first 200 checked".
    const QString rows = check.checkedRows < check.dataRows
                             ? counted(check.dataRows, "data row") + QStringLiteral(", the first %1 checked").arg(check.checkedRows)
                             : counted(check.dataRows, "data row") + QStringLiteral(" checked");
    // One arg() call fills all four places, so a "%2" in the workbook's path is not taken for a
    // placeholder.
    const QString summary = QStringLiteral("orvela-cli: %1: %2, %3, %4\n")
                                .arg(workbook, rows, counted(check.count(WorkbookFinding::Kind::Error), "error"),
                                     counted(check.count(WorkbookFinding::Kind::Warning), "warning"));
    write(summary.toUtf8(), stderr);
    const bool strict = parser.isSet(QStringLiteral("strict"));
    // Two warnings and no error give 0, but 1 with --strict.
    return check.hasErrors() || (strict && check.count(WorkbookFinding::Kind::Warning) > 0) ? kErrors : kNoErrors;
}
