/*
 * Runs the settings store against real files: what it reads from them, which bytes a save changes,
 * and when a save is refused. Many tests are tables of cases: the body puts one case's file in
 * place, builds a Settings, which reads the file at once, assigns fields, saves, and compares the
 * bytes on disk and the fields of a second Settings. Expected fields and lines are built from one
 * list of defaults. File names are relative, so the file and the store need the same working
 * folder. Later tests let two stores save to one file and cover links, size limit, full disk,
 * permissions and owner.
 */
#include "bin/settings.h"

#include "bin/IniSection.h"
#include "bin/WindowGeometry.h"

#include "core/DiagnosticLog.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

// Stands outside the unnamed namespace because gtest looks for PrintTo in the namespace of the
// printed type, and QString is in the global one. Without it a failed comparison would list the
// text as single UTF-16 units.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Must equal the name that a Settings made without arguments uses, since many tests write this
// file and then read it through Settings(). The name is relative to the working folder.
const QString kFile = QStringLiteral("Orvela_Tessaroon.ini");

using Fields = std::map<std::string, std::string>;

// The order is that in which a save adds missing keys, and defaultLinesWithout builds expected
// bytes from it, so a row out of place would fail the comparisons of saved files.
const std::pair<const char *, const char *> kDefaults[] = {
    {"cell_sample_id", "3A123001"}, {"cell_method_id", "001"}, {"cell_op", "A"},
    {"cell_user", "XXXX"},          {"bot_sample_id", "3A123001"}, {"bot_user", "Y"},
    {"user_info", "Y"},             {"file_path", "./"},           {"single_file_path", "./"},
};

// Turns the fields into one map, so that one comparison covers all nine and a value that strays
// into another field is seen. A field added to Settings has to be added here and in kDefaults.
Fields fieldsOf(const Settings &s)
{
    return {{"cell_sample_id", s.cell_sample_id.toStdString()},
            {"cell_method_id", s.cell_method_id.toStdString()},
            {"cell_op", s.cell_op.toStdString()},
            {"cell_user", s.cell_user.toStdString()},
            {"bot_sample_id", s.bot_sample_id.toStdString()},
            {"bot_user", s.bot_user.toStdString()},
            {"user_info", s.user_info.toStdString()},
            {"file_path", s.file_path.toStdString()},
            {"single_file_path", s.single_file_path.toStdString()}};
}

// The changes are laid over the defaults: {"cell_user", "AB"} gives nine entries with that one
// changed. A key misspelt in a table would become a tenth entry and fail the comparison.
Fields defaultsWith(const Fields &changes)
{
    Fields fields;
    for (const auto &[key, value] : kDefaults)
        fields[key] = value;
    for (const auto &[key, value] : changes)
        fields[key] = value;
    return fields;
}

// The default key lines in their order, leaving out the keys a file already holds.
std::string defaultLinesWithout(const std::set<std::string> &present = {}, const std::string &lineBreak = "\n")
{
    // A case passes the keys its file already has: with {"cell_user"} the result is eight lines,
    // from cell_sample_id to single_file_path, each ending in the given line break.
    std::string lines;
    for (const auto &[key, value] : kDefaults) {
        if (!present.count(key))
            lines += std::string(key) + " = " + value + lineBreak;
    }
    return lines;
}

void writeBytes(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    file.write(bytes);
}

// The marker keeps a missing or unopenable file apart from an empty one, and stays the same before
// and after a save for a folder at that name.
std::string readBytes(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<unreadable>");
}

// --- Reading a file, then saving it ------------------------------------------------------------

struct FileCase {
    const char *name;
    const char *content; // nullptr: no file
    Fields changes;      // fields that differ from the defaults after reading
    std::string saved;   // the whole file after the next save
    // The lines reported as not understood, as they stand in the file with their leading blanks ("
    // junk"), in file order. The default lets rows without such lines leave it out.
    QStringList problems = {};
};

// Has to stand above kFileCases: the objects of one source file are built in the order they are
// written, and the table copies this text while it is built. The extra line break closes a new
// section; keys added to a section that is already there get none.
const std::string kFresh = "[General]\n" + defaultLinesWithout() + "\n";

