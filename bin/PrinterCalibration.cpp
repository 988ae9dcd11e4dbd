/*
 * Reads and writes one printer's print correction as four bounded numbers and a paper name in its
 * own section of the settings file. One table of keys drives both directions: reading starts from
 * the neutral calibration and overwrites what the file holds, saving formats the same members
 * back. Reading fails on the first value that is not a plain number within its limits, and saving
 * checks the limits before it touches the file. Nothing is cached, so each call works from the
 * file as it then is.
 */
#include "bin/PrinterCalibration.h"

#include "bin/IniSection.h"
#include "bin/SettingsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>
#include <optional>
#include <stdexcept>

namespace {

// Ties a key in the file to the member it fills; low and high are both allowed values, and unit
// serves only the error text.
struct Key {
    const char *name;
    double PrinterCalibration::*member;
    double low, high;
    const char *unit;
};

// The limits must agree with isValid(), or save() could write a value that read() then refuses.
// The order here is the order in which missing keys are added to the file.
const Key kKeys[] = {
    {"offset_x_mm", &PrinterCalibration::offsetXMm, -PrinterCalibration::kMaxOffsetMm, PrinterCalibration::kMaxOffsetMm,
     "mm"},
    {"offset_y_mm", &PrinterCalibration::offsetYMm, -PrinterCalibration::kMaxOffsetMm, PrinterCalibration::kMaxOffsetMm,
     "mm"},
    {"scale_x_percent", &PrinterCalibration::scaleXPercent, PrinterCalibration::kMinScalePercent,
     PrinterCalibration::kMaxScalePercent, "%"},
    {"scale_y_percent", &PrinterCalibration::scaleYPercent, PrinterCalibration::kMinScalePercent,
     PrinterCalibration::kMaxScalePercent, "%"},
};

const QLatin1String kPaperKey("paper");

QString shownPath(const QString &fileName)
{
    return QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
}

QString numberText(double value)
{
    // Two decimals with a point, whatever the locale: 100.404 is stored as "100.40", so a value
    // can read back slightly changed.
    return QString::number(value, 'f', 2);
}

// A value as the file may hold it: "0.5", "-1.25", also with a decimal comma; nothing for text
// that is no plain decimal number ("5mm", "\"5\"", "nan", "1e308").
std::optional<double> numberOf(QString text)
{
    // At most one separator is accepted, so "1,234.5" is refused rather than misread.
    static const QRegularExpression plain(QStringLiteral("^[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)$"));
    text = text.trimmed();
    if (!plain.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

QString limitText(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

bool PrinterCalibration::isNeutral() const
{
    // Compares exactly: an offset of 0.001 mm is not neutral, though it is shown as +0.00.
    return *this == PrinterCalibration{};
}

bool PrinterCalibration::isValid() const
{
    const auto within = [](double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; };
    return within(offsetXMm, -kMaxOffsetMm, kMaxOffsetMm) && within(offsetYMm, -kMaxOffsetMm, kMaxOffsetMm)
           && within(scaleXPercent, kMinScalePercent, kMaxScalePercent)
           && within(scaleYPercent, kMinScalePercent, kMaxScalePercent);
}

QString PrinterCalibration::describe() const
{
    const auto signedMm = [](double v) { return (v >= 0 ? QStringLiteral("+") : QString()) + numberText(v); };
    return QStringLiteral("x offset %1 mm, y offset %2 mm, x scale %3 %, y scale %4 %")
        .arg(signedMm(offsetXMm), signedMm(offsetYMm), numberText(scaleXPercent), numberText(scaleYPercent));
}

PrinterCalibrations::PrinterCalibrations(const QString &fileName)
    : m_fileName(fileName)
{
}

QString PrinterCalibrations::sectionName(const QString &printer)
{
    // Plain ASCII whatever the printer's name, so the section reads back the same in a file the
    // settings store takes for UTF-8 and in one it takes for Windows-1252.
    QString name;
    for (const char byte : printer.toUtf8()) {
        // char may be signed; without the cast a byte such as 0xC3 could compare as negative.
        const auto c = static_cast<unsigned char>(byte);
        // Encoding '%' too keeps names apart: "A[" gives "A%5B", while a printer really called
        // "A%5B" gives "A%255B".
        if (c < 0x20 || c > 0x7E || c == '%' || c == '[' || c == ']')
            name += QStringLiteral("%%1").arg(uint(c), 2, 16, QLatin1Char('0')).toUpper();
        else
            name += QLatin1Char(char(c));
    }
    return QStringLiteral("Printer calibration: ") + name;
}

Result<StoredCalibration> PrinterCalibrations::read(const QString &printer) const
{
    StoredCalibration stored;
    const Result<SettingsFile::Contents> file = SettingsFile::read(m_fileName, Settings::kMaxFileBytes);
    // A missing file is no failure: it comes back as empty bytes and leaves the calibration
    // neutral.
    if (!file)
        return Result<StoredCalibration>::failure(
            QStringLiteral("the calibration of %1 cannot be read: the settings file %2 cannot be read (%3)")
                .arg(printer, shownPath(m_fileName), file.reason()));
    const QByteArray &bytes = file.value().bytes;
    const QString section = sectionName(printer);
    for (const Key &key : kKeys) {
        const std::optional<QString> value = iniSectionValue(bytes, section, QLatin1String(key.name));
        if (!value)
            continue;
        const std::optional<double> number = numberOf(*value);
        // The message's texts go into one arg() call because a section name may hold "%5B", which
        // a later call would take for a place marker.
        if (!number || *number < key.low || *number > key.high)
            return Result<StoredCalibration>::failure(
                QStringLiteral("the calibration of %1 cannot be used: %2 = %3 in [%4] of %5 is not a number from %6 to "
                               "%7 (%8)")
                    .arg(printer, QLatin1String(key.name), *value, section, shownPath(m_fileName), limitText(key.low),
                         limitText(key.high), QLatin1String(key.unit)));
        stored.values.*key.member = *number;
    }
    stored.paper = iniSectionValue(bytes, section, kPaperKey).value_or(QString()).trimmed();
    return stored;
}

PrinterCalibration PrinterCalibrations::of(const QString &printer) const
{
    const Result<StoredCalibration> stored = read(printer);
    // The reason for a failure is lost here, so code that must not go on without the calibration
    // needs read().
    return stored ? stored.value().values : PrinterCalibration{};
}

void PrinterCalibrations::save(const QString &printer, const PrinterCalibration &calibration,
                               const QString &paper) const
{
    // The limits are whole numbers, so rounding to two decimals cannot push a valid value past
    // them: 49.999 becomes "50.00".
    if (!calibration.isValid())
        throw std::invalid_argument("a printer calibration outside its limits: " + calibration.describe().toStdString());
    IniKeys keys;
    for (const Key &key : kKeys)
        keys.append({QLatin1String(key.name), numberText(calibration.*key.member)});
    // Without a paper the key is not passed on, and a paper already in the section stays.
    if (!paper.isEmpty())
        keys.append({kPaperKey, paper});
    saveIniSection(m_fileName, sectionName(printer), keys);
}
