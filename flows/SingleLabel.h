#pragma once

#include "core/LabelFields.h"
#include "flows/IssuedIds.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class BarcodeData;
class DeliveryRecorder;
class ImageHandler;
class Master;
class Settings;

// The seven values of one single label.
class SingleValues : public LabelValues {
public:
    static SingleValues fromSettings(const Settings &settings);
    // Sets all seven, each to be saved even when it equals the file's value.
    void storeIn(Settings &settings) const;
};

// Saves the settings; a file that cannot be written is reported as an error line, and the
// values stay in memory.
void saveSettingsReporting(Master &master, Settings &settings);

// The fields whose values break their Single Mode rule, in field order.
QList<LabelField> invalidSingleFields(const SingleValues &values);

// Error lines of the seven field checks, in field order; empty when every value is valid. A value
// that a label cannot draw gets its field's line followed by the field's name and the character:
// "Invalid user info! User information cannot be drawn on the label: it holds U+1F9EA, which no
// font of the program draws."
QStringList singleValueErrors(const SingleValues &values);

// "2024-03-05-14_07_09_barcode.pdf" for the given local time.
QString singlePdfName(const QDateTime &when);

enum class SingleOutcome { InvalidValues, Delivered, MoveFailed, Failed };

// Everything of a single label after its output folder is settled: fresh record, checks,
// remembering the values in rememberIn (all seven, and saved, unless it is null), the sheet, the
// PDF and its move into folder, where it replaces nothing:
// a name taken there gets a number (moveToFreeName). Writes every status line;
// a failure while composing or writing is written as " Exception " and its text, except a sheet
// whose symbols do not read back, which is an error line naming them (and no PDF is made).
// publishRecord makes the fresh record the driver's current one; the record is marked used once
// its PDF is written. A failure leaves no temporary folder behind. recorder, when given, hears of
// the finished PDF before its delivery and of the delivery's end. issued, when given, looks the
// label's sample IDs up in the label register after the value checks: warning lines for IDs
// issued before, or, when it refuses them, error lines and InvalidValues before the PDF is made.
SingleOutcome makeSingleLabel(Master &master, Settings *rememberIn, ImageHandler &composer,
                              const SingleValues &values, const QString &folder,
                              const std::function<void(std::shared_ptr<BarcodeData>)> &publishRecord,
                              DeliveryRecorder *recorder = nullptr, const IssuedIdLookup &issued = {});
