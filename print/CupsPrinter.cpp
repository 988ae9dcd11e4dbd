#include "print/CupsPrinter.h"

#include <qpdf/Pipeline.hh>

#include <cups/cups.h>

#include <algorithm>
#include <cmath>

namespace {

QString lastError()
{
    return QString::fromUtf8(cupsLastErrorString());
}

bool refusedStatus(ipp_status_t status)
{
    return status > IPP_STATUS_OK_CONFLICTING;
}

// Sizes of cups_size_t are hundredths of millimetres.
double points(int hundredthsMm)
{
    return hundredthsMm / 100.0 * kPointsPerMm;
}

int hundredthsMm(double pointsValue)
{
    return int(std::lround(pointsValue / kPointsPerMm * 100));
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
    const pwg_media_t *known = pwgMediaForPWG(size.media);
    const QString name = known && known->ppd && !QByteArray(known->ppd).contains('x') ? QString::fromUtf8(known->ppd)
                                                                                     : QString();
    const QString dimensions = sizeInMm(paper.size, 0);
    paper.label = name.isEmpty() ? dimensions : name + QStringLiteral(" (") + dimensions + QLatin1Char(')');
    return paper;
}

// The job's options: paper, copies, and no scaling, since the job is already laid out on the
// paper at true size. Returns their number.
int addJobOptions(const JobOptions &options, cups_option_t **jobOptions)
{
    int count = cupsAddOption("print-scaling", "none", 0, jobOptions);
    if (!options.media.isEmpty())
        count = cupsAddOption("media", options.media.toUtf8().constData(), count, jobOptions);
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
    explicit JobPipeline(http_t *http)
        : Pipeline("print job", nullptr)
        , m_http(http)
    {
    }

    void write(unsigned char const *data, size_t length) override
    {
        if (cupsWriteRequestData(m_http, reinterpret_cast<const char *>(data), length) != HTTP_STATUS_CONTINUE)
            throw PrintRefused(QStringLiteral("the print system stopped taking the job (%1)").arg(lastError()).toStdString());
        m_bytes += qint64(length);
    }

    void finish() override {}
    qint64 bytes() const { return m_bytes; }

private:
    http_t *m_http;
    qint64 m_bytes = 0;
};

} // namespace

struct CupsPrinter::Impl {
    cups_dest_t *dest = nullptr;
    cups_dinfo_t *info = nullptr;

    ~Impl()
    {
        if (info)
            cupsFreeDestInfo(info);
        if (dest)
            cupsFreeDests(1, dest);
    }

    cups_dinfo_t *destInfo()
    {
        if (!info)
            info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
        return info;
    }

    QString option(const char *name) const
    {
        return QString::fromUtf8(cupsGetOption(name, dest->num_options, dest->options));
    }
};

CupsPrinter::CupsPrinter(const QString &name)
    : d(std::make_unique<Impl>())
{
    const QByteArray queue = name.section(QLatin1Char('/'), 0, 0).toUtf8();
    const QByteArray instance = name.section(QLatin1Char('/'), 1).toUtf8();
    d->dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.isEmpty() ? nullptr : queue.constData(),
                               instance.isEmpty() ? nullptr : instance.constData());
    if (d->dest)
        return;
    const ipp_status_t status = cupsLastError();
    if (status == IPP_STATUS_ERROR_NOT_FOUND && !name.isEmpty())
        throw PrintRefused("unknown printer");
    if (status == IPP_STATUS_ERROR_NOT_FOUND)
        throw PrintRefused("no default printer is set; choose a printer");
    throw PrintRefused(QStringLiteral("the print system (CUPS) cannot be reached (%1)").arg(lastError()).toStdString());
}

CupsPrinter::~CupsPrinter() = default;

QString CupsPrinter::name() const
{
    const QString queue = QString::fromUtf8(d->dest->name);
    return d->dest->instance ? queue + QLatin1Char('/') + QString::fromUtf8(d->dest->instance) : queue;
}

bool CupsPrinter::isStopped() const
{
    return d->option("printer-state").toInt() == IPP_PSTATE_STOPPED;
}

QString CupsPrinter::stateMessage() const
{
    const QString uri = d->option("printer-uri-supported");
    if (uri.isEmpty())
        return {};
    ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.toUtf8().constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-state-message");
    ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    const char *message = response ? ippGetString(ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT), 0,
                                                  nullptr)
                                   : nullptr;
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
    const int count = cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, d->dest, info, CUPS_MEDIA_FLAGS_DEFAULT);
    for (int i = 0; i < count; ++i) {
        cups_size_t size;
        if (cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, d->dest, info, i, CUPS_MEDIA_FLAGS_DEFAULT, &size))
            list.append(paperOf(size));
    }
    return list;
}

