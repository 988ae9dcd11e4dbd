// Sample IDs issued before, in the window: the preview's findings, Batch Mode and Single Mode ask
// the working folder's label register (labels.sqlite) off the window's thread.
#include "AppFixture.h"
#include "WorkbookWriter.h"
#include "register/Register.h"

#include <QDir>
#include <QFile>
#include <QPushButton>

namespace {

// Each test prepares the working folder before the application starts, by writing a register, a
// settings file or both, then calls startApp and judges the outcome by the log lines and the PDFs
// on disk.
class IssuedWindowTest : public AppFixture {
protected:
    // The application is not started here, since a test must first be able to write the register
    // and the settings it is to find.
    void SetUp() override { ASSERT_TRUE(out.isValid() && books.isValid()); }

    // The working folder's register holds a delivered run of the sample IDs, one a page.
    void issue(const QStringList &ids)
    {
        // With no URL given the target comes from the current folder, so this helper relies on
        // that folder being the one the application works in.
        const Result<RegisterTarget> target = parseRegisterUrl(QString(), QDir::currentPath());
        ASSERT_TRUE(target.ok());
        Result<Register> reg = Register::open(target.value(), QDir::currentPath());
        // ASSERT macros return from the function they stand in, which must be void; a failure here
        // ends the helper and not the calling test.
        ASSERT_TRUE(reg.ok()) << reg.reason().toStdString();
        RunRecord run;
        run.mode = QStringLiteral("batch");
        run.pdfPath = QStringLiteral("/labels/plates-12.pdf");
        // A made-up digest of the right length, 64 hex digits for SHA-256; the PDF it is meant for
        // is not created.
        run.pdfSha256 = QString(64, QLatin1Char('e'));
        run.pageCount = int(ids.size());
        QList<LabelRecord> labels;
        for (const QString &id : ids) {
            LabelRecord label;
            // The size is read before the append, so the first ID gets page 1 and the second page
            // 2.
            label.page = int(labels.size()) + 1;
            // The one ID goes into both sample fields, and still the tests below count a single
            // log line for it.
            label.values[LabelField::CellSampleId] = id;
            label.values[LabelField::BotSampleId] = id;
            labels << label;
        }
        const Result<RunTicket> ticket = reg.value().beginRun(run, labels);
        ASSERT_TRUE(ticket.ok() && !ticket.value().journalled()) << ticket.reason().toStdString();
        ASSERT_TRUE(reg.value().finishRun(ticket.value(), RunOutcome::Delivered, run.pdfSha256).ok());
    }

