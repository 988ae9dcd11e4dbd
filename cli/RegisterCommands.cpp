/*
 * Reads the label register for the command line: one command checks its chain of records, the
 * other lists labels as text or JSON. Both look at their arguments first, so that a usage error is
 * reported before the working folder is entered or a register opened. openRegister then settles
 * the URL, enters the folder and opens the register for them. Results go to standard output;
 * reasons for failure go to standard error, with exit status 1.
 */
#include "RegisterCommands.h"

#include "register/Register.h"

#include <QCommandLineParser>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>
#include <optional>

namespace {

// A usage error uses neither of these: its status comes from the caller's usageError.
constexpr int kOk = 0;
constexpr int kFailed = 1;

// Hands back the failure status so that a command can report and return in one statement;
// openRegister uses it for the message alone.
int failed(const QString &message)
{
    std::fprintf(stderr, "orvela-cli: %s\n", qUtf8Printable(message));
    return kFailed;
}

// Written by length and not as a C string, so a zero byte would not cut the output short.
void write(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

// A file register given by a relative path names it from the folder the command was started in,
// which may not be the working folder.
QString anchored(const QString &url)
{
    if (!url.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive))
        return url;
    // The prefix is matched in any letter case but written back in lower case: from the folder
    // /home/lab, "SQLite:a/l.sqlite" becomes "sqlite:/home/lab/a/l.sqlite".
    const QString path = url.mid(int(qstrlen("sqlite:")));
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return url;
    return QStringLiteral("sqlite:") + QFileInfo(path).absoluteFilePath();
}

// Opens the register the command line, the environment or the settings name, in the working
// folder. Nothing (the reason on standard error) when it cannot.
std::optional<Register> openRegister(const QCommandLineParser &parser, bool (*enterWorkingFolder)())
{
    // The choice has to come first: it resolves relative paths against the current folder, which
    // enterWorkingFolder changes. When that call fails, nothing is printed here and the command
    // ends with status 1.
    const RegisterChoice choice = registerChoice(parser);
    if (!enterWorkingFolder())
        return std::nullopt;
    const Result<RegisterTarget> target = chosenRegister(choice);
    if (!target) {
        failed(target.reason());
        return std::nullopt;
    }
    RegisterOptions options;
    options.createMissingFile = false; // these commands only read it
    Result<Register> opened = Register::open(target.value(), QDir::currentPath(), options);
    if (!opened) {
        failed(opened.reason());
        return std::nullopt;
    }
    // Opening can succeed and still give a register that is unavailable. A command that only reads
    // has nothing to go on then, so this counts as a failure too.
    if (!opened.value().unavailable().isEmpty()) {
        failed(opened.value().unavailable());
        return std::nullopt;
    }
    for (const QString &note : opened.value().replayNotes())
        std::fprintf(stderr, "orvela-cli: %s\n", qUtf8Printable(note));
    return std::move(opened).value();
}

// The first moment of a day given as YYYY-MM-DD, local time, in the register's UTC form; empty
// when the text is no such day.
QString dayStart(const QString &text, int plusDays)
{
    // Both checks are needed: the pattern accepts 2024-02-30, which is no valid date, while the
    // date parser alone does not hold the text to exactly this form.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (!form.match(text).hasMatch() || !day.isValid())
        return QString();
    // Days are added to the date, not as 24 hours to the time, so the result is a local day's
    // start even across a clock change. With local time two hours ahead of UTC, 2024-05-31 and
    // plusDays 1 give 2024-05-31T22:00:00.000Z.
    return QDateTime(day.addDays(plusDays), QTime(0, 0)).toUTC().toString(Qt::ISODateWithMs);
}

// Builds the JSON object of one label. A label without print jobs still has the key "printed",
// with an empty array, so a reader of the output need not test for it.
QJsonObject rowJson(const HistoryRow &row)
{
    QJsonArray printed;
    for (const PrintedCopy &copy : row.printed)
        printed.append(QJsonObject{{QStringLiteral("time"), copy.time},
                                   {QStringLiteral("printer"), copy.printer},
                                   {QStringLiteral("copies"), copy.copies}});
    QJsonObject object{{QStringLiteral("time"), row.started},
                       {QStringLiteral("mode"), row.mode},
                       {QStringLiteral("outcome"), row.outcome},
                       {QStringLiteral("run"), row.runId},
                       {QStringLiteral("page"), row.page},
                       {QStringLiteral("row"), row.sheetRow},
                       {QStringLiteral("cell_string"), row.cellString},
                       {QStringLiteral("bottle_string"), row.bottleString},
                       {QStringLiteral("user_info"), row.userInfoString},
                       {QStringLiteral("pdf"), row.pdfPath},
                       {QStringLiteral("workstation"), row.workstation},
                       {QStringLiteral("user"), row.osUser},
                       {QStringLiteral("printed"), printed}};
    // The label's values come from the rule table, so a new rule appears in the JSON without a
    // change here. insert replaces what stands under an equal key, so a rule's key must differ
    // from the fixed ones above.
    for (const LabelFieldRule &rule : kLabelFields)
        object.insert(QLatin1String(rule.key), row.values[rule.field]);
    return object;
}

QString rowLine(const HistoryRow &row)
{
    // Copies are summed over the jobs: one of 2 and one of 3 read "printed 5", and a sum of 0
    // reads "not printed".
    int copies = 0;
    for (const PrintedCopy &copy : row.printed)
        copies += copy.copies;
    // Each arg call fills the lowest markers still open, so the calls must keep the order of the
    // numbers in the text.
    return QStringLiteral("%1  %2  run %3  page %4  row %5  %6 | %7 | %8  %9  %10  %11  %12")
        .arg(row.started, row.mode)
        .arg(row.runId)
        .arg(row.page)
        .arg(row.sheetRow)
        .arg(row.cellString, row.bottleString, row.userInfoString, QDir::toNativeSeparators(row.pdfPath),
             row.workstation, row.osUser)
        .arg(copies == 0 ? QStringLiteral("not printed") : QStringLiteral("printed %1").arg(copies));
}

} // namespace