// A save adds the keys a file lacks after the last line of its section and changes nothing
// else: spelling, delimiters, blanks, comments, repeated sections and keys and line breaks stay.
const FileCase kFileCases[] = {
    {"NoFile", nullptr, {}, kFresh},
    {"OnlyCellUser", "[General]\ncell_user = AB\n", {{"cell_user", "AB"}},
     "[General]\ncell_user = AB\n" + defaultLinesWithout({"cell_user"})},
    {"PartialFileAnyDelimiter", "[General]\nbot_user=Q\nfile_path: C:\\data\\\n",
     {{"bot_user", "Q"}, {"file_path", "C:\\data\\"}},
     "[General]\nbot_user=Q\nfile_path: C:\\data\\\n" + defaultLinesWithout({"bot_user", "file_path"})},
    {"OtherSectionKeptGeneralAddedAfter", "[Paths]\nLast_Used = x y\n", {}, "[Paths]\nLast_Used = x y\n" + kFresh},
    {"SectionNameIsCaseSensitive", "[general]\ncell_user = AB\n", {}, "[general]\ncell_user = AB\n" + kFresh},
    {"UpperCaseKeyFoundAndKept", "[General]\nCELL_USER = AB\nCell_Op = B\n", {{"cell_user", "AB"}, {"cell_op", "B"}},
     "[General]\nCELL_USER = AB\nCell_Op = B\n" + defaultLinesWithout({"cell_user", "cell_op"})},
    {"PaddedValueTrimmedItsLineKept", "[General]\n  cell_user   =    A B  \t\n", {{"cell_user", "A B"}},
     "[General]\n  cell_user   =    A B  \t\n" + defaultLinesWithout({"cell_user"})},
    {"EmptyValue", "[General]\ncell_user =\n", {{"cell_user", ""}},
     "[General]\ncell_user =\n" + defaultLinesWithout({"cell_user"})},
    {"CommentsKept", "# top\n[General]\n; note\n   # indented note\ncell_user = AB\n# end\n\n[Other]\n# other\nk=v\n",
     {{"cell_user", "AB"}},
     "# top\n[General]\n; note\n   # indented note\ncell_user = AB\n# end\n" + defaultLinesWithout({"cell_user"})
         + "\n[Other]\n# other\nk=v\n"},
    {"IniCharactersInValue", "[General]\nuser_info = a=b: c ; d # e [f]\n", {{"user_info", "a=b: c ; d # e [f]"}},
     "[General]\nuser_info = a=b: c ; d # e [f]\n" + defaultLinesWithout({"user_info"})},
    {"MultiLineValueAsConfigparserWritesIt",
     "[General]\nuser_info = first\n\tsecond\n\n\t  third\n# note\n\tfourth\ncell_op = B\n",
     {{"user_info", "first\nsecond\n\n  third\nfourth"}, {"cell_op", "B"}},
     "[General]\nuser_info = first\n\tsecond\n\n\t  third\n# note\n\tfourth\ncell_op = B\n"
         + defaultLinesWithout({"user_info", "cell_op"})},
    {"InvalidLinesKeptInPlace", "stray = 1\n[General]\nnot a key line\ncell_user = AB\n[]\n",
     {{"cell_user", "AB"}},
     "stray = 1\n[General]\nnot a key line\ncell_user = AB\n[]\n" + defaultLinesWithout({"cell_user"}),
     {"stray = 1", "not a key line", "[]"}},
    {"KeyAndValueThatCouldFormAHeader", "[General]\n[x = \n\t]\ncell_user = AB\n", {{"cell_user", "AB"}},
     "[General]\n[x = \n\t]\ncell_user = AB\n" + defaultLinesWithout({"cell_user"})},
    {"DuplicateKeyLastWinsDuplicateSectionKept",
     "[General]\ncell_user = A1\n[Other]\nk = 1\n[General]\n  junk\ncell_user = A2\ncell_op = B\n",
     {{"cell_user", "A2"}, {"cell_op", "B"}},
     "[General]\ncell_user = A1\n[Other]\nk = 1\n[General]\n  junk\ncell_user = A2\ncell_op = B\n"
         + defaultLinesWithout({"cell_user", "cell_op"}),
     {"  junk"}},
    {"NotUtf8ReadAsWindows1252SavedAsUtf8", "[General]\ncell_user = Gr\xFC\xDF" "e \x80\n", {{"cell_user", "Grüße €"}},
     "[General]\ncell_user = Grüße €\n" + defaultLinesWithout({"cell_user"})},
    {"Utf8ByteOrderMarkAndCrLf", "\xEF\xBB\xBF[General]\r\ncell_user = Größe\r\nbot_user = Z\r\n",
     {{"cell_user", "Größe"}, {"bot_user", "Z"}},
     "\xEF\xBB\xBF[General]\r\ncell_user = Größe\r\nbot_user = Z\r\n"
         + defaultLinesWithout({"cell_user", "bot_user"}, "\r\n")},
    {"CarriageReturnsOnly", "[General]\rcell_user = AB\r\tcd\rcell_op = B", {{"cell_user", "AB\ncd"}, {"cell_op", "B"}},
     "[General]\rcell_user = AB\r\tcd\rcell_op = B\r" + defaultLinesWithout({"cell_user", "cell_op"}, "\r")},
};

void PrintTo(const FileCase &c, std::ostream *os)
{
    *os << c.name;
}

class SettingsFile : public ::testing::TestWithParam<FileCase> {
protected:
    ScopedWorkDir work{false};
};

TEST_P(SettingsFile, ReadsFieldsAndSavesOnlyWhatItLacks)
{
    const FileCase &c = GetParam();
    if (c.content)
        writeBytes(kFile, QByteArray(c.content));

    // Made without a name, so it reads kFile from the working folder. The file has to be in place
    // by now, because the store reads it while it is built.
    Settings settings;
    EXPECT_EQ(fieldsOf(settings), defaultsWith(c.changes));
    EXPECT_EQ(settings.readProblems(), c.problems);

    // Nothing was assigned, yet this save still adds the missing keys. They go after the last line
    // of [General] that is not blank, as the CommentsKept row shows, and into the second [General]
    // when there are two.
    settings.save_to_disk();
    EXPECT_EQ(readBytes(kFile), c.saved);
    EXPECT_EQ(fieldsOf(Settings()), defaultsWith(c.changes)) << "read again after saving";
}

// The lambda's result becomes part of the test's name, where gtest takes only letters, digits and
// underscores, and each name must be unique in its suite.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsFile, ::testing::ValuesIn(kFileCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Values assigned by the program, saved and read back ---------------------------------------

struct ValueCase {
    const char *name;
    const char *value;
    const char *written;       // the key's lines in the file, or nullptr to leave unchecked
    const char *readBack = nullptr; // when it differs from value
};

// Each line of a value after the first is written with a tab in front, which reading takes off
// again: an empty line becomes a lone tab, and "\ttabbed" goes out as two tabs and the word. The
// two nullptr rows leave the written form open and check only that the value comes back.
const ValueCase kValueCases[] = {
    {"Plain", "3A123009", "user_info = 3A123009\n"},
    {"Empty", "", "user_info = \n"},
    {"LineBreak", "first\nsecond", "user_info = first\n\tsecond\n"},
    {"InnerBlanksAndEmptyLine", "first\n  indented\n\n\ttabbed\nlast",
     "user_info = first\n\t  indented\n\t\n\t\ttabbed\n\tlast\n"},
    {"IniCharacters", "a = b : c ; d # e [f] %g \\h", "user_info = a = b : c ; d # e [f] %g \\h\n"},
    {"LinesThatLookLikeHeadersAndKeys", "x\n[General]\ncell_user = hijack\n[Other]", nullptr},
    {"LinesThatLookLikeComments", "x\n# not a comment\n; nor this", nullptr},
    {"WholeValueIsAHeader", "[General]", "user_info = [General]\n"},
    {"Unicode", "Grüße ✓ 𝄞 日本", "user_info = Grüße ✓ 𝄞 日本\n"},
    {"CarriageReturnsBecomeLineBreaks", "a\r\nb\rc", "user_info = a\n\tb\n\tc\n", "a\nb\nc"},
};

void PrintTo(const ValueCase &c, std::ostream *os)
{
    *os << c.name;
}

class SettingsValue : public ::testing::TestWithParam<ValueCase> {
protected:
    ScopedWorkDir work{false};
};