std::optional<Paper> CupsPrinter::defaultPaper() const
{
    cups_dinfo_t *info = d->destInfo();
    cups_size_t size;
    if (!info || !cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, d->dest, info, CUPS_MEDIA_FLAGS_DEFAULT, &size))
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
    for (const pwg_media_t *known : {pwgMediaForPPD(name.toUtf8().constData()),
                                     pwgMediaForLegacy(name.toLower().toUtf8().constData())}) {
        if (known && known->pwg)
            names << QByteArray(known->pwg);
    }
    for (const QByteArray &candidate : std::as_const(names)) {
        cups_size_t size;
        if (cupsGetDestMediaByName(CUPS_HTTP_DEFAULT, d->dest, info, candidate.constData(), CUPS_MEDIA_FLAGS_DEFAULT,
                                   &size))
            return paperOf(size);
    }
    return std::nullopt;
}

std::optional<Paper> CupsPrinter::paperOfSize(QSizeF size) const
{
    const QList<Paper> offered = papers();
    for (const QSizeF wanted : {size, QSizeF(size.height(), size.width())}) {
        const auto found = std::find_if(offered.begin(), offered.end(),
                                        [wanted](const Paper &p) { return sameSize(p.size, wanted); });
        if (found != offered.end())
            return *found;
    }
    cups_dinfo_t *info = d->destInfo();
    cups_size_t custom;
    if (info
        && cupsGetDestMediaBySize(CUPS_HTTP_DEFAULT, d->dest, info, hundredthsMm(size.width()),
                                  hundredthsMm(size.height()), CUPS_MEDIA_FLAGS_DEFAULT, &custom))
        return paperOf(custom);
    return std::nullopt;
}

int CupsPrinter::submit(const QString &title, const JobOptions &options,
                        const std::function<void(Pipeline *)> &writeDocument, qint64 *bytesSent)
{
    cups_dinfo_t *info = d->destInfo();
    if (!info)
        throw PrintRefused(QStringLiteral("the printer cannot be asked for its settings (%1)").arg(lastError()).toStdString());
    cups_option_t *jobOptions = nullptr;
    const int count = addJobOptions(options, &jobOptions);
    // A connection of the job's own: a document cut off part way is dropped with it.
    http_t *http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    if (!http) {
        cupsFreeOptions(count, jobOptions);
        throw PrintRefused(QStringLiteral("the print system (CUPS) cannot be reached (%1)").arg(lastError()).toStdString());
    }
    const QByteArray name = title.toUtf8();
    int jobId = 0;
    const ipp_status_t created = cupsCreateDestJob(http, d->dest, info, &jobId, name.constData(), count, jobOptions);
    cupsFreeOptions(count, jobOptions);
    if (refusedStatus(created) || jobId <= 0) {
        httpClose(http);
        throw PrintRefused(QStringLiteral("the printer refused the job (%1)").arg(lastError()).toStdString());
    }
    const auto abandon = [&] {
        httpClose(http);
        cupsCancelDestJob(CUPS_HTTP_DEFAULT, d->dest, jobId);
    };
    if (cupsStartDestDocument(http, d->dest, info, jobId, name.constData(), CUPS_FORMAT_PDF, 0, nullptr, 1)
        != HTTP_STATUS_CONTINUE) {
        const QString reason = lastError();
        abandon();
        throw PrintRefused(QStringLiteral("the printer refused the job (%1)").arg(reason).toStdString());
    }
    JobPipeline pipeline(http);
    try {
        writeDocument(&pipeline);
    } catch (...) {
        abandon();
        throw;
    }
    const ipp_status_t finished = cupsFinishDestDocument(http, d->dest, info);
    const QString reason = lastError();
    httpClose(http);
    if (refusedStatus(finished)) {
        cupsCancelDestJob(CUPS_HTTP_DEFAULT, d->dest, jobId);
        throw PrintRefused(QStringLiteral("the printer refused the job (%1)").arg(reason).toStdString());
    }
    if (bytesSent)
        *bytesSent = pipeline.bytes();
    return jobId;
}

QStringList CupsPrinter::printerNames()
{
    cups_dest_t *dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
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
    cups_dest_t *dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    if (!dest)
        return {};
    const QString queue = QString::fromUtf8(dest->name);
    const QString name = dest->instance ? queue + QLatin1Char('/') + QString::fromUtf8(dest->instance) : queue;
    cupsFreeDests(1, dest);
    return name;
}
