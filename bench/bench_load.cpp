// Workbook loading costs:
//  - a 100,000-row sheet through the batch loader, which ends in the row-limit error;
//  - the same sheet opened by the reader alone;
//  - a 500-row sheet loaded and checked in full;
//  - a sheet filled down to a million rows (column B, as a dragged fill leaves it): the
//    whole-workbook check (orvela-cli check), beside the batch loader's refusal of it;
//  - the same 500-row sheet as .ods and .csv, and the filled-down sheet as a million-line .csv.
// The workbooks are laid out as Excel writes them (shared strings, a number in column A, texts in
// B to H, unique sample IDs and user texts per row). They are generated in a child process, so
// the peak_MiB counter (the process's high-water mark, getrusage) measures the loading alone;
// it only grows, so read it for the first benchmark of a run, or run one per process:
//   bench_load --benchmark_filter=LoadToLimit100k
#include "BenchSupport.h"
#include "core/Master.h"
#include "data/WorkbookCheck.h"
#include "data/barcodeData.h"
#include "tests/data/HandMadeZip.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

class QuietMaster : public Master {
public:
    void status_write(const QString &message, const QString &type) override
    {
        last = message;
        errors += type == QLatin1String("e");
    }
    void ProgressUpdate(double progress) override { m_progress = progress; }
    double progressVal() const override { return m_progress; }
    bool onGenerate() const override { return true; }
    void pacingPause(int) override {}

    QString last;
    int errors = 0;

private:
    double m_progress = 0;
};

// A label workbook of `rows` data rows below two header rows.
void writeLabelSheet(const std::string &path, int rows)
{
    std::string sheet = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row><row r=\"2\">";
    std::string strings = "<si><t>Barcode data</t></si><si><t>Caption</t></si><si><t>001</t></si>"
                          "<si><t>A</t></si><si><t>XY</t></si><si><t>Y</t></si>";
    for (char c = 'A'; c <= 'H'; ++c)
        sheet += std::string("<c r=\"") + c + "2\" t=\"s\"><v>1</v></c>";
    sheet += "</row>";
    int next = 6;
    for (int i = 0; i < rows; ++i) {
        const std::string n = std::to_string(i + 3);
        const std::string id = std::to_string(1000000 + i).substr(1);
        strings += "<si><t>3A" + id + "</t></si><si><t>B7" + id + "</t></si><si><t>Row " + n + "</t></si>";
        const int cellId = next++, bottleId = next++, info = next++;
        const int texts[] = {cellId, 2, 3, 4, bottleId, 5, info};
        sheet += "<row r=\"" + n + "\" spans=\"1:8\"><c r=\"A" + n + "\"><v>" + std::to_string(i + 1) + "</v></c>";
        for (int c = 0; c < 7; ++c)
            sheet += std::string("<c r=\"") + char('B' + c) + n + "\" t=\"s\"><v>" + std::to_string(texts[c]) + "</v></c>";
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    MinimalWorkbook book;
    book.sharedStrings = strings;
    HandMadeZip zip = book.zip();
    zip.add("xl/worksheets/sheet1.xml", sheet);
    zip.save(QString::fromStdString(path));
}

// The texts of data row i (zero-based) in columns A to H, as writeLabelSheet writes them.
std::vector<std::string> labelRowTexts(int i)
{
    const std::string id = std::to_string(1000000 + i).substr(1);
    return {std::to_string(i + 1), "3A" + id, "001", "A", "XY", "B7" + id, "Y", "Row " + std::to_string(i + 3)};
}

// The same label sheet as an OpenDocument spreadsheet, laid out as LibreOffice writes it.
void writeLabelSheetOds(const std::string &path, int rows)
{
    const auto cell = [](const std::string &text) {
        return "<table:table-cell office:value-type=\"string\" calcext:value-type=\"string\"><text:p>" + text
               + "</text:p></table:table-cell>";
    };
    std::string table = "<table:table-row>" + cell("Barcode data") + "</table:table-row><table:table-row>";
    for (int c = 0; c < 8; ++c)
        table += cell("Caption");
    table += "</table:table-row>";
    for (int i = 0; i < rows; ++i) {
        const std::vector<std::string> texts = labelRowTexts(i);
        table += "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"" + texts[0]
                 + "\" calcext:value-type=\"float\"><text:p>" + texts[0] + "</text:p></table:table-cell>";
        for (int c = 1; c < 8; ++c)
            table += cell(texts[size_t(c)]);
        table += "<table:table-cell table:number-columns-repeated=\"16376\"/></table:table-row>";
    }
    table += "<table:table-row table:number-rows-repeated=\"1048000\"><table:table-cell "
             "table:number-columns-repeated=\"16384\"/></table:table-row>";
    HandMadeZip zip;
    zip.add("mimetype", "application/vnd.oasis.opendocument.spreadsheet");
    zip.add("content.xml",
            "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
            "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\"><office:body>"
            "<office:spreadsheet><table:table table:name=\"barcode_data\">"
                + table + "</table:table></office:spreadsheet></office:body></office:document-content>");
    zip.save(QString::fromStdString(path));
}

// The same label sheet as comma-separated text.
void writeLabelSheetCsv(const std::string &path, int rows)
{
    std::string text = "Barcode data,,,,,,,\r\nCaption,Caption,Caption,Caption,Caption,Caption,Caption,Caption\r\n";
    for (int i = 0; i < rows; ++i) {
        const std::vector<std::string> texts = labelRowTexts(i);
        for (size_t c = 0; c < texts.size(); ++c)
            text += texts[c] + (c + 1 < texts.size() ? "," : "\r\n");
    }
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), qint64(text.size())) != qint64(text.size()))
        throw std::runtime_error("cannot write " + path);
}

