// The window's deliveries in the label register, on both engines: Single Mode and Batch Mode
// record their PDFs, a register that cannot take them leaves the PDF delivered and says so, and
// the start-up settles the runs a killed run left 'delivering'.
#include "../register/RegisterFixture.h"
#include "TestSupport.h"
#include "WorkbookWriter.h"
#include "orvela_Mainwindow.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QThread>

#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs the real window against a label register on SQLite and PostgreSQL and checks what its
// deliveries leave there. The environment variable ORVELA_REGISTER names the register, and each
// test sets it before startApp(). The helpers then fill the fields or write a workbook, press the
// buttons and pump events; the results are read from the log, the output folder and the database
// over a connection separate from the window's. TearDown takes the window down and clears the
// variable before the base fixture cleans up.
QString sha256OfFile(const QString &path)
{
    QFile file(path);
    // The empty string equals no digest, so a missing PDF fails the comparison instead of passing
    // it.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

// Each test runs once per engine; postgres() tells the two apart where the preparation differs.
class RegisterWindowTest : public RegisterTest {
protected:
    void SetUp() override
    {
        RegisterTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be looked for here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(out.isValid());
    }

    void TearDown() override
    {
        // The controller goes first because it works on widgets that live in the window. The
        // variable is cleared so that the next test does not inherit this register.
        controller.reset();
        window.reset();
        qunsetenv("ORVELA_REGISTER");
        RegisterTest::TearDown();
    }

    // The register the window is to use, as the environment names it.
    void useRegister() { qputenv("ORVELA_REGISTER", (postgres() ? urlOf() : QStringLiteral("sqlite:") + targetOf().sqlitePath).toUtf8()); }

    // Both dialogs are answered by functions that read `out` and `book` when called, so
    // makeBatch() can set the workbook after the window has started.
    void startApp()
    {
        window = std::make_unique<QMainWindow>();
        controller = std::make_unique<orvela_Mainwindow>();
        controller->setupUi(window.get());
        controller->chooseFolder = [this](const QString &, const QString &) { return out.path(); };
        controller->chooseFile = [this](const QString &, const QString &, const QString &) { return book; };
        controller->setPauseScale(0.01);
    }

    // The one sample id goes into both the cell and the bottle field. There is no wait after the
    // click: the press has done its work when it returns.
    void makeSingle(const QString &sampleId)
    {
        QTextEdit *fields[] = {controller->textEdit_1, controller->textEdit_2, controller->textEdit_3,
                               controller->textEdit_4, controller->textEdit_5, controller->textEdit_6,
                               controller->textEdit_7};
        const QStringList values{sampleId, "001", "A", "XXXX", sampleId, "Z", "Plate 7"};
        for (int i = 0; i < 7; ++i)
            fields[i]->setPlainText(values[i]);
        controller->pushButton_gt->click();
    }

    // The result is plates.pdf beside the workbook, with one label per row.
    void makeBatch(int rows)
    {
        book = QDir(out.path()).filePath("plates.xlsx");
        writeLabelWorkbook(book, validRows(rows));
        controller->pushButton->click();
        controller->pushButton_generator->click();
        // Waits for both signs of the end, the busy flag and the button's text back at "Generate".
        // A failure here returns only from this helper, not from the test that called it.
        ASSERT_TRUE(waitFor([this] { return !controller->isBusy() && controller->pushButton_generator->text() == "Generate"; }));
    }

    // Cuts the first 19 characters off each line, so that the rest starts with the " >>> " the
    // tests compare, and leaves out empty lines.
    QStringList logLines() const
    {
        QStringList lines;
        for (QTextBlock b = controller->textBrowser->document()->begin(); b.isValid(); b = b.next()) {
            if (!b.text().isEmpty())
                lines << b.text().mid(19);
        }
        return lines;
    }

    // Pumps events in short slices so that the window's work can go on, then once more before the
    // final answer. The predicate is called many times and must not change anything.
    template <typename Pred>
    bool waitFor(Pred pred, int timeoutMs = 60000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!pred() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        QCoreApplication::processEvents();
        return pred();
    }

    // Declared first and therefore destroyed last, after the output folder and the window.
    ScopedWorkDir work;
    QTemporaryDir out;
    QString book;
    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<orvela_Mainwindow> controller;
};

TEST_P(RegisterWindowTest, SingleAndBatchDeliveriesAreRecorded)
{
    useRegister();
    startApp();
    makeSingle("3A123001");
    makeBatch(2);
    // The single sheet's name is not known beforehand, so it is found by its ending.
    const QStringList singles = QDir(out.path()).entryList({"*_barcode.pdf"}, QDir::Files);
    ASSERT_EQ(singles.size(), 1) << logLines().join('\n').toStdString();
    EXPECT_TRUE(logLines().filter("label register").isEmpty()) << logLines().join('\n').toStdString();

    OutsideConnection sql(targetOf());
    ASSERT_TRUE(sql.open()) << sql.error().toStdString();
    // Run ids follow the order of the presses: 1 is the single sheet with one label, 2 the batch
    // with its two rows.
    const struct {
        qint64 run;
        const char *mode;
        QString pdf;
        int labels;
    } runs[] = {{1, "single", QDir(out.path()).filePath(singles.first()), 1}, {2, "batch", QDir(out.path()).filePath("plates.pdf"), 2}};
    for (const auto &run : runs) {
        SCOPED_TRACE(run.mode);
        EXPECT_EQ(sql.value("SELECT mode FROM runs WHERE id = ?", {run.run}).toString(), QLatin1String(run.mode));
        EXPECT_EQ(sql.value("SELECT outcome FROM runs WHERE id = ?", {run.run}).toString(), QStringLiteral("delivered"));
        EXPECT_EQ(sql.value("SELECT pdf_path FROM runs WHERE id = ?", {run.run}).toString(), run.pdf);
        EXPECT_EQ(sql.value("SELECT pdf_sha256 FROM runs WHERE id = ?", {run.run}).toString(), sha256OfFile(run.pdf));
        EXPECT_EQ(sql.value("SELECT count(*) FROM labels WHERE run_id = ?", {run.run}).toInt(), run.labels);
    }
    // Opened afresh to let the register check itself. The first ok() below says that the check
    // could be carried out, the second that it found nothing broken.
    Result<Register> reg = openRegister();
    ASSERT_TRUE(reg.ok()) << reg.reason().toStdString();
    const Result<VerifyReport> report = reg.value().verify();
    ASSERT_TRUE(report.ok());
    EXPECT_TRUE(report.value().ok()) << report.value().broken.toStdString();
    EXPECT_EQ(report.value().runs, 2);
}

// One PDF from each mode must be delivered although the register refuses both, and each must get
// its own error line saying where the records went.
TEST_P(RegisterWindowTest, RegisterThatCannotTakeTheRecordsStillGetsThePdfDeliveredAndSaysSo)
{
    {
        Result<Register> reg = openRegister(); // the tables
        ASSERT_TRUE(reg.ok()) << reg.reason().toStdString();
    }
    const RegisterTarget target = targetOf();
    if (postgres()) {
        OutsideConnection sql(target);
        // The setting applies to sessions opened from now on, so the window's later connection can
        // read but not write.
        ASSERT_TRUE(sql.exec(QStringLiteral("ALTER DATABASE %1 SET default_transaction_read_only = on").arg(target.database)));
    } else {
        // The file stays in place but holds 8192 times the letter x, which has no SQLite header
        // and cannot be opened as a database.
        QFile damaged(target.sqlitePath);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write(QByteArray(8192, 'x'));
    }
    useRegister();
    startApp();
    makeSingle("3A123001");
    makeBatch(2);
    EXPECT_EQ(QDir(out.path()).entryList({"*_barcode.pdf"}, QDir::Files).size(), 1) << logLines().join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(QDir(out.path()).filePath("plates.pdf")));
    const QStringList said = logLines().filter(" >>> ERROR:   The labels of this PDF were not recorded in the label register: ");
    ASSERT_EQ(said.size(), 2) << logLines().join('\n').toStdString();
    for (const QString &line : said)
        EXPECT_TRUE(line.contains("kept in the journal")) << line.toStdString();
    if (postgres()) {
        OutsideConnection sql(target);
        // This new session starts read-only as well, so it first lifts that for itself; otherwise
        // the ALTER DATABASE that resets the default would be refused.
        ASSERT_TRUE(sql.exec(QStringLiteral("SET default_transaction_read_only = off")));
        ASSERT_TRUE(sql.exec(QStringLiteral("ALTER DATABASE %1 SET default_transaction_read_only = off").arg(target.database)));
    }
}

