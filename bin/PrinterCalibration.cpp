#include "bin/PrinterCalibration.h"

#include "bin/SettingsFile.h"
#include "bin/iniDocument.h"
#include "core/DiagnosticLog.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

const ModuleLogger logger("calibration");
const char kByteOrderMark[] = "\xEF\xBB\xBF";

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

// [begin, end) of each line, its line break included ("\r\n", "\n" or "\r").
std::vector<std::pair<int, int>> lineSpans(const QByteArray &bytes)
{
    std::vector<std::pair<int, int>> spans;
    int begin = 0;
    for (int i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\n' && bytes[i] != '\r')
            continue;
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        spans.emplace_back(begin, i + 1);
        begin = i + 1;
    }
    if (begin < bytes.size())
        spans.emplace_back(begin, int(bytes.size()));
    return spans;
}

// The section a header line opens; nothing for other lines. Like the settings reader, an
// indented line is not taken for a header here, so a value's continuation line never is.
std::optional<QByteArray> headerName(QByteArray line)
{
    if (line.startsWith(kByteOrderMark))
        line.remove(0, 3);
    if (line.isEmpty() || line[0] == ' ' || line[0] == '\t')
        return std::nullopt;
    const QByteArray trimmed = line.trimmed();
    if (trimmed.size() < 3 || !trimmed.startsWith('[') || !trimmed.endsWith(']'))
        return std::nullopt;
    return trimmed.mid(1, trimmed.size() - 2);
}

QByteArray lineBreakOf(const QByteArray &bytes)
{
    const int at = bytes.indexOf('\n');
    return at > 0 && bytes[at - 1] == '\r' ? QByteArray("\r\n") : QByteArray("\n");
}

QByteArray sectionText(const QString &name, const PrinterCalibration &calibration, const QByteArray &lineBreak)
{
    QByteArray text = '[' + name.toUtf8() + ']' + lineBreak;
    for (const Key &key : kKeys)
        text += QByteArray(key.name) + " = " + numberText(calibration.*key.member).toLatin1() + lineBreak;
    return text + lineBreak;
}

// The file with every section of that name replaced by text, in the first one's place, or text
// added at the end. All other bytes stay as they were.
QByteArray withSection(const QByteArray &bytes, const QByteArray &name, const QByteArray &text)
{
    QByteArray out;
    bool inside = false;
    bool placed = false;
    for (const auto &[begin, end] : lineSpans(bytes)) {
        const QByteArray line = bytes.mid(begin, end - begin);
        QByteArray content = line;
        while (content.endsWith('\n') || content.endsWith('\r'))
            content.chop(1);
        if (const auto header = headerName(content))
            inside = *header == name;
        if (inside && !placed) {
            out += text;
            placed = true;
        }
        if (!inside)
            out += line;
    }
    if (!placed) {
        if (!out.isEmpty() && !out.endsWith('\n') && !out.endsWith('\r'))
            out += lineBreakOf(bytes);
        out += text;
    }
    return out;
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
    const SettingsFile::Contents contents = SettingsFile::read(m_fileName, Settings::kMaxFileBytes);
    if (contents.state != SettingsFile::Contents::State::Read)
        return calibration; // the settings store names a file it cannot read
    QByteArray text = contents.bytes;
    if (text.startsWith(kByteOrderMark))
        text.remove(0, 3);
    const IniDocument document = IniDocument::parse(QString::fromUtf8(text.constData(), text.size()));
    const QString section = sectionName(printer);
    for (const Key &key : kKeys) {
        const std::optional<QString> value = document.value(section, QLatin1String(key.name));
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
    const auto failed = [this](const QString &reason) {
        return SettingsError(QStringLiteral("Cannot save the settings file \"%1\": %2")
                                 .arg(shownPath(m_fileName), reason)
                                 .toStdString());
    };
    // The file as it is now, through the settings file's own reading and replacing: links
    // followed, an unreadable file never replaced, its owner and permissions kept.
    const SettingsFile::Contents now = SettingsFile::read(m_fileName, Settings::kMaxFileBytes);
    if (now.state == SettingsFile::Contents::State::Unreadable)
        throw failed(now.reason + QStringLiteral("; it is kept as it is"));
    const QString section = sectionName(printer);
    const QByteArray updated
        = withSection(now.bytes, section.toUtf8(), sectionText(section, calibration, lineBreakOf(now.bytes)));
    if (updated.size() > Settings::kMaxFileBytes)
        throw failed(QStringLiteral("the settings would take %1 bytes, more than the %2 a settings file may have; "
                                    "it is kept as it is")
                         .arg(updated.size())
                         .arg(Settings::kMaxFileBytes));
    QString reason;
    if (!SettingsFile::replace(now.path, updated, &reason))
        throw failed(reason);
}
