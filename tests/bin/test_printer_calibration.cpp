// Printer calibrations in the settings file: one section per printer, every other byte of the
// file kept, values and their paper read back, bad values refused by name, failed saves keep the
// old file.
#include "bin/PrinterCalibration.h"

#include "bin/settings.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

const QString kFile = QStringLiteral("Orvela_Tessaroon.ini");

// Opening for writing only truncates, so the file holds just these bytes, and it is closed on
// return. A failed ASSERT leaves only this helper: the test is marked as failed but runs on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readBytes(const QString &path)
{
    return fileBytes(path).value_or(QByteArray());
}

// The file with the named section (header to the next header) taken out.
QByteArray withoutSection(const QByteArray &bytes, const QByteArray &header)
{
    const int begin = int(bytes.indexOf(header));
    if (begin < 0)
        return bytes;
    int end = int(bytes.indexOf("\n[", begin + 1));
    // The cut ends after the line break found, so the next header stays whole: in "[A]\nx\n[B]\n"
    // the section [A] starts at 0, the break before [B] is at 5, end becomes 6 and "[B]\n" is
    // left. The last section runs to the end of the bytes.
    end = end < 0 ? int(bytes.size()) : end + 1;
    return bytes.left(begin) + bytes.mid(end);
}

struct GeneralCase {
    const char *name;
    QByteArray text;
};

// Files as the program, a text editor and an older program version wrote them.
const GeneralCase kGeneralCases[] = {
    {"AsTheProgramWritesIt", "[General]\ncell_sample_id = 3A123001\ncell_user = AB\nfile_path = ./\n\n"},
    {"HandEdited", "; lab printer 2\n[General]\ncell_user=AB\n  bot_user   :   Q  \n# end\n\n[Other]\nx = 1\n"},
    {"WindowsLineEndsAndMark", "\xEF\xBB\xBF[General]\r\ncell_user = AB\r\nuser_info = Plate\r\n\tseven\r\n\r\n"},
    {"NoFinalLineBreak", "[General]\ncell_user = AB"},
    {"Windows1252Value", "[General]\nuser_info = Gr\xFC\xDF" "e\n\n"},
    {"EmptyFile", ""},
};

void PrintTo(const GeneralCase &c, std::ostream *os)
{
    *os << c.name;
}

class CalibrationKeepsTheFile : public ::testing::TestWithParam<GeneralCase> {
protected:
    ScopedWorkDir work{false};
};

TEST_P(CalibrationKeepsTheFile, GeneralSectionStaysByteForByte)
{
    const QByteArray before = GetParam().text;
    writeBytes(kFile, before);
    const Settings read(kFile);
    const QString cellUser = read.cell_user, userInfo = read.user_info;

    const PrinterCalibrations store(kFile);
    // The order matters: lab-b is saved between the two saves of lab-a, so the second one has to
    // replace a section that other text follows, not one at the end of the file.
    store.save(QStringLiteral("lab-a"), {0.5, -1.25, 100.4, 99.8});
    store.save(QStringLiteral("lab-b"), {-2, 3, 101, 98.5});
    store.save(QStringLiteral("lab-a"), {0.75, -1.25, 100.4, 99.8}); // again: replaced in place

    // A last line without its line break gets one before the first section that follows it.
    const QByteArray kept = before.isEmpty() || before.endsWith('\n') ? before : before + "\n";
    const QByteArray after = readBytes(kFile);
    EXPECT_TRUE(after.startsWith(kept)) << after.toStdString();
    EXPECT_EQ(after.count("[Printer calibration: lab-a]"), 1);
    const QByteArray rest = withoutSection(withoutSection(after, "[Printer calibration: lab-a]"),
                                           "[Printer calibration: lab-b]");
    EXPECT_EQ(rest, kept);

    const Settings again(kFile);
    EXPECT_EQ(again.cell_user, cellUser);
    EXPECT_EQ(again.user_info, userInfo);
    // Exact comparison of doubles works because the values have at most two decimals, which is
    // what a save writes: 100.4 goes out as 100.40 and is read as the same double.
    EXPECT_EQ(store.of(QStringLiteral("lab-a")), (PrinterCalibration{0.75, -1.25, 100.4, 99.8}));
    EXPECT_EQ(store.of(QStringLiteral("lab-b")), (PrinterCalibration{-2, 3, 101, 98.5}));
    // A printer without a section gets the neutral calibration, not an error.
    EXPECT_TRUE(store.of(QStringLiteral("lab-c")).isNeutral());
}

