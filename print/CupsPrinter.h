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

struct JobOptions {
    QString media; // the paper, by the printer's name for it
    int copies = 1;
    bool collate = true;
};

// A printer (destination) of the CUPS print system, found by name or as the default one. CUPS is
// reached as its client library says (the CUPS_SERVER environment variable, the client.conf file,
// the local scheduler). Each object is used on one thread.
class CupsPrinter {
public:
    // The named printer ("queue" or "queue/instance"), or the default destination for an empty
    // name. Throws PrintRefused: unknown printer, no default printer, or CUPS not reachable.
    explicit CupsPrinter(const QString &name);
    ~CupsPrinter();
    CupsPrinter(const CupsPrinter &) = delete;
    CupsPrinter &operator=(const CupsPrinter &) = delete;

    // The name as CUPS gives it.
    QString name() const;

    // Stopped (disabled): it would hold every job. The reason when CUPS has one.
    bool isStopped() const;
    QString stateMessage() const;

    // The papers it offers, each with the margins it cannot print on.
    QList<Paper> papers() const;
    std::optional<Paper> defaultPaper() const;
    // By any name CUPS knows it by ("A4", "iso_a4_210x297mm", "na_letter_8.5x11in").
    std::optional<Paper> paperNamed(const QString &name) const;
    // Of this size (points), either way round; a custom size where the printer takes one.
    std::optional<Paper> paperOfSize(QSizeF size) const;

    // Sends one PDF document as a job: writeDocument writes it into the pipeline it is given, which
    // hands it on as it comes. Returns the job's id. Throws PrintRefused with CUPS's reason when the
    // job is refused or cannot be sent; when writeDocument throws, the job is cancelled and the
    // exception passed on. bytesSent, when given, receives the document's size.
    int submit(const QString &title, const JobOptions &options, const std::function<void(Pipeline *)> &writeDocument,
               qint64 *bytesSent = nullptr);

    // The names of every printer, sorted; empty when CUPS cannot be reached.
    static QStringList printerNames();
    // The default printer's name; empty when there is none.
    static QString defaultPrinterName();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
