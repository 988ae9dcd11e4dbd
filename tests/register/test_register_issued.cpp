// Sample IDs issued before, found in the label register by orvela-cli check, batch and single, on
// both engines.

#include "RegisterFixture.h"
#include "TestSupport.h"
#include "WorkbookWriter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>

namespace {

// The form of the finding, as the register below holds the label (its run started 13:02 UTC, in
// the time zone of the runs below 14:02).
const QString kIssuedText = QStringLiteral("3A123001 issued 2026-12-10 14:02 by jdoe on lab-pc-3: plates-12.pdf, page 4");
const QStringList kIssuedIds{QStringLiteral("3A000001"), QStringLiteral("3A000002"), QStringLiteral("3A000003"),
                             QStringLiteral("3A123001"), QStringLiteral("00000123")};

WrittenRow rowWith(const QString &sampleId)
{
    return {{sampleId, QStringLiteral("001"), QStringLiteral("A"), QStringLiteral("XY"), sampleId, QStringLiteral("Y"),
             QStringLiteral("Plate 7")}};
}

class IssuedIdsTest : public RegisterTest {
protected:
    void SetUp() override
    {
        RegisterTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVELA_RESOURCES_DIR "/background.png"),
                                QDir(folder()).filePath(QStringLiteral("background.png"))));
        ASSERT_TRUE(m_out.isValid());
    }

    QString givenUrl() { return postgres() ? urlOf() : QStringLiteral("sqlite:") + targetOf().sqlitePath; }
    QString out() const { return m_out.path(); }

    void writeSettings(const QByteArray &labelRegisterSection)
    {
        QFile settings(QDir(folder()).filePath(QStringLiteral("Orvela_Tessaroon.ini")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write("[General]\ncell_op=A\n\n[Label register]\n" + labelRegisterSection + "\n");
    }

    ProcessResult cli(const QStringList &args)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("ORVELA_REGISTER"));
        environment.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder());
        process.start(QStringLiteral(ORVELA_CLI_PATH), args);
        ProcessResult result;
        if (!process.waitForFinished(120000))
            return result;
        result.exitCode = process.exitCode();
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // A delivered run of the sample IDs, one a page, from plates-12.pdf by jdoe on lab-pc-3,
    // started 2026-12-10 13:02 UTC.
    void issue(const QStringList &ids)
    {
        {
            Result<Register> reg = openRegister();
            ASSERT_TRUE(reg.ok()) << reg.reason().toStdString();
            recordRun(reg.value(), runFor(QStringLiteral("/labels/plates-12.pdf"), int(ids.size())), labelsWith(ids));
        }
        OutsideConnection sql(targetOf());
        ASSERT_TRUE(sql.exec(QStringLiteral("UPDATE runs SET started = ?, os_user = ?, workstation = ?"),
                             {QStringLiteral("2026-12-10T13:02:41.000Z"), QStringLiteral("jdoe"), QStringLiteral("lab-pc-3")}))
            << sql.error().toStdString();
    }

    qint64 runsInRegister()
    {
        OutsideConnection sql(targetOf());
        return sql.value(QStringLiteral("SELECT count(*) FROM runs")).toLongLong();
    }

    QString workbook(const QVector<WrittenRow> &rows)
    {
        const QString path = QDir(out()).filePath(QStringLiteral("plates.xlsx"));
        writeLabelWorkbook(path, rows);
        return path;
    }

    QStringList singleArgs(const QString &sampleId)
    {
        return {QStringLiteral("single"),         QStringLiteral("--folder"),       out(),
                QStringLiteral("--register"),     givenUrl(),                       QStringLiteral("--cell-sample-id"),
                sampleId,                         QStringLiteral("--cell-method-id"), QStringLiteral("001"),
                QStringLiteral("--cell-op"),      QStringLiteral("A"),              QStringLiteral("--cell-user"),
                QStringLiteral("XY"),             QStringLiteral("--bot-sample-id"), sampleId,
                QStringLiteral("--bot-user"),     QStringLiteral("Y"),              QStringLiteral("--user-info"),
                QStringLiteral("Plate 7")};
    }

private:
    QTemporaryDir m_out;
};

