#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class CliMaster;
class RegisterRecorder;
class QCommandLineParser;
class StopSignals;

// Printing from the command line, at true size through CUPS (print/PrintFlow): status lines on
// standard output, the accepted job's id and printer on standard error. An accepted job is
// recorded in the label register (--register URL, else as single and batch choose it); one the
// register cannot take is still printed, and standard error says it was not recorded. Exit status 0 when the
// printer accepted the job, 1 when not, 2 on a usage error, 128 + the signal's number when a stop
// signal stopped it (a job already made is cancelled first). usageError reports a usage error
// and gives its exit status.

// orvela-cli print FILE.pdf [--printer NAME] [--copies N] [--pages A-B] [--paper NAME] [--register URL]
int runPrint(const QStringList &arguments, int (*usageError)(const QString &message));

// orvela-cli calibration-sheet [--printer NAME] [--paper NAME] [--register URL]
int runCalibrationSheet(const QStringList &arguments, int (*usageError)(const QString &message));

// The options --print, --printer NAME and --paper NAME of single and batch.
void addPrintOptions(QCommandLineParser &parser);

// A usage error in those options (--printer or --paper without --print, a printer's name that is
// not UTF-8); empty when there is none.
QString printOptionsError(const QCommandLineParser &parser);

// After a run: prints the PDF master saw delivered when --print was given and the run delivered
// (status 0), unless a stop signal came, and records the job through the run's recorder. Returns
// the exit status to end with: 1 when the printer did not accept the job, the signal's when one
// stopped it.
int printIfAsked(const QCommandLineParser &parser, CliMaster &master, int status, const StopSignals &stopSignals,
                 RegisterRecorder &recorder);

// The help text of the print commands and options.
QByteArray printUsage();
