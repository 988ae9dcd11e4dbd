// A label draws its value or is not made: orvela-cli refuses, in Single Mode and in Batch Mode,
// a value holding a character that no font of the program draws, a lone surrogate or a control
// character, naming the field or cell and the character; a value option that is not UTF-8 is a
// usage error. Hangul and emoji are drawn.
#include "TestSupport.h"
#include "WorkbookWriter.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Feeds orvela-cli values that cannot be drawn, through command line options and through workbook
// cells, and expects a precise message, a failing exit code and no PDF. A positive case reads the
// text back out of the delivered PDF. Each run gets a fresh temporary folder for its output, so a
// leftover PDF can only come from that run.
const QString kCli = QStringLiteral(ORVELA_CLI_PATH);

QStringList singleArguments(const QString &folder, const QString &userInfo, const QString &botUser = "Y")
{
    // The other values stay fixed and are accepted, so a refusal can come only from the two
    // parameters.
    return {"single", "--folder", folder, "--cell-sample-id", "3A123001", "--cell-method-id", "001",
            "--cell-op", "A", "--cell-user", "XXXX", "--bot-sample-id", "3A123001", "--bot-user", botUser,
            "--user-info", userInfo};
}

// Status lines without their time stamps.
QStringList statusLines(const QString &out)
{
    QStringList lines;
    // Cuts the first 19 characters and keeps the space before ">>>", which is why the expected
    // lines begin with a space.
    for (const QString &line : out.split('\n', Qt::SkipEmptyParts))
        lines << line.mid(19);
    return lines;
}

QString pdfText(const QString &pdf)
{
    // The final "-" sends the text to standard output, where runProcess collects it.
    return runProcess("pdftotext", {"-q", "-raw", pdf, "-"}, QDir::currentPath()).out;
}

} // namespace

TEST(CliDrawnValues, SingleRefusesWhatNoLabelCanDrawNamingTheFieldAndTheCharacter)
{
    // The literals are UTF-8 bytes: \xC2\x9B is the two-byte form of U+009B, a control character
    // above the ASCII range.
    const struct {
        const char *userInfo;
        const char *botUser;
        const char *line;
    } cases[] = {
        {"Probe \u0915", "Y", "Invalid user info! User information cannot be drawn on the label: it holds U+0915, which "
                              "no font of the program draws."},
        {"bell \x07", "Y", "Invalid user info! User information cannot be drawn on the label: it holds U+0007, a "
                           "control character."},
        {"ok", "\xC2\x9B", "Invalid bottle/vial user info! Bottle/vial user code cannot be drawn on the label: it "
                           "holds U+009B, a control character."},
    };
    for (const auto &c : cases) {
        ScopedWorkDir work;
        QTemporaryDir out;
        const ProcessResult r = runProcess(
            kCli, singleArguments(out.path(), QString::fromUtf8(c.userInfo), QString::fromUtf8(c.botUser)),
            QDir::currentPath());
        EXPECT_EQ(r.exitCode, 1) << c.line;
        // Comparing the whole list also proves that no other status line was written.
        EXPECT_EQ(statusLines(r.out), QStringList{QStringLiteral(" >>> ERROR: ") + QString::fromUtf8(c.line)});
        EXPECT_TRUE(QDir(out.path()).isEmpty()) << c.line;
    }
}

TEST(CliDrawnValues, HangulAndEmojiAreDrawnAndFoundInTheTextLayer)
{
    ScopedWorkDir work;
    QTemporaryDir out;
    // Both emoji lie above U+FFFF, so each is a surrogate pair in the QString: a proper pair must
    // pass where a lone half is refused.
    const QString info = QString::fromUtf8("\uD55C\uAE00 \U0001F9EA \U0001F44D");
    const ProcessResult r = runProcess(kCli, singleArguments(out.path(), info, QString::fromUtf8("\uD55C")),
                                       QDir::currentPath());
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    const QStringList pdfs = QDir(out.path()).entryList({"*.pdf"});
    ASSERT_EQ(pdfs.size(), 1);
    EXPECT_TRUE(pdfText(QDir(out.path()).filePath(pdfs.first())).contains(info));
}