// The findings of the rule issued-before, by the sample ID looked up.
QMap<QString, QJsonObject> issuedFindings(const QString &json)
{
    QMap<QString, QJsonObject> found;
    for (const QJsonValue &f : QJsonDocument::fromJson(json.toUtf8()).array()) {
        if (f.toObject().value(QStringLiteral("rule")).toString() == QLatin1String("issued-before"))
            found.insert(f.toObject().value(QStringLiteral("value")).toString(), f.toObject());
    }
    return found;
}

} // namespace

TEST_P(IssuedIdsTest, CheckNamesAnIdIssuedBeforeAsWarningOrRefusedAsError)
{
    issue(kIssuedIds);
    // "123" is padded to the 00000123 its label shows, which was issued before.
    const QString book = workbook({rowWith(QStringLiteral("3B000009")), rowWith(QStringLiteral("3A123001")),
                                   rowWith(QStringLiteral("123"))});
    const struct {
        const char *setting;
        const char *kind;
        int exitCode;
    } cases[] = {{"", "warning", 0}, {"refuse_issued_ids = false", "warning", 0}, {"refuse_issued_ids = true", "error", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting);
        writeSettings(c.setting);
        const ProcessResult result = cli({QStringLiteral("check"), book, QStringLiteral("--json"), QStringLiteral("--register"), givenUrl()});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
        const QMap<QString, QJsonObject> found = issuedFindings(result.out);
        ASSERT_EQ(found.keys(), (QStringList{QStringLiteral("00000123"), QStringLiteral("3A123001")})) << result.out.toStdString();
        const QJsonObject finding = found.value(QStringLiteral("3A123001"));
        EXPECT_EQ(finding.value(QStringLiteral("message")).toString(), kIssuedText) << result.out.toStdString();
        EXPECT_EQ(finding.value(QStringLiteral("address")).toString(), QStringLiteral("B4"));
        EXPECT_EQ(finding.value(QStringLiteral("kind")).toString(), QLatin1String(c.kind));
        EXPECT_EQ(found.value(QStringLiteral("00000123")).value(QStringLiteral("address")).toString(), QStringLiteral("B5"));
        EXPECT_TRUE(found.value(QStringLiteral("00000123")).value(QStringLiteral("message")).toString().endsWith(
            QStringLiteral("plates-12.pdf, page 5")));
    }
    // Without --json, one line of it.
    const ProcessResult lines = cli({QStringLiteral("check"), book, QStringLiteral("--register"), givenUrl()});
    EXPECT_TRUE(lines.out.contains(QStringLiteral("error: ") + kIssuedText + QLatin1Char('\n'))) << lines.out.toStdString();
}

TEST_P(IssuedIdsTest, BatchWarnsOfTenIdsAndCountsTheOthersThenDeliversAsBefore)
{
    QStringList ids;
    QVector<WrittenRow> rows;
    for (int i = 1; i <= 12; ++i) {
        ids << QStringLiteral("3A1230%1").arg(i, 2, 10, QLatin1Char('0'));
        rows << rowWith(ids.last());
    }
    issue(ids);
    const QString book = workbook(rows);
    const ProcessResult result = cli({QStringLiteral("batch"), book, QStringLiteral("--register"), givenUrl()});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out.count(QStringLiteral(" issued 2026-12-10 14:02 by jdoe on lab-pc-3: plates-12.pdf, page ")), 10)
        << result.out.toStdString();
    EXPECT_TRUE(result.out.contains(QStringLiteral("3A123001 issued 2026-12-10 14:02 by jdoe on lab-pc-3: plates-12.pdf, page 1")));
    EXPECT_FALSE(result.out.contains(QStringLiteral("3A123011 issued")));
    EXPECT_TRUE(result.out.contains(QStringLiteral("2 more sample IDs issued before"))) << result.out.toStdString();
    EXPECT_TRUE(QFileInfo(QDir(out()).filePath(QStringLiteral("plates.pdf"))).isFile());
    EXPECT_EQ(runsInRegister(), 2);
}

