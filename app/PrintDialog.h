#pragma once

#include "print/CupsPrinter.h"
#include "print/PrintFlow.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QRadioButton;
class QSpinBox;

// The window's print dialog for a PDF: the printer, its paper (the printers' own papers as CUPS
// offers them, the queue's default one chosen first), the copies and the pages. What it offers
// is asked of CUPS before it opens, so it never waits for the print system itself.
class PrintDialog : public QDialog {
    Q_OBJECT

public:
    // offers: the printers and their papers; current: the printer chosen first (the default one).
    PrintDialog(const QString &pdfName, int pageCount, const QList<PrinterOffer> &offers, const QString &current,
                QWidget *parent);

    // What the dialog shows, as a print request.
    PrintRequest request() const;

    QComboBox *printerBox;
    QComboBox *paperBox; // each item's data: the paper's name for the printer ("iso_a4_210x297mm")
    QSpinBox *copiesBox;
    QRadioButton *allPages;
    QRadioButton *somePages;
    QSpinBox *fromPage;
    QSpinBox *toPage;
    QCheckBox *collateBox;

private:
    void showPapers();

    QList<PrinterOffer> m_offers;
};

// Fills box with the papers of offer, the default one chosen (or `chosen` when it offers that).
void fillPaperBox(QComboBox *box, const PrinterOffer &offer, const QString &chosen = QString());