INSTANTIATE_TEST_SUITE_P(Cases, CalibrationKeepsTheFile, ::testing::ValuesIn(kGeneralCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PrinterCalibrationFile, SectionIsWrittenAsTheFileWritesItsLines)
{
    ScopedWorkDir work{false};
    writeBytes(kFile, "[General]\r\ncell_user = AB\r\n\r\n");
    // The new lines take the CR LF ends of the file, the numbers get two decimals, and a blank
    // line closes the section. Zero offsets and 100 percent are written out too; no paper was
    // given, so there is no paper line.
    PrinterCalibrations(kFile).save(QStringLiteral("office"), {1, 0, 100, 100.25});
    EXPECT_EQ(readBytes(kFile), QByteArray("[General]\r\ncell_user = AB\r\n\r\n"
                                           "[Printer calibration: office]\r\noffset_x_mm = 1.00\r\noffset_y_mm = 0.00\r\n"
                                           "scale_x_percent = 100.00\r\nscale_y_percent = 100.25\r\n\r\n"));
}

TEST(PrinterCalibrationFile, SettingsSavesKeepTheCalibrations)
{
    ScopedWorkDir work{false};
    // This store reads the file before the calibration is added, so its later save knows nothing
    // of the section from its own reading and has to take it from the file as it then stands.
    Settings settings(kFile);
    const PrinterCalibrations store(kFile);
    store.save(QStringLiteral("office"), {1.5, 0, 100, 100});
    settings.cell_user = QStringLiteral("ZZ");
    settings.save_to_disk();
    EXPECT_EQ(store.of(QStringLiteral("office")), (PrinterCalibration{1.5, 0, 100, 100}));
    EXPECT_EQ(Settings(kFile).cell_user, QStringLiteral("ZZ"));
}

TEST(PrinterCalibrationFile, NamesWithAnyCharacterKeepTheirOwnSection)
{
    ScopedWorkDir work{false};
    const PrinterCalibrations store(kFile);
    // Each name strains the header line or the lookup: a bracket or a line break could end the
    // header early, a percent sign is the escape character itself, and office and OFFICE differ
    // only in case and must not share a section.
    const QString names[] = {"Lab Printer [2]", "50%", "line\nbreak", "Ätikett", "office", "OFFICE"};
    double offset = 1;
    for (const QString &name : names)
        store.save(name, {offset++, 0, 100, 100});
    offset = 1;
    for (const QString &name : names)
        EXPECT_EQ(store.of(name).offsetXMm, offset++) << name.toStdString();
    // The line break, byte 0A, becomes %0A. The percent sign has to be escaped as well, or a
    // printer really named "line%0Abreak" would get this same section.
    EXPECT_EQ(PrinterCalibrations::sectionName("line\nbreak"), "Printer calibration: line%0Abreak");
    EXPECT_EQ(PrinterCalibrations::sectionName("50%"), "Printer calibration: 50%25");
}

TEST(PrinterCalibrationFile, DecimalCommaAndSpacesAreRead)
{
    ScopedWorkDir work{false};
    // There is no scale_x_percent here: a missing key takes its neutral value, hence the 100
    // expected below. The comma in 0,5 is read as a decimal point, and the blanks around -1.25 are
    // dropped.
    writeBytes(kFile, "[Printer calibration: office]\noffset_x_mm = 0,5\noffset_y_mm =  -1.25 \n"
                      "scale_y_percent = 99.5\n");
    const Result<StoredCalibration> stored = PrinterCalibrations(kFile).read(QStringLiteral("office"));
    ASSERT_TRUE(stored.ok()) << stored.reason().toStdString();
    EXPECT_EQ(stored.value().values, (PrinterCalibration{0.5, -1.25, 100, 99.5}));
    EXPECT_EQ(stored.value().paper, QString()) << "a section written before the paper was kept";
}

// A value that cannot be used is never dropped: reading fails, naming the printer, the key and
// the value as the file holds it.
struct BadValueCase {
    const char *name;
    const char *key;
    const char *value;
};

// Text that a lenient number parser might let through, beside numbers out of range. 50.004 would
// be 50.00 with the two decimals a save writes, yet it is refused: the range is checked on the
// value as read, not on a rounded one. An empty value is refused too, unlike a missing key.
const BadValueCase kBadValues[] = {
    {"NotANumber", "offset_x_mm", "nan"},      {"Infinite", "offset_y_mm", "inf"},
    {"Huge", "offset_x_mm", "1e308"},          {"PastTheLimit", "offset_x_mm", "50.004"},
    {"NegativePastTheLimit", "offset_y_mm", "-50.5"}, {"ZeroScale", "scale_x_percent", "0"},
    {"ScaleTooLarge", "scale_y_percent", "110.5"}, {"WithUnit", "offset_x_mm", "5mm"},
    {"Quoted", "offset_y_mm", "\"5\""},        {"Empty", "scale_x_percent", ""},
};

class CalibrationValueRefused : public ::testing::TestWithParam<BadValueCase> {};

TEST_P(CalibrationValueRefused, ReadFailsNamingPrinterKeyAndValue)
{
    ScopedWorkDir work{false};
    const BadValueCase &c = GetParam();
    // In the rows for offset_x_mm the key stands twice, first with the good value 1; the reason
    // must name the second, as the last one counts. In the other rows the good line shows that one
    // bad key spoils the whole section.
    writeBytes(kFile, QByteArray("[Printer calibration: office]\noffset_x_mm = 1\n") + c.key + " = " + c.value + "\n");
    const Result<StoredCalibration> stored = PrinterCalibrations(kFile).read(QStringLiteral("office"));
    ASSERT_FALSE(stored.ok());
    EXPECT_TRUE(stored.reason().startsWith(QStringLiteral("the calibration of office cannot be used: %1 = %2 in "
                                                          "[Printer calibration: office] of ")
                                               .arg(QLatin1String(c.key), QString::fromUtf8(c.value))))
        << stored.reason().toStdString();
    EXPECT_TRUE(stored.reason().contains(" is not a number from ")) << stored.reason().toStdString();
    EXPECT_TRUE(PrinterCalibrations(kFile).read(QStringLiteral("other")).ok()) << "only that printer's section counts";
}

INSTANTIATE_TEST_SUITE_P(Values, CalibrationValueRefused, ::testing::ValuesIn(kBadValues),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PrinterCalibrationFile, UnreadableSettingsFileFailsNamingTheProblem)
{
    ScopedWorkDir work{false};
    QDir().mkdir(kFile);
    Result<StoredCalibration> stored = PrinterCalibrations(kFile).read(QStringLiteral("office"));
    ASSERT_FALSE(stored.ok());
    EXPECT_TRUE(stored.reason().startsWith("the calibration of office cannot be read: the settings file "))
        << stored.reason().toStdString();
    EXPECT_TRUE(stored.reason().endsWith("(it is a folder)")) << stored.reason().toStdString();

    QDir().rmdir(kFile);
    // The section comes first and is valid, but the line breaks alone fill the limit of 4194304
    // bytes, so the file is past it. The size has to fail the reading, not the content.
    writeBytes(kFile, "[Printer calibration: office]\noffset_x_mm = 3\n" + QByteArray(Settings::kMaxFileBytes, '\n'));
    stored = PrinterCalibrations(kFile).read(QStringLiteral("office"));
    ASSERT_FALSE(stored.ok());
    EXPECT_TRUE(stored.reason().contains("more than the 4194304")) << stored.reason().toStdString();
}

TEST(PrinterCalibrationFile, PaperItWasMadeOnIsKept)
{
    ScopedWorkDir work{false};
    const PrinterCalibrations store(kFile);
    store.save(QStringLiteral("office"), {1, 0, 100, 100.25}, QStringLiteral("iso_a4_210x297mm"));
    EXPECT_TRUE(readBytes(kFile).endsWith("scale_y_percent = 100.25\npaper = iso_a4_210x297mm\n\n"));
    const Result<StoredCalibration> stored = store.read(QStringLiteral("office"));
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored.value().values, (PrinterCalibration{1, 0, 100, 100.25}));
    EXPECT_EQ(stored.value().paper, QStringLiteral("iso_a4_210x297mm"));
}