TEST_P(RegisterWindowTest, StartUpSettlesRunsLeftDelivering)
{
    {
        // Two runs killed after writing 'delivering': one PDF was delivered, one was not.
        Result<Register> reg = openRegister();
        ASSERT_TRUE(reg.ok()) << reg.reason().toStdString();
        for (const char *name : {"delivered.pdf", "never.pdf"}) {
            const QString pdf = QDir(out.path()).filePath(name);
            QFile file(pdf);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("%PDF-1.7 ") + name);
            // Closed before hashing, so that the digest covers the bytes on disk.
            file.close();
            // beginRun() with nothing after it leaves the run at 'delivering', as a killed process
            // would. A journalled ticket would mean that the row is not in the register and there
            // is nothing to settle.
            const Result<RunTicket> ticket = reg.value().beginRun(runFor(pdf, 1, sha256OfFile(pdf)), labelsWith({"3C000001"}));
            ASSERT_TRUE(ticket.ok() && !ticket.value().journalled()) << ticket.reason().toStdString();
        }
        // Removed only after its digest was recorded, which makes run 2 the one whose PDF never
        // arrived.
        QFile::remove(QDir(out.path()).filePath("never.pdf"));
    }
    useRegister();
    startApp();
    // No button is pressed: the start alone has to settle the runs and report them in one line.
    ASSERT_TRUE(waitFor([this] { return !logLines().filter("Interrupted runs").isEmpty(); }, 5000));
    EXPECT_EQ(logLines().filter("Interrupted runs"),
              QStringList{" >>> System:   Interrupted runs settled in the label register: 1 completed, 1 marked failed"});
    OutsideConnection sql(targetOf());
    EXPECT_EQ(sql.value("SELECT outcome FROM runs WHERE id = 1").toString(), QStringLiteral("delivered"));
    EXPECT_EQ(sql.value("SELECT outcome FROM runs WHERE id = 2").toString(), QStringLiteral("failed"));
}