TEST(CliDrawnValues, ValueOptionThatIsNotUtf8IsAUsageError)
{
    ScopedWorkDir work;
    QTemporaryDir out;
    // Bytes that are no UTF-8 cannot travel in a QString: a shell passes them on.
    const QString values = "--cell-sample-id 3A123001 --cell-method-id 001 --cell-op A --cell-user XXXX "
                           "--bot-sample-id 3A123001 --bot-user Y";
    // printf turns the octal escapes into raw bytes. \351 is 0xE9, which opens a three-byte
    // sequence that never continues; \377 is 0xFF, which UTF-8 never uses; \355\240\200 is ED A0
    // 80, which would decode to U+D800.
    const struct {
        const char *argument;
        const char *option;
    } cases[] = {{"--user-info \"$(printf 'caf\\351')\"", "--user-info"},
                 {"--user-info=\"$(printf '\\377')\"", "--user-info"},
                 {"--user-info x --cell-user \"$(printf '\\355\\240\\200')\"", "--cell-user"}}; // an encoded surrogate
    for (const auto &c : cases) {
        // sh takes the first argument after the script as $0 and the next as $1, so both paths
        // arrive without being quoted into the script. With exec the exit code is the program's
        // own.
        const QString script = QStringLiteral("exec \"$0\" single --folder \"$1\" %1 %2").arg(values, c.argument);
        const ProcessResult r = runProcess("sh", {"-c", script, kCli, out.path()}, QDir::currentPath());
        // A usage error exits with 2, a refused value with 1.
        EXPECT_EQ(r.exitCode, 2) << c.argument;
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("orvela-cli: %1 is not valid UTF-8 text\n").arg(c.option)))
            << r.err.toStdString();
        EXPECT_TRUE(QDir(out.path()).isEmpty());
    }
}

TEST(CliDrawnValues, BatchRefusesACellThatNoLabelCanDraw)
{
    // column is an index into the row's values, which leave out the sheet's first column: index 6
    // is reported as Column 8. The _xHHHH_ form is the workbook format's escape for a character
    // that XML text cannot hold.
    const struct {
        int column;
        const char *text;
        const char *line;
    } cases[] = {
        {6, "_xD800_ surrogate", " >>> ERROR: Row 4, Column 8 cannot be drawn: it holds U+D800, a lone surrogate!"},
        {6, "_xDC00_", " >>> ERROR: Row 4, Column 8 cannot be drawn: it holds U+DC00, a lone surrogate!"},
        {5, "_x0000_", " >>> ERROR: Row 4, Column 7 cannot be drawn: it holds U+0000, a control character!"},
        {3, "\u0E01", " >>> ERROR: Row 4, Column 5 cannot be drawn: it holds U+0E01, which no font of the program draws!"},
    };
    for (const auto &c : cases) {
        ScopedWorkDir work;
        QTemporaryDir books;
        const QString book = QDir(books.path()).filePath("labels.xlsx");
        QVector<WrittenRow> rows = validRows(3);
        // Index 1 is the second data row, reported as Row 4 because two header rows come first.
        // The rows around it stay valid, so one bad cell must stop the whole batch.
        rows[1].values[c.column] = QString::fromUtf8(c.text);
        writeLabelWorkbook(book, rows);
        const ProcessResult r = runProcess(kCli, {"batch", book}, QDir::currentPath());
        EXPECT_EQ(r.exitCode, 1) << c.line;
        EXPECT_TRUE(statusLines(r.out).contains(QString::fromUtf8(c.line))) << r.out.toStdString();
        // A batch delivers its PDF beside the workbook, so that folder is the one to search.
        EXPECT_TRUE(QDir(books.path()).entryList({"*.pdf"}).isEmpty()) << c.line;
    }
}
