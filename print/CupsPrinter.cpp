/*
 * Finds a CUPS destination, reads its state and papers, and streams a PDF to it as a job. The
 * constructor first checks that the scheduler answers, then looks up the destination; the queries
 * and submit() work on what it found and share one lazily fetched cups_dinfo_t, so a CupsPrinter
 * that exists has a destination. submit() opens a second connection, creates the job there and
 * lets the caller write the document through JobPipeline; from then on a failure or a stop also
 * cancels the job. The static functions need no object, and the ones that ask the scheduler open
 * connections of their own.
 */
#include "print/CupsPrinter.h"

#include "print/CupsConnection.h"

#include <qpdf/Pipeline.hh>

#include <cups/cups.h>

#include <algorithm>
#include <cmath>

namespace {

QString lastError()
{
    return QString::fromUtf8(cupsLastErrorString());
}

// The lowest codes are successes, among them the one for ignored or substituted options and the
// one for conflicting options, so a job whose options were only partly honoured still counts as
// taken.
bool refusedStatus(ipp_status_t status)
{
    return status > IPP_STATUS_OK_CONFLICTING;
}

// Sizes of cups_size_t are hundredths of millimetres.
double points(int hundredthsMm)
{
    return hundredthsMm / 100.0 * kPointsPerMm;
}

// Rounds instead of cutting off: at 72 points to the inch, 595.28 points is a hair above or below
// 210 mm and must give 21000, not 20999.
int hundredthsMm(double pointsValue)
{
    return int(std::lround(pointsValue / kPointsPerMm * 100));
}

// "A4 (210 x 297 mm)", or the size alone for a paper without a common name.
QString labelOf(const char *media, QSizeF size)
{
    const pwg_media_t *known = pwgMediaForPWG(media);
    // A PPD name with a lower-case x in it is treated as a size, not a name: "4x6" is left out and
    // only the millimetres are shown, while "A4" is kept.
    const QString name = known && known->ppd && !QByteArray(known->ppd).contains('x') ? QString::fromUtf8(known->ppd)
                                                                                     : QString();
    const QString dimensions = sizeInMm(size, 0);
    return name.isEmpty() ? dimensions : name + QStringLiteral(" (") + dimensions + QLatin1Char(')');
}

Paper paperOf(const cups_size_t &size)
{
    Paper paper;
    paper.media = QString::fromUtf8(size.media);
    paper.size = QSizeF(points(size.width), points(size.length));
    paper.left = points(size.left);
    paper.right = points(size.right);
    paper.top = points(size.top);
    paper.bottom = points(size.bottom);
    paper.label = labelOf(size.media, paper.size);
    return paper;
}

// The job's options: paper, copies, and no scaling, since the job is already laid out on the
// paper at true size. Returns their number.
int addJobOptions(const JobOptions &options, cups_option_t **jobOptions)
{
    // cupsAddOption returns the new number of options, which has to go into the next call. The
    // array behind jobOptions starts as null, grows here, and is the caller's to free with
    // cupsFreeOptions.
    int count = cupsAddOption("print-scaling", "none", 0, jobOptions);
    if (!options.media.isEmpty())
        count = cupsAddOption("media", options.media.toUtf8().constData(), count, jobOptions);
    // For one copy neither option is sent, so collate has no effect then.
    if (options.copies > 1) {
        count = cupsAddOption("copies", QByteArray::number(options.copies).constData(), count, jobOptions);
        count = cupsAddOption("multiple-document-handling",
                              options.collate ? "separate-documents-collated-copies" : "separate-documents-uncollated-copies",
                              count, jobOptions);
    }
    return count;
}

// Hands the document to CUPS as it is written.
class JobPipeline final : public Pipeline {
public:
    // Both arguments are kept as references, so the connection and the stop function must outlive
    // the pipeline. The null next pipeline makes this the end of the chain: bytes leave for CUPS
    // here.
    JobPipeline(CupsConnection &connection, const std::function<bool()> &stopped)
        : Pipeline("print job", nullptr)
        , m_connection(connection)
        , m_stopped(stopped)
    {
    }

