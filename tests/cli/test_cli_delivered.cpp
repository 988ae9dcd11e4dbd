// What orvela-cli writes besides its status lines: the delivered PDF's full path on standard
// error, and nothing of the toolkit's own (a session without XDG_RUNTIME_DIR included).
#include "TestSupport.h"
#include "WorkbookWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Starts orvela-cli as a child process and compares its exit code and its two output streams with
// the expected text. Both tests enter a ScopedWorkDir first, because the child runs in the current
// folder and the relative paths in the arguments and checks are resolved there. One test covers
// runs that deliver a PDF, the other a refused value and a check of a workbook.
const QString kCli = QStringLiteral(ORVELA_CLI_PATH);
const QStringList kAllValues = {"--cell-sample-id", "3A123001", "--cell-method-id", "001", "--cell-op", "A",
                                "--cell-user", "XXXX", "--bot-sample-id", "3A123001", "--bot-user", "Y",
                                "--user-info", "Y"};

// Runs orvela-cli in the current folder as a session without a runtime folder would.
ProcessResult cliWithoutRuntimeFolder(const QStringList &args)
{
    return runProcessWithout({"XDG_RUNTIME_DIR"}, kCli, args, QDir::currentPath());
}

QString nativeAbsolute(const QString &path)
{
    // Resolved against the test's current folder, which is also the child's, so both sides name
    // the same file.
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

TEST(CliDelivery, StandardErrorNamesTheDeliveredPdfAndNothingElse)
{
    ScopedWorkDir work;
    ASSERT_TRUE(QDir().mkdir("out"));
    writeLabelWorkbook("plates.xlsx", validRows(2));
    struct Case {
        QStringList args;
        QString folder;  // where the PDF is delivered
        QString pattern; // its name
    };
    // The Single Mode name starts with the time of the run, so only a wildcard can find it; the
    // batch PDF takes the workbook's name and lands beside it.
    const Case cases[] = {
        {QStringList{"single", "--folder", "out"} + kAllValues, "out", "*_barcode.pdf"},
        {{"batch", "plates.xlsx"}, ".", "plates.pdf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ProcessResult r = cliWithoutRuntimeFolder(c.args);
        ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        const QStringList pdfs = QDir(c.folder).entryList({c.pattern}, QDir::Files);
        ASSERT_EQ(pdfs.size(), 1);
        // Comparing the whole stream makes one extra warning line fail the test.
        EXPECT_EQ(r.err, nativeAbsolute(QDir(c.folder).filePath(pdfs[0])) + "\n");
        EXPECT_TRUE(r.out.endsWith(">>> System:  Generate PDF file success!\n")) << r.out.toStdString();
        EXPECT_FALSE(r.out.contains(QDir(c.folder).absolutePath())) << "standard output keeps the status lines only";
    }
}

TEST(CliDelivery, NoPathWhenNoPdfIsDelivered)
{
    ScopedWorkDir work;
    // kAllValues already gives --cell-op A, so the second --cell-op must win for this run to fail.
    const ProcessResult bad = cliWithoutRuntimeFolder(QStringList{"single", "--folder", "."} + kAllValues + QStringList{"--cell-op", "??"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.err, "orvela-cli: Invalid cell op!\n") << "the failure, and no path";
    // No none.xlsx is created, hence 0 rows and 1 error.
    const ProcessResult check = cliWithoutRuntimeFolder({"check", "none.xlsx"});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_TRUE(QRegularExpression("^orvela-cli: none.xlsx: 0 data rows checked, 1 error, 0 warnings\\n$")
                    .match(check.err).hasMatch())
        << check.err.toStdString();
}

} // namespace
