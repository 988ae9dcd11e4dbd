#include "flows/SingleLabel.h"

#include "bin/settings.h"
#include "core/Master.h"
#include "core/TextMeasures.h"
#include "data/barcodeData.h"
#include "flows/Delivery.h"
#include "render/ImageHandler.h"

#include <QDateTime>
#include <QDir>

#include <exception>

namespace {

bool exactAlnum(const QString &value, int length)
{
    return TextMeasures::length(value) == length && TextMeasures::isAlphanumeric(value);
}

std::shared_ptr<BarcodeData> recordOf(Master &master, const SingleValues &v)
{
    auto record = std::make_shared<BarcodeData>(&master, std::nullopt);
    record->cell_sample_id = QStringList{v.cell_sample_id};
    record->cell_method_id = QStringList{v.cell_method_id};
    record->cell_op = QStringList{v.cell_op};
    record->cell_user = QStringList{v.cell_user};
    record->bot_sample_id = QStringList{v.bot_sample_id};
    record->bot_user = QStringList{v.bot_user};
    record->user_info = {v.user_info};
    record->img_count = 1;
    record->isDataValid = true;
    return record;
}

} // namespace

SingleValues SingleValues::fromSettings(const Settings &s)
{
    return {s.cell_sample_id, s.cell_method_id, s.cell_op, s.cell_user,
            s.bot_sample_id,  s.bot_user,       s.user_info};
}

void SingleValues::storeIn(Settings &s) const
{
    s.cell_sample_id = cell_sample_id;
    s.cell_method_id = cell_method_id;
    s.cell_op = cell_op;
    s.cell_user = cell_user;
    s.bot_sample_id = bot_sample_id;
    s.bot_user = bot_user;
    s.user_info = user_info;
}

void saveSettingsReporting(Master &master, Settings &settings)
{
    try {
        settings.save_to_disk();
    } catch (const std::exception &e) {
        master.status_write(QString::fromUtf8(e.what()), QStringLiteral("e"));
    }
}

QStringList singleValueErrors(const SingleValues &v)
{
    QStringList errors;
    if (!exactAlnum(v.cell_sample_id, 8))
        errors << QStringLiteral("Invalid cell sample id!");
    if (!exactAlnum(v.cell_method_id, 3))
        errors << QStringLiteral("Invalid cell method id!");
    if (!exactAlnum(v.cell_op, 1))
        errors << QStringLiteral("Invalid cell op!");
    if (TextMeasures::length(v.cell_user) > 4 || !TextMeasures::isAlphanumeric(v.cell_user))
        errors << QStringLiteral("Invalid cell user info!");
    if (!exactAlnum(v.bot_sample_id, 8))
        errors << QStringLiteral("Invalid bottle/vial sample id!");
    if (!exactAlnum(v.bot_user, 1))
        errors << QStringLiteral("Invalid bottle/vial user info!");
    if (TextMeasures::length(v.user_info) > 30)
        errors << QStringLiteral("Invalid user info!");
    return errors;
}

QString singlePdfName(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd-HH_mm_ss")) + QStringLiteral("_barcode.pdf");
}

SingleOutcome makeSingleLabel(Master &master, Settings &settings, ImageHandler &composer,
                              const SingleValues &values, const QString &folder,
                              const std::function<void(std::shared_ptr<BarcodeData>)> &publishRecord)
{
    auto record = recordOf(master, values);
    publishRecord(record);
    for (const QString &error : singleValueErrors(values)) {
        master.status_write(error, QStringLiteral("e"));
        record->isDataValid = false;
    }
    if (!record->isDataValid)
        return SingleOutcome::InvalidValues;
    // Remembered before drawing; an unwritable settings file does not stop the label.
    values.storeIn(settings);
    saveSettingsReporting(master, settings);

    QString pdfName;
    try {
        Mkdir(tmp_path());
        composer.composeSheet(QStringLiteral("SingleMode"), record->cell_sample_info(0),
                              record->bottle_sample_info(0), values.user_info,
                              kSingleCellSymbolSize);
        pdfName = singlePdfName(QDateTime::currentDateTime());
        composer.generate_pdf(pdfName);
        Rmdir(tmp_path());
    } catch (const std::exception &e) {
        master.status_write(QStringLiteral(" Exception ") + QString::fromUtf8(e.what()));
        return SingleOutcome::Failed;
    }
    if (!moveReplacing(pdfName, folder + QLatin1Char('/') + pdfName)) {
        master.status_write(QStringLiteral("Invalid selected folder!"), QStringLiteral("e"));
        return SingleOutcome::MoveFailed;
    }
    return SingleOutcome::Delivered;
}