    void refuseIssuedIds(const QByteArray &value)
    {
        QFile settings(QStringLiteral("Orvela_Tessaroon.ini"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The value is written as it comes, so a test can also store one that is neither true nor
        // false.
        settings.write("[Label register]\nrefuse_issued_ids = " + value + "\n");
    }

    QString openWorkbook(const QVector<WrittenRow> &rows)
    {
        const QString path = QDir(books.path()).filePath(QStringLiteral("plates.xlsx"));
        writeLabelWorkbook(path, rows);
        fileAnswer = path;
        controller->pushButton->click();
        // An EXPECT, because ASSERT does not compile in a function that returns a value. The wait
        // is needed because the check does not run on the window's thread.
        EXPECT_TRUE(waitFor([&] { return !logLines().filter(QStringLiteral(" Checked plates.xlsx")).isEmpty(); }));
        return path;
    }

    bool runBatch()
    {
        controller->pushButton_generator->click();
        // Both conditions must hold: the controller is idle and the button has its resting text
        // again. False means that 60 seconds ran out.
        return waitFor([this] { return !controller->isBusy() && controller->pushButton_generator->text() == "Generate"; },
                       60000);
    }

    // Counts lines that contain the text, over the whole log since the start, so an expected 1
    // also rules out an earlier mention.
    int linesWith(const QString &text) const { return logLines().filter(text).size(); }

    QTemporaryDir out;
    QTemporaryDir books;
};

} // namespace

TEST_F(IssuedWindowTest, PreviewFindsTheIdAndABatchWarnsAndStillDelivers)
{
    const QVector<WrittenRow> rows = validRows(3);
    // One of three rows is issued, which must give exactly one warning at the check and one line
    // naming the ID in the batch.
    issue({rows[1].values[0]});
    startApp();
    controller->setPauseScale(0.01);
    openWorkbook(rows);
    EXPECT_EQ(linesWith(QStringLiteral(" Checked plates.xlsx: 3 data rows, no errors, 1 warning; see the preview")), 1)
        << logLines().join('\n').toStdString();
    ASSERT_TRUE(runBatch());
    EXPECT_EQ(linesWith(rows[1].values[0] + QStringLiteral(" issued ")), 1) << logLines().join('\n').toStdString();
    EXPECT_EQ(linesWith(QStringLiteral(": plates-12.pdf, page 1")), 1);
    EXPECT_TRUE(QFile::exists(QDir(books.path()).filePath(QStringLiteral("plates.pdf"))));
}

TEST_F(IssuedWindowTest, RefusingSettingStopsABatchBeforeItsFirstPageAndASingleBeforeItsPdf)
{
    const QVector<WrittenRow> rows = validRows(3);
    // The first ID is in the workbook and stops the batch; the second is typed into Single Mode
    // further down.
    issue({rows[2].values[0], QStringLiteral("3A123001")});
    refuseIssuedIds("true");
    startApp();
    controller->setPauseScale(0.01);
    openWorkbook(rows);
    // The finding that was a warning in the test above is counted as an error once the setting
    // refuses issued IDs.
    EXPECT_EQ(linesWith(QStringLiteral(" Checked plates.xlsx: 3 data rows, 1 error, no warnings")), 1)
        << logLines().join('\n').toStdString();
    ASSERT_TRUE(runBatch());
    EXPECT_EQ(linesWith(QStringLiteral(" >>> ERROR: ") + rows[2].values[0] + QStringLiteral(" issued ")), 1)
        << logLines().join('\n').toStdString();
    // No page was begun: the refusal comes before the first barcode image, not after some of the
    // work.
    EXPECT_EQ(linesWith(QStringLiteral("Start to generate barcode image")), 0);
    EXPECT_FALSE(QFile::exists(QDir(books.path()).filePath(QStringLiteral("plates.pdf"))));

    setFields({"3A123001", "001", "A", "XXXX", "B7654321", "Z", "Plate 7"});
    folderAnswer = out.path();
    controller->pushButton_gt->click();
    EXPECT_EQ(linesWith(QStringLiteral(" >>> ERROR: 3A123001 issued ")), 1) << logLines().join('\n').toStdString();
    EXPECT_EQ(QDir(out.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files), QStringList());
    // Another ID still makes its label.
    setFields({"3A123002", "001", "A", "XXXX", "B7654321", "Z", "Plate 7"});
    controller->pushButton_gt->click();
    // The folder was empty after the refused click, so the one PDF comes from the second.
    EXPECT_EQ(QDir(out.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files).size(), 1) << logLines().join('\n').toStdString();
}

TEST_F(IssuedWindowTest, SettingThatIsNeitherTrueNorFalseStopsTheRunNamingIt)
{
    // No run is registered in this test, so the stop can come from the setting alone and not from
    // the ID.
    refuseIssuedIds("maybe");
    startApp();
    setFields({"3A123002", "001", "A", "XXXX", "B7654321", "Z", "Plate 7"});
    folderAnswer = out.path();
    controller->pushButton_gt->click();
    EXPECT_EQ(linesWith(QStringLiteral(" >>> ERROR: The setting refuse_issued_ids = \"maybe\"")), 1)
        << logLines().join('\n').toStdString();
    EXPECT_EQ(QDir(out.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files), QStringList());
}
