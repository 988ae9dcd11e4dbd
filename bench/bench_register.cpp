// The label register on SQLite:
//  - RecordRunOf500Labels: one batch run of 500 labels begun and finished (two transactions; the
//    chain's hashes included), on a register that grows run by run;
//  - in a register of a million labels (2,000 runs of 500, filled once with multi-row inserts in
//    one transaction): IssuedBeforeOf500Ids (250 issued, 250 not), HistoryTextSearch (part of a
//    sample ID, searched in every value of every label), HistoryOfOneDay (a time window of 20
//    runs, no text); IssuedFindingsOf500Rows (the check a run makes before its first page: the
//    register opened, 500 rows' cell and bottle sample IDs looked up, 250 found, their findings);
//  - PixelHashOfAPage: the xxHash3 of one page's grey pixels, which the page writer adds to each
//    page of a batch.
#include "core/PixelHash.h"
#include "flows/IssuedIds.h"
#include "register/Register.h"
#include "render/SheetLayout.h"
#include "register/RegisterSql.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// The fill writes 2000 × 500 = 1,000,000 labels. The IDs looked up below are spaced to stay under
// that total, so a smaller kRuns or kLabelsPerRun turns some of the issued ones into misses.
constexpr int kRuns = 2000;
constexpr int kLabelsPerRun = 500;
// Must divide kLabelsPerRun: the fill reads labels in blocks of this size with no check for a
// shorter last block. With 50, a run takes ten inserts; with 60, the ninth block would read past
// label 499.
constexpr int kRowsPerInsert = 50;
// The fill starts run n exactly n hours after this time, so run 1 starts at 09:00 UTC.
// HistoryOfOneDay computes its window from the same base.
const QDateTime kFirstRun = QDateTime(QDate(2026, 1, 5), QTime(8, 0), Qt::UTC);

// Pads the number to seven digits, so ('S', 3989) gives S0003989. The fill issues the kinds S and
// B; the lookups use X and Y for IDs that are certain to be absent.
QString sampleId(char kind, int label)
{
    return QStringLiteral("%1%2").arg(QLatin1Char(kind)).arg(label, 7, 10, QLatin1Char('0'));
}

// The page restarts at 1 in each run while the sample numbers go on from first. Passing run index
// × kLabelsPerRun keeps IDs unique across runs: first = 1500 gives S0001500 to S0001999, all with
// the text "Plate 3".
QList<LabelRecord> labelsOf(int first)
{
    QList<LabelRecord> labels;
    for (int i = 0; i < kLabelsPerRun; ++i) {
        LabelRecord label;
        label.page = i + 1;
        label.sheetRow = i + 2;
        for (const LabelFieldRule &rule : kLabelFields)
            label.values[rule.field] = QString::fromLatin1(rule.defaultValue);
        // The two IDs are set after the loop, because the loop would put the default back into any
        // field listed in kLabelFields.
        label.values[LabelField::CellSampleId] = sampleId('S', first + i);
        label.values[LabelField::BotSampleId] = sampleId('B', first + i);
        label.cellString = label.values[LabelField::CellSampleId] + QStringLiteral(" 001 A");
        label.bottleString = label.values[LabelField::BotSampleId] + QStringLiteral(" Y");
        label.userInfoString = QStringLiteral("Plate %1").arg(first / kLabelsPerRun);
        label.pixelHash = QStringLiteral("0123456789abcdef");
        labels << label;
    }
    return labels;
}

RunRecord runRecord(int n)
{
    RunRecord run;
    run.mode = QStringLiteral("batch");
    run.workbookPath = QStringLiteral("/data/plates-%1.xlsx").arg(n);
    run.pdfPath = QStringLiteral("/data/plates-%1.pdf").arg(n);
    // A constant with the length of a SHA-256 in hex; no PDF is written or hashed here.
    run.pdfSha256 = QString(64, QLatin1Char('a'));
    run.pageCount = kLabelsPerRun;
    return run;
}

// Ends the program both when opening fails and when the register opens but reports itself
// unavailable, so callers can use the result without a check.
Register openOrDie(const QString &folder)
{
    Result<Register> reg = Register::open(parseRegisterUrl(QString(), folder).value(), folder);
    if (!reg || !reg.value().unavailable().isEmpty()) {
        std::fprintf(stderr, "bench_register: %s\n", qUtf8Printable(reg ? reg.value().unavailable() : reg.reason()));
        std::exit(1);
    }
    return std::move(reg).value();
}

