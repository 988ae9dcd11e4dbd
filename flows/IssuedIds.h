#pragma once

#include "core/Result.h"
#include "data/LabelRow.h"
#include "data/WorkbookCheck.h"
#include "register/RegisterRecords.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>

class Master;

// Sample IDs that the label register holds from an earlier run: two containers carrying one
// sample ID is the costliest mistake a label can make, so every check and run looks its IDs up
// before anything is printed.

// The settings key (section [Label register]) that makes an ID issued before an error that stops
// the run; off by default.
inline constexpr char kRefuseIssuedIdsKey[] = "refuse_issued_ids";
inline constexpr char kIssuedBeforeRule[] = "issued-before";
inline constexpr char kRegisterNotAskedRule[] = "register-not-asked";

// Where a lookup asks and what it makes of an ID issued before.
struct IssuedIdPolicy {
    QString folder;      // the working folder: its settings, labels.sqlite and the journal
    QString registerUrl; // as chosen (option, environment, settings); empty: labels.sqlite
    bool refuse = false;
    QString notAsked; // why the register cannot be asked at all (an unreadable settings file)
};

// refuse_issued_ids of the settings file's bytes: false when absent or empty, else "true" or
// "false"; any other value is refused with a line naming it.
Result<bool> refuseIssuedIdsSetting(const QByteArray &settingsFile);

// The policy of the working folder: the register's URL from optionUrl, else environmentUrl, else
// the settings' url; refuse_issued_ids from the settings. Failed, naming it, when
// refuse_issued_ids holds another value than true or false. A settings file that cannot be read
// gives a policy that says so in notAsked: the run goes on as it does with such a file, and its
// check says that the register could not be asked.
Result<IssuedIdPolicy> issuedIdPolicy(const QString &folder, const QString &optionUrl, const QString &environmentUrl);

// "3A123001 issued 2026-12-10 14:02 by jdoe on lab-pc-3: plates-12.pdf, page 4" (local time).
QString issuedLine(const IssuedLabel &label);

// Asks the register the policy names about the rows' cell and bottle sample IDs (as the labels
// show them): one finding per ID issued before (rule issued-before, on the first cell carrying it,
// a warning or, when the policy refuses, an error), naming its first issue; or, when the register
// cannot be asked, one warning (rule register-not-asked) saying why. A register file that does
// not exist has issued nothing and is not made. Opens the register in the calling thread.
QVector<WorkbookFinding> issuedFindings(const QVector<LabelRow> &rows, const IssuedIdPolicy &policy);

// How a run looks its rows' sample IDs up (issuedFindings, or the same on another thread).
using IssuedIdLookup = std::function<QVector<WorkbookFinding>(const QVector<LabelRow> &rows)>;

// The lookup of the working folder as the window makes it: the policy read from its settings (and
// ORVELA_REGISTER) at each call, so a changed setting counts from the next run; a value the
// settings cannot give is an error finding naming it, which stops the run.
IssuedIdLookup folderLookup(const QString &folder);

// At most this many status lines name IDs issued before; one more line counts the others.
inline constexpr int kIssuedLinesShown = 10;

// The status lines of the findings: one a finding (errors "e", warnings "w"), at most
// kIssuedLinesShown, then one line counting the others. True when the run may go on (no errors).
bool reportIssued(Master &master, const QVector<WorkbookFinding> &findings);
