/*
 * Takes a PDF file or the calibration sheet from a request to a job accepted by CUPS, telling the
 * operator of each step through Master's status lines. printPdf() and printCalibrationSheet()
 * drive one PrintRun each: find the printer, choose the paper, get the calibration, place the
 * pages, send. The order is binding, since each step uses what the earlier ones stored in the run.
 * A step that fails has already written its error line, so the callers just return the result
 * gathered so far. Nothing is sent until all the pages have a placement.
 */
#include "print/PrintFlow.h"

#include "core/Master.h"
#include "print/CalibrationSheet.h"
#include "print/CupsPrinter.h"
#include "print/PrintJobPdf.h"
#include "print/SheetPlacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace {

// The kinds of status line given to status_write; plain progress lines go without one.
const QString kError = QStringLiteral("e");
const QString kWarning = QStringLiteral("w");

// Why the path names no file a PDF can be read from; empty when it names a regular file.
QString whyNoFile(const QString &path)
{
    const QString shown = QDir::toNativeSeparators(path);
    struct stat status {};
    // stat follows symbolic links, so a link to a regular file passes. Looking before opening
    // matters for a pipe, where opening for reading would wait until something writes to it.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        if (errno != ENOENT)
            return QStringLiteral("the file cannot be reached (%1: %2)").arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
        // U+FFFD stands where bytes could not be decoded. The original bytes are lost by then, so
        // the encoded path no longer matches the file on disk, and "gone" would mislead.
        if (path.contains(QChar::ReplacementCharacter))
            return QStringLiteral("the file's name holds bytes that are not UTF-8 (shown as U+FFFD), which this program "
                                  "cannot pass on; give the file a UTF-8 name (%1)")
                .arg(shown);
        return QStringLiteral("the file is gone (%1)").arg(shown);
    }
    if (S_ISREG(status.st_mode))
        return {};
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("it is a folder, not a PDF file (%1)").arg(shown);
    // Regular files and folders are dealt with above; what is neither a pipe nor a socket is
    // called a device.
    const QString kind = S_ISFIFO(status.st_mode)   ? QStringLiteral("a pipe (FIFO)")
                         : S_ISSOCK(status.st_mode) ? QStringLiteral("a socket")
                                                    : QStringLiteral("a device");
    return QStringLiteral("it is %1, not a PDF file (%2)").arg(kind, shown);
}