TEST(PrinterCalibrationFile, RefusedSavesKeepTheOldFile)
{
    ScopedWorkDir work{false};
    writeBytes(kFile, "[General]\ncell_user = AB\n");
    const PrinterCalibrations store(kFile);
    // Values out of range give invalid_argument, failures of the file give SettingsError, so a
    // caller can tell them apart. An offset of 60 is past the upper limit and a scale of 89 below
    // the lower one.
    EXPECT_THROW(store.save(QStringLiteral("office"), {60, 0, 100, 100}), std::invalid_argument);
    EXPECT_THROW(store.save(QStringLiteral("office"), {0, 0, 100, 89}), std::invalid_argument);
    EXPECT_EQ(readBytes(kFile), QByteArray("[General]\ncell_user = AB\n"));

    QDir().mkdir(QStringLiteral("folder"));
    const PrinterCalibrations blocked(QStringLiteral("folder"));
    try {
        blocked.save(QStringLiteral("office"), {});
        FAIL() << "saving over a folder did not fail";
    } catch (const SettingsError &e) {
        EXPECT_PRED_FORMAT2(::testing::IsSubstring, "Cannot save the settings file", e.what());
    }
    EXPECT_EQ(entriesOf(QDir::currentPath()), (QStringList{kFile, "folder"})) << "no partial file left";
}

