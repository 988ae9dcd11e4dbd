#pragma once

#include "bin/settings.h"
#include "core/Result.h"
#include "core/WorkingFiles.h"

#include <QString>

// The correction a printer needs so that a sheet lands on the paper at its true size and place:
// the sheet is first stretched from its top-left corner by the scales, then moved by the offsets
// (right and down, as the sheet is read).
struct PrinterCalibration {
    static constexpr double kMaxOffsetMm = 50;
    static constexpr double kMinScalePercent = 90;
    static constexpr double kMaxScalePercent = 110;

    double offsetXMm = 0;
    double offsetYMm = 0;
    double scaleXPercent = 100;
    double scaleYPercent = 100;

    bool isNeutral() const;
    // Within the limits above (and finite).
    bool isValid() const;
    // "x offset +0.50 mm, y offset -1.20 mm, x scale 100.40 %, y scale 99.80 %"
    QString describe() const;

    friend bool operator==(const PrinterCalibration &, const PrinterCalibration &) = default;
};

// A calibration as the settings file keeps it: the values, and the paper the calibration sheet
// was printed on when they were measured (the printer's name for it, "iso_a4_210x297mm"; empty
// in sections written before the paper was kept).
struct StoredCalibration {
    PrinterCalibration values;
    QString paper;
};

// The printers' calibrations, each in a section of its own of the settings file,
// "[Printer calibration: NAME]", beside the section "General" of Settings. A save rewrites that
// one section in place (or adds it at the end) and leaves every other byte of the file as it
// was, so the remembered values, their layout and comments stay exactly as they are.
class PrinterCalibrations {
public:
    explicit PrinterCalibrations(const QString &fileName = WorkingFiles::settings());

    // The printer's calibration as the file holds it now, neutral where it holds none. Failed,
    // with a reason naming the printer, the key and its value, when a value is no plain number
    // within its limits, and naming the file when it cannot be read: a sheet is never printed
    // without the calibration the operator made.
    Result<StoredCalibration> read(const QString &printer) const;

    // read()'s values, neutral when it fails (for showing them to be edited).
    PrinterCalibration of(const QString &printer) const;

    // Stores the printer's calibration through bin/IniSection, as every section store beside the
    // settings saves: through symbolic links, in one step, with its owner and permissions.
    // Throws SettingsError, with the old file left as it was, when the file cannot be read or
    // written or would grow past Settings::kMaxFileBytes, and std::invalid_argument for a
    // calibration outside the limits.
    // paper: the paper it was measured on, kept with it when given.
    void save(const QString &printer, const PrinterCalibration &calibration, const QString &paper = QString()) const;

    // "Printer calibration: NAME": the name's UTF-8 bytes outside printable ASCII, and '%', '['
    // and ']', percent-encoded ("Étiquettes" gives "%C3%89tiquettes").
    static QString sectionName(const QString &printer);

private:
    QString m_fileName;
};
