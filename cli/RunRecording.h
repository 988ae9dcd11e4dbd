#pragma once

#include "RegisterCommands.h"
#include "flows/DeliveryRecorder.h"
#include "register/Register.h"

#include <optional>

// Records the PDF that orvela-cli single or batch delivers in the label register: the run is
// written 'delivering' before the PDF is moved into place and 'delivered' or 'failed' after. The
// register never stops a delivery: a record it cannot take goes to its journal (written into it
// at its next opening), and standard error says that the labels were not recorded and why.
class RegisterRecorder final : public DeliveryRecorder {
public:
    // The register is opened in the working folder, which the run holds, once there is a PDF to
    // record: a run that makes none leaves no register behind.
    explicit RegisterRecorder(RegisterChoice choice);

    // Settles the runs of this workstation that a killed run left 'delivering' (the caller holds
    // the working folder), saying how many when there were any. A register file that does not
    // exist yet holds none and is not made.
    void settleInterrupted();

    void beforeDelivery(const PdfToDeliver &pdf) override;
    void afterDelivery(bool delivered, const QString &deliveredPath) override;

private:
    void open();
    void notRecorded(const QString &why, bool journalled);

    RegisterChoice m_choice;
    std::optional<Register> m_register;
    QString m_refused; // why there is no register to write to
    std::optional<RunTicket> m_run;
    QString m_pdfSha256;
    QString m_pdfPath; // where the run was to deliver it
};
