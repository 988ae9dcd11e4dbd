/*
 * Makes one label from seven field values and delivers it as a one-page PDF. makeSingleLabel
 * drives the work: it publishes a record of the values, checks them against the field rules and
 * the issued IDs, stores them in the settings, then draws and writes the sheet. A WorkingPdf owns
 * the file until it is delivered, so a label that fails earlier takes its file with it. The
 * recorder is called on both sides of the move.
 */
#include "flows/SingleLabel.h"

#include "bin/settings.h"
#include "core/DrawnText.h"
#include "core/Master.h"
#include "data/barcodeData.h"
#include "flows/DeliveredPdf.h"
#include "flows/Delivery.h"
#include "flows/DeliveryRecorder.h"
#include "flows/IssuedIds.h"
#include "flows/RowSheet.h"
#include "flows/WorkingFolderHold.h"
#include "flows/WorkingPdf.h"
#include "render/ImageHandler.h"
#include "render/TempFolder.h"
#include "render/SymbolCheck.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <exception>
#include <memory>

namespace {

// Each value becomes a list of one entry, and singlePdf later asks the record for its strings at
// index 0. The record starts out valid; makeSingleLabel clears that flag when a check fails or
// once the PDF is written.
std::shared_ptr<BarcodeData> recordOf(Master &master, const SingleValues &v)
{
    auto record = std::make_shared<BarcodeData>(&master, std::nullopt);
    record->cell_sample_id = QStringList{v[LabelField::CellSampleId]};
    record->cell_method_id = QStringList{v[LabelField::CellMethodId]};
    record->cell_op = QStringList{v[LabelField::CellOp]};
    record->cell_user = QStringList{v[LabelField::CellUser]};
    record->bot_sample_id = QStringList{v[LabelField::BotSampleId]};
    record->bot_user = QStringList{v[LabelField::BotUser]};
    record->user_info = {v[LabelField::UserInfo]};
    record->img_count = 1;
    record->isDataValid = true;
    return record;
}

} // namespace

SingleValues SingleValues::fromSettings(const Settings &settings)
{
    SingleValues values;
    for (const LabelFieldRule &rule : kLabelFields)
        values[rule.field] = settings.labelValue(rule.field);
    return values;
}

void SingleValues::storeIn(Settings &settings) const
{
    // Walks the same table as fromSettings, so a field added to kLabelFields is both loaded and
    // stored.
    for (const LabelFieldRule &rule : kLabelFields)
        settings.storeLabelValue(rule.field, (*this)[rule.field]);
}

void saveSettingsReporting(Master &master, Settings &settings)
{
    try {
        settings.save_to_disk();
    } catch (const std::exception &e) {
        master.status_write(QString::fromUtf8(e.what()), QStringLiteral("e"));
    }
}

namespace {

// The finished single-label PDF, as its recorder hears of it.
PdfToDeliver singlePdf(const BarcodeData &record, const SingleValues &values, const ImageHandler &composer,
                       const QString &workingName, const QString &folder, const QString &baseName)
{
    DeliveredLabel label;
    label.page = 1;
    label.values = values;
    label.cellString = record.cell_sample_info(0);
    label.bottleString = record.bottle_sample_info(0);
    label.userInfoString = values[LabelField::UserInfo];
    // Pages count from 1 but the hashes from 0, so page 1 goes with hash 0.
    label.pixelHash = composer.pagePixelHashes().value(0);
    PdfToDeliver pdf;
    pdf.mode = QStringLiteral("single");
    pdf.workingPath = QFileInfo(workingName).absoluteFilePath();
    // This is the path asked for. deliverToFreeName may add a number to it, and afterDelivery then
    // gets the path really used.
    pdf.destination = QDir(folder).absoluteFilePath(baseName);
    pdf.pageCount = 1;
    pdf.labels = {label};
    return pdf;
}

} // namespace

QList<LabelField> invalidSingleFields(const SingleValues &values)
{
    QList<LabelField> fields;
    for (const LabelFieldRule &rule : kLabelFields) {
        if (!keepsSingleRule(rule, values[rule.field]))
            fields << rule.field;
    }
    return fields;
}

