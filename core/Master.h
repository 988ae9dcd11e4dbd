#pragma once

#include <QString>

// What the label data record and the composer need from whoever drives them: the window's
// controller, or the command line front end. Every operation may be called from any thread.
class Master {
public:
    virtual ~Master() = default;

    // Builds a status line of the given kind ("e" error, "w" warning, anything else system)
    // and hands it to the log.
    virtual void status_write(const QString &message, const QString &type = QStringLiteral("x")) = 0;

    // Stores the progress value (0 to 100, may be fractional) and reports it.
    virtual void ProgressUpdate(double progress) = 0;
    virtual double progressVal() const = 0;

    // The batch run flag: raised while a batch run is wanted.
    virtual bool onGenerate() const = 0;

    // Pacing pause between batch steps. The window sleeps; the command line and the
    // benchmarks skip it.
    virtual void pacingPause(int milliseconds) = 0;

    // A batch pass has written `written` of its `total` pages. The window shows pages through
    // the progress value; a driver that counts pages itself listens here.
    virtual void pagesWritten(int written, int total)
    {
        Q_UNUSED(written);
        Q_UNUSED(total);
    }

    // A flow has delivered its PDF: it now lies at path (absolute, in the system's own form). The
    // window offers to open it; the command line names it.
    virtual void pdfDelivered(const QString &path) { Q_UNUSED(path); }

    // What the status line just written leaves out, such as the folder that "Invalid selected
    // folder!" means, in one sentence. The command line writes it to standard error; the window's
    // log keeps its status texts as they are.
    virtual void statusDetail(const QString &detail) { Q_UNUSED(detail); }
};
