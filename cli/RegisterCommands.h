#pragma once

#include "core/Result.h"
#include "flows/RegisterRecorder.h"
#include "register/RegisterTarget.h"

#include <QByteArray>
#include <QCommandLineOption>
#include <QString>
#include <QStringList>

class QCommandLineParser;

// The label register from the command line. The register is the one --register URL names, else
// the environment variable ORVELA_REGISTER, else the key url of the settings section
// [Label register], else labels.sqlite in the working folder. usageError reports a usage error
// and gives its exit status; enterWorkingFolder makes the working folder current (false when it
// cannot).

// orvela-cli register verify [--register URL]: exit status 0 and "register verified: N runs, M
// labels" on standard output when the chain is unbroken, 1 naming the first broken link (or why
// the register cannot be read) on standard error.
int runRegister(const QStringList &arguments, int (*usageError)(const QString &message),
                bool (*enterWorkingFolder)());

// orvela-cli history [TEXT] [--since YYYY-MM-DD] [--until YYYY-MM-DD] [--json] [--register URL]:
// the labels of the register whose values hold TEXT, started within the days given (local
// time, both days included), one a line or as a JSON array. Exit status 0, 1 when the register
// cannot be read.
int runHistory(const QStringList &arguments, int (*usageError)(const QString &message), bool (*enterWorkingFolder)());

// --register URL, of these commands and of single and batch.
QCommandLineOption registerOption();

// The register's URL as the command line and the environment give it, taken before the working
// folder is entered (a relative sqlite: path names a file from the folder the command started in).
// In the working folder, chosenRegister (flows/RegisterRecorder.h) turns it into the register.
RegisterChoice registerChoice(const QCommandLineParser &parser);

// The label register's lines ("orvela-cli: ..." on standard error), whatever their kind.
void sayAboutRegister(const QString &line, bool error);

// The help text of the register commands.
QByteArray registerUsage();
