/*
 * Builds the form for printing a PDF and turns its state into a PrintRequest. The constructor
 * keeps a copy of the offers and fills the printer list in the same order, so the list's index
 * also picks the offer whose papers showPapers() puts in the paper list. That happens once at the
 * end of construction and again when the printer's text changes. request() only reads the widgets
 * and alters nothing.
 */
#include "PrintDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kMaxCopies = 999;

void describe(QWidget *w, const QString &name, const QString &description)
{
    w->setAccessibleName(name);
    w->setAccessibleDescription(description);
    w->setToolTip(description);
}

} // namespace

void fillPaperBox(QComboBox *box, const PrinterOffer &offer, const QString &chosen)
{
    // The box is refilled for another printer, whose papers must not be added to the previous
    // one's.
    box->clear();
    for (const Paper &paper : offer.papers)
        box->addItem(paper.media == offer.defaultMedia ? paper.label + QStringLiteral(" (default)") : paper.label,
                     paper.media);
    // The search is by media name, not label, since the default paper's label has a suffix. With
    // papers A4 and A6, default A4 and A5 chosen, the first search gives -1 and the second gives
    // A4's index, 0.
    int index = box->findData(chosen.isEmpty() ? offer.defaultMedia : chosen);
    if (index < 0)
        index = box->findData(offer.defaultMedia);
    // If even the default is not among the papers, the first one is taken. An empty box stays
    // without a current item and is disabled.
    box->setCurrentIndex(std::max(0, index));
    box->setEnabled(box->count() > 0);
}

PrintDialog::PrintDialog(const QString &pdfName, int pageCount, const QList<PrinterOffer> &offers,
                         const QString &current, QWidget *parent)
    : QDialog(parent)
    , m_offers(offers)
{
    setWindowTitle(QStringLiteral("Print %1").arg(pdfName));
    printerBox = new QComboBox(this);
    for (const PrinterOffer &offer : offers)
        printerBox->addItem(offer.name);
    // findText() gives -1 for a name not in the list; the first printer is then shown.
    printerBox->setCurrentIndex(std::max(0, printerBox->findText(current)));
    paperBox = new QComboBox(this);
    copiesBox = new QSpinBox(this);
    copiesBox->setRange(1, kMaxCopies);
    allPages = new QRadioButton(QStringLiteral("&All pages"), this);
    somePages = new QRadioButton(QStringLiteral("Pa&ges"), this);
    allPages->setChecked(true);
    fromPage = new QSpinBox(this);
    toPage = new QSpinBox(this);
    // A page count of 0 still leaves a valid range, 1 to 1.
    for (QSpinBox *box : {fromPage, toPage})
        box->setRange(1, std::max(1, pageCount));
    toPage->setValue(pageCount);
    collateBox = new QCheckBox(QStringLiteral("C&ollate copies"), this);
    collateBox->setChecked(true);

    auto *pages = new QHBoxLayout;
    pages->addWidget(allPages);
    pages->addWidget(somePages);
    pages->addWidget(fromPage);
    pages->addWidget(toPage);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&Printer:"), printerBox);
    form->addRow(QStringLiteral("Pape&r:"), paperBox);
    form->addRow(QStringLiteral("&Copies:"), copiesBox);
    form->addRow(QStringLiteral("Pages:"), pages);
    form->addRow(QString(), collateBox);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton *print = buttons->addButton(QStringLiteral("&Print"), QDialogButtonBox::AcceptRole);
    print->setDefault(true);
    print->setEnabled(!offers.isEmpty());
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    describe(printerBox, QStringLiteral("Printer"), QStringLiteral("The printer the PDF goes to."));
    describe(paperBox, QStringLiteral("Paper"),
             QStringLiteral("The paper it prints on; the printer's default one is chosen first."));
    describe(copiesBox, QStringLiteral("Copies"), QStringLiteral("How many copies of the pages."));
    describe(allPages, QStringLiteral("All pages"), QStringLiteral("Prints every page of the PDF."));
    describe(somePages, QStringLiteral("Pages"), QStringLiteral("Prints the pages from the first number to the second."));
    describe(fromPage, QStringLiteral("First page"), QStringLiteral("The first page printed."));
    describe(toPage, QStringLiteral("Last page"), QStringLiteral("The last page printed."));
    describe(collateBox, QStringLiteral("Collate copies"),
             QStringLiteral("Each copy whole before the next, rather than each page's copies together."));

    connect(printerBox, &QComboBox::currentTextChanged, this, &PrintDialog::showPapers);
    // Connected after toPage has its starting value: a change of value ticks somePages, so the
    // dialog would otherwise open on a page range instead of all pages.
    connect(fromPage, qOverload<int>(&QSpinBox::valueChanged), this, [this] { somePages->setChecked(true); });
    connect(toPage, qOverload<int>(&QSpinBox::valueChanged), this, [this] { somePages->setChecked(true); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The printer was set before the signal was connected, so the first papers are filled in here.
    showPapers();
}

void PrintDialog::showPapers()
{
    const int index = printerBox->currentIndex();
    // With no printers the index is -1, and an empty offer clears and disables the paper box.
    fillPaperBox(paperBox, index >= 0 ? m_offers.at(index) : PrinterOffer{});
}

PrintRequest PrintDialog::request() const
{
    PrintRequest request;
    request.printer = printerBox->currentText();
    request.paperName = paperBox->currentData().toString();
    request.copies = copiesBox->value();
    request.collate = collateBox->isChecked();
    // The two numbers may be typed in either order: 7 and 3 give pages 3 to 7. With all pages
    // chosen, pages keeps its initial value.
    if (somePages->isChecked())
        request.pages = PageRange{std::min(fromPage->value(), toPage->value()), std::max(fromPage->value(), toPage->value())};
    return request;
}
