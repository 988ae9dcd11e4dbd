/*
 * Looks up the sample IDs of label rows in the label register and turns those issued before into
 * findings that warn or stop a run. The settings file and the URLs handed in first become a
 * policy. issuedFindings then gathers the distinct IDs, opens the register and asks about them in
 * one call, and reportIssued writes the findings as status lines and says whether the run may go
 * on. A register that cannot be asked gives a warning, which by itself does not stop the run.
 */
#include "flows/IssuedIds.h"

#include "bin/IniSection.h"
#include "core/Master.h"
#include "core/WorkingFiles.h"
#include "data/CellAddress.h"
#include "register/Register.h"
#include "register/RegisterTarget.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <optional>

Result<bool> refuseIssuedIdsSetting(const QByteArray &settingsFile)
{
    const std::optional<QString> value =
        iniSectionValue(settingsFile, QLatin1String(kRegisterSettingsSection), QLatin1String(kRefuseIssuedIdsKey));
    const QString text = value.value_or(QString()).trimmed();
    if (text.isEmpty() || text == QLatin1String("false"))
        return false;
    // The comparison is exact in case: "True" or "1" fails with the message below instead of
    // passing silently for false.
    if (text == QLatin1String("true"))
        return true;
    return Result<bool>::failure(QStringLiteral("The setting %1 = \"%2\" of the section [%3] is neither true nor false!")
                                     .arg(QLatin1String(kRefuseIssuedIdsKey), text, QLatin1String(kRegisterSettingsSection)));
}

Result<IssuedIdPolicy> issuedIdPolicy(const QString &folder, const QString &optionUrl, const QString &environmentUrl)
{
    const QString settingsPath = QDir(folder).filePath(WorkingFiles::settings());
    const std::optional<QByteArray> file = settingsFileBytes(settingsPath);
    if (!file) {
        IssuedIdPolicy unread;
        unread.folder = folder;
        unread.notAsked =
            QStringLiteral("the settings file \"%1\" cannot be read").arg(QDir::toNativeSeparators(settingsPath));
        return unread;
    }
    const Result<bool> refuse = refuseIssuedIdsSetting(*file);
    if (!refuse)
        return refuse.status();
    IssuedIdPolicy policy;
    policy.folder = folder;
    policy.refuse = refuse.value();
    policy.registerUrl = chooseRegisterUrl(
        optionUrl, environmentUrl,
        iniSectionValue(*file, QLatin1String(kRegisterSettingsSection), QLatin1String(kRegisterSettingsKey)).value_or(QString()));
    return policy;
}

QString issuedLine(const IssuedLabel &label)
{
    QDateTime when = QDateTime::fromString(label.when, Qt::ISODateWithMs);
    // A time that neither ISO form can parse leaves when invalid, which prints as empty text; the
    // rest of the line still appears.
    if (!when.isValid())
        when = QDateTime::fromString(label.when, Qt::ISODate);
    return QStringLiteral("%1 issued %2 by %3 on %4: %5, page %6")
        .arg(label.sampleId, when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")), label.osUser,
             label.workstation, QFileInfo(label.pdfPath).fileName())
        .arg(label.page);
}

namespace {

// An ID asked about, and the first cell that carries it.
struct AskedId {
    QString id;
    // Counts from 1; at 0 issuedFinding leaves out the row, column and address.
    int sheetRow = 0;
    int column = -1;
};

// Gives one entry per distinct ID, in row order and with the cell field before the bottle field.
// If row 3 carries A in both fields and row 4 carries A and B, the result is A at row 3's cell
// column and B at row 4's bottle column.
QVector<AskedId> askedIds(const QVector<LabelRow> &rows)
{
    QVector<AskedId> asked;
    QSet<QString> seen;
    for (const LabelRow &row : rows) {
        for (const LabelField field : {LabelField::CellSampleId, LabelField::BotSampleId}) {
            const QString &id = row.values[field];
            if (id.isEmpty() || seen.contains(id))
                continue;
            seen.insert(id);
            asked.append({id, row.sheetRow, labelField(field).column});
        }
    }
    return asked;
}

// Stands for the whole lookup, so it carries no row or ID, and it stays a warning even when the
// policy refuses issued IDs.
WorkbookFinding notAsked(const QString &registerName, const QString &why)
{
    WorkbookFinding f;
    f.kind = WorkbookFinding::Kind::Warning;
    f.rule = QLatin1String(kRegisterNotAskedRule);
    f.message = QStringLiteral("The label register%1 could not be asked whether these sample IDs were issued before: %2")
                    .arg(registerName.isEmpty() ? QString() : QLatin1Char(' ') + registerName, why);
    return f;
}

WorkbookFinding issuedFinding(const AskedId &asked, const IssuedLabel &first, bool refuse)
{
    WorkbookFinding f;
    f.kind = refuse ? WorkbookFinding::Kind::Error : WorkbookFinding::Kind::Warning;
    f.rule = QLatin1String(kIssuedBeforeRule);
    if (asked.sheetRow > 0) {
        f.row = asked.sheetRow;
        f.column = asked.column;
        // sheetRow counts from 1 but cellAddress is given a row counted from 0: row 3 is passed as
        // 2.
        f.address = cellAddress(asked.sheetRow - 1, asked.column);
    }
    f.value = asked.id;
    f.message = issuedLine(first);
    return f;
}

} // namespace