QCommandLineOption registerOption()
{
    return {QStringLiteral("register"), QStringLiteral("The label register's URL."), QStringLiteral("URL")};
}

// Both kinds of line get the same prefix and stream, which is why the flag has no name here.
void sayAboutRegister(const QString &line, bool)
{
    std::fprintf(stderr, "orvela-cli: %s\n", qUtf8Printable(line));
    std::fflush(stderr);
}

// An option not given and a variable not set both yield empty text, which anchored passes through.
// Which of the two wins is left to chosenRegister. The parser must have been given
// registerOption() and have parsed its arguments.
RegisterChoice registerChoice(const QCommandLineParser &parser)
{
    return {anchored(parser.value(registerOption())), anchored(qEnvironmentVariable(kRegisterEnvironmentVariable)), QString()};
}

// parse takes the first entry of arguments for the program's name and skips it, so "verify" is
// looked for from the second entry on. Unlike process, parse does not end the program on an error,
// which leaves the status to usageError.
int runRegister(const QStringList &arguments, int (*usageError)(const QString &message), bool (*enterWorkingFolder)())
{
    QCommandLineParser parser;
    parser.addOption(registerOption());
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usageError(QStringLiteral("register needs a subcommand: verify"));
    if (positional.first() != QLatin1String("verify"))
        return usageError(QStringLiteral("unknown register subcommand \"%1\"").arg(positional.first()));
    if (positional.size() > 1)
        return usageError(QStringLiteral("unexpected argument \"%1\"").arg(positional[1]));
    std::optional<Register> reg = openRegister(parser, enterWorkingFolder);
    if (!reg)
        return kFailed;
    // Two failures are told apart: a result without a value means that the check could not be
    // made, a report that is not ok() that it was made and found a broken link.
    const Result<VerifyReport> report = reg->verify();
    if (!report)
        return failed(report.reason());
    if (!report.value().ok())
        return failed(QStringLiteral("register %1 broken at run %2: %3")
                          .arg(reg->target().describe())
                          .arg(report.value().brokenRun)
                          .arg(report.value().broken));
    write(QStringLiteral("register verified: %1 runs, %2 labels\n").arg(report.value().runs).arg(report.value().labels).toUtf8());
    return kOk;
}

