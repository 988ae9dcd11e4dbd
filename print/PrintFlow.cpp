#include "print/PrintFlow.h"

#include "core/Master.h"
#include "print/CalibrationSheet.h"
#include "print/CupsPrinter.h"
#include "print/PrintJobPdf.h"
#include "print/SheetPlacement.h"

#include <QDir>
#include <QFileInfo>

#include <memory>
#include <vector>

namespace {

const QString kError = QStringLiteral("e");

// One print from its start to the job's acceptance, writing its status lines.
class PrintRun {
public:
    // what: "plates.pdf" as the status lines name it; title: the job's name in the print queue.
    PrintRun(Master &master, QString what, QString title, const PrintRequest &request)
        : m_master(master)
        , m_what(std::move(what))
        , m_title(std::move(title))
        , m_request(request)
    {
        m_result.printer = request.printer;
    }

    // Finds the printer; false (with the error line written) when it cannot print now.
    bool findPrinter()
    {
        try {
            m_printer = std::make_unique<CupsPrinter>(m_request.printer);
        } catch (const PrintRefused &e) {
            return refuse(QString::fromUtf8(e.what()));
        }
        m_result.printer = m_printer->name();
        if (!m_printer->isStopped())
            return true;
        const QString why = m_printer->stateMessage();
        return refuse(QStringLiteral("the printer is stopped") + (why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why)));
    }

    // The paper of the request, or the sheet's own size where offered, or the default one.
    bool choosePaper(QSizeF sheet)
    {
        std::optional<Paper> paper;
        if (!m_request.paperName.isEmpty()) {
            if (!(paper = m_printer->paperNamed(m_request.paperName)))
                return refuse(QStringLiteral("the printer offers no paper named \"%1\"").arg(m_request.paperName));
        } else if (m_request.paperSize) {
            if (!(paper = m_printer->paperOfSize(*m_request.paperSize)))
                return refuse(QStringLiteral("the printer offers no paper of ") + sizeInMm(*m_request.paperSize));
        } else {
            const QList<Paper> offered = m_printer->papers();
            for (const QSizeF own : {sheet, QSizeF(sheet.height(), sheet.width())}) {
                for (const Paper &p : offered) {
                    if (!paper && sameSize(p.size, own))
                        paper = p;
                }
            }
            if (!paper && !(paper = m_printer->defaultPaper()))
                return refuse(QStringLiteral("the printer names no paper to print on"));
        }
        m_paper = *paper;
        return true;
    }

    const PrinterCalibration &useCalibration(const std::optional<PrinterCalibration> &given,
                                             const PrinterCalibrations &stored)
    {
        m_calibration = given ? *given : stored.of(m_printer->name());
        return m_calibration;
    }

    // The placement of a sheet of this size on the chosen paper; nothing (with the error line
    // written) when it is larger than the printable area.
    std::optional<SheetPlacement> place(QSizeF sheet)
    {
        std::optional<SheetPlacement> placement = placeSheet(sheet, m_paper, m_calibration);
        if (!placement)
            refuse(QStringLiteral("the sheet (%1) is larger than the printable area of %2 (%3) either way round; "
                                  "it is never shrunk to fit")
                       .arg(sizeInMm(sheet), m_paper.label, sizeInMm(m_paper.printable())));
        return placement;
    }

    // Writes the start line, sends the job and writes the line of its acceptance or refusal.
    PrintResult send(const PrintSource &source, const std::vector<PlacedPage> &pages, const QString &pagesText,
                     bool turned)
    {
        m_result.pages = int(pages.size());
        const int copies = std::max(1, m_request.copies);
        m_master.status_write(
            QStringLiteral("Printing %1 on %2: %3, %4, on %5%6%7")
                .arg(m_what, m_result.printer, pagesText,
                     copies == 1 ? QStringLiteral("1 copy") : QStringLiteral("%1 copies").arg(copies), m_paper.label,
                     turned ? QStringLiteral(", turned a quarter to fit") : QString(),
                     m_calibration.isNeutral() ? QString() : QStringLiteral(", calibrated: ") + m_calibration.describe()));
        try {
            m_result.jobId = m_printer->submit(
                m_title, {m_paper.media, copies, m_request.collate},
                [&](Pipeline *out) { writePrintJob(source, pages, m_paper.size, out); }, &m_result.bytes);
        } catch (const std::exception &e) {
            refuse(QString::fromUtf8(e.what()));
            return m_result;
        }
        m_result.accepted = true;
        m_master.status_write(QStringLiteral("Print job %1-%2 accepted by %1").arg(m_result.printer).arg(m_result.jobId));
        return m_result;
    }