    void write(unsigned char const *data, size_t length) override
    {
        // Asked before each piece. The exception travels up through the caller's writeDocument
        // into submit(), which cancels the job and passes it on.
        if (m_stopped && m_stopped())
            throw PrintStopped("stopped while the job was sent: the job is cancelled");
        const CupsConnection::Operation writing(m_connection);
        // HTTP_STATUS_CONTINUE is the success value here: the server is ready for more data.
        // Another status means that the rest of the document cannot follow.
        if (cupsWriteRequestData(m_connection.http(), reinterpret_cast<const char *>(data), length) != HTTP_STATUS_CONTINUE)
            m_connection.throwFailure(
                QStringLiteral("the print system stopped taking the job (%1)").arg(lastError()));
        // Counted after the write has succeeded, so a piece that failed is not in the total.
        m_bytes += qint64(length);
    }

    // Nothing is sent at the end of the PDF; submit() closes the document itself with
    // cupsFinishDestDocument, once it has asked about a stop for the last time.
    void finish() override {}
    qint64 bytes() const { return m_bytes; }

private:
    CupsConnection &m_connection;
    const std::function<bool()> &m_stopped;
    qint64 m_bytes = 0;
};

} // namespace

QByteArray jobName(const QString &title)
{
    const QByteArray whole = title.toUtf8();
    if (whole.size() <= kMaxJobNameBytes)
        return whole;
    const QByteArray ellipsis("...");
    // Leaves room for the dots: 127 - 3 = 124 bytes of text. whole[cut] is the first byte dropped,
    // so if it is a continuation byte the cut would split a character. With a two-byte character
    // at 123 and 124, cut moves back to 123 and the name comes out at 126 bytes.
    int cut = kMaxJobNameBytes - int(ellipsis.size());
    while (cut > 0 && (uchar(whole[cut]) & 0xC0) == 0x80) // not inside a character's bytes
        --cut;
    return whole.left(cut) + ellipsis;
}

// The order of the members matters: waiting and stopped are initialised before connection, which
// is built from them. The destructor's body releases the CUPS structures while the connection
// still exists.
struct CupsPrinter::Impl {
    Impl(std::function<void(const QString &)> told, std::function<bool()> stop)
        : waiting(std::move(told))
        , stopped(std::move(stop))
        , connection(waiting, stopped)
    {
    }

    std::function<void(const QString &)> waiting;
    std::function<bool()> stopped;
    CupsConnection connection;
    cups_dest_t *dest = nullptr;
    cups_dinfo_t *info = nullptr;

    ~Impl()
    {
        if (info)
            cupsFreeDestInfo(info);
        if (dest)
            cupsFreeDests(1, dest);
    }

    http_t *http() { return connection.http(); }

