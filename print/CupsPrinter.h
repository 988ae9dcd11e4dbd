#pragma once

#include "print/SheetPlacement.h"

#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class Pipeline;

// Why a printer cannot take a job, in words for the operator ("unknown printer").
class PrintRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The job was stopped (by the one who asked for it) before the printer had it all; it is cancelled.
class PrintStopped : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct JobOptions {
    QString media; // the paper, by the printer's name for it
    int copies = 1;
    bool collate = true;
    // Asked before and while the document is sent: true stops the job (PrintStopped).
    std::function<bool()> stopped;
};

// The job's name and the document's as a queue takes them: at most kMaxJobNameBytes bytes of
// UTF-8, shortened at a character's boundary and ended with "..." when longer. (A queue handed a
// longer name may accept the job and then stop on it.)
inline constexpr int kMaxJobNameBytes = 127;
QByteArray jobName(const QString &title);

// A printer as print dialogs offer it: its papers and the one it prints on unless told.
struct PrinterOffer {
    QString name;
    QList<Paper> papers;
    QString defaultMedia; // empty when it names none
};

// A printer (destination) of the CUPS print system, found by name or as the default one. CUPS is
// reached as its client library says (the CUPS_SERVER environment variable, the client.conf file,
// the local scheduler), on a connection of this object's own whose every wait is bounded: a
// print system that does not answer within kMaxWaitSeconds counts as unreachable. Each object
// is used on one thread.
class CupsPrinter {
public:
    static constexpr int kMaxWaitSeconds = 15;
    // After this long without an answer the caller is told (waiting), once.
    static constexpr int kTellWaitSeconds = 2;

    // The named printer ("queue" or "queue/instance"), or the default destination for an empty
    // name. Throws PrintRefused: unknown printer, no default printer, or CUPS not reachable
    // (naming the server). waiting, when given, is called once when CUPS keeps it waiting; stopped,
    // when given, is asked while it waits: true ends the wait (PrintStopped).
    explicit CupsPrinter(const QString &name, std::function<void(const QString &server)> waiting = {},
                         std::function<bool()> stopped = {});
    ~CupsPrinter();
    CupsPrinter(const CupsPrinter &) = delete;
    CupsPrinter &operator=(const CupsPrinter &) = delete;

    // The name as CUPS gives it.
    QString name() const;

    // Why the print system is no longer of use (it stopped answering): empty while it answers.
    QString unreachable() const;

    // Stopped (disabled): it would hold every job. The reason when CUPS has one.
    bool isStopped() const;
    QString stateMessage() const;

    // The papers it offers, each with the margins it cannot print on.
    QList<Paper> papers() const;
    // The queue's default paper (its media-default), as every path prints on when no paper is
    // chosen.
    std::optional<Paper> defaultPaper() const;
    // By any name CUPS knows it by ("A4", "iso_a4_210x297mm", "na_letter_8.5x11in").
    std::optional<Paper> paperNamed(const QString &name) const;
    // Of this size (points), either way round; a custom size where the printer takes one.
    std::optional<Paper> paperOfSize(QSizeF size) const;

    // Sends one PDF document as a job: writeDocument writes it into the pipeline it is given, which
    // hands it on as it comes. Returns the job's id. Throws PrintRefused with CUPS's reason when the
    // job is refused or cannot be sent; when writeDocument throws, the job is cancelled and the
    // exception passed on (so PrintStopped when options.stopped says so). bytesSent, when given,
    // receives the document's size. The title is shortened as jobName() says.
    int submit(const QString &title, const JobOptions &options, const std::function<void(Pipeline *)> &writeDocument,
               qint64 *bytesSent = nullptr);

    // "CUPS at /run/cups/cups.sock": the print system this program asks.
    static QString serverName();

    // A paper's name for people from the printer's name for it ("iso_a4_210x297mm" gives
    // "A4 (210 x 297 mm)"); the name itself when CUPS does not know it.
    static QString paperLabel(const QString &media);

    // The names of every printer, sorted; empty when CUPS cannot be reached.
    static QStringList printerNames();
    // The default printer's name; empty when there is none.
    static QString defaultPrinterName();
    // Every printer of printerNames() with its papers (none when it cannot be asked). Blocks
    // while CUPS is asked: call it off the GUI thread.
    static QList<PrinterOffer> offers();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