    bool refuse(const QString &reason)
    {
        const QString on = m_result.printer.isEmpty() ? QString() : QStringLiteral(" on ") + m_result.printer;
        m_master.status_write(QStringLiteral("Cannot print %1%2: %3").arg(m_what, on, reason), kError);
        return false;
    }

    const PrintResult &result() const { return m_result; }
    const Paper &paper() const { return m_paper; }
    const PrinterCalibration &calibration() const { return m_calibration; }

private:
    Master &m_master;
    QString m_what;
    QString m_title;
    PrintRequest m_request;
    PrintResult m_result;
    std::unique_ptr<CupsPrinter> m_printer;
    Paper m_paper;
    PrinterCalibration m_calibration;
};

QString pagesText(int first, int last, int total)
{
    if (total == 1)
        return QStringLiteral("1 page");
    if (first == last)
        return QStringLiteral("page %1 of %2").arg(first).arg(total);
    return QStringLiteral("pages %1-%2 of %3").arg(first).arg(last).arg(total);
}

} // namespace

PrintResult printPdf(Master &master, const QString &path, const PrintRequest &request,
                     const PrinterCalibrations &calibrations)
{
    PrintRun run(master, QFileInfo(path).fileName(), QFileInfo(path).fileName(), request);
    if (!run.findPrinter())
        return run.result();
    if (!QFileInfo(path).isFile()) {
        run.refuse(QStringLiteral("the file is gone (%1)").arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())));
        return run.result();
    }
    std::optional<PrintSource> source;
    try {
        source = PrintSource::open(path);
    } catch (const std::exception &e) {
        run.refuse(QString::fromUtf8(e.what()));
        return run.result();
    }
    const int total = source->pageCount();
    const PageRange range = request.pages.value_or(PageRange{1, total});
    if (total == 0 || range.first < 1 || range.last > total || range.first > range.last) {
        run.refuse(total == 0 ? QStringLiteral("the PDF has no pages")
                              : QStringLiteral("the PDF has %1 %2, so pages %3-%4 cannot be printed")
                                    .arg(total)
                                    .arg(total == 1 ? QStringLiteral("page") : QStringLiteral("pages"))
                                    .arg(range.first)
                                    .arg(range.last));
        return run.result();
    }
    if (!run.choosePaper(source->pageBox(range.first - 1).size()))
        return run.result();
    run.useCalibration(std::nullopt, calibrations);
    std::vector<PlacedPage> pages;
    bool turned = false;
    for (int page = range.first; page <= range.last; ++page) {
        const std::optional<SheetPlacement> placement = run.place(source->pageBox(page - 1).size());
        if (!placement)
            return run.result();
        turned = turned || placement->turned;
        pages.push_back({page - 1, placement->toPaper});
    }
    return run.send(*source, pages, pagesText(range.first, range.last, total), turned);
}

PrintResult printCalibrationSheet(Master &master, const PrintRequest &request, const PrinterCalibrations &calibrations,
                                  const std::optional<PrinterCalibration> &calibration)
{
    PrintRun run(master, QStringLiteral("the calibration sheet"), QStringLiteral("Calibration sheet"), request);
    if (!run.findPrinter() || !run.choosePaper(kLabelSheetSize))
        return run.result();
    run.useCalibration(calibration, calibrations);
    const std::optional<SheetPlacement> placement = run.place(kLabelSheetSize);
    if (!placement)
        return run.result();
    const PrintSource sheet(
        CalibrationSheet::make({run.result().printer, run.paper().label, run.calibration(), *placement}));
    return run.send(sheet, {{0, placement->toPaper}}, pagesText(1, 1, 1), placement->turned);
}