// Turns the arguments into one query, runs it and prints the rows in the order in which history
// returns them. Finding no label is no failure: the status is still 0.
int runHistory(const QStringList &arguments, int (*usageError)(const QString &message), bool (*enterWorkingFolder)())
{
    QCommandLineParser parser;
    parser.addOption(registerOption());
    parser.addOption({QStringLiteral("since"), QStringLiteral("First day."), QStringLiteral("YYYY-MM-DD")});
    parser.addOption({QStringLiteral("until"), QStringLiteral("Last day."), QStringLiteral("YYYY-MM-DD")});
    parser.addOption({QStringLiteral("json"), QStringLiteral("Rows as a JSON array.")});
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.positionalArguments().size() > 1)
        return usageError(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments()[1]));
    HistoryQuery query;
    // Without TEXT, value(0) gives an empty string where indexing the list would be out of range.
    query.text = parser.positionalArguments().value(0);
    // Pairs each option with the bound it fills, so that both days pass the same check. A bound
    // whose option is absent stays as HistoryQuery sets it.
    const std::pair<const char *, QString *> days[] = {{"since", &query.sinceUtc}, {"until", &query.untilUtc}};
    for (const auto &[name, bound] : days) {
        if (!parser.isSet(QLatin1String(name)))
            continue;
        // The upper bound is the start of the day after the one given, so the whole last day lies
        // before it: --until 2024-05-31 ends where 1 June begins.
        const QString given = parser.value(QLatin1String(name));
        *bound = dayStart(given, bound == &query.untilUtc ? 1 : 0);
        // An option given with an empty value lands here too, as a usage error and not as a
        // missing bound.
        if (bound->isEmpty())
            return usageError(QStringLiteral("--%1 \"%2\" is not a day of the form YYYY-MM-DD").arg(QLatin1String(name), given));
    }
    std::optional<Register> reg = openRegister(parser, enterWorkingFolder);
    if (!reg)
        return kFailed;
    const Result<QList<HistoryRow>> rows = reg->history(query);
    if (!rows)
        return failed(rows.reason());
    if (parser.isSet(QStringLiteral("json"))) {
        // The rows are gathered into one document, so no match prints an empty array; the text
        // form prints nothing at all.
        QJsonArray array;
        for (const HistoryRow &row : rows.value())
            array.append(rowJson(row));
        write(QJsonDocument(array).toJson(QJsonDocument::Indented));
    } else {
        for (const HistoryRow &row : rows.value())
            write((rowLine(row) + QLatin1Char('\n')).toUtf8());
    }
    std::fflush(stdout);
    return kOk;
}

// The order of choice, the default file and the limit of ten warnings are spelled out here as
// plain text, so a change to that behaviour needs a change here as well.
QByteArray registerUsage()
{
    return "The label register (who delivered which label when, where and in which PDF):\n"
           "  register verify [--register URL]\n"
           "                       check the register's chain of records: exit status 0 and\n"
           "                       \"register verified: N runs, M labels\", or 1 naming the first\n"
           "                       broken link\n"
           "  history [TEXT] [--since YYYY-MM-DD] [--until YYYY-MM-DD] [--json] [--register URL]\n"
           "                       the labels whose values hold TEXT (case-sensitive), of runs\n"
           "                       started on those days (local time, both included), one a line\n"
           "                       or as a JSON array\n"
           "The register is the one --register URL names, else $ORVELA_REGISTER, else the key url of\n"
           "the section [Label register] of Orvela_Tessaroon.ini, else labels.sqlite in the working\n"
           "folder. URL: sqlite:FILE, or postgresql://USER@HOST[:PORT]/DATABASE (libpq's URI form,\n"
           "such as postgresql:///labels?host=/run/postgresql&user=lab); a password is never part of\n"
           "it (libpq's ~/.pgpass or service file gives it).\n"
           "single, batch and check look each sample ID up in the register: one issued before is a\n"
           "warning (at most ten lines a run, then a count of the others), or, with\n"
           "refuse_issued_ids = true in [Label register], an error that stops the run before its\n"
           "first page (check: an error finding).\n";
}