// A PostgreSQL server that takes the connection and never answers holds Single Mode only for the
// window's connect timeout: the PDF is delivered and the records wait in the journal.
TEST_P(RegisterWindowTest, SilentPostgresServerLeavesThePdfDeliveredAndTheRecordsInTheJournal)
{
    if (!postgres())
        GTEST_SKIP() << "a PostgreSQL server's silence";
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    // The port stays 0, so the system picks a free one, and getsockname() below tells which.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 4), 0); // connections are taken by the system, never answered
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    qputenv("ORVELA_REGISTER", QStringLiteral("postgresql://lab@127.0.0.1:%1/labels").arg(ntohs(address.sin_port)).toUtf8());
    startApp();
    makeSingle("3A123001");
    // Kept open until the press has returned; closed earlier, the connection would be refused
    // instead of left waiting.
    close(listener);
    EXPECT_EQ(QDir(out.path()).entryList({"*_barcode.pdf"}, QDir::Files).size(), 1) << logLines().join('\n').toStdString();
    const QStringList said = logLines().filter(" >>> ERROR:   The labels of this PDF were not recorded in the label register: ");
    ASSERT_EQ(said.size(), 1) << logLines().join('\n').toStdString();
    EXPECT_TRUE(said.first().contains("kept in the journal")) << said.first().toStdString();
}

// engineName supplies the suffix that tells the two runs of a test apart.
INSTANTIATE_TEST_SUITE_P(BothEngines, RegisterWindowTest, ::testing::Values(Engine::Sqlite, Engine::Postgres), engineName);

} // namespace
