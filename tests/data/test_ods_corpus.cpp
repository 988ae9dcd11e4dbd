// A sample of the shared real-world .xlsx corpus, converted to .ods by LibreOffice at test time,
// through the reader, the check and the loader: no crash, no hang, every failure a readable line.
// Skipped without the corpus (ORVELA_XLSX_CORPUS, see test_xlsx_corpus.cpp) or without soffice;
// ORVELA_REQUIRE_LIBREOFFICE=1 (CI) turns a missing soffice into a failure.
#include "TestSupport.h"
#include "data/WorkbookCheck.h"
#include "data/barcodeData.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

constexpr int kSample = 12; // every so many-th file, sorted by path, about a dozen in all

TEST(OdsCorpus, SampleConvertedByLibreOfficeOpensWithoutACrash)
{
    const QString corpus = qEnvironmentVariable("ORVELA_XLSX_CORPUS");
    if (corpus.isEmpty() || !QFileInfo(corpus).isDir())
        GTEST_SKIP() << "ORVELA_XLSX_CORPUS names no folder: the shared .xlsx corpus is not part of the repository";
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        if (qEnvironmentVariable("ORVELA_REQUIRE_LIBREOFFICE") == QLatin1String("1"))
            FAIL() << "soffice (LibreOffice) is not installed (ORVELA_REQUIRE_LIBREOFFICE=1)";
        GTEST_SKIP() << "soffice (LibreOffice) is not installed: it converts the sample to .ods";
    }
    QStringList files;
    QDirIterator it(corpus, {QStringLiteral("*.xlsx")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    ASSERT_FALSE(files.isEmpty());
    QStringList sample;
    for (int i = 0; i < files.size(); i += std::max(1, int(files.size() / kSample)))
        sample << files[i];

    QTemporaryDir out, home;
    const ProcessResult r = runProcess(QStringLiteral("env"),
                                       QStringList{"HOME=" + home.path(), soffice, "--headless", "--convert-to", "ods",
                                                   "--outdir", out.path()}
                                           + sample,
                                       out.path(), 600000);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList converted = QDir(out.path()).entryList({QStringLiteral("*.ods")}, QDir::Files);
    EXPECT_GE(converted.size(), sample.size() * 3 / 4) << r.out.toStdString();
    int loaded = 0;
    for (const QString &name : converted) {
        const QString path = QDir(out.path()).filePath(name);
        const WorkbookCheck check = checkWorkbook(path, QStringLiteral("Sheet1"));
        for (const WorkbookFinding &f : check.findings)
            EXPECT_FALSE(f.message.isEmpty()) << name.toStdString();
        RecordingMaster master;
        BarcodeData record(&master, path, QStringLiteral("Sheet1"));
        record.checkValidity();
        const QStringList lines = master.messages();
        ASSERT_GE(lines.size(), 2) << name.toStdString();
        if (lines[1].startsWith(QLatin1String(" Exception ")))
            EXPECT_GT(lines[1].size(), 40) << lines[1].toStdString();
        else
            ++loaded;
    }
    EXPECT_GT(loaded, 0);
}

} // namespace