void RecordRunOf500Labels(benchmark::State &state)
{
    // Declared before the register so that it is destroyed after it: the folder is deleted once
    // the register object is gone. Each call of this function starts with an empty register.
    QTemporaryDir folder;
    Register reg = openOrDie(folder.path());
    int n = 0;
    for (auto _ : state) {
        // Building the 500 labels is inside the timed loop, so it counts towards the time of a
        // run.
        const QList<LabelRecord> labels = labelsOf(n * kLabelsPerRun);
        const RunRecord run = runRecord(n++);
        const Result<RunTicket> ticket = reg.beginRun(run, labels);
        if (!ticket || !reg.finishRun(ticket.value(), RunOutcome::Delivered, run.pdfSha256))
            state.SkipWithError("the run was not recorded");
    }
    // kIsRate divides the total by the elapsed time: n = 4 means 2,000 labels over the time of
    // four runs.
    state.counters["labels/s"] = benchmark::Counter(double(n) * kLabelsPerRun, benchmark::Counter::kIsRate);
}
BENCHMARK(RecordRunOf500Labels)->Unit(benchmark::kMillisecond)->UseRealTime();

// The register of a million labels, made once for the benchmarks that read it.
class MillionLabels {
public:
    static MillionLabels &instance()
    {
        // Filled on the first call, so a filter that selects none of the reading benchmarks skips
        // the fill. Later callers share the same register.
        static MillionLabels made;
        return made;
    }
    Register &reg() { return m_register; }
    QString folder() const { return m_folder.path(); }
    double fillSeconds() const { return m_fillSeconds; }

private:
    MillionLabels()
        : m_register(make(m_folder.path(), m_fillSeconds))
    {
    }