    // Asks the scheduler something small first: one that does not answer is found here, on the
    // watched connection, before the library's lookups (which open connections of their own
    // when a name is not found). Throws PrintRefused (or PrintStopped) when it does not answer.
    void checkAnswers()
    {
        ipp_t *response = nullptr;
        {
            const CupsConnection::Operation asking(connection);
            // cupsDoRequest frees the request itself; only the response is left to delete. Its
            // status is not looked at: a scheduler that answers that it has no default printer has
            // still answered.
            response = cupsDoRequest(http(), ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/");
        }
        ippDelete(response);
        if (!response || !connection.failure().isEmpty())
            connection.throwFailure(QStringLiteral("the print system (%1) cannot be reached (%2)")
                                        .arg(CupsPrinter::serverName(), lastError()));
    }

    // Fetched on first use and kept until the object goes. Gives null when CUPS has no details or
    // the connection has already failed; in the latter case it does not ask again, which spares
    // the caller another wait. Each caller must handle null.
    cups_dinfo_t *destInfo()
    {
        if (!info && connection.failure().isEmpty()) {
            const CupsConnection::Operation asking(connection);
            info = cupsCopyDestInfo(http(), dest);
        }
        return info;
    }

    // Reads the options that came with the destination, without asking the scheduler.
    // cupsGetOption gives null for an option that is not set, which becomes an empty string.
    QString option(const char *name) const
    {
        return QString::fromUtf8(cupsGetOption(name, dest->num_options, dest->options));
    }
};

CupsPrinter::CupsPrinter(const QString &name, std::function<void(const QString &)> waiting,
                         std::function<bool()> stopped)
    : d(std::make_unique<Impl>(std::move(waiting), std::move(stopped)))
{
    if (!d->http())
        d->connection.throwFailure({});
    d->checkAnswers();
    // Splits at the first slash: "office/draft" is the queue "office" with the instance "draft".
    // Later slashes stay in the instance.
    const QByteArray queue = name.section(QLatin1Char('/'), 0, 0).toUtf8();
    const QByteArray instance = name.section(QLatin1Char('/'), 1).toUtf8();
    {
        const CupsConnection::Operation asking(d->connection);
        // Null for the queue asks for the default destination. An empty name also gives an empty
        // instance, so both are null then.
        d->dest = cupsGetNamedDest(d->http(), name.isEmpty() ? nullptr : queue.constData(),
                                   instance.isEmpty() ? nullptr : instance.constData());
    }
    if (d->dest)
        return;
    const ipp_status_t status = cupsLastError();
    // A failure of the connection goes before the lookup's own status, so that a print system that
    // fell silent is not reported as an unknown printer.
    if (!d->connection.failure().isEmpty())
        d->connection.throwFailure({});
    if (status == IPP_STATUS_ERROR_NOT_FOUND && !name.isEmpty())
        throw PrintRefused("unknown printer");
    if (status == IPP_STATUS_ERROR_NOT_FOUND)
        throw PrintRefused("no default printer is set; choose a printer");
    throw PrintRefused(
        QStringLiteral("the print system (%1) cannot be reached (%2)").arg(serverName(), lastError()).toStdString());
}

CupsPrinter::~CupsPrinter() = default;

QString CupsPrinter::serverName()
{
    const QString server = QString::fromUtf8(cupsServer());
    // A server that begins with a slash is a local socket's path and has no port to show;
    // otherwise the text is like "CUPS at localhost:631".
    if (server.startsWith(QLatin1Char('/')))
        return QStringLiteral("CUPS at ") + server;
    return QStringLiteral("CUPS at %1:%2").arg(server).arg(ippPort());
}

QString CupsPrinter::paperLabel(const QString &media)
{
    // Worked out from the media name alone, so no printer or connection is needed.
    const pwg_media_t *known = pwgMediaForPWG(media.toUtf8().constData());
    if (!known)
        return media;
    return labelOf(known->pwg, QSizeF(points(known->width), points(known->length)));
}

QString CupsPrinter::name() const
{
    // Taken from the destination found, not from the name asked for, so a printer opened with an
    // empty name reports the real queue.
    const QString queue = QString::fromUtf8(d->dest->name);
    return d->dest->instance ? queue + QLatin1Char('/') + QString::fromUtf8(d->dest->instance) : queue;
}

QString CupsPrinter::unreachable() const
{
    return d->connection.failure();
}

bool CupsPrinter::isStopped() const
{
    // The state is the one delivered with the destination at construction and is not refreshed. A
    // missing state reads as 0, which is not the stopped value.
    return d->option("printer-state").toInt() == IPP_PSTATE_STOPPED;
}

QString CupsPrinter::stateMessage() const
{
    const QString uri = d->option("printer-uri-supported");
    if (uri.isEmpty() || !d->connection.failure().isEmpty())
        return {};
    ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.toUtf8().constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-state-message");
    ipp_t *response = nullptr;
    {
        const CupsConnection::Operation asking(d->connection);
        // The request belongs to cupsDoRequest from here on and must not be deleted.
        response = cupsDoRequest(d->http(), request, "/");
    }
    const char *message = response ? ippGetString(ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT), 0,
                                                  nullptr)
                                   : nullptr;
    // message points into the response, so the text is copied before ippDelete. With no response
    // or no such attribute it is null, and the result is empty.
    const QString text = QString::fromUtf8(message).trimmed();
    ippDelete(response);
    return text;
}

QList<Paper> CupsPrinter::papers() const
{
    QList<Paper> list;
    cups_dinfo_t *info = d->destInfo();
    if (!info)
        return list;
    // The count and the index lookups must use the same flags, or the indexes would run over a
    // different list.
    const int count = cupsGetDestMediaCount(d->http(), d->dest, info, CUPS_MEDIA_FLAGS_DEFAULT);
    for (int i = 0; i < count; ++i) {
        cups_size_t size;
        if (cupsGetDestMediaByIndex(d->http(), d->dest, info, i, CUPS_MEDIA_FLAGS_DEFAULT, &size))
            list.append(paperOf(size));
    }
    return list;
}