QVector<WorkbookFinding> issuedFindings(const QVector<LabelRow> &rows, const IssuedIdPolicy &policy)
{
    const QVector<AskedId> asked = askedIds(rows);
    if (asked.isEmpty())
        return {};
    // Has to come before the URL is parsed: a policy with notAsked set has an empty registerUrl,
    // which would select the default register.
    if (!policy.notAsked.isEmpty())
        return {notAsked(QString(), policy.notAsked)};
    const Result<RegisterTarget> target = parseRegisterUrl(policy.registerUrl, policy.folder);
    if (!target)
        return {notAsked(policy.registerUrl, target.reason())};
    const QString name = target.value().describe();
    // exists() follows links and is false for a link whose target is missing. Such a link is
    // therefore not taken for an absent register and goes on to the open below.
    if (target.value().engine == RegisterEngine::Sqlite && !QFileInfo::exists(target.value().sqlitePath)
        && !QFileInfo(target.value().sqlitePath).isSymLink())
        return {}; // no register yet: nothing was issued
    RegisterOptions options;
    // Keeps the lookup from creating a register if the file vanishes between the check above and
    // the open.
    options.createMissingFile = false;
    Result<Register> opened = Register::open(target.value(), policy.folder, options);
    if (!opened)
        return {notAsked(name, opened.reason())};
    if (const QString why = opened.value().unavailable(); !why.isEmpty())
        return {notAsked(name, why)};
    QStringList ids;
    for (const AskedId &a : asked)
        ids << a.id;
    const Result<QList<IssuedLabel>> issued = opened.value().issuedBefore(ids);
    if (!issued)
        return {notAsked(name, issued.reason())};
    QHash<QString, IssuedLabel> first; // the register gives them oldest first
    for (const IssuedLabel &label : issued.value()) {
        // Keeps the earliest issue of each ID; a plain insert would overwrite it with the latest.
        if (!first.contains(label.sampleId))
            first.insert(label.sampleId, label);
    }
    QVector<WorkbookFinding> findings;
    // Walks the asked IDs rather than the answer, so the findings follow the order of the rows.
    for (const AskedId &a : asked) {
        if (const auto found = first.constFind(a.id); found != first.constEnd())
            findings << issuedFinding(a, *found, policy.refuse);
    }
    return findings;
}

IssuedIdLookup folderLookup(const QString &folder)
{
    // folder is captured by value because the lookup can outlive the caller's string.
    return [folder](const QVector<LabelRow> &rows) -> QVector<WorkbookFinding> {
        const Result<IssuedIdPolicy> policy =
            issuedIdPolicy(folder, QString(), qEnvironmentVariable(kRegisterEnvironmentVariable));
        if (!policy) {
            // No kind is set here: stopping the run relies on a new WorkbookFinding being an error
            // by default.
            WorkbookFinding refused;
            refused.rule = QStringLiteral("settings");
            refused.message = policy.reason();
            return {refused};
        }
        return issuedFindings(rows, policy.value());
    };
}

bool reportIssued(Master &master, const QVector<WorkbookFinding> &findings)
{
    bool goOn = true;
    bool refused = false;
    int shown = 0;
    for (const WorkbookFinding &f : findings) {
        // Both flags are updated before the limit can skip a line, so an error that is not shown
        // still stops the run.
        goOn = goOn && !f.isError();
        refused = refused || (f.isError() && f.rule == QLatin1String(kIssuedBeforeRule));
        if (f.rule == QLatin1String(kIssuedBeforeRule) && shown++ >= kIssuedLinesShown)
            continue;
        master.status_write(f.message, f.isError() ? QStringLiteral("e") : QStringLiteral("w"));
    }
    // shown also counts the skipped findings: with 13 issued IDs ten lines are written, shown ends
    // at 13 and this line reports 3 more.
    if (const int others = shown - kIssuedLinesShown; others > 0)
        master.status_write(QStringLiteral("%1 more sample ID%2 issued before").arg(others).arg(others == 1 ? "" : "s"),
                            goOn ? QStringLiteral("w") : QStringLiteral("e"));
    // Tied to the issued-before rule, so a run stopped only by a bad setting does not get this
    // explanation.
    if (refused)
        master.status_write(QStringLiteral("Sample IDs issued before are refused (refuse_issued_ids = true): no label "
                                           "is made!"),
                            QStringLiteral("e"));
    return goOn;
}
