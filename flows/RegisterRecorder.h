#pragma once

#include "flows/DeliveryRecorder.h"
#include "register/Register.h"

#include <functional>
#include <optional>

// Where a run's register comes from, in the working folder: the URL given for the run (the
// command line's --register), else the environment variable ORVELA_REGISTER, else the key url of
// the settings section [Label register], else labels.sqlite there.
struct RegisterChoice {
    QString option;
    QString environment;
    QString workingFolder; // empty: the current folder
};
// Failed, naming it, when the URL is refused or the settings file cannot be read.
Result<RegisterTarget> chosenRegister(const RegisterChoice &choice);

// How a recorder says what it has to say: the line (lower-case start, no full stop) and whether it
// is an error.
using RecorderSay = std::function<void(const QString &line, bool error)>;

// Records in the label register the PDFs a run delivers and the print jobs it sends: a run is
// written 'delivering' before the PDF is moved into place and 'delivered' or 'failed' after. The
// register never stops a delivery or a print: a record it cannot take goes to its journal
// (written into it at its next opening), and a line says that it was not recorded and why.
//
// The register is opened in the working folder, which the caller holds, once there is something
// to record: a run that makes no PDF leaves no register behind. One recorder belongs to the
// thread that uses it first (the register's connection does).
class RegisterRecorder final : public DeliveryRecorder {
public:
    RegisterRecorder(RegisterChoice choice, RecorderSay say, RegisterOptions options = {});

    // Settles the runs of this workstation that a killed run left 'delivering', saying how many
    // when there were any. A register file that does not exist yet holds none and is not made.
    void settleInterrupted();
    // False when there is surely nothing to settle (no register file yet, or no register to
    // use): the working folder need not be taken for it.
    bool mayHoldInterrupted() const;

    void beforeDelivery(const PdfToDeliver &pdf) override;
    void afterDelivery(bool delivered, const QString &deliveredPath) override;

    // Records a print job of the PDF at pdfPath: its SHA-256, and the run whose PDF it is when the
    // register knows one with that SHA-256. No path: the calibration sheet, which is no file.
    void recordPrintJob(PrintJobRecord job, const QString &pdfPath);

private:
    void open();
    void notRecorded(const QString &what, const QString &why, bool journalled);

    RegisterChoice m_choice;
    RecorderSay m_say;
    RegisterOptions m_options;
    std::optional<Register> m_register;
    QString m_refused; // why there is no register to write to
    std::optional<RunTicket> m_run;
    QString m_pdfSha256;
    QString m_pdfPath; // where the run was to deliver it
};
