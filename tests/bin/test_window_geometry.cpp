// A window's remembered geometry in a section of its own of the settings file: every other byte
// of the file stays as it was, and the settings store still reads its section.
#include "bin/WindowGeometry.h"

#include "bin/settings.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <ostream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The name is relative, so it means a file in the current directory. WindowGeometry and Settings
// are given no path here and must arrive at the same file, which is why each test sets up its
// ScopedWorkDir before anything else.
const QString kFile = QStringLiteral("Orvela_Tessaroon.ini");

// Replaces the whole file, since WriteOnly truncates. A failed ASSERT leaves only this helper, so
// the calling test runs on.
void write(const QByteArray &bytes)
{
    QFile file(kFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

struct Case {
    const char *name;
    QByteArray before; // nothing: no file
    QByteArray after;  // with the geometry "AQID" (bytes 1, 2, 3)
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name for a
// failure instead of the raw bytes of the struct.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class WindowGeometrySave : public ::testing::TestWithParam<Case> {};

TEST_P(WindowGeometrySave, RewritesOnlyItsSection)
{
    const Case &c = GetParam();
    ScopedWorkDir work(false);
    // A null array means no file at all; an empty but non-null one would create an empty file.
    if (!c.before.isNull())
        write(c.before);
    WindowGeometry("Preview window").save(QByteArray("\x01\x02\x03", 3));
    EXPECT_EQ(fileBytes(kFile).value_or("(none)"), c.after);
    // A new object does the loading, so the value has to come back through the file.
    EXPECT_EQ(WindowGeometry("Preview window").load(), QByteArray("\x01\x02\x03", 3));
}

// A new section is appended with a blank line after it, while an existing key keeps its place,
// spelling, delimiter and line ending. In the spelling case "; not a comment" belongs to the old
// value and goes with it. Test names may hold only letters, digits and underscores, hence the
// run-together case names.
INSTANTIATE_TEST_SUITE_P(
    Files, WindowGeometrySave,
    ::testing::Values(
        Case{"NoFile", QByteArray(), "[Preview window]\ngeometry = AQID\n\n"},
        Case{"GeneralWithCommentsAndNoFinalLineBreak", "[General]\n# kept\ncell_op = B",
             "[General]\n# kept\ncell_op = B\n[Preview window]\ngeometry = AQID\n\n"},
        Case{"KeyInTheMiddleChangedInPlaceOtherKeysKept",
             "[General]\r\ncell_op = B\r\n\r\n[Preview window]\r\ngeometry = old\r\nzoom = 2\r\n\r\n[Other]\r\nx = 1\r\n",
             "[General]\r\ncell_op = B\r\n\r\n[Preview window]\r\ngeometry = AQID\r\nzoom = 2\r\n\r\n[Other]\r\nx = 1\r\n"},
        Case{"RepeatedSectionKeepsItsKeysTheLastKeyChanges",
             "[Preview window]\ngeometry = a\nzoom = 1\n[General]\ncell_op = B\n[Preview window]\ngeometry = b\nscale = 2\n",
             "[Preview window]\ngeometry = a\nzoom = 1\n[General]\ncell_op = B\n[Preview window]\ngeometry = AQID\nscale = 2\n"},
        Case{"SpellingDelimiterAndCommentsKept", "[Preview window]\n# placed by hand\nGeometry=old ; not a comment\n",
             "[Preview window]\n# placed by hand\nGeometry=AQID\n"},
        Case{"KeyAddedAtTheEndOfItsSection", "[Preview window]\n# placed by hand\nzoom = 1\n\n[General]\ncell_op = B\n",
             "[Preview window]\n# placed by hand\nzoom = 1\ngeometry = AQID\n\n[General]\ncell_op = B\n"},
        Case{"SameValueLeavesTheFileAlone", "[Preview window]\n  GEOMETRY :   AQID  \n",
             "[Preview window]\n  GEOMETRY :   AQID  \n"}),
    [](const auto &info) { return info.param.name; });

TEST(WindowGeometry, TheSettingsStoreKeepsTheSectionAndReadsItsOwn)
{
    ScopedWorkDir work(false);
    write("[General]\ncell_op = B\n");
    // The geometry is saved before Settings is constructed, so the store loads a file that already
    // holds the foreign section and has to carry it through its own save.
    WindowGeometry("Preview window").save("geometry bytes");
    Settings settings;
    EXPECT_EQ(settings.cell_op, "B");
    settings.cell_op = "C";
    settings.save_to_disk();
    EXPECT_EQ(WindowGeometry("Preview window").load(), "geometry bytes") << "a save of General keeps the section";
    EXPECT_EQ(Settings().cell_op, "C");
}

// A settings file reached through a link is saved where the link leads, as the settings store
// saves it; the link stays.
TEST(WindowGeometry, SavesThroughALinkAsTheSettingsDo)
{
    ScopedWorkDir work(false);
    QDir().mkdir("kept");
    {
        QFile real("kept/settings.ini");
        ASSERT_TRUE(real.open(QIODevice::WriteOnly));
        real.write("[General]\ncell_op = B\n");
    }
    // A relative link target is resolved from the link's own folder, here the working folder.
    ASSERT_TRUE(QFile::link("kept/settings.ini", kFile));
    WindowGeometry("Preview window").save(QByteArray("\x01\x02\x03", 3));
    // Renaming a finished temporary file onto kFile would replace the link itself; this check
    // catches that.
    EXPECT_TRUE(QFileInfo(kFile).isSymLink());
    EXPECT_EQ(fileBytes("kept/settings.ini"), QByteArray("[General]\ncell_op = B\n[Preview window]\ngeometry = AQID\n\n"));
    EXPECT_EQ(WindowGeometry("Preview window").load(), QByteArray("\x01\x02\x03", 3));
}

TEST(WindowGeometry, NothingOrDamagedIsNoGeometry)
{
    ScopedWorkDir work(false);
    EXPECT_TRUE(WindowGeometry("Preview window").load().isEmpty());
    // Qt's default Base64 decoding skips characters outside the alphabet and would make bytes of
    // the remaining letters, so an empty result needs a stricter decoding.
    write("[Preview window]\ngeometry = !!not base64!!\n");
    EXPECT_TRUE(WindowGeometry("Preview window").load().isEmpty());
}

// A file the store cannot read is not replaced: the settings it holds are not lost.
TEST(WindowGeometry, AFileThatCannotBeReadIsLeftAsItIs)
{
    ScopedWorkDir work(false);
    // One byte above the limit, the smallest size the store must refuse.
    write(QByteArray(Settings::kMaxFileBytes + 1, 'x'));
    EXPECT_THROW(WindowGeometry("Preview window").save("g"), SettingsError);
    EXPECT_EQ(fileBytes(kFile)->size(), Settings::kMaxFileBytes + 1);
    if (::geteuid() == 0)
        return; // root reads every file
    write("[General]\n");
    // Mode 0200 lets the owner write but not read, so a save that skipped reading could still
    // overwrite the file. The mode is put back before the bytes are compared.
    ASSERT_EQ(::chmod(QFile::encodeName(kFile).constData(), 0200), 0);
    EXPECT_THROW(WindowGeometry("Preview window").save("g"), SettingsError);
    ::chmod(QFile::encodeName(kFile).constData(), 0600);
    EXPECT_EQ(fileBytes(kFile), QByteArray("[General]\n"));
}

} // namespace