TEST(PrinterCalibrationFile, FullDiskKeepsTheOldFile)
{
    ScratchFileSystem disk("1m");
    SKIP_WITHOUT(disk);
    const QString file = disk.file(kFile);
    writeBytes(file, "[General]\ncell_user = AB\n");
    ASSERT_TRUE(disk.fill());
    EXPECT_THROW(PrinterCalibrations(file).save(QStringLiteral("office"), {1, 1, 100, 100}), SettingsError);
    EXPECT_EQ(readBytes(file), QByteArray("[General]\ncell_user = AB\n"));
    // Besides the settings file only the filler may be there: a half-written new file would be a
    // third name.
    EXPECT_EQ(entriesOf(disk.path()), (QStringList{kFile, "filler"}));
}

TEST(PrinterCalibrationFile, SavesAsTheSettingsStoreDoes)
{
    ScopedWorkDir work{false};
    // A link at the settings file's name: the file it leads to is replaced, the link stays.
    QDir().mkdir(QStringLiteral("shared"));
    writeBytes(QStringLiteral("shared/settings.ini"), "[General]\ncell_user = AB\n\n");
    ASSERT_TRUE(QFile::link(QStringLiteral("shared/settings.ini"), kFile));
    PrinterCalibrations(kFile).save(QStringLiteral("office"), {1, 2, 100, 100});
    EXPECT_TRUE(QFileInfo(kFile).isSymLink());
    EXPECT_TRUE(readBytes(QStringLiteral("shared/settings.ini")).startsWith("[General]\ncell_user = AB\n\n"
                                                                            "[Printer calibration: office]\n"));
    EXPECT_EQ(PrinterCalibrations(kFile).of(QStringLiteral("office")), (PrinterCalibration{1, 2, 100, 100}));

    // A file the settings store cannot read is never replaced, and counts as holding nothing.
    const QByteArray huge
        = "[Printer calibration: office]\noffset_x_mm = 3\n" + QByteArray(Settings::kMaxFileBytes, '\n');
    writeBytes(QStringLiteral("shared/settings.ini"), huge);
    try {
        PrinterCalibrations(kFile).save(QStringLiteral("office"), {1, 1, 100, 100});
        FAIL() << "an unreadable settings file was replaced";
    } catch (const SettingsError &e) {
        EXPECT_PRED_FORMAT2(::testing::IsSubstring,
                            "more than the 4194304 a settings file may have, so it is kept as it is", e.what());
    }
    // of() hides the failure and gives the neutral calibration, although the file holds an offset
    // of 3; read() is the call that tells the reason.
    EXPECT_TRUE(PrinterCalibrations(kFile).of(QStringLiteral("office")).isNeutral());
    EXPECT_EQ(readBytes(QStringLiteral("shared/settings.ini")), huge);

    // Nor is a save made that would take the file past what the store reads.
    const QByteArray full = "[General]\nuser_info = " + QByteArray(Settings::kMaxFileBytes - 40, 'x') + "\n";
    // 10 bytes of header line, 12 of key and delimiter, 4194264 of value and a line break make
    // 4194287, which is 17 under the limit, so the file is still readable. The calibration's
    // header alone needs 29 bytes, so the save cannot fit.
    writeBytes(QStringLiteral("shared/settings.ini"), full);
    EXPECT_THROW(PrinterCalibrations(kFile).save(QStringLiteral("office"), {1, 1, 100, 100}), SettingsError);
    EXPECT_EQ(readBytes(QStringLiteral("shared/settings.ini")), full);
    EXPECT_EQ(entriesOf(QStringLiteral("shared")), QStringList{"settings.ini"}) << "no partial file left";
}

TEST(PrinterCalibrationFile, NonAsciiNamesSurviveAWindows1252File)
{
    // A file the settings store reads as Windows-1252 (not UTF-8), then saves as UTF-8: the
    // section of a printer with a non-ASCII name must still be found after that save.
    ScopedWorkDir work{false};
    // The literal is split before the e because a hex escape takes in the hex digits that follow
    // it.
    writeBytes(kFile, "[General]\nuser_info = Gr\xFC\xDF" "e\n\n");
    const QString printer = QStringLiteral("\u00C9tiquettes-\u00FC");
    PrinterCalibrations(kFile).save(printer, {1.5, -0.5, 100.2, 99.9});
    Settings settings(kFile);
    EXPECT_EQ(settings.user_info, QStringLiteral("Gr\u00FC\u00DF" "e"));
    settings.cell_user = QStringLiteral("ZZ");
    // This save turns the file from Windows-1252 into UTF-8. A header with the raw bytes C3 89 for
    // É would have been read as two Windows-1252 characters and saved as those, so the name would
    // no longer match; percent escapes are plain ASCII and come through unchanged.
    settings.save_to_disk();
    EXPECT_EQ(PrinterCalibrations(kFile).of(printer), (PrinterCalibration{1.5, -0.5, 100.2, 99.9}));
    EXPECT_EQ(PrinterCalibrations::sectionName(printer), "Printer calibration: %C3%89tiquettes-%C3%BC");
}

} // namespace