std::optional<Paper> CupsPrinter::defaultPaper() const
{
    cups_dinfo_t *info = d->destInfo();
    if (!info)
        return std::nullopt;
    // The user's own default for the queue (lpoptions -o media=...), else the queue's. (CUPS's
    // cupsGetDestMediaDefault takes Letter where the first is not set.)
    QByteArray media = d->option("media").toUtf8();
    if (media.isEmpty()) {
        ipp_attribute_t *attribute = cupsFindDestDefault(d->http(), d->dest, info, CUPS_MEDIA);
        // An attribute without a string gives an empty name, which ends below in no default paper,
        // as a missing attribute does.
        media = attribute ? QByteArray(ippGetString(attribute, 0, nullptr)) : QByteArray();
    }
    cups_size_t size;
    if (media.isEmpty()
        || !cupsGetDestMediaByName(d->http(), d->dest, info, media.constData(), CUPS_MEDIA_FLAGS_DEFAULT, &size))
        return std::nullopt;
    return paperOf(size);
}

std::optional<Paper> CupsPrinter::paperNamed(const QString &name) const
{
    cups_dinfo_t *info = d->destInfo();
    if (!info)
        return std::nullopt;
    // CUPS looks up PWG and IPP names ("iso_a4_210x297mm", "a4"); the names people and print
    // dialogs use ("A4", "Letter", "EnvDL") are PPD names, turned into PWG ones first.
    QList<QByteArray> names{name.toUtf8()};
    // The name as given stays first in the list, so an exact CUPS name wins over a translated one.
    // "A4" adds "iso_a4_210x297mm" by way of the PPD names; the legacy lookup gets lower case
    // because its names are written so.
    for (const pwg_media_t *known : {pwgMediaForPPD(name.toUtf8().constData()),
                                     pwgMediaForLegacy(name.toLower().toUtf8().constData())}) {
        if (known && known->pwg)
            names << QByteArray(known->pwg);
    }
    for (const QByteArray &candidate : std::as_const(names)) {
        cups_size_t size;
        if (cupsGetDestMediaByName(d->http(), d->dest, info, candidate.constData(), CUPS_MEDIA_FLAGS_DEFAULT, &size))
            return paperOf(size);
    }
    return std::nullopt;
}

std::optional<Paper> CupsPrinter::paperOfSize(QSizeF size) const
{
    const QList<Paper> offered = papers();
    // The whole list is searched for the size as given before it is searched for the turned one. A
    // request for 842 x 595 points thus finds a landscape paper if one is offered, and otherwise
    // upright A4.
    for (const QSizeF wanted : {size, QSizeF(size.height(), size.width())}) {
        const auto found = std::find_if(offered.begin(), offered.end(),
                                        [wanted](const Paper &p) { return sameSize(p.size, wanted); });
        if (found != offered.end())
            return *found;
    }
    cups_dinfo_t *info = d->destInfo();
    cups_size_t custom;
    // The last resort, asked for only as given and not turned.
    if (info
        && cupsGetDestMediaBySize(d->http(), d->dest, info, hundredthsMm(size.width()), hundredthsMm(size.height()),
                                  CUPS_MEDIA_FLAGS_DEFAULT, &custom))
        return paperOf(custom);
    return std::nullopt;
}