QStringList singleValueErrors(const SingleValues &values)
{
    QStringList errors;
    for (const LabelField field : invalidSingleFields(values)) {
        const LabelFieldRule &rule = labelField(field);
        QString error = QString::fromLatin1(rule.singleError);
        // Only fields that already failed come here, so a character that cannot be drawn lengthens
        // an error line but never creates one.
        if (const std::optional<DrawnText::Fault> fault = DrawnText::firstFault(values[field]))
            error += QLatin1Char(' ') + QString::fromLatin1(rule.name) + QLatin1Char(' ') + DrawnText::notDrawnOnLabel(fault)
                     + QLatin1Char('.');
        errors << error;
    }
    return errors;
}

QString singlePdfName(const QDateTime &when)
{
    // The zero-padded parts run from year to second, so the names sort by time. Two labels made
    // within one second get the same name, which deliverToFreeName resolves with a number.
    return when.toString(QStringLiteral("yyyy-MM-dd-HH_mm_ss")) + QStringLiteral("_barcode.pdf");
}

SingleOutcome makeSingleLabel(Master &master, Settings *rememberIn, ImageHandler &composer,
                              const SingleValues &values, const QString &folder,
                              const std::function<void(std::shared_ptr<BarcodeData>)> &publishRecord,
                              DeliveryRecorder *recorder, const IssuedIdLookup &issued)
{
    auto record = recordOf(master, values);
    // Published before the checks, so the driver holds this record even when its values are
    // refused. The pointer is shared: later changes of isDataValid show there too.
    publishRecord(record);
    for (const QString &error : singleValueErrors(values)) {
        master.status_write(error, QStringLiteral("e"));
        record->isDataValid = false;
    }
    if (!record->isDataValid)
        return SingleOutcome::InvalidValues;
    // Looks up only values that passed the checks, and does so before the settings are stored or
    // the sheet is drawn. An empty issued skips the lookup.
    if (issued && !reportIssued(master, issued({LabelRow::single(values)}))) {
        record->isDataValid = false;
        return SingleOutcome::InvalidValues;
    }
    // Remembered before drawing; an unwritable settings file does not stop the label.
    if (rememberIn) {
        values.storeIn(*rememberIn);
        saveSettingsReporting(master, *rememberIn);
    }

    QString baseName;
    std::unique_ptr<WorkingPdf> pdf; // what is left of it goes when the press ends
    try {
        Mkdir(tmp_path());
        composer.composeSheet(QStringLiteral("SingleMode"), labelSheet(LabelRow::single(values)),
                              kSingleCellSymbolSize);
        baseName = singlePdfName(QDateTime::currentDateTime());
        pdf = std::make_unique<WorkingPdf>(baseName);
        // The document is written under its marked name, and the callback adds the working name.
        composer.generate_pdf(pdf->writtenAs(), [&pdf] { pdf->takeWorkingName(); });
        record->isDataValid = false; // its PDF is written
        Rmdir(tmp_path());
    } catch (const SymbolReadBackError &e) {
        // A label that cannot be scanned is not delivered.
        removeTemporaryFolder(); // a failed label leaves no page behind
        master.status_write(QString::fromUtf8(e.what()), QStringLiteral("e"));
        return SingleOutcome::Failed;
    } catch (const std::exception &e) {
        removeTemporaryFolder(); // a failed label leaves no page behind
        master.status_write(QStringLiteral(" Exception ") + QString::fromUtf8(e.what()));
        return SingleOutcome::Failed;
    }
    // Told before the move, while the PDF still has its working name; deliverToFreeName takes that
    // name away first.
    if (recorder)
        recorder->beforeDelivery(singlePdf(*record, values, composer, pdf->workingName(), folder, baseName));
    // Never replaces a sheet already there, such as one made in the same second.
    const Result<QString> destination = pdf->deliverToFreeName(folder, baseName);
    // Called after a failed delivery too, with an empty path, so that a recorder can close what
    // beforeDelivery began.
    if (recorder)
        recorder->afterDelivery(destination.ok(),
                                destination.ok() ? QFileInfo(destination.value()).absoluteFilePath() : QString());
    if (!destination) {
        // keptAt is filled only by a failed delivery, so it is read after it. An empty path means
        // that the PDF could not be kept and goes with pdf.
        reportNotDelivered(master, folder, destination.status(), pdf->keptAt());
        return SingleOutcome::MoveFailed;
    }
    reportDelivered(master, destination.value());
    return SingleOutcome::Delivered;
}
