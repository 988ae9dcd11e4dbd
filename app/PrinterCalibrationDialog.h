#pragma once

#include "bin/PrinterCalibration.h"
#include "print/CupsPrinter.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;

// The calibration of one printer at a time: x and y offsets (mm) and scales (%), and the paper it
// is made on (the queue's default one, or the one it was saved with), loaded when a printer is
// chosen. Save and "Print the calibration sheet" hand the values and the paper shown to whoever
// listens; the dialog itself writes nothing.
class PrinterCalibrationDialog : public QDialog {
    Q_OBJECT

public:
    // offers: the printers and their papers to choose from; current: the one shown first;
    // stored: a printer's calibration as the settings file holds it.
    PrinterCalibrationDialog(const QList<PrinterOffer> &offers, const QString &current,
                             std::function<StoredCalibration(const QString &printer)> stored, QWidget *parent);

    QString printer() const;
    QString paper() const; // the printer's name for it, "iso_a4_210x297mm"
    PrinterCalibration calibration() const;
    void setCalibration(const PrinterCalibration &calibration);

    QComboBox *printerBox;
    QComboBox *paperBox;
    QDoubleSpinBox *offsetX;
    QDoubleSpinBox *offsetY;
    QDoubleSpinBox *scaleX;
    QDoubleSpinBox *scaleY;
    QPushButton *printSheetButton;
    QPushButton *saveButton;
    QPushButton *closeButton;

Q_SIGNALS:
    void saveRequested(const QString &printer, const QString &paper, const PrinterCalibration &calibration);
    void printSheetRequested(const QString &printer, const QString &paper, const PrinterCalibration &calibration);

private:
    void showStored();

    QList<PrinterOffer> m_offers;
    std::function<StoredCalibration(const QString &)> m_stored;
    QLabel *m_hint;
};
