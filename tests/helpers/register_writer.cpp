// Records runs into a label register, for tests of two processes recording at once:
//   register_writer URL WORKING_FOLDER RUNS TAG
// Each run has three labels whose sample IDs begin with TAG; each is begun and then finished as
// delivered. Exit status 0 when every record went into the register itself, 1 otherwise (the
// reason on standard error).
#include "register/Register.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: register_writer URL WORKING_FOLDER RUNS TAG\n");
        return 2;
    }
    const Result<RegisterTarget> target = parseRegisterUrl(args[1], args[2]);
    if (!target) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(target.reason()));
        return 1;
    }
    Result<Register> opened = Register::open(target.value(), args[2], RegisterOptions{60000});
    if (!opened || !opened.value().unavailable().isEmpty()) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(opened ? opened.value().unavailable() : opened.reason()));
        return 1;
    }
    Register &reg = opened.value();
    const int runs = args[3].toInt();
    for (int i = 0; i < runs; ++i) {
        RunRecord run;
        run.mode = QStringLiteral("batch");
        run.pdfPath = QStringLiteral("/labels/%1-%2.pdf").arg(args[4]).arg(i);
        run.pdfSha256 = QString(64, QLatin1Char('a'));
        run.pageCount = 3;
        QList<LabelRecord> labels;
        for (int page = 1; page <= 3; ++page) {
            LabelRecord label;
            label.page = page;
            label.sheetRow = page + 1;
            label.values[LabelField::CellSampleId] = QStringLiteral("%1%2").arg(args[4]).arg(i * 10 + page, 6, 10, QLatin1Char('0'));
            label.values[LabelField::BotSampleId] = label.values[LabelField::CellSampleId];
            labels << label;
        }
        const Result<RunTicket> ticket = reg.beginRun(run, labels);
        if (!ticket || ticket.value().journalled()) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(ticket ? ticket.value().journalledBecause : ticket.reason()));
            return 1;
        }
        const Result<Recorded> done = reg.finishRun(ticket.value(), RunOutcome::Delivered, run.pdfSha256);
        if (!done || done.value().journalled()) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(done ? done.value().journalledBecause : done.reason()));
            return 1;
        }
    }
    return 0;
}
