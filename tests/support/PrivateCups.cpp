/*
 * Connects the tests to a private CUPS scheduler and runs print queues on it through a shell
 * script and the CUPS command line tools. PrivateCups::use() has to succeed first: it puts the
 * scheduler's settings into this process's environment, which the tools inherit. A VirtualPrinter
 * then adds its queue through the script, which prints the spool folder where waitForJobs() later
 * finds the documents and their attribute files. Set-up problems come back as text for the test to
 * check, not as exceptions.
 */
#include "PrivateCups.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace {

const QString kFolder = QStringLiteral(ORVELA_CUPS_DIR);
const QString kScript = QStringLiteral(ORVELA_CUPS_SCRIPT);

ProcessResult script(const QStringList &args)
{
    return runProcess(QStringLiteral("bash"), QStringList{kScript} + args, QDir::tempPath());
}

ProcessResult client(const QString &program, const QStringList &args)
{
    return runProcess(program, args, QDir::tempPath());
}

// The number before the first hyphen: "12-report.pdf.ipp" gives 12. A name without a number there
// gives 0.
int jobNumber(const QString &fileName)
{
    return fileName.section(QLatin1Char('-'), 0, 0).toInt();
}

} // namespace

namespace PrivateCups {

bool required()
{
    return qEnvironmentVariable("ORVELA_REQUIRE_CUPS") == QLatin1String("1");
}

QString use()
{
    // Looked at before the env file: when this file exists, its text is the reason and the
    // environment stays unchanged.
    if (const auto why = fileBytes(kFolder + QStringLiteral("/unavailable")))
        return QString::fromUtf8(*why).trimmed();
    const std::optional<QByteArray> env = fileBytes(kFolder + QStringLiteral("/env"));
    if (!env)
        return QStringLiteral("the private CUPS of the print tests is not running: CTest starts it (fixture "
                              "\"cups\"), or run: bash tools/cups-test-server.sh start ")
               + kFolder;
    for (const QByteArray &line : env->split('\n')) {
        // Splits at the first "=", so a value may contain more of them. Blank lines and lines
        // without a name are passed over.
        const int at = int(line.indexOf('='));
        if (at > 0)
            qputenv(line.left(at).constData(), line.mid(at + 1));
    }
    // Static, because HOME has to name an existing folder after this call returns; a local object
    // would delete it on return.
    static QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("LPDEST");
    qunsetenv("PRINTER");
    // The env file alone doesn't prove that the scheduler still answers. This call needs the
    // variables set above, so it comes last.
    const ProcessResult running = client(QStringLiteral("lpstat"), {QStringLiteral("-r")});
    if (!running.out.contains(QLatin1String("is running")))
        return QStringLiteral("the private CUPS scheduler does not answer: ") + running.out + running.err;
    return {};
}

} // namespace PrivateCups

VirtualPrinter::VirtualPrinter(Kind kind, const QString &defaultPaper)
{
    static std::atomic<int> count{0};
    // The process number keeps parallel test programs apart and the counter keeps printers of one
    // program apart, as in "office-4711-1" and "labels-4711-2".
    m_name = QStringLiteral("%1-%2-%3")
                 .arg(kind == Kind::Office ? QStringLiteral("office") : QStringLiteral("labels"))
                 .arg(QCoreApplication::applicationPid())
                 .arg(++count);
    const ProcessResult r = script({QStringLiteral("add-printer"), kFolder, m_name,
                                    kind == Kind::Office ? QStringLiteral("office") : QStringLiteral("labels")});
    if (r.exitCode != 0)
        m_error = QStringLiteral("cannot add the virtual printer %1: %2").arg(m_name, r.err);
    m_spool = r.out.trimmed();
    // Skipped when the queue could not be added, so the first error is the one kept.
    if (m_error.isEmpty() && !defaultPaper.isEmpty()) {
        const ProcessResult set = client(QStringLiteral("lpadmin"),
                                         {QStringLiteral("-p"), m_name, QStringLiteral("-o"), "PageSize=" + defaultPaper});
        if (set.exitCode != 0)
            m_error = QStringLiteral("cannot set the default paper of %1: %2").arg(m_name, set.err);
    }
}

bool VirtualPrinter::isEnabled() const
{
    const QString state = client(QStringLiteral("lpstat"), {QStringLiteral("-p"), m_name}).out;
    // Output without either word, such as none at all, counts as not enabled.
    return state.contains(QLatin1String("enabled")) && !state.contains(QLatin1String("disabled"));
}

VirtualPrinter::~VirtualPrinter()
{
    // Runs after a failed construction too; the result is dropped, as a destructor has no way to
    // report it.
    script({QStringLiteral("remove-printer"), kFolder, m_name});
}

void VirtualPrinter::stop(const QString &reason)
{
    QStringList args;
    if (!reason.isEmpty())
        args << QStringLiteral("-r") << reason;
    client(QStringLiteral("cupsdisable"), args << m_name);
}

void VirtualPrinter::refuseJobs()
{
    client(QStringLiteral("cupsreject"), {m_name});
}

QList<ReceivedJob> VirtualPrinter::waitForJobs(int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    QStringList done;
    for (;;) {
        // The attributes file is written once the printer has the whole document.
        done = QDir(m_spool).entryList({QStringLiteral("*.pdf.ipp")}, QDir::Files);
        // The folder is read before the time is checked, so a timeout of 0 still looks once. After
        // the time is up the list may be shorter than count, and the caller has to check its size.
        if (done.size() >= count || deadline.hasExpired())
            break;
        QThread::msleep(50);
    }
    // Sorted by number, since sorting by name would put job 10 before job 9.
    std::sort(done.begin(), done.end(), [](const QString &a, const QString &b) { return jobNumber(a) < jobNumber(b); });
    QList<ReceivedJob> jobs;
    for (const QString &name : std::as_const(done)) {
        ReceivedJob job;
        // Dropping the four characters of ".ipp" leaves the document's own name: "7-x.pdf.ipp"
        // becomes "7-x.pdf".
        job.pdf = QDir(m_spool).filePath(name.chopped(4));
        for (const QByteArray &line : fileBytes(QDir(m_spool).filePath(name)).value_or(QByteArray()).split('\n')) {
            const int at = int(line.indexOf('='));
            if (at > 0)
                job.attributes.insert(QString::fromUtf8(line.left(at)), QString::fromUtf8(line.mid(at + 1)));
        }
        jobs << job;
    }
    return jobs;
}

QStringList VirtualPrinter::queuedJobs() const
{
    // Skipping empty parts keeps the final newline from counting as a job.
    return client(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o"), m_name})
        .out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
