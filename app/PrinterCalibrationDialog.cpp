/*
 * Shows a printer's stored calibration for editing and passes the edited values on by signal.
 * Choosing a printer runs showStored(), which asks the m_stored callback for its values and paper
 * and overwrites the fields, so unsaved edits are lost on a switch. Save and the sheet button emit
 * the same three things, read from the widgets at the moment of the click. The printer list and
 * m_offers share one order, because the list's index looks up the offer.
 */
#include "PrinterCalibrationDialog.h"

#include "PrintDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Two decimals are also the precision of what is read back: the box rounds a value when it is set,
// and the steps of 0.1 and 0.05 both fit.
QDoubleSpinBox *spinBox(double low, double high, double step, const QString &suffix, QWidget *parent)
{
    auto *box = new QDoubleSpinBox(parent);
    box->setRange(low, high);
    box->setDecimals(2);
    box->setSingleStep(step);
    box->setSuffix(suffix);
    box->setLocale(QLocale::c()); // the values as the calibration sheet prints them: 0.50, not 0,50
    return box;
}

void describe(QWidget *w, const QString &name, const QString &description)
{
    w->setAccessibleName(name);
    w->setAccessibleDescription(description);
    w->setToolTip(description);
}

} // namespace

PrinterCalibrationDialog::PrinterCalibrationDialog(const QList<PrinterOffer> &offers, const QString &current,
                                                   std::function<StoredCalibration(const QString &)> stored,
                                                   QWidget *parent)
    : QDialog(parent)
    , m_offers(offers)
    , m_stored(std::move(stored))
{
    setWindowTitle(QStringLiteral("Printer calibration"));
    QStringList printers;
    for (const PrinterOffer &offer : offers)
        printers << offer.name;
    printerBox = new QComboBox(this);
    printerBox->addItems(printers);
    // An unknown current printer gives -1, which becomes the first entry.
    printerBox->setCurrentIndex(std::max(0, int(printers.indexOf(current))));
    paperBox = new QComboBox(this);
    const double offset = PrinterCalibration::kMaxOffsetMm;
    offsetX = spinBox(-offset, offset, 0.1, QStringLiteral(" mm"), this);
    offsetY = spinBox(-offset, offset, 0.1, QStringLiteral(" mm"), this);
    scaleX = spinBox(PrinterCalibration::kMinScalePercent, PrinterCalibration::kMaxScalePercent, 0.05,
                     QStringLiteral(" %"), this);
    scaleY = spinBox(PrinterCalibration::kMinScalePercent, PrinterCalibration::kMaxScalePercent, 0.05,
                     QStringLiteral(" %"), this);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&Printer:"), printerBox);
    form->addRow(QStringLiteral("Pape&r:"), paperBox);
    form->addRow(QStringLiteral("&X offset:"), offsetX);
    form->addRow(QStringLiteral("&Y offset:"), offsetY);
    form->addRow(QStringLiteral("X s&cale:"), scaleX);
    form->addRow(QStringLiteral("Y sc&ale:"), scaleY);
    m_hint = new QLabel(this);
    m_hint->setWordWrap(true);
    m_hint->setText(printers.isEmpty()
                        ? QStringLiteral("The print system names no printer.")
                        : QStringLiteral("Print the calibration sheet on the paper the labels are printed on, "
                                         "measure it as it says, type the new values and save. Offsets move the "
                                         "print right and down; scales stretch it. The calibration keeps its paper."));

    auto *buttons = new QDialogButtonBox(this);
    printSheetButton = buttons->addButton(QStringLiteral("Print the calibration &sheet"), QDialogButtonBox::ActionRole);
    saveButton = buttons->addButton(QDialogButtonBox::Save);
    closeButton = buttons->addButton(QDialogButtonBox::Close);
    // Without a printer both buttons stay off, as their signals would carry an empty printer name.
    printSheetButton->setEnabled(!printers.isEmpty());
    saveButton->setEnabled(!printers.isEmpty());

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_hint);
    layout->addWidget(buttons);

    describe(printerBox, QStringLiteral("Printer"), QStringLiteral("The printer whose calibration is shown."));
    describe(paperBox, QStringLiteral("Paper"),
             QStringLiteral("The paper the calibration sheet prints on and the calibration is made for."));
    describe(offsetX, QStringLiteral("X offset"),
             QStringLiteral("Millimetres the print moves to the right (negative: to the left)."));
    describe(offsetY, QStringLiteral("Y offset"),
             QStringLiteral("Millimetres the print moves down (negative: up), the sheet read upright."));
    describe(scaleX, QStringLiteral("X scale"), QStringLiteral("Per cent the print is stretched across the sheet."));
    describe(scaleY, QStringLiteral("Y scale"), QStringLiteral("Per cent the print is stretched down the sheet."));
    describe(printSheetButton, QStringLiteral("Print the calibration sheet"),
             QStringLiteral("Prints the calibration sheet on this printer with the values shown."));
    describe(saveButton, QStringLiteral("Save"), QStringLiteral("Remembers the values shown for this printer."));
    describe(closeButton, QStringLiteral("Close"), QStringLiteral("Closes the dialog; unsaved values are dropped."));
    // Copies the label's text, so it has to come after setText().
    describe(m_hint, QStringLiteral("How to calibrate"), m_hint->text());

    // Connected once the list is filled and its first choice made, so neither triggers a load; the
    // call at the end of the constructor does the first one.
    connect(printerBox, &QComboBox::currentTextChanged, this, &PrinterCalibrationDialog::showStored);
    // The button box's own accepted signal is not connected, so Save leaves the dialog open and
    // another printer can be calibrated next.
    connect(saveButton, &QPushButton::clicked, this,
            [this] { Q_EMIT saveRequested(printer(), paper(), calibration()); });
    connect(printSheetButton, &QPushButton::clicked, this,
            [this] { Q_EMIT printSheetRequested(printer(), paper(), calibration()); });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    showStored();
}

QString PrinterCalibrationDialog::printer() const
{
    return printerBox->currentText();
}

// The item's data, not its visible label, which may end in " (default)". Empty when the printer
// offers no papers.
QString PrinterCalibrationDialog::paper() const
{
    return paperBox->currentData().toString();
}

// The values are given by position: x offset, y offset, x scale, y scale.
PrinterCalibration PrinterCalibrationDialog::calibration() const
{
    return {offsetX->value(), offsetY->value(), scaleX->value(), scaleY->value()};
}

// The boxes clamp each value to their range and round it to two decimals, so calibration() may
// differ from what was set: an offset of 0.126 mm reads back as 0.13.
void PrinterCalibrationDialog::setCalibration(const PrinterCalibration &calibration)
{
    offsetX->setValue(calibration.offsetXMm);
    offsetY->setValue(calibration.offsetYMm);
    scaleX->setValue(calibration.scaleXPercent);
    scaleY->setValue(calibration.scaleYPercent);
}

// Sets every field, so nothing of the previous printer's calibration stays on screen. With no
// printer the callback is not asked and default values are shown.
void PrinterCalibrationDialog::showStored()
{
    const StoredCalibration stored = printer().isEmpty() ? StoredCalibration{} : m_stored(printer());
    const int index = printerBox->currentIndex();
    // The stored paper is chosen if the printer still offers it, otherwise the printer's default
    // one.
    fillPaperBox(paperBox, index >= 0 && index < m_offers.size() ? m_offers.at(index) : PrinterOffer{}, stored.paper);
    setCalibration(stored.values);
}