TEST_P(SettingsValue, RoundTripsThroughTheFile)
{
    const ValueCase &c = GetParam();
    Settings settings;
    settings.user_info = QString::fromUtf8(c.value);
    settings.save_to_disk();

    const std::string text = readBytes(kFile);
    if (c.written) {
        EXPECT_NE(text.find(c.written), std::string::npos) << text;
    }
    const Settings reread;
    // All fields are compared, so the line "cell_user = hijack" inside user_info must not reach
    // cell_user.
    EXPECT_EQ(fieldsOf(reread), defaultsWith({{"user_info", c.readBack ? c.readBack : c.value}})) << text;
    EXPECT_TRUE(reread.readProblems().isEmpty()) << text;
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsValue, ::testing::ValuesIn(kValueCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Files written and read by Python's configparser, the reference of the INI dialect -----------

const char *kConfigparserScript = R"(
import configparser, json, sys
mode, ini, data = sys.argv[1:]
parser = configparser.ConfigParser(interpolation=None)
if mode == 'write':
    parser.read_dict(json.load(open(data, encoding='utf-8')))
    with open(ini, 'w', encoding='utf-8') as f:
        parser.write(f)
else:
    parser.read(ini, encoding='utf-8')
    json.dump({s: dict(parser[s]) for s in parser.sections()}, open(data, 'w', encoding='utf-8'))
)";

// With write the script turns data.json into the settings file; with read it does the reverse and
// overwrites data.json. Both names are relative, so the script has to run in the working folder. A
// failed ASSERT here ends only this helper.
void runConfigparser(const QString &mode)
{
    writeBytes(QStringLiteral("ini.py"), kConfigparserScript);
    const ProcessResult r = runProcess(QStringLiteral("/usr/bin/python3"),
                                       {QStringLiteral("ini.py"), mode, kFile, QStringLiteral("data.json")},
                                       QDir::currentPath());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
}

TEST(SettingsConfigparser, ReadsItsFilesAndWritesFilesItReads)
{
    ScopedWorkDir work(false);
    // configparser turns keys to lower case: CELL_USER reaches the file as cell_user, and
    // Last_Used is expected back as last_used. Interpolation is off in the script, so %g is plain
    // text.
    const QJsonObject sections{
        {QStringLiteral("Paths"), QJsonObject{{QStringLiteral("Last_Used"), QStringLiteral("C:\\x")}}},
        {QStringLiteral("General"),
         QJsonObject{{QStringLiteral("CELL_USER"), QStringLiteral("first\nsecond\n\nfourth")},
                     {QStringLiteral("user_info"), QStringLiteral("a = b : c ; d # e [f] %g")},
                     {QStringLiteral("bot_user"), QStringLiteral("Grüße ✓ 𝄞")},
                     {QStringLiteral("cell_op"), QString()}}},
    };
    writeBytes(QStringLiteral("data.json"), QJsonDocument(sections).toJson());
    runConfigparser(QStringLiteral("write"));

    Settings settings;
    EXPECT_EQ(fieldsOf(settings), defaultsWith({{"cell_user", "first\nsecond\n\nfourth"},
                                                {"user_info", "a = b : c ; d # e [f] %g"},
                                                {"bot_user", "Grüße ✓ 𝄞"},
                                                {"cell_op", ""}}));
    settings.save_to_disk();

    runConfigparser(QStringLiteral("read"));
    QFile json(QStringLiteral("data.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject read = QJsonDocument::fromJson(json.readAll()).object();
    EXPECT_EQ(read.value(QStringLiteral("Paths")).toObject(),
              (QJsonObject{{QStringLiteral("last_used"), QStringLiteral("C:\\x")}}));
    QJsonObject expected;
    for (const auto &[key, value] : fieldsOf(settings))
        expected.insert(QString::fromStdString(key), QString::fromStdString(value));
    EXPECT_EQ(read.value(QStringLiteral("General")).toObject(), expected);
}

// --- Files that cannot be written or read --------------------------------------------------------

// True when the file system refuses this process what the permissions forbid (not so for root).
bool permissionsEnforced()
{
    QDir().mkdir(QStringLiteral("probe"));
    // Making a file needs write permission on its folder, so that is what is taken away; root can
    // make the file all the same, which gives false.
    QFile::setPermissions(QStringLiteral("probe"), QFile::ReadOwner | QFile::ExeOwner);
    QFile file(QStringLiteral("probe/file"));
    const bool enforced = !file.open(QIODevice::WriteOnly);
    // The permission has to come back before the clean-up. Where the file was made it must go
    // first, as rmdir removes only an empty folder.
    QFile::setPermissions(QStringLiteral("probe"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    file.remove();
    QDir().rmdir(QStringLiteral("probe"));
    return enforced;
}

// block sets up the obstacle and unblock takes it away, so that one store can fail to save and
// then succeed. needsPermissions marks a case that root would pass through, where the test is
// skipped.
struct Blocker {
    const char *name;
    QString fileName;
    bool needsPermissions;
    std::function<void()> block;
    std::function<void()> unblock;
};

const QString kInFolder = QStringLiteral("folder/") + kFile;

const Blocker kBlockers[] = {
    {"TargetIsAFolder", kFile, false, [] { QDir().mkdir(kFile); }, [] { QDir().rmdir(kFile); }},
    {"ReadOnlyFolder", kInFolder, true,
     [] {
         QDir().mkdir(QStringLiteral("folder"));
         writeBytes(kInFolder, "[General]\ncell_user = OLD\n");
         // The file is written before its folder is closed to writing. The file's own permissions
         // stay as they were: what fails is making the new file beside it.
         QFile::setPermissions(QStringLiteral("folder"), QFile::ReadOwner | QFile::ExeOwner);
     },
     [] {
         QFile::setPermissions(QStringLiteral("folder"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
     }},
};

void PrintTo(const Blocker &b, std::ostream *os)
{
    *os << b.name;
}

class SettingsUnwritable : public ::testing::TestWithParam<Blocker> {
protected:
    ScopedWorkDir work{false};
};

TEST_P(SettingsUnwritable, SaveThrowsAndKeepsTheValues)
{
    const Blocker &b = GetParam();
    if (b.needsPermissions && !permissionsEnforced())
        GTEST_SKIP() << "file permissions do not bind this user; TargetIsAFolder covers the failure";
    b.block();
    const std::string before = readBytes(b.fileName);
    const QDir folder = QFileInfo(b.fileName).absoluteDir();
    // Listed after the obstacle is in place, hidden names included, so that a temporary file with
    // a leading dot would be seen too.
    const QStringList entries = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    Settings settings(b.fileName);
    settings.cell_user = QStringLiteral("NEW");
    try {
        settings.save_to_disk();
        FAIL() << "the save did not fail";
    } catch (const SettingsError &e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(kFile.toStdString() + "\": "), std::string::npos) << message;
        // The reason begins three characters after the position found, so this asks for at least
        // two characters of it. Its wording depends on the obstacle and is not checked.
        EXPECT_GT(message.size(), message.find("\": ") + 4) << "no reason given: " << message;
    }
    EXPECT_EQ(settings.cell_user, QStringLiteral("NEW"));
    EXPECT_EQ(readBytes(b.fileName), before) << "the old file must stay whole";
    EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), entries)
        << "no temporary file left behind";

    b.unblock(); // the document still holds the values: a later save writes them
    // The same store saves again without a new assignment: a failed save must leave the value
    // marked as changed, or NEW would never reach the file.
    settings.save_to_disk();
    EXPECT_EQ(fieldsOf(Settings(b.fileName)), defaultsWith({{"cell_user", "NEW"}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsUnwritable, ::testing::ValuesIn(kBlockers),
                         [](const auto &info) { return std::string(info.param.name); });

// A file that exists but cannot be read gives the defaults and says why; a save refuses to replace
// it, since what it holds would be lost. The old file stays as it was, and no temporary file.
struct UnreadableCase {
    const char *name;
    std::function<bool()> make; // false: cannot be made here (the test is skipped)
    const char *reason;
};

const QByteArray kKept = "[General]\ncell_user = AB\n[Other]\nk = 1\n";

// The make functions run inside the test, in its working folder. LoopOfLinks joins two links that
// name each other. NoPermission takes the permissions off first and then probes, so for root it
// returns false and the test is skipped.
const UnreadableCase kUnreadable[] = {
    {"Folder", [] { return QDir().mkdir(kFile); }, "it is a folder"},
    {"Pipe", [] { return runProcess("mkfifo", {kFile}, QDir::currentPath()).exitCode == 0; },
     "it is not a regular file (a pipe, a device or a socket)"},
    {"OverTheLimit",
     [] {
         writeBytes(kFile, kKept + QByteArray(int(Settings::kMaxFileBytes), '\n'));
         return true;
     },
     "more than the 4194304 a settings file may have"},
    {"LinkToNothing", [] { return QFile::link(QStringLiteral("gone.ini"), kFile); },
     "gone.ini\", which does not exist"},
    {"LoopOfLinks",
     [] { return QFile::link(QStringLiteral("b.ini"), kFile) && QFile::link(kFile, QStringLiteral("b.ini")); },
     "its symbolic links form a loop"},
    {"NoPermission",
     [] {
         writeBytes(kFile, kKept);
         return QFile::setPermissions(kFile, QFile::Permissions()) && permissionsEnforced();
     },
     "it cannot be opened (Permission denied)"},
};

void PrintTo(const UnreadableCase &c, std::ostream *os)
{
    *os << c.name;
}

class SettingsUnreadable : public ::testing::TestWithParam<UnreadableCase> {
protected:
    ScopedWorkDir work{false};
};

// What stands at the name, whatever it is: a file's bytes, a link's target, or the kind.
std::string whatStandsAt(const QString &name)
{
    const QFileInfo info(name);
    // Asked first because the other questions follow a link: a link to a folder would count as a
    // folder, and one that leads nowhere as a special file.
    if (info.isSymLink())
        return "link to " + QFile::symLinkTarget(name).toStdString();
    if (info.isDir())
        return "folder";
    // Has to come before the reading below: opening a pipe for reading would wait for a writer
    // that never comes.
    if (!info.isFile())
        return "special file";
    QFile file(name);
    // Lends the owner the right to read, so that a file without permissions can be compared.
    // Afterwards the file has no permissions, whatever it had before. That holds for the one over
    // the limit too, so a user bound by permissions gets the expected reason only if the store
    // finds the size without opening the file.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const std::string bytes = readBytes(name);
    file.setPermissions(QFile::Permissions());
    return bytes;
}

TEST_P(SettingsUnreadable, GivesTheDefaultsSaysWhyAndNoSaveReplacesIt)
{
    const UnreadableCase &c = GetParam();
    if (!c.make())
        GTEST_SKIP() << "cannot be made by this user here";
    const std::string before = whatStandsAt(kFile);
    const QStringList entries = entriesOf(QDir::currentPath());

    Settings settings;
    EXPECT_EQ(fieldsOf(settings), defaultsWith({}));
    // Problems are single lines of a file that was read; a file that could not be read gives none
    // and has its reason in readError().
    EXPECT_TRUE(settings.readProblems().isEmpty());
    // The message gives the full path although the store got a relative name. absoluteFilePath
    // does not follow links, so for the link cases this is the path of the link itself.
    const QString shown = QStringLiteral("\"") + QFileInfo(kFile).absoluteFilePath() + QStringLiteral("\"");
    EXPECT_TRUE(settings.readError().startsWith("The settings file " + shown + " cannot be read: "))
        << settings.readError().toStdString();
    EXPECT_TRUE(settings.readError().contains(c.reason)) << settings.readError().toStdString();

    settings.cell_user = QStringLiteral("NEW");
    try {
        settings.save_to_disk();
        FAIL() << "the save replaced a file it could not read";
    } catch (const SettingsError &e) {
        const QString message = QString::fromUtf8(e.what());
        EXPECT_TRUE(message.startsWith("Cannot save the settings file " + shown + ": ")) << e.what();
        EXPECT_TRUE(message.contains(c.reason)) << e.what();
        EXPECT_TRUE(message.endsWith("; it is kept as it is")) << e.what();
    }
    EXPECT_EQ(whatStandsAt(kFile), before);
    EXPECT_EQ(entriesOf(QDir::currentPath()), entries) << "no temporary file left behind";
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsUnreadable, ::testing::ValuesIn(kUnreadable),
                         [](const auto &info) { return std::string(info.param.name); });

// Root reads any ordinary file; this kernel file refuses reading even to root.
TEST(SettingsUnreadableKernelFile, ExistingFileThatCannotBeOpenedGivesDefaults)
{
    ScopedWorkDir work(false);
    const QString fileName = QStringLiteral("/proc/sys/vm/drop_caches");
    QFile probe(fileName);
    // The kernel file is only opened for reading, and the test makes no save on it. It is skipped
    // where the file is missing or can be read.
    if (!QFileInfo(fileName).isFile() || probe.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no such file here";
    const Settings settings(fileName);
    EXPECT_EQ(fieldsOf(settings), defaultsWith({}));
    EXPECT_TRUE(settings.readError().contains("it cannot be opened")) << settings.readError().toStdString();
}

// --- Links ----------------------------------------------------------------------------------------

// A link at the settings file's name is followed: the save replaces the file it leads to, in one
// step beside that file, and the link stays a link.
struct LinkCase {
    const char *name;
    QString target;             // where the settings file really lies, from the working folder
    QList<QPair<QString, QString>> links; // (link, what it points to), made in order
};

// A relative target counts from the folder the link lies in. In the third row kFile leads to
// shared/link.ini, whose "lab.ini" therefore means shared/lab.ini. The mark <abs> stands for the
// working folder, known only when the test runs.
const LinkCase kLinkCases[] = {
    {"Relative", "real.ini", {{kFile, "real.ini"}}},
    {"IntoAnotherFolder", "shared/lab.ini", {{kFile, "shared/lab.ini"}}},
    {"RelativeToTheLinksFolder", "shared/lab.ini", {{"shared/link.ini", "lab.ini"}, {kFile, "shared/link.ini"}}},
    {"Absolute", "shared/lab.ini", {{kFile, "<abs>shared/lab.ini"}}},
};

void PrintTo(const LinkCase &c, std::ostream *os)
{
    *os << c.name;
}

class SettingsLink : public ::testing::TestWithParam<LinkCase> {
protected:
    ScopedWorkDir work{false};
};

TEST_P(SettingsLink, SaveReplacesTheFileTheLinkLeadsToAndKeepsTheLink)
{
    const LinkCase &c = GetParam();
    QDir().mkdir(QStringLiteral("shared"));
    writeBytes(c.target, kKept);
    for (const auto &[link, to] : c.links) {
        const QString pointed = to.startsWith("<abs>") ? QDir::current().absoluteFilePath(to.mid(5)) : to;
        ASSERT_TRUE(QFile::link(pointed, link));
    }
    const QStringList entries = entriesOf(QDir::currentPath()), shared = entriesOf(QStringLiteral("shared"));

    Settings settings;
    EXPECT_TRUE(settings.readError().isEmpty()) << settings.readError().toStdString();
    EXPECT_EQ(settings.cell_user, QStringLiteral("AB"));
    settings.cell_op = QStringLiteral("B");
    settings.save_to_disk();

    EXPECT_TRUE(QFileInfo(kFile).isSymLink()) << "the link was replaced by a file";
    // The file lacks eight keys. The save adds them at the end of [General], before [Other], with
    // cell_op already at its new value; "cell_op = A" is the 11 characters replaced.
    std::string general = defaultLinesWithout({"cell_user"});
    general.replace(general.find("cell_op = A"), 11, "cell_op = B");
    EXPECT_EQ(readBytes(c.target), "[General]\ncell_user = AB\n" + general + "[Other]\nk = 1\n");
    EXPECT_EQ(entriesOf(QDir::currentPath()), entries) << "no temporary file left behind";
    EXPECT_EQ(entriesOf(QStringLiteral("shared")), shared);
    EXPECT_EQ(fieldsOf(Settings()), defaultsWith({{"cell_user", "AB"}, {"cell_op", "B"}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsLink, ::testing::ValuesIn(kLinkCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Hostile texts -------------------------------------------------------------------------------

QByteArray randomText(std::mt19937 &random)
{
    // Pieces that mean something to the reader, beside bytes that are not valid UTF-8, such as FF
    // or the cut sequence E2 82. The line break stands three times, so it is drawn more often. No
    // piece may hold a zero byte, as each is appended as a C string.
    static const char *const tokens[] = {
        "[General]", "[Other]", "[", "]", "[]", "=", ":", " = ", "#", ";", " ", "\t", "\n", "\n", "\n",
        "\r", "\r\n", "cell_user", "CELL_OP", "user_info", "file_path", "x", "Ab", "\xC3\xA9", "\xFF",
        "\xE2\x82", "\x80", "\xEF\xBB\xBF", "%", "\\", "\"", "\x01", "\xF0\x9D\x84\x9E", "\f",
        "\xC2\xA0", "\xE2\x80\xA8", "[x", "x]", "\n\t", "\n "};
    std::uniform_int_distribution<int> pick(0, int(std::size(tokens)) - 1);
    std::uniform_int_distribution<int> length(1, 60);
    QByteArray text;
    for (int n = length(random); n > 0; --n)
        text += tokens[pick(random)];
    return text;
}

TEST(SettingsHostileText, ReadSaveReadKeepsFieldsAndSavingIsStable)
{
    ScopedWorkDir work(false);
    // A fixed seed gives the same texts on each run with the same standard library, so the round
    // named in a failure can be run again.
    std::mt19937 random(20240611);
    for (int round = 0; round < 400; ++round) {
        const QByteArray text = randomText(random);
        writeBytes(kFile, text);
        Settings first;
        // The first save may change the bytes, by adding keys or turning Windows-1252 into UTF-8.
        // After that a save without assignments must find nothing to change, which the second
        // store checks.
        first.save_to_disk();
        const std::string saved = readBytes(kFile);

        Settings second;
        ASSERT_EQ(fieldsOf(second), fieldsOf(first)) << "round " << round << ", text:\n" << text.toStdString();
        ASSERT_EQ(second.readProblems().size(), first.readProblems().size()) << saved;
        second.save_to_disk();
        ASSERT_EQ(readBytes(kFile), saved) << "round " << round << ", text:\n" << text.toStdString();
    }
}

TEST(SettingsHostileText, RandomFieldValuesRoundTrip)
{
    ScopedWorkDir work(false);
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        // Reads the file of the round before, so the new values also have to replace old ones that
        // may run over several lines.
        Settings settings;
        // What a file cannot give back is taken out first: a save turns carriage returns into line
        // breaks, and reading trims the blanks at both ends of a value. fromUtf8 has already put
        // replacement characters for invalid bytes.
        settings.cell_user = QString::fromUtf8(randomText(random)).remove(QLatin1Char('\r')).trimmed();
        settings.user_info = QString::fromUtf8(randomText(random)).remove(QLatin1Char('\r')).trimmed();
        settings.save_to_disk();
        ASSERT_EQ(fieldsOf(Settings()), fieldsOf(settings)) << "round " << round << ":\n" << readBytes(kFile);
    }
}

// --- Saves beside other writers ------------------------------------------------------------------

// The window and the command line each hold a store read at their start. A save changes only the
// keys its own store changed; keys, sections and values that the other saved meanwhile stay.
TEST(SettingsMerge, EachSaveChangesOnlyTheKeysItsStoreChanged)
{
    ScopedWorkDir work(false);
    writeBytes(kFile, "[General]\ncell_user = AB\nfile_path = /books\n");
    // Both stores read the file before either saves, so from the next save on the window holds an
    // old cell_user, AB.
    Settings window;
    Settings commandLine;

    commandLine.cell_sample_id = QStringLiteral("9Z000001");
    commandLine.cell_user = QStringLiteral("CD");
    commandLine.save_to_disk();
    {
        QFile file(kFile);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("[Printer]\nname = lab 2\n"); // added by hand meanwhile
    }
    // Only single_file_path differs from what this store read, so only that key is written;
    // writing all its fields would put AB back over CD.
    window.single_file_path = QStringLiteral("/labels");
    window.save_to_disk();

    EXPECT_EQ(fieldsOf(Settings()), defaultsWith({{"cell_sample_id", "9Z000001"}, {"cell_user", "CD"},
                                                  {"file_path", "/books"}, {"single_file_path", "/labels"}}));
    EXPECT_NE(readBytes(kFile).find("[Printer]\nname = lab 2\n"), std::string::npos) << readBytes(kFile);
    EXPECT_EQ(window.cell_user, QStringLiteral("AB")) << "a save leaves the fields alone";

    // Later saves of the window still leave those keys alone; a key it sets again is its own.
    window.file_path = QStringLiteral("/other books");
    window.save_to_disk();
    EXPECT_EQ(Settings().cell_user, QStringLiteral("CD"));
    // EF differs from the AB this store still holds, so the key counts as changed and replaces CD.
    window.cell_user = QStringLiteral("EF");
    window.save_to_disk();
    EXPECT_EQ(fieldsOf(Settings()), defaultsWith({{"cell_sample_id", "9Z000001"}, {"cell_user", "EF"},
                                                  {"file_path", "/other books"}, {"single_file_path", "/labels"}}));
}

// The same with the real command line: what orvela-cli remembered survives the window's save.
TEST(SettingsMerge, ValuesTheCommandLineSavedSurviveALaterSaveOfAnotherStore)
{
    ScopedWorkDir work;
    // Built before the command line runs, so it knows nothing of the values saved there; its own
    // save may change only single_file_path.
    Settings window;
    QTemporaryDir out;
    const ProcessResult r = runProcess(QStringLiteral(ORVELA_CLI_PATH),
                                       {"single", "--remembered", "--remember", "--folder", out.path(), "--cell-sample-id", "9Z000001",
                                        "--cell-user", "ZZ"},
                                       work.path());
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();

    window.single_file_path = out.path();
    window.save_to_disk();

    EXPECT_EQ(fieldsOf(Settings()), defaultsWith({{"cell_sample_id", "9Z000001"}, {"cell_user", "ZZ"},
                                                  {"single_file_path", out.path().toStdString()}}));
}

// --- Every store keeps what its save does not change ----------------------------------------------

// A file edited by hand: comments, "foo=bar", a calibration section, a section repeated with keys
// of its own in each, a second [General].
const std::string kHandEdited = "; lab 2, kept by hand\n[General]\nfoo=bar\ncell_user=AB\n" + defaultLinesWithout({"cell_user"})
                                + "\n[Printer calibration: lab]\n# measured on A4\noffset_x_mm=1.5\n\n"
                                  "[Preview window]\ngeometry = a\nzoom = 1\n\n[Preview window]\nscale = 2\n\n"
                                  "[General]\n# again\nbot_user = Y\n";

struct StoreSave {
    const char *name;
    std::function<void()> save;
    std::string changedFrom; // the one part of the file that the save changes, or "" for none
    std::string changedTo;
};

// The functions run inside the test, after the file is written. bot_user stands in both [General]
// sections and the last one counts, so the change has to go there. Bytes 01 02 03 are AQID in
// Base64. A changed key keeps its own spelling of the delimiter (offset_x_mm=), while a new key
// gets blanks around it.
const StoreSave kStoreSaves[] = {
    {"SettingsNothingChanged", [] { Settings().save_to_disk(); }, "", ""},
    {"SettingsOneKey",
     [] {
         Settings s;
         s.cell_user = QStringLiteral("CD");
         s.save_to_disk();
     },
     "cell_user=AB\n", "cell_user=CD\n"},
    {"SettingsKeyOfTheRepeatedSection",
     [] {
         Settings s;
         s.bot_user = QStringLiteral("Q");
         s.save_to_disk();
     },
     "# again\nbot_user = Y\n", "# again\nbot_user = Q\n"},
    {"SettingsChosenValueEqualToTheFile",
     [] {
         Settings s;
         // The setter records the value as chosen, so the save may write it, but it equals the one
         // in the file and the line stays as it is.
         s.storeSingleFilePath(QStringLiteral("./"));
         s.save_to_disk();
     },
     "", ""},
    {"WindowGeometry", [] { WindowGeometry(QStringLiteral("Preview window")).save("\x01\x02\x03"); },
     "geometry = a\n", "geometry = AQID\n"},
    {"CalibrationSection",
     [] {
         saveIniSection(kFile, QStringLiteral("Printer calibration: lab"),
                        {{QStringLiteral("offset_x_mm"), QStringLiteral("2.00")},
                         {QStringLiteral("offset_y_mm"), QStringLiteral("0.00")}});
     },
     "offset_x_mm=1.5\n", "offset_x_mm=2.00\noffset_y_mm = 0.00\n"},
};

void PrintTo(const StoreSave &c, std::ostream *os)
{
    *os << c.name;
}

class StoreSaveKeepsTheFile : public ::testing::TestWithParam<StoreSave> {
protected:
    ScopedWorkDir work{false};
};

TEST_P(StoreSaveKeepsTheFile, ChangesOnlyItsOwnKeysInTheirLines)
{
    const StoreSave &c = GetParam();
    writeBytes(kFile, QByteArray::fromStdString(kHandEdited));
    c.save();
    std::string expected = kHandEdited;
    if (!c.changedFrom.empty()) {
        // The text has to occur once, or the replacement below might change another place than the
        // save did. The row for bot_user therefore includes the comment line above it: "bot_user =
        // Y" alone occurs twice.
        ASSERT_EQ(expected.find(c.changedFrom), expected.rfind(c.changedFrom)) << "a fixture to change in one place";
        expected.replace(expected.find(c.changedFrom), c.changedFrom.size(), c.changedTo);
    }
    EXPECT_EQ(readBytes(kFile), expected);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreSaveKeepsTheFile, ::testing::ValuesIn(kStoreSaves),
                         [](const auto &info) { return std::string(info.param.name); });

// A value the operator chose is stored even when it equals what the store read at its start,
// whatever a hand edit put in the file meanwhile.
TEST(SettingsChosen, AChosenValueIsStoredEvenWhenItEqualsTheOneReadAtTheStart)
{
    const struct {
        const char *key;
        std::function<void(Settings &)> choose; // chooses the value that the store read
    } cases[] = {
        {"single_file_path", [](Settings &s) { s.storeSingleFilePath(s.single_file_path); }},
        {"file_path", [](Settings &s) { s.storeFilePath(s.file_path); }},
        {"cell_user", [](Settings &s) { s.storeLabelValue(LabelField::CellUser, s.cell_user); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        ScopedWorkDir work(false);
        writeBytes(kFile, QByteArray("[General]\n") + c.key + "=chosen\n");
        Settings window;
        // The file changes after the store has read it. The choice below sets the value the store
        // already has, so comparing old and new would find nothing to save and the hand edit would
        // win; the setters have to record the choice itself.
        writeBytes(kFile, QByteArray("[General]\n") + c.key + "=edited by hand\n");
        c.choose(window);
        window.save_to_disk();
        // Compares 10 characters of header line, the key, and the 8 of "=chosen" with its line
        // break; the default lines that the save adds after them are left out.
        EXPECT_EQ(readBytes(kFile).substr(0, 10 + std::strlen(c.key) + 8),
                  std::string("[General]\n") + c.key + "=chosen\n");
    }
}

// --- A full disk, permissions, a file too large ----------------------------------------------------

TEST(SettingsFullDisk, SaveFailsWithTheReasonAndKeepsTheOldFile)
{
    ScratchFileSystem disk("1m");
    SKIP_WITHOUT(disk);
    const QString file = disk.file(kFile);
    writeBytes(file, "[General]\ncell_user = OLD\n");
    Settings settings(file);
    ASSERT_TRUE(disk.fill());

    settings.cell_user = QStringLiteral("NEW");
    try {
        settings.save_to_disk();
        FAIL() << "the save did not fail";
    } catch (const SettingsError &e) {
        EXPECT_PRED_FORMAT2(::testing::IsSubstring, "No space left on device", e.what());
        EXPECT_PRED_FORMAT2(::testing::IsSubstring, kFile.toStdString(), e.what());
    }
    EXPECT_EQ(readBytes(file), "[General]\ncell_user = OLD\n") << "the old file must stay whole";
    EXPECT_EQ(entriesOf(disk.path()), (QStringList{kFile, "filler"})) << "no partial file left";

    QFile::remove(disk.file("filler")); // space again: the value is still to be saved
    settings.save_to_disk();
    EXPECT_EQ(Settings(file).cell_user, QStringLiteral("NEW"));
}

TEST(SettingsPermissions, ASaveKeepsThoseOfTheFileItReplaces)
{
    ScopedWorkDir work(false);
    // In Qt's permission bits the digits stand for owner, user, group and other. The mask leaves
    // out the second, which tells what the current user may do and so depends on who runs the
    // test.
    const QFileDevice::Permissions ownerGroupOther(0x7077);
    // A fresh file gets what any new file gets here (not the owner-only mode of a temporary file).
    QFile reference(QStringLiteral("reference"));
    ASSERT_TRUE(reference.open(QIODevice::WriteOnly));
    reference.close();
    Settings().save_to_disk();
    EXPECT_EQ(QFileInfo(kFile).permissions() & ownerGroupOther, reference.permissions() & ownerGroupOther);

    using P = QFileDevice;
    const QFileDevice::Permissions cases[] = {
        P::ReadOwner | P::WriteOwner,
        P::ReadOwner | P::WriteOwner | P::ReadGroup,
        P::ReadOwner | P::WriteOwner | P::ReadGroup | P::WriteGroup | P::ReadOther,
    };
    for (const QFileDevice::Permissions permissions : cases) {
        ASSERT_TRUE(QFile::setPermissions(kFile, permissions));
        Settings settings;
        // The value has to differ in each round, or the save would have no new value to write: A
        // becomes B, then C, then B again.
        settings.cell_op = settings.cell_op == QStringLiteral("B") ? QStringLiteral("C") : QStringLiteral("B");
        settings.save_to_disk();
        EXPECT_EQ(QFileInfo(kFile).permissions() & ownerGroupOther, permissions) << int(permissions);
        EXPECT_EQ(Settings().cell_op, settings.cell_op);
    }
}

// A file of this size is no settings file of this program (one holds nine short keys): reading it
// would cost time and memory for nothing. It is not read, the reason is told, and no save
// replaces it.
TEST(SettingsLimit, AFileOverTheLimitIsNotReadAndNoSaveReplacesIt)
{
    ScopedWorkDir work(false);
    // Opened before any store reads, so that the warning about the file reaches the log read
    // further down.
    DiagnosticLog::open();
    QByteArray text = "[General]\ncell_user = AB\n";
    for (int i = 0; text.size() < Settings::kMaxFileBytes; ++i)
        text += "key_" + QByteArray::number(i) + " = some value\n";
    // Cuts the text to one byte under the limit; the line break added next makes it exactly
    // 4194304 bytes. The filler line cut short here matters to no field.
    text.truncate(int(Settings::kMaxFileBytes) - 1);
    text += "\n";
    writeBytes(kFile, text);
    EXPECT_EQ(Settings().cell_user, QStringLiteral("AB")) << "a file of the limit's size is read";

    text += "x = 1\n"; // one line more: over the limit
    writeBytes(kFile, text);
    Settings settings;
    EXPECT_EQ(fieldsOf(settings), defaultsWith({}));
    EXPECT_TRUE(settings.readError().endsWith(QStringLiteral("cannot be read: it has %1 bytes, more than the 4194304 a "
                                                             "settings file may have")
                                                  .arg(text.size())))
        << settings.readError().toStdString();
    // Compared inside EXPECT_TRUE, so a failure does not print two texts of four megabytes.
    EXPECT_TRUE(readBytes(kFile) == text.toStdString()) << "reading does not touch the file";
    QFile log(DiagnosticLog::defaultFileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logText = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(logText.contains("WARNING") && logText.contains(kFile) && logText.contains("cannot be read"))
        << logText.toStdString();

    settings.cell_op = QStringLiteral("B");
    EXPECT_THROW(settings.save_to_disk(), SettingsError);
    EXPECT_TRUE(readBytes(kFile) == text.toStdString()) << "the file the save could not read is kept whole";
}

// A file under the limit whose saved form would exceed it ("k=v" is written "k = v") is not
// written: the next start could not read it. The old file stays, and reads as before.
TEST(SettingsLimit, ASaveThatWouldExceedTheLimitIsRefused)
{
    ScopedWorkDir work(false);
    QByteArray text = "[General]\ncell_user=AB\n";
    // Stops between 32 and 23 bytes under the limit, as the last lines have 10 bytes each, so the
    // file is readable. The save has to add the eight missing keys, and the first two alone, of 26
    // and 21 bytes, take it past the limit.
    for (int i = 0; text.size() < Settings::kMaxFileBytes - 32; ++i)
        text += "k" + QByteArray::number(i) + "=1\n";
    writeBytes(kFile, text);
    Settings settings;
    ASSERT_TRUE(settings.readError().isEmpty()) << settings.readError().toStdString();
    ASSERT_EQ(settings.cell_user, QStringLiteral("AB"));

    settings.cell_op = QStringLiteral("B");
    try {
        settings.save_to_disk();
        FAIL() << "a file over the limit was written";
    } catch (const SettingsError &e) {
        // The pattern is anchored at both ends, so the whole message is checked; only the folder
        // and the number of bytes are left open.
        EXPECT_TRUE(QRegularExpression("^Cannot save the settings file \".*Orvela_Tessaroon.ini\": the settings would "
                                       "take \\d+ bytes, more than the 4194304 a settings file may have; it is kept "
                                       "as it is$")
                        .match(QString::fromUtf8(e.what()))
                        .hasMatch())
            << e.what();
    }
    EXPECT_TRUE(readBytes(kFile) == text.toStdString()) << "the old file stays whole";
    EXPECT_EQ(fieldsOf(Settings()), defaultsWith({{"cell_user", "AB"}}));
    EXPECT_EQ(settings.cell_op, QStringLiteral("B")) << "the value stays to be saved";
}

// --- Owner ----------------------------------------------------------------------------------------

// A save replaces the file by a new one; the new one keeps the old one's owner and group, so that
// a file of another user (a colleague's, in a shared working folder) stays theirs.
TEST(SettingsOwner, ASaveKeepsTheOwnerAndGroupOfTheFileItReplaces)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file another owner to begin with";
    ScopedWorkDir work(false);
    writeBytes(kFile, kKept);
    ASSERT_EQ(::chown(QFile::encodeName(kFile).constData(), 4242, 4343), 0);
    ASSERT_TRUE(QFile::setPermissions(kFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    Settings settings;
    settings.cell_op = QStringLiteral("B");
    settings.save_to_disk();

    struct stat saved {};
    ASSERT_EQ(::stat(QFile::encodeName(kFile).constData(), &saved), 0);
    EXPECT_EQ(saved.st_uid, 4242u);
    EXPECT_EQ(saved.st_gid, 4343u);
    // The mask drops the file type bits; 0640 is read and write for the owner and read for the
    // group, as set above.
    EXPECT_EQ(saved.st_mode & 07777, 0640u);
    EXPECT_EQ(Settings().cell_op, QStringLiteral("B"));
}

// A user who may replace a file of another user in a shared folder, but cannot give the new file
// that owner, gets the reason and keeps the old file: orvela-cli run as "nobody" beside root's file.
TEST(SettingsOwner, ASaveThatCannotKeepTheOwnerIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run orvela-cli as another user";
    ScopedWorkDir work;
    const QFileDevice::Permissions everyone(0x7777);
    ASSERT_TRUE(QFile::setPermissions(work.path(), everyone));
    writeBytes(kFile, kKept);
    // Everyone may write the file and its folder, so permissions do not stand in the way and the
    // owner is what has to stop the save.
    ASSERT_TRUE(QFile::setPermissions(kFile, QFileDevice::Permissions(0x6666)));
    QTemporaryDir out;
    ASSERT_TRUE(QFile::setPermissions(out.path(), everyone));
    const QString cli = QStringLiteral(ORVELA_CLI_PATH);
    // A trial run: it fails where setpriv is missing or the other user cannot reach the program,
    // and then the case cannot be tested.
    if (runProcess("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", cli, "--version"}, work.path())
            .exitCode != 0)
        GTEST_SKIP() << "user nobody cannot run orvela-cli from this build folder";

    // Both ids change and --clear-groups drops root's further groups, so the process keeps no
    // group of root's. --cell-user with --remember gives the run a changed value to save.
    const ProcessResult r = runProcess(
        "setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", cli, "single", "--remembered", "--remember",
                    "--folder", out.path(), "--cell-user", "NEW"},
        work.path());

    // A failed save of remembered values does not fail the run: the exit code stays 0 and the
    // error is looked for in the standard output, not in the error output.
    EXPECT_EQ(r.exitCode, 0) << "the label is made all the same: " << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("ERROR: Cannot save the settings file \"%1\": it belongs to root:root, "
                                              "and a file written by ")
                                   .arg(work.file(kFile))))
        << r.out.toStdString();
    EXPECT_EQ(readBytes(kFile), kKept.toStdString());
    EXPECT_EQ(QFileInfo(kFile).ownerId(), 0u);
    EXPECT_FALSE(entriesOf(work.path()).join(' ').contains(".part")) << entriesOf(work.path()).join(' ').toStdString();
}

} // namespace