TEST_P(IssuedIdsTest, RefusingSettingStopsBatchBeforeItsFirstPageAndSingleBeforeItsPdf)
{
    issue(kIssuedIds);
    writeSettings("refuse_issued_ids = true");
    const QString book = workbook({rowWith(QStringLiteral("3B000009")), rowWith(QStringLiteral("3A123001"))});
    const ProcessResult batch = cli({QStringLiteral("batch"), book, QStringLiteral("--register"), givenUrl()});
    EXPECT_EQ(batch.exitCode, 1);
    EXPECT_TRUE(batch.out.contains(kIssuedText)) << batch.out.toStdString();
    EXPECT_FALSE(batch.out.contains(QStringLiteral("Start to generate barcode image"))) << batch.out.toStdString();
    const ProcessResult single = cli(singleArgs(QStringLiteral("3A123001")));
    EXPECT_EQ(single.exitCode, 1);
    EXPECT_TRUE(single.out.contains(kIssuedText)) << single.out.toStdString();
    EXPECT_EQ(QDir(out()).entryList({QStringLiteral("*.pdf")}, QDir::Files), QStringList());
    EXPECT_EQ(runsInRegister(), 1);
    // A fresh ID still makes its label.
    const ProcessResult fresh = cli(singleArgs(QStringLiteral("3A123002")));
    EXPECT_EQ(fresh.exitCode, 0) << fresh.err.toStdString();
    EXPECT_EQ(runsInRegister(), 2);
}

TEST_P(IssuedIdsTest, SettingThatIsNeitherTrueNorFalseIsRefusedByName)
{
    writeSettings("refuse_issued_ids = yes");
    const QString book = workbook({rowWith(QStringLiteral("3B000009"))});
    const ProcessResult check = cli({QStringLiteral("check"), book, QStringLiteral("--register"), givenUrl()});
    const ProcessResult batch = cli({QStringLiteral("batch"), book, QStringLiteral("--register"), givenUrl()});
    const ProcessResult single = cli(singleArgs(QStringLiteral("3A123002")));
    for (const ProcessResult *result : {&check, &batch, &single}) {
        EXPECT_EQ(result->exitCode, 1);
        EXPECT_TRUE((result->out + result->err).contains(QStringLiteral("refuse_issued_ids = \"yes\""))) << result->err.toStdString();
    }
    EXPECT_EQ(QDir(out()).entryList({QStringLiteral("*.pdf")}, QDir::Files), QStringList());
}

TEST_P(IssuedIdsTest, UnreachableRegisterIsSaidAndTheCheckStillRuns)
{
    QString url = givenUrl();
    if (postgres()) {
        url = url.replace(targetOf().database, targetOf().database + QStringLiteral("_absent"));
    } else {
        QFile damaged(targetOf().sqlitePath);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write(QByteArray(8192, 'x'));
    }
    const QString book = workbook({rowWith(QStringLiteral("3B000009"))});
    const ProcessResult check = cli({QStringLiteral("check"), book, QStringLiteral("--json"), QStringLiteral("--register"), url});
    EXPECT_EQ(check.exitCode, 0) << check.err.toStdString();
    const QJsonArray findings = QJsonDocument::fromJson(check.out.toUtf8()).array();
    ASSERT_EQ(findings.size(), 1) << check.out.toStdString();
    EXPECT_EQ(findings[0].toObject().value(QStringLiteral("rule")).toString(), QStringLiteral("register-not-asked"));
    EXPECT_EQ(findings[0].toObject().value(QStringLiteral("kind")).toString(), QStringLiteral("warning"));
    EXPECT_TRUE(findings[0].toObject().value(QStringLiteral("message")).toString().contains(QStringLiteral("could not be asked")));
    // A run says so in a warning line and delivers its PDF.
    const ProcessResult batch = cli({QStringLiteral("batch"), book, QStringLiteral("--register"), url});
    EXPECT_EQ(batch.exitCode, 0) << batch.err.toStdString();
    EXPECT_EQ(batch.out.count(QStringLiteral("could not be asked whether these sample IDs were issued before")), 1)
        << batch.out.toStdString();
    EXPECT_TRUE(QFileInfo(QDir(out()).filePath(QStringLiteral("plates.pdf"))).isFile());
}

INSTANTIATE_TEST_SUITE_P(BothEngines, IssuedIdsTest, ::testing::Values(Engine::Sqlite, Engine::Postgres), engineName);
