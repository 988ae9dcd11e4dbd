#pragma once

#include "bin/PrinterCalibration.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;

// The calibration of one printer at a time: x and y offsets (mm) and scales (%), loaded when a
// printer is chosen. Save and "Print the calibration sheet" hand the values shown to whoever
// listens; the dialog itself writes nothing.
class PrinterCalibrationDialog : public QDialog {
    Q_OBJECT

public:
    // printers: the names to choose from; current: the one shown first; stored: a printer's
    // calibration as the settings file holds it.
    PrinterCalibrationDialog(const QStringList &printers, const QString &current,
                             std::function<PrinterCalibration(const QString &printer)> stored, QWidget *parent);

    QString printer() const;
    PrinterCalibration calibration() const;
    void setCalibration(const PrinterCalibration &calibration);

    QComboBox *printerBox;
    QDoubleSpinBox *offsetX;
    QDoubleSpinBox *offsetY;
    QDoubleSpinBox *scaleX;
    QDoubleSpinBox *scaleY;
    QPushButton *printSheetButton;
    QPushButton *saveButton;
    QPushButton *closeButton;

Q_SIGNALS:
    void saveRequested(const QString &printer, const PrinterCalibration &calibration);
    void printSheetRequested(const QString &printer, const PrinterCalibration &calibration);

private:
    void showStored();

    std::function<PrinterCalibration(const QString &)> m_stored;
    QLabel *m_hint;
};
