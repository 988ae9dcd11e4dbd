// Costs of the checks that every page pays: reading its five symbols back, and fitting its texts
// into their boxes.
#include "BenchSupport.h"
#include "render/ImageHandler.h"
#include "render/LabelText.h"
#include "render/SymbolCheck.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

struct Label {
    QString cell, bottle, userInfo;
};

// 0: the defaults; 1: the widest values (W), whose symbols are the largest of Latin letters;
// 2: CJK, whose bytes make the largest symbols with the smallest modules.
const Label kLabels[] = {
    {QStringLiteral("3A123001001AXXXX"), QStringLiteral("3A123001Y"), QStringLiteral("Batch 7, shelf 3")},
    {QString(16, QLatin1Char('W')), QString(9, QLatin1Char('W')), QString(30, QLatin1Char('W'))},
    {QStringLiteral("样品样品样品样品甲乙丙丁戊己庚辛"), QStringLiteral("样品样品样品样品甲"), QString(30, QChar(0x6837))},
};

QVector<PlacedSymbol> symbolsOf(const Label &label)
{
    return {{QStringLiteral("first cell symbol"), QRect(barcode_cell1_pos, kBatchCellSymbolSize), label.cell},
            {QStringLiteral("second cell symbol"), QRect(barcode_cell2_pos, kBatchCellSymbolSize), label.cell},
            {QStringLiteral("bottle symbol"), QRect(barcode_bottle_pos, QSize(113, 113)), label.bottle},
            {QStringLiteral("first vial symbol"), QRect(barcode_vial1_pos, QSize(108, 108)), label.bottle},
            {QStringLiteral("second vial symbol"), QRect(barcode_vial2_pos, QSize(108, 108)), label.bottle}};
}

// The working canvas of a batch page as the read-back check sees it.
QImage composedSheet(const Label &label)
{
    QuietMaster master;
    ImageHandler handler(&master);
    handler.setReadBackCheck(false);
    QImage sheet;
    handler.setBeforeReadBack([&sheet](QImage &img) { sheet = img; });
    handler.composeSheet(QStringLiteral("0000"), label.cell, label.bottle, label.userInfo, kBatchCellSymbolSize);
    return sheet;
}

// The read-back check of one page: five symbols decoded in their boxes and compared.
void BM_ReadBackPerPage(benchmark::State &state)
{
    const Label &label = kLabels[state.range(0)];
    const QImage sheet = composedSheet(label);
    const QVector<PlacedSymbol> symbols = symbolsOf(label);
    if (!symbolMismatches(sheet, symbols).isEmpty())
        state.SkipWithError("a symbol does not read back");
    for (auto _ : state)
        benchmark::DoNotOptimize(symbolMismatches(sheet, symbols));
}
BENCHMARK(BM_ReadBackPerPage)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Fitting and drawing the user-information line: a text that fits at once, and one drawn smaller.
void BM_UserInfoLineFitted(benchmark::State &state)
{
    const Label &label = kLabels[state.range(0)];
    QImage sheet = composedSheet(label);
    const TextBox box = sheetLine(text_userinfo_pos, kWorkingSize).box;
    for (auto _ : state)
        benchmark::DoNotOptimize(drawTextInBox(sheet, label.userInfo, box, 24));
}
BENCHMARK(BM_UserInfoLineFitted)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_VerticalStripFitted(benchmark::State &state)
{
    const Label &label = kLabels[state.range(0)];
    for (auto _ : state)
        benchmark::DoNotOptimize(verticalTextStrip(label.bottle));
}
BENCHMARK(BM_VerticalStripFitted)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A whole page with and without the read-back check: what the check adds to a page.
void BM_PageWithReadBack(benchmark::State &state)
{
    QuietMaster master;
    ImageHandler handler(&master);
    handler.setReadBackCheck(state.range(0) != 0);
    const Label &label = kLabels[0];
    for (auto _ : state)
        handler.composeSheet(QStringLiteral("0000"), label.cell, label.bottle, label.userInfo, kBatchCellSymbolSize);
}
BENCHMARK(BM_PageWithReadBack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarksInWorkFolder(argc, argv);
}