// "52.3 mm past the paper's right edge and 41.0 mm past its bottom edge"
QString overflowText(const QMarginsF &past)
{
    QStringList parts;
    const auto add = [&parts](double points, const char *edge) {
        // Sides that are not passed are zero or negative and are left out. The margins are in
        // points: 148.25 past the right edge reads "52.3 mm past the right edge".
        if (points > 0)
            parts << QStringLiteral("%1 mm past the %2 edge").arg(QString::number(points / kPointsPerMm, 'f', 1),
                                                                   QLatin1String(edge));
    };
    add(past.left(), "left");
    add(past.top(), "top");
    add(past.right(), "right");
    add(past.bottom(), "bottom");
    return parts.join(QStringLiteral(" and "));
}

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
        // The requested name serves until the printer is found, so that an early refusal can name
        // it; findPrinter() then replaces it with the name CUPS gives.
        m_result.printer = request.printer;
    }

    // Finds the printer; false (with the error line written) when it cannot print now.
    bool findPrinter()
    {
        if (m_request.printer.contains(QChar::ReplacementCharacter))
            return refuse(QStringLiteral("the printer's name holds bytes that are not UTF-8 (shown as U+FFFD), which "
                                         "this program cannot pass on to CUPS; give the queue a UTF-8 name"));
        try {
            // The callback holds this, and the printer keeps it and uses it again for the job's
            // connection in submit(). A PrintRun must therefore not be moved once this has run.
            m_printer = std::make_unique<CupsPrinter>(m_request.printer, [this](const QString &server) {
                m_master.status_write(QStringLiteral("Waiting for the print system (%1) to answer, for at most %2 seconds")
                                          .arg(server)
                                          .arg(CupsPrinter::kMaxWaitSeconds),
                                      kWarning);
            }, m_request.stopped);
        } catch (const PrintStopped &e) {
            // Marked in the result so that the caller can tell a stop asked for by the user from a
            // refusal; the status line is written in both cases.
            m_result.stopped = true;
            return refuse(QString::fromUtf8(e.what()));
        } catch (const PrintRefused &e) {
            return refuse(QString::fromUtf8(e.what()));
        }
        m_result.printer = m_printer->name();
        // Refused here because a stopped queue could accept the job and then just hold it.
        if (!m_printer->isStopped())
            return true;
        const QString why = m_printer->stateMessage();
        return refuse(QStringLiteral("the printer is stopped") + (why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why)));
    }

    // The paper of the request, or the queue's default one.
    bool choosePaper()
    {
        std::optional<Paper> paper;
        // True when the connection has failed, and then the error line is already written:
        // refuse() returns false, so !refuse(why) is true. The branches below use it to avoid
        // blaming the paper for a print system that stopped answering, and to write one error
        // line, not two.
        const auto unreachable = [this] {
            const QString why = m_printer->unreachable();
            return !why.isEmpty() && !refuse(why);
        };
        // A paper name goes before a size, and a size before the queue's default.
        if (!m_request.paperName.isEmpty()) {
            if (!(paper = m_printer->paperNamed(m_request.paperName)) && !unreachable())
                return refuse(QStringLiteral("the printer offers no paper named \"%1\"").arg(m_request.paperName));
        } else if (m_request.paperSize) {
            if (!(paper = m_printer->paperOfSize(*m_request.paperSize)) && !unreachable())
                return refuse(QStringLiteral("the printer offers no paper of ") + sizeInMm(*m_request.paperSize));
        } else if (!(paper = m_printer->defaultPaper()) && !unreachable()) {
            return refuse(QStringLiteral("the printer names no default paper; choose a paper"));
        }
        // Without a paper, this is reached only when unreachable() has told the reason.
        if (!paper)
            return false;
        m_paper = *paper;
        return true;
    }

    // The calibration given, or the printer's stored one; false (with the error line written)
    // when the stored one cannot be used. A stored one made on another paper gets a warning.
    bool useCalibration(const std::optional<PrinterCalibration> &given, const PrinterCalibrations &stored)
    {
        // A calibration given by the caller is used as it is: the stored one is neither read nor
        // compared with the paper.
        if (given) {
            m_calibration = *given;
            return true;
        }
        // Looked up by the name CUPS gives, so a printer requested as the default one still finds
        // its own calibration.
        const Result<StoredCalibration> read = stored.read(m_printer->name());
        // A calibration that cannot be read ends the print; going on with neutral values would put
        // the sheet in the wrong place without a word.
        if (!read)
            return refuse(read.reason() + QStringLiteral("; a sheet is never printed without its calibration"));
        m_calibration = read.value().values;
        const QString madeOn = read.value().paper;
        // Needs the paper to be chosen already. The printer's media names are compared, and the
        // labels are only for the text. There is no warning when the calibration changes nothing
        // or its paper was not recorded.
        if (!m_calibration.isNeutral() && !madeOn.isEmpty() && madeOn != m_paper.media)
            m_master.status_write(QStringLiteral("%1 prints on %2, but its calibration was made on %3: it may not hold "
                                                 "on this paper; print the calibration sheet on %2 to check")
                                      .arg(m_result.printer, m_paper.label, CupsPrinter::paperLabel(madeOn)),
                                  kWarning);
        return true;
    }

    // The placement of a sheet of this size on the chosen paper; nothing (with the error line
    // written) when it is larger than the printable area.
    std::optional<SheetPlacement> place(QSizeF sheet)
    {
        // Relies on m_paper and m_calibration, so choosePaper() and useCalibration() must have
        // succeeded.
        std::optional<SheetPlacement> placement = placeSheet(sheet, m_paper, m_calibration);
        if (!placement) {
            refuse(QStringLiteral("the sheet (%1) is larger than the printable area of %2 (%3) either way round; "
                                  "it is never shrunk to fit")
                       .arg(sizeInMm(sheet), m_paper.label, sizeInMm(m_paper.printable())));
            return placement;
        }
        const QMarginsF past = overflow(sheet, m_paper, *placement);
        // The worst of the four sides decides: at zero or below the sheet lies inside, up to and
        // including kMaxCalibratedOverflow it prints with a warning, and beyond that it is
        // refused.
        const double most = std::max({past.left(), past.top(), past.right(), past.bottom()});
        if (most <= 0)
            return placement;
        const QString area = placement->ownSize ? QStringLiteral("the paper") : QStringLiteral("the printable area");
        if (most > kMaxCalibratedOverflow) {
            refuse(QStringLiteral("with its calibration (%1) the sheet reaches %2 of %3 on %4; it is never cut: a "
                                  "calibration may take it at most %5 mm past")
                       .arg(m_calibration.describe(), overflowText(past), area, m_paper.label,
                            QString::number(kMaxCalibratedOverflow / kPointsPerMm, 'f', 0)));
            return std::nullopt;
        }
        // Called once for each page, so the flag keeps a long document from repeating the warning.
        if (!m_overflowTold)
            m_master.status_write(QStringLiteral("With its calibration the sheet reaches %1 of %2 on %3: that strip "
                                                 "is not printed")
                                      .arg(overflowText(past), area, m_paper.label),
                                  kWarning);
        m_overflowTold = true;
        return placement;
    }

    // Writes the start line, sends the job and writes the line of its acceptance or refusal.
    PrintResult send(const PrintSource &source, const std::vector<PlacedPage> &pages, const QString &pagesText,
                     bool turned)
    {
        // Filled in before sending, so the result of a refused job also tells what was tried.
        m_result.pages = int(pages.size());
        m_result.paper = m_paper.label;
        m_result.calibration = m_calibration.describe();
        // Zero or a negative number of copies counts as one; printJobRecord() does the same, so
        // the record agrees with the job.
        const int copies = std::max(1, m_request.copies);
        // The texts go into a single arg() call, which replaces all the places at once. With
        // chained calls, a file name containing "%2" would be taken for a place to fill.
        m_master.status_write(
            QStringLiteral("Printing %1 on %2: %3, %4, on %5%6%7")
                .arg(m_what, m_result.printer, pagesText,
                     copies == 1 ? QStringLiteral("1 copy") : QStringLiteral("%1 copies").arg(copies), m_paper.label,
                     turned ? QStringLiteral(", turned a quarter to fit") : QString(),
                     m_calibration.isNeutral() ? QString() : QStringLiteral(", calibrated: ") + m_calibration.describe()));
        try {
            m_result.jobId = m_printer->submit(
                m_title, {m_paper.media, copies, m_request.collate, m_request.stopped},
                [&](Pipeline *out) { writePrintJob(source, pages, m_paper.size, out); }, &m_result.bytes);
        } catch (const PrintStopped &e) {
            m_result.stopped = true;
            refuse(QString::fromUtf8(e.what()));
            return m_result;
        } catch (const std::exception &e) {
            refuse(QString::fromUtf8(e.what()));
            return m_result;
        }
        // Set only once submit() has returned, that is, when CUPS has taken the whole document.
        m_result.accepted = true;
        m_master.status_write(QStringLiteral("Print job %1-%2 accepted by %1").arg(m_result.printer).arg(m_result.jobId));
        return m_result;
    }

    // Always returns false, so that a step can write its error line and fail in one statement.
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
    bool m_overflowTold = false;
};

