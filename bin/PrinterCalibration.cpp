#include "bin/PrinterCalibration.h"

#include "bin/IniSection.h"
#include "core/DiagnosticLog.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <optional>
#include <stdexcept>

namespace {

const ModuleLogger logger("calibration");

struct Key {
    const char *name;
    double PrinterCalibration::*member;
    double neutral;
};

const Key kKeys[] = {
    {"offset_x_mm", &PrinterCalibration::offsetXMm, 0},
    {"offset_y_mm", &PrinterCalibration::offsetYMm, 0},
    {"scale_x_percent", &PrinterCalibration::scaleXPercent, 100},
    {"scale_y_percent", &PrinterCalibration::scaleYPercent, 100},
};

QString shownPath(const QString &fileName)
{
    return QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
}

QString numberText(double value)
{
    return QString::number(value, 'f', 2);
}

// A value as the file may hold it: "0.5", "-1.25", also with a decimal comma.
std::optional<double> numberOf(QString text)
{
    bool ok = false;
    const double value = text.trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

} // namespace

bool PrinterCalibration::isNeutral() const
{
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
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x20 || c > 0x7E || c == '%' || c == '[' || c == ']')
            name += QStringLiteral("%%1").arg(uint(c), 2, 16, QLatin1Char('0')).toUpper();
        else
            name += QLatin1Char(char(c));
    }
    return QStringLiteral("Printer calibration: ") + name;
}

PrinterCalibration PrinterCalibrations::of(const QString &printer) const
{
    PrinterCalibration calibration;
    const std::optional<QByteArray> file = settingsFileBytes(m_fileName);
    if (!file || file->isEmpty())
        return calibration; // the settings store names a file it cannot read
    const QString section = sectionName(printer);
    for (const Key &key : kKeys) {
        const std::optional<QString> value = iniSectionValue(*file, section, QLatin1String(key.name));
        if (!value)
            continue;
        const std::optional<double> number = numberOf(*value);
        PrinterCalibration probe;
        if (number)
            probe.*key.member = *number;
        if (!number || !probe.isValid()) {
            logger.warning(__LINE__, QStringLiteral("the calibration value %1 = \"%2\" of the printer %3 in \"%4\" is "
                                                    "not a number within its limits: not used")
                                         .arg(QLatin1String(key.name), *value, printer, shownPath(m_fileName)));
            continue;
        }
        calibration.*key.member = *number;
    }
    return calibration;
}

void PrinterCalibrations::save(const QString &printer, const PrinterCalibration &calibration) const
{
    if (!calibration.isValid())
        throw std::invalid_argument("a printer calibration outside its limits: " + calibration.describe().toStdString());
    IniKeys keys;
    for (const Key &key : kKeys)
        keys.append({QLatin1String(key.name), numberText(calibration.*key.member)});
    saveIniSection(m_fileName, sectionName(printer), keys);
}
