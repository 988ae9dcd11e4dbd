#pragma once
// The private CUPS of the print tests (tools/cups-test-server.sh; CTest starts it once per run as
// the fixture "cups") and virtual printers that keep each job they receive as a file.

#include <QList>
#include <QMap>
#include <QString>

#include <gtest/gtest.h>

namespace PrivateCups {

// Points this process, and the programs it starts, at the private scheduler: CUPS_SERVER and
// CUPS_SERVERROOT of its folder, a HOME of its own (so no lpoptions file of the machine's user
// names a default printer), no LPDEST or PRINTER. Empty when it is ready, else why not.
QString use();

// ORVELA_REQUIRE_CUPS=1: a missing private CUPS fails the test instead of skipping it.
bool required();

} // namespace PrivateCups

#define SKIP_WITHOUT_CUPS()                                                                        \
    do {                                                                                           \
        const QString why = PrivateCups::use();                                                    \
        if (!why.isEmpty()) {                                                                      \
            if (PrivateCups::required())                                                           \
                FAIL() << why.toStdString() << " (ORVELA_REQUIRE_CUPS=1)";                         \
            GTEST_SKIP() << why.toStdString();                                                     \
        }                                                                                          \
    } while (false)

// A job as a virtual printer received it: the document and the job's IPP attributes as the
// printer saw them (IPP_COPIES=2, IPP_MEDIA_COL={...}).
struct ReceivedJob {
    QString pdf;
    QMap<QString, QString> attributes;
};

// A virtual printer (ippeveprinter) behind a CUPS queue of its own, removed with the object.
class VirtualPrinter {
public:
    // Office: Letter (its default), Legal, A4, two envelopes, 6.35 mm margins (3.4 mm at the
    // sides of A4). LabelSheet: a paper of the label sheet's own size, printable to its edges
    // (its default), A4 and A3 with 4.23 mm margins.
    enum class Kind { Office, LabelSheet };

    // defaultPaper: the queue's default paper by its PPD name ("A4", "Letter") instead of the kind's.
    explicit VirtualPrinter(Kind kind, const QString &defaultPaper = QString());
    ~VirtualPrinter();
    VirtualPrinter(const VirtualPrinter &) = delete;
    VirtualPrinter &operator=(const VirtualPrinter &) = delete;

    QString name() const { return m_name; }
    // Empty when it runs; else what went wrong.
    QString error() const { return m_error; }

    void stop(const QString &reason = QString()); // cupsdisable
    void refuseJobs();                             // cupsreject
    // Whether the queue takes jobs to its printer (not stopped, as lpstat -p says).
    bool isEnabled() const;

    // The jobs it holds, oldest first, once there are `count` (or the time is up).
    QList<ReceivedJob> waitForJobs(int count, int timeoutMs = 60000) const;
    // The jobs CUPS has for the queue in any state ("lpstat -W all -o"), one line each.
    QStringList queuedJobs() const;

private:
    QString m_name;
    QString m_spool;
    QString m_error;
};

#define ASSERT_PRINTER_RUNS(printer) ASSERT_TRUE((printer).error().isEmpty()) << (printer).error().toStdString()