// The numbers count from 1: (1, 1, 1) gives "1 page", (2, 2, 5) gives "page 2 of 5" and (2, 4, 5)
// gives "pages 2-4 of 5".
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
    // The file name without its folder serves both as the name in the status lines and as the
    // job's title.
    PrintRun run(master, QFileInfo(path).fileName(), QFileInfo(path).fileName(), request);
    if (!run.findPrinter())
        return run.result();
    if (const QString why = whyNoFile(QFileInfo(path).absoluteFilePath()); !why.isEmpty()) {
        run.refuse(why);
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
    // Without a range the whole document is printed. Both ends are included and count from 1; a
    // range that reaches outside the document is refused, not trimmed.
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
    // The paper comes first, because the calibration is checked against it. With nullopt the
    // printer's stored calibration is used.
    if (!run.choosePaper() || !run.useCalibration(std::nullopt, calibrations))
        return run.result();
    std::vector<PlacedPage> pages;
    bool turned = false;
    // All the pages are placed before anything is sent, so one page that does not fit refuses the
    // whole print instead of leaving half of it on paper.
    for (int page = range.first; page <= range.last; ++page) {
        const std::optional<SheetPlacement> placement = run.place(source->pageBox(page - 1).size());
        if (!placement)
            return run.result();
        // One turned page is enough for the start line to mention turning. Pages are numbered from
        // 0 in the source and in PlacedPage, but from 1 in the range.
        turned = turned || placement->turned;
        pages.push_back({page - 1, placement->toPaper});
    }
    return run.send(*source, pages, pagesText(range.first, range.last, total), turned);
}

PrintResult printCalibrationSheet(Master &master, const PrintRequest &request, const PrinterCalibrations &calibrations,
                                  const std::optional<PrinterCalibration> &calibration)
{
    PrintRun run(master, QStringLiteral("the calibration sheet"), QStringLiteral("Calibration sheet"), request);
    // A calibration passed in is tried out without being stored first; without one, the sheet
    // shows how the stored one prints.
    if (!run.findPrinter() || !run.choosePaper() || !run.useCalibration(calibration, calibrations))
        return run.result();
    const std::optional<SheetPlacement> placement = run.place(kLabelSheetSize);
    if (!placement)
        return run.result();
    // Made only now because the sheet is given the printer, paper, calibration and placement it is
    // printed with. It must live until send() returns, which reads it while sending.
    const PrintSource sheet(
        CalibrationSheet::make({run.result().printer, run.paper().label, run.calibration(), *placement}));
    return run.send(sheet, {{0, placement->toPaper}}, pagesText(1, 1, 1), placement->turned);
}

PrintJobRecord printJobRecord(const PrintResult &result, const PrintRequest &request, const QString &mode)
{
    PrintJobRecord job;
    job.mode = mode;
    job.printer = result.printer;
    job.paper = result.paper;
    job.calibration = result.calibration;
    // Pages stay unset when the request named none, meaning the whole document; otherwise they
    // read "3" for a single page or "3-7" for a range.
    if (request.pages)
        job.pages = request.pages->first == request.pages->last
                        ? QString::number(request.pages->first)
                        : QStringLiteral("%1-%2").arg(request.pages->first).arg(request.pages->last);
    job.copies = std::max(1, request.copies);
    job.cupsJobId = result.jobId;
    return job;
}