    // Fills the tables over a plain SQL connection instead of beginRun and finishRun, then opens
    // the register anew for the readers. The time reported through seconds leaves out both
    // openings.
    static Register make(const QString &folder, double &seconds)
    {
        openOrDie(folder); // the tables
        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        {
            // The connection and its queries live in this inner block because removeDatabase needs
            // them gone; Qt warns and breaks queries that are still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
            // Has to be the file in which openOrDie has just made the tables, or the inserts find
            // none.
            db.setDatabaseName(folder + QStringLiteral("/labels.sqlite"));
            db.open();
            QSqlQuery query(db);
            // One transaction around all the inserts; without it SQLite would commit each
            // statement separately, which is far slower.
            query.exec(QStringLiteral("BEGIN IMMEDIATE"));
            QString columns = QStringLiteral("run_id, page, sheet_row");
            for (const LabelFieldRule &rule : kLabelFields)
                columns += QStringLiteral(", ") + QLatin1String(rule.key);
            columns += QStringLiteral(", cell_string, bottle_string, user_info_string, pixel_hash, label_sha256");
            // One placeholder per column: 3 leading ones, 7 for kLabelFields and 5 trailing ones
            // make 15. A change in the number of label fields needs the same change here.
            const QString row = QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            QStringList rows;
            for (int i = 0; i < kRowsPerInsert; ++i)
                rows << row;
            const QString insertLabels = QStringLiteral("INSERT INTO labels (%1) VALUES %2").arg(columns, rows.join(QLatin1Char(',')));
            QSqlQuery labels(db);
            // Prepared once and executed 20,000 times, ten times per run, with 50 × 15 = 750
            // values each.
            labels.prepare(insertLabels);
            for (int run = 1; run <= kRuns; ++run) {
                const RunRecord record = runRecord(run);
                const QString started = kFirstRun.addSecs(qint64(run) * 3600).toString(Qt::ISODateWithMs);
                // The digest and chain columns are filled with empty text, not computed, so this
                // register suits reading benchmarks and not checks of the chain. The id is given
                // explicitly so that the labels can name their run.
                if (!execBound(query,
                               QStringLiteral("INSERT INTO runs (id, run_uuid, started, mode, workstation, os_user, "
                                              "program_version, workbook_path, workbook_sha256, pdf_path, pdf_sha256, "
                                              "page_count, background_sha256, outcome, labels_digest, previous_sha256, "
                                              "record_sha256) VALUES (?, ?, ?, 'batch', 'bench', 'bench', '1', ?, '', ?, ?, ?, "
                                              "'', 'delivered', '', '', '')"),
                               {run, QStringLiteral("run-%1").arg(run), started, record.workbookPath, record.pdfPath,
                                record.pdfSha256, kLabelsPerRun})) {
                    std::fprintf(stderr, "bench_register: the runs cannot be filled\n");
                    std::exit(1);
                }
                const QList<LabelRecord> made = labelsOf((run - 1) * kLabelsPerRun);
                for (int from = 0; from < kLabelsPerRun; from += kRowsPerInsert) {
                    // Restarts for each insert, so the new values replace those of the previous
                    // block. Binding must follow the column order: the second label's run_id is
                    // position 15, the last label's final value position 749.
                    int position = 0;
                    for (int i = from; i < from + kRowsPerInsert; ++i) {
                        const LabelRecord &label = made[i];
                        labels.bindValue(position++, run);
                        labels.bindValue(position++, label.page);
                        labels.bindValue(position++, label.sheetRow);
                        for (const LabelFieldRule &rule : kLabelFields)
                            labels.bindValue(position++, label.values[rule.field]);
                        // In the order of the five trailing columns; the dash stands in
                        // label_sha256, which is not computed here.
                        for (const QString &value : {label.cellString, label.bottleString, label.userInfoString, label.pixelHash,
                                                     QStringLiteral("-")})
                            labels.bindValue(position++, value);
                    }
                    if (!labels.exec()) {
                        std::fprintf(stderr, "bench_register: the labels cannot be filled: %s\n",
                                     qUtf8Printable(queryError(labels)));
                        std::exit(1);
                    }
                }
            }
            query.exec(QStringLiteral("COMMIT"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fill"));
        seconds = double(QDateTime::currentMSecsSinceEpoch() - start) / 1000.0;
        return openOrDie(folder);
    }

    // The order of these members matters. The folder must exist and m_fillSeconds must have its
    // initial 0 before make() runs for m_register and stores the time; on destruction the register
    // goes before its folder.
    QTemporaryDir m_folder;
    double m_fillSeconds = 0;
    Register m_register;
};

void IssuedBeforeOf500Ids(benchmark::State &state)
{
    // Fetched before the timed loop, so a fill triggered here is not part of the measured time.
    MillionLabels &million = MillionLabels::instance();
    QStringList ids;
    for (int i = 0; i < 250; ++i) {
        // The highest number is 249 × 3989 = 993,261, still below a million. The step exceeds a
        // run's 500 labels, so each ID comes from a different run.
        ids << sampleId('S', i * 3989); // issued, spread over the register
        ids << sampleId('X', i);        // never issued
    }
    qsizetype found = 0;
    for (auto _ : state) {
        const Result<QList<IssuedLabel>> issued = million.reg().issuedBefore(ids);
        if (!issued)
            state.SkipWithError("issuedBefore failed");
        else
            found = issued.value().size();
    }
    state.counters["found"] = double(found);
    state.counters["fill_s"] = million.fillSeconds();
}
BENCHMARK(IssuedBeforeOf500Ids)->Unit(benchmark::kMillisecond)->UseRealTime();

void IssuedFindingsOf500Rows(benchmark::State &state)
{
    MillionLabels &million = MillionLabels::instance();
    QVector<LabelRow> rows;
    for (int i = 0; i < 500; ++i) {
        LabelRow row;
        row.sheetRow = i + 3;
        // Even rows are the issued ones, up to 498 × 1993 = 992,514; odd rows get an X ID that the
        // fill never writes.
        row.values[LabelField::CellSampleId] = i % 2 ? sampleId('X', i) : sampleId('S', i * 1993); // half issued
        row.values[LabelField::BotSampleId] = sampleId('Y', i);                                    // never issued
        rows << row;
    }
    IssuedIdPolicy policy;
    policy.folder = million.folder();
    qsizetype found = 0;
    for (auto _ : state)
        found = issuedFindings(rows, policy).size();
    state.counters["found"] = double(found);
}
BENCHMARK(IssuedFindingsOf500Rows)->Unit(benchmark::kMillisecond)->UseRealTime();

// One history query, run over and over in the register of a million labels.
void runHistory(benchmark::State &state, const HistoryQuery &query)
{
    MillionLabels &million = MillionLabels::instance();
    qsizetype rows = 0;
    for (auto _ : state) {
        const Result<QList<HistoryRow>> found = million.reg().history(query);
        if (!found)
            state.SkipWithError("history failed");
        else
            rows = found.value().size();
    }
    state.counters["rows"] = double(rows);
}

void HistoryTextSearch(benchmark::State &state)
{
    HistoryQuery query;
    // One digit short of a full ID, so it is part of ten cell sample IDs, S0123450 to S0123459.
    query.text = QStringLiteral("S012345");
    runHistory(state, query);
}
BENCHMARK(HistoryTextSearch)->Unit(benchmark::kMillisecond)->UseRealTime();

void HistoryOfOneDay(benchmark::State &state)
{
    HistoryQuery query;
    // Thirty days are 720 hours, so the window opens as run 720 starts. It closes at 744 − 4 = 740
    // hours, exactly the start of run 740. Both bounds use the text format in which the fill
    // stores the start times.
    query.sinceUtc = kFirstRun.addDays(30).toString(Qt::ISODateWithMs);
    query.untilUtc = kFirstRun.addDays(31).addSecs(-4 * 3600).toString(Qt::ISODateWithMs);
    runHistory(state, query);
}
BENCHMARK(HistoryOfOneDay)->Unit(benchmark::kMillisecond)->UseRealTime();

void PixelHashOfAPage(benchmark::State &state)
{
    QImage page(kPageSize, QImage::Format_Grayscale8);
    page.fill(200);
    for (auto _ : state)
        benchmark::DoNotOptimize(pagePixelHash(page));
    // The image's size in memory in units of 10^6 bytes, to be set against the time per page.
    state.counters["MB"] = double(page.sizeInBytes()) / 1e6;
}
BENCHMARK(PixelHashOfAPage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Qt needs an application object to load its SQL driver plugins, so this comes before any
    // benchmark opens a register. The core one is enough, as nothing here opens a window.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
