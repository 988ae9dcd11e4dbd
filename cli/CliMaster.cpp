/*
 * Puts a run's output on the two standard streams while several threads may report at once.
 * Writers share one mutex and a flag telling whether the bar is on screen, so text that follows a
 * bar wipes it first. The path given to pdfDelivered is kept for printIfAsked to print later. The
 * run flag stays outside the mutex, so lowering it does not wait for a writer.
 */
#include "CliMaster.h"

#include "core/StatusLine.h"

#include <QDateTime>

#include <cstdio>
#include <string>

namespace {

// Shared by the whole process, so the stop-signal callback can lower it without a CliMaster at
// hand. It starts lowered: onGenerate gives false until raiseRunFlag is called, as runBatch does
// before it listens for signals.
std::atomic<bool> g_runFlag{false};

} // namespace

CliMaster::CliMaster(bool showProgressBar)
    : m_showProgressBar(showProgressBar)
{
}

CliMaster::~CliMaster()
{
    // Ends the bar's line, so that what the terminal shows next starts on a fresh one.
    if (m_barDrawn)
        std::fputc('\n', stderr);
}

void CliMaster::clearBar()
{
    if (m_barDrawn) {
        // Back to column one, then the terminal's erase-to-end-of-line sequence.
        std::fputs("\r\033[K", stderr);
        m_barDrawn = false;
    }
}

void CliMaster::status_write(const QString &message, const QString &type)
{
    const std::lock_guard lock(m_output);
    clearBar();
    const QByteArray line = StatusLine::plain(message, type, QDateTime::currentDateTime()).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    // runBatch writes its exception line without type "e", so such lines are known by how they
    // start.
    if (m_failuresOnStandardError && (type == QLatin1String("e") || message.startsWith(QLatin1String(" Exception ")))) {
        std::fprintf(stderr, "orvela-cli: %s\n", qUtf8Printable(message.trimmed()));
        std::fflush(stderr);
    }
}

QString CliMaster::deliveredPdf() const
{
    const std::lock_guard lock(m_output);
    return m_delivered;
}

void CliMaster::ProgressUpdate(double progress)
{
    m_progress = progress;
}

bool CliMaster::onGenerate() const
{
    return g_runFlag.load();
}

void CliMaster::raiseRunFlag()
{
    g_runFlag = true;
}

void CliMaster::lowerRunFlag()
{
    g_runFlag = false;
}

void CliMaster::pagesWritten(int written, int total)
{
    // A total of zero would divide by zero below.
    if (!m_showProgressBar || total <= 0)
        return;
    const std::lock_guard lock(m_output);
    constexpr int width = 40;
    // Whole-number division rounds down: 3 of 8 pages give 3 * 40 / 8 = 15 marks and 25 dots.
    const int filled = written * width / total;
    std::fprintf(stderr, "\r[%s%s] %d/%d pages", std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(width - filled), '.').c_str(), written, total);
    std::fflush(stderr);
    m_barDrawn = true;
}

void CliMaster::pdfDelivered(const QString &path)
{
    const std::lock_guard lock(m_output);
    m_delivered = path;
    clearBar();
    std::fflush(stdout); // the success line comes first where both streams meet
    const QByteArray line = path.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void CliMaster::statusDetail(const QString &detail)
{
    const std::lock_guard lock(m_output);
    clearBar();
    std::fflush(stdout); // the status line comes first where both streams meet
    std::fprintf(stderr, "orvela-cli: %s\n", qUtf8Printable(detail));
    std::fflush(stderr);
}