// Writes the workbooks in a child process, keeping the generator's memory out of the peak.
struct Workbooks {
    Workbooks()
    {
        if (!dir.isValid())
            throw std::runtime_error("cannot create a scratch folder");
        const pid_t child = fork();
        if (child == 0) {
            writeLabelSheet(huge.toStdString(), 100000);
            writeLabelSheet(labels500.toStdString(), 500);
            writeLabelSheetOds(labels500Ods.toStdString(), 500);
            writeLabelSheetCsv(labels500Csv.toStdString(), 500);
            _exit(0);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("cannot write the benchmark workbooks");
    }
    QTemporaryDir dir;
    QString huge = dir.filePath("rows_100000.xlsx");
    QString labels500 = dir.filePath("rows_500.xlsx");
    QString labels500Ods = dir.filePath("rows_500.ods");
    QString labels500Csv = dir.filePath("rows_500.csv");
};

const Workbooks &workbooks()
{
    static const Workbooks books;
    return books;
}

// Column B filled down from row 3 to row 1,000,002 with one sample ID, rows and cells without
// references as some writers leave them; compressed without ever holding the sheet whole.
void writeFilledDownSheet(const std::string &path, int rows)
{
    MinimalWorkbook book;
    book.sharedStrings = "<si><t>Barcode data</t></si><si><t>Cell sample ID</t></si><si><t>3A123001</t></si>";
    HandMadeZip zip = book.zip();
    zip.addRepeated("xl/worksheets/sheet1.xml",
                    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                    "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row><row r=\"2\"><c r=\"B2\" t=\"s\"><v>1</v></c></row>",
                    "<row><c><v>1</v></c><c t=\"s\"><v>2</v></c></row>", uint64_t(rows), "</sheetData></worksheet>");
    zip.save(QString::fromStdString(path));
}

const QString &filledDownWorkbook()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath("filled_down_1m.xlsx");
        writeFilledDownSheet(p.toStdString(), 1000000); // a few megabytes, no child needed
        return p;
    }();
    return path;
}

// Column B filled down as in the .xlsx above, as a million lines of comma-separated text.
const QString &filledDownCsv()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath("filled_down_1m.csv");
        QFile file(p);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the filled-down text");
        file.write("Barcode data,\r\n,Cell sample ID\r\n");
        const QByteArray line = "1,3A123001\r\n";
        QByteArray block;
        for (int i = 0; i < 1000; ++i)
            block += line;
        for (int i = 0; i < 1000; ++i)
            file.write(block);
        return p;
    }();
    return path;
}

void LoadToLimitFilledDown1MCsv(benchmark::State &state)
{
    const QString path = filledDownCsv();
    for (auto _ : state) {
        QuietMaster master;
        BarcodeData record(&master, path);
        record.checkValidity();
        if (master.last != QLatin1String("Barcode count have exceed the upper limit"))
            state.SkipWithError("the load did not end in the row-limit error");
    }
    state.counters["peak_MiB"] = peakMiB();
}

void CheckFilledDown1M(benchmark::State &state)
{
    const QString path = filledDownWorkbook();
    for (auto _ : state) {
        const WorkbookCheck check = checkWorkbook(path);
        if (check.dataRows != 1000000 || check.findings.size() != 2 + 3 * WorkbookCheck::kMaxCheckedRows)
            state.SkipWithError("the check did not end as expected");
        state.counters["findings"] = double(check.findings.size());
    }
    state.counters["peak_MiB"] = peakMiB();
}

void LoadToLimitFilledDown1M(benchmark::State &state)
{
    const QString path = filledDownWorkbook();
    for (auto _ : state) {
        QuietMaster master;
        BarcodeData record(&master, path);
        record.checkValidity();
        if (master.last != QLatin1String("Barcode count have exceed the upper limit"))
            state.SkipWithError("the load did not end in the row-limit error");
    }
    state.counters["peak_MiB"] = peakMiB();
}

void LoadToLimit100k(benchmark::State &state)
{
    const QString path = workbooks().huge;
    for (auto _ : state) {
        QuietMaster master;
        BarcodeData record(&master, path);
        record.checkValidity();
        if (master.last != QLatin1String("Barcode count have exceed the upper limit"))
            state.SkipWithError("the load did not end in the row-limit error");
    }
    state.counters["peak_MiB"] = peakMiB();
}

void OpenSheet100k(benchmark::State &state)
{
    const QString path = workbooks().huge;
    for (auto _ : state) {
        ReadExcel reader(path, QStringLiteral("barcode_data"));
        benchmark::DoNotOptimize(reader.get_number_of_rows());
    }
    state.counters["peak_MiB"] = peakMiB();
}

void Load500(benchmark::State &state, QString Workbooks::*book)
{
    const QString path = workbooks().*book;
    for (auto _ : state) {
        QuietMaster master;
        BarcodeData record(&master, path);
        record.checkValidity();
        if (!record.isDataValid || record.img_count != 500 || master.errors != 0)
            state.SkipWithError("the 500-row load failed");
    }
    state.counters["peak_MiB"] = peakMiB();
}

} // namespace

BENCHMARK(LoadToLimit100k)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSheet100k)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load500, xlsx, &Workbooks::labels500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load500, ods, &Workbooks::labels500Ods)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load500, csv, &Workbooks::labels500Csv)->Unit(benchmark::kMillisecond);
BENCHMARK(CheckFilledDown1M)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadToLimitFilledDown1M)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadToLimitFilledDown1MCsv)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