int CupsPrinter::submit(const QString &title, const JobOptions &options,
                        const std::function<void(Pipeline *)> &writeDocument, qint64 *bytesSent)
{
    cups_dinfo_t *info = d->destInfo();
    if (!info)
        d->connection.throwFailure(
            QStringLiteral("the printer cannot be asked for its settings (%1)").arg(lastError()));
    if (options.stopped && options.stopped())
        throw PrintStopped("stopped before the job was sent: no job is made");
    // A connection of the job's own: a document cut off part way is dropped with it.
    // Stops are heard between the document's pieces, so that one coming after the job is made
    // cancels it.
    CupsConnection job(d->waiting);
    if (!job.http())
        job.throwFailure({});
    cups_option_t *jobOptions = nullptr;
    const int count = addJobOptions(options, &jobOptions);
    const QByteArray name = jobName(title);
    int jobId = 0;
    ipp_status_t created;
    {
        const CupsConnection::Operation creating(job);
        created = cupsCreateDestJob(job.http(), d->dest, info, &jobId, name.constData(), count, jobOptions);
    }
    // Freed before the result is looked at, so the throw below leaks nothing.
    cupsFreeOptions(count, jobOptions);
    // The id is checked too, since starting the document and cancelling the job both need a valid
    // one.
    if (refusedStatus(created) || jobId <= 0)
        job.throwFailure(QStringLiteral("the printer refused the job (%1)").arg(lastError()));
    // The job goes when its document cannot follow, on a connection of its own (the job's may be
    // what failed, and the printer's hears the stop that may be the reason).
    const auto cancel = [&] {
        // Whether the cancelling worked is not reported: the caller hears the reason that led to
        // it.
        CupsConnection cancelling(d->waiting);
        const CupsConnection::Operation asking(cancelling);
        if (cancelling.http())
            cupsCancelDestJob(cancelling.http(), d->dest, jobId);
    };
    http_status_t started;
    {
        const CupsConnection::Operation starting(job);
        // The final 1 marks this as the job's last document. No options are given here, as they
        // went with the job when it was created.
        started = cupsStartDestDocument(job.http(), d->dest, info, jobId, name.constData(), CUPS_FORMAT_PDF, 0, nullptr, 1);
    }
    if (started != HTTP_STATUS_CONTINUE) {
        // Saved before cancel(), whose own requests would replace the library's last error.
        const QString reason = lastError();
        cancel();
        job.throwFailure(QStringLiteral("the printer refused the job (%1)").arg(reason));
    }
    JobPipeline pipeline(job, options.stopped);
    try {
        writeDocument(&pipeline);
        // Catches a stop that came after the last piece, while the document is still unfinished.
        if (options.stopped && options.stopped())
            throw PrintStopped("stopped while the job was sent: the job is cancelled");
    } catch (...) {
        // Whatever was thrown, the job is cancelled first. The bare rethrow keeps the exception's
        // type, so callers can still tell PrintStopped from other errors.
        cancel();
        throw;
    }
    ipp_status_t finished;
    {
        const CupsConnection::Operation finishing(job);
        finished = cupsFinishDestDocument(job.http(), d->dest, info);
    }
    const QString reason = lastError();
    if (refusedStatus(finished)) {
        cancel();
        job.throwFailure(QStringLiteral("the printer refused the job (%1)").arg(reason));
    }
    // Written only on success; when submit() throws, the caller's variable keeps its old value.
    if (bytesSent)
        *bytesSent = pipeline.bytes();
    return jobId;
}

QStringList CupsPrinter::printerNames()
{
    CupsConnection connection;
    cups_dest_t *dests = nullptr;
    int count = 0;
    // Without a connection count stays 0 and dests null, so the loop and the freeing below do
    // nothing and the list is empty.
    if (connection.http()) {
        const CupsConnection::Operation asking(connection);
        count = cupsGetDests2(connection.http(), &dests);
    }
    QStringList names;
    for (int i = 0; i < count; ++i) {
        const QString queue = QString::fromUtf8(dests[i].name);
        names << (dests[i].instance ? queue + QLatin1Char('/') + QString::fromUtf8(dests[i].instance) : queue);
    }
    cupsFreeDests(count, dests);
    names.sort(Qt::CaseInsensitive);
    return names;
}

QString CupsPrinter::defaultPrinterName()
{
    CupsConnection connection;
    cups_dest_t *dest = nullptr;
    if (connection.http()) {
        const CupsConnection::Operation asking(connection);
        // The same lookup as the constructor makes for an empty name, but a failure gives an empty
        // string instead of an exception.
        dest = cupsGetNamedDest(connection.http(), nullptr, nullptr);
    }
    if (!dest)
        return {};
    const QString queue = QString::fromUtf8(dest->name);
    const QString name = dest->instance ? queue + QLatin1Char('/') + QString::fromUtf8(dest->instance) : queue;
    cupsFreeDests(1, dest);
    return name;
}

QList<PrinterOffer> CupsPrinter::offers()
{
    QList<PrinterOffer> list;
    for (const QString &name : printerNames()) {
        PrinterOffer offer{name, {}, {}};
        try {
            // Each name gets a printer object with its own connection, so one that fails leaves
            // the others alone, and the time taken grows with the number of queues.
            const CupsPrinter printer(name);
            offer.papers = printer.papers();
            if (const std::optional<Paper> paper = printer.defaultPaper())
                offer.defaultMedia = paper->media;
        } catch (const std::exception &) {
            // offered without papers: printing to it says why
        }
        list << offer;
    }
    return list;
}
