// The window's aids to the operator, on the real window under the offscreen platform: the fields' keyboard
// (typed and scanned), shortcuts, field marks, dropped workbooks, the last PDF in the log pane's
// menu, the manual link, and what a screen reader is told.
#include "AppFixture.h"

#include "WorkbookWriter.h"
#include "bin/settings.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>

namespace {

// Every test runs against a started window: SetUp() calls startApp(), the test acts on the widgets
// by key, click or drop event, and the result is read back from the widgets, the log lines, the
// saved settings and the folders on disk. Dialogs are answered through folderAnswer and
// fileAnswer, and folderDialogs and fileDialogs record how often one was asked for.
class WindowAidsTest : public AppFixture {
protected:
    void SetUp() override { startApp(); }

    // Shown, active and on the Single Mode tab, so that focus and shortcuts work as for a person.
    void showOnSingleMode()
    {
        // A fresh window opens on the tab with index 2, so the Single Mode tab has to come forward
        // before one of its fields can take the focus.
        controller->tabWidget->setCurrentWidget(controller->tab);
        window->show();
        QApplication::setActiveWindow(window.get());
        // ASSERT_TRUE expands to a plain return on failure, which is why this helper has to return
        // void.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // The numbers belong to the widget names and follow the screen, not the focus order, where 6
    // comes before 5. An unknown number gives a null pointer.
    QTextEdit *field(int n) const // textEdit_1 ... textEdit_7
    {
        return window->findChild<QTextEdit *>(QStringLiteral("textEdit_%1").arg(n));
    }

    // Gives bare file names, so callers join them with the folder again when they need a path.
    QStringList pdfsIn(const QString &folder) const { return QDir(folder).entryList({"*.pdf"}, QDir::Files); }

    // Keeps each matching line whole, so expected values have to include the " >>> ERROR: "
    // prefix.
    QStringList errorLines() const { return logLines().filter(" >>> ERROR: "); }

    // Both conditions are needed: after a stop the button reads "Generate" again at once, while
    // isBusy() covers a pass that is still winding down.
    bool waitIdle()
    {
        return waitFor([this] { return !controller->isBusy() && controller->pushButton_generator->text() == "Generate"; });
    }

    // GoogleTest builds a new fixture object for each test, so both folders start empty and are
    // deleted with their contents afterwards. Single sheets go to `out`; workbooks, and the batch
    // PDFs made beside them, go to `books`.
    QTemporaryDir out;
    QTemporaryDir books;
};

// Tab and Shift+Tab follow the layout's focus order (the bottle user code comes before the bottle
// sample ID there, and Generate between the bottle fields and the user information), and leave
// the fields at either end.
TEST_F(WindowAidsTest, TabAndShiftTabMoveBetweenTheFieldsInLayoutOrder)
{
    showOnSingleMode();
    const QStringList texts = {"3A123001", "001", "A", "XXXX", "3A123001", "Y", "Plate 7"};
    setFields(texts);
    field(1)->setFocus();
    QList<QWidget *> forward;
    // Eight presses from field 1 cover the six other fields, the Generate button between 5 and 7,
    // and the output folder after field 7. Each key goes to whichever widget has the focus at that
    // moment, so one wrong step shifts the rest of the list.
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward << QApplication::focusWidget();
    }
    EXPECT_EQ(forward, (QList<QWidget *>{field(2), field(3), field(4), field(6), field(5), controller->pushButton_gt,
                                         field(7), controller->lineEdit_2}));
    field(7)->setFocus();
    QList<QWidget *> backward;
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        backward << QApplication::focusWidget();
    }
    EXPECT_EQ(backward, (QList<QWidget *>{controller->pushButton_gt, field(5), field(6), field(4), field(3), field(2),
                                          field(1)}));
    // A QTextEdit types a tab character by default, so the focus could look right while the texts
    // had been changed; this comparison catches that.
    for (int n = 1; n <= 7; ++n)
        EXPECT_EQ(field(n)->toPlainText(), texts[n - 1]) << "no tab character typed into field " << n;
    // Field 1 is where the last Shift+Tab arrived. The selection matters because the next typed or
    // scanned code then replaces the old value instead of being added to it.
    EXPECT_EQ(field(1)->textCursor().selectedText(), "3A123001") << "a field reached by Tab has its text selected";
}

// A handheld scanner types each code followed by Enter; the fields fill one after the other in
// the order they stand on screen (the bottle's sample ID before its user code, although the
// layout's focus order has them the other way round) and Ctrl+Enter makes the sheet.
TEST_F(WindowAidsTest, ScannedCodesWithEnterFillTheFieldsAndCtrlEnterGenerates)
{
    showOnSingleMode();
    folderAnswer = out.path();
    const QStringList scans = {"9Z000001", "002", "B", "QR", "7B000002", "Y"}; // on-screen order: 1 to 6
    field(1)->setFocus(Qt::TabFocusReason); // reached by Tab: the remembered value is selected
    for (const QString &scan : scans) {
        // The field is remembered before typing, because Enter moves the focus and the check below
        // needs the one the scan started in.
        QWidget *before = QApplication::focusWidget();
        QTest::keyClicks(before, scan);
        QTest::keyClick(before, Qt::Key_Return);
        // If the focus stayed put, the next code would be typed behind this one in the same field.
        EXPECT_NE(QApplication::focusWidget(), before) << "Enter moved on from " << scan.toStdString();
    }
    EXPECT_EQ(QApplication::focusWidget(), field(7));
    QTest::keyClicks(field(7), "Line one");
    QTest::keyClick(field(7), Qt::Key_Return);
    QTest::keyClicks(field(7), "two");
    // Field 7 is the exception to "Enter moves on": its text may have several lines, so the way to
    // generate from here is Ctrl+Enter.
    EXPECT_EQ(QApplication::focusWidget(), field(7)) << "Enter in the user information types a line break";
    EXPECT_EQ(field(7)->toPlainText(), "Line one\ntwo");
    const QStringList expected = {"9Z000001", "002", "B", "QR", "7B000002", "Y"};
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(field(n)->toPlainText(), expected[n - 1]) << "field " << n << " replaced, no line break";

    QTest::keyClick(field(7), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(folderDialogs.size(), 1);
    EXPECT_EQ(pdfsIn(out.path()).size(), 1) << logLines().join('\n').toStdString();
    EXPECT_TRUE(errorLines().isEmpty());
    EXPECT_EQ(field(7)->toPlainText(), "Line one\ntwo") << "Ctrl+Enter types nothing";
    // A newly built Settings object gives the scanned ID, so making the sheet has also stored the
    // field values.
    EXPECT_EQ(Settings().cell_sample_id, "9Z000001");
}

// Six moves are tried with three key combinations each, 18 in total. Afterwards the same keys with
// Ctrl have to make a sheet instead of moving the focus.
TEST_F(WindowAidsTest, EnterMovesOnFromEveryIdFieldAndCtrlEnterGeneratesFromAny)
{
    showOnSingleMode();
    folderAnswer = out.path();
    const std::pair<int, int> moves[] = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}};
    for (const auto &[from, to] : moves) {
        // The main Return key and the keypad's Enter have different key codes, and the keypad one
        // carries its own modifier. Shift+Return is tried as well because a plain QTextEdit
        // answers it with a line separator.
        for (const auto &[key, modifiers] : {std::pair{Qt::Key_Return, Qt::NoModifier},
                                            std::pair{Qt::Key_Enter, Qt::KeypadModifier},
                                            std::pair{Qt::Key_Return, Qt::ShiftModifier}}) {
            const QString before = field(from)->toPlainText();
            field(from)->setFocus();
            QTest::keyClick(field(from), key, modifiers);
            EXPECT_EQ(QApplication::focusWidget(), field(to)) << from << " -> " << to;
            // Catches a key that moves the focus and still leaves a line break behind.
            EXPECT_EQ(field(from)->toPlainText(), before);
        }
    }
    // Ctrl with Return or with the keypad's Enter, from a field of each group; each sheet goes to
    // a folder of its own (two sheets made within one second share their name).
    QTemporaryDir second, third;
    const std::tuple<int, Qt::Key, Qt::KeyboardModifiers, QString> presses[] = {
        {3, Qt::Key_Return, Qt::ControlModifier, out.path()},
        {5, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, second.path()},
        {7, Qt::Key_Return, Qt::ControlModifier, third.path()}};
    for (const auto &[n, key, modifiers, folder] : presses) {
        const QString userInfo = field(7)->toPlainText();
        controller->lineEdit_2->setText(folder); // the first press asks by the dialog anyway
        field(n)->setFocus();
        QTest::keyClick(field(n), key, modifiers);
        EXPECT_EQ(pdfsIn(folder).size(), 1) << "from field " << n << "\n" << logLines().join('\n').toStdString();
        // Matters most for the press in field 7, where Enter without Ctrl would add a line.
        EXPECT_EQ(field(7)->toPlainText(), userInfo);
    }
    // Three sheets but one dialog: the second and third press take the folder written into
    // lineEdit_2, and their PDFs landed in `second` and `third`.
    EXPECT_EQ(folderDialogs.size(), 1);
    EXPECT_TRUE(errorLines().isEmpty());
}

// Two fields are wrong at once, the first and the last: "3A12" has 4 of the 8 characters, and 31
// times "x" is one over the limit of 30. Both errors have to be reported by a single press, so the
// checks may not stop at the first failure.
TEST_F(WindowAidsTest, FailedCheckMarksItsFieldUntilTheTextChanges)
{
    showOnSingleMode();
    folderAnswer = out.path();
    setFields({"3A12", "001", "A", "XXXX", "3A123001", "Y", QString(31, 'x')});
    controller->pushButton_gt->click();
    EXPECT_EQ(errorLines(), (QStringList{" >>> ERROR: Invalid cell sample id!", " >>> ERROR: Invalid user info!"}))
        << "the error lines stay as they are";
    // The comparison covers the five valid fields too, which must stay unmarked.
    for (int n = 1; n <= 7; ++n)
        EXPECT_EQ(orvela_Mainwindow::isMarkedInvalid(field(n)), n == 1 || n == 7) << "field " << n;

    // The mark is seen: a red frame round the field, and the reason in its tool tip.
    const QImage marked = field(1)->grab().toImage();
    // The leftmost pixel at half height lies on the frame, clear of the text. The limits below ask
    // for a clear red and leave the exact shade open.
    const QColor edge = marked.pixelColor(0, marked.height() / 2);
    EXPECT_GT(edge.red(), 150);
    EXPECT_LT(edge.green(), 80);
    EXPECT_EQ(field(1)->toolTip(), "Invalid cell sample id!");
    const QImage plain = field(2)->grab().toImage();
    // Field 2 passed its check, so the same pixel there shows what an unmarked frame looks like.
    EXPECT_NE(plain.pixelColor(0, plain.height() / 2), edge);

    field(1)->setFocus();
    // One more character still leaves the ID short of eight, so the mark goes because the text
    // changed and not because it became valid. The tool tip returns to its normal wording at the
    // same time.
    QTest::keyClicks(field(1), "5");
    EXPECT_FALSE(orvela_Mainwindow::isMarkedInvalid(field(1)));
    EXPECT_EQ(field(1)->toolTip(), "Cell sample ID, 8 characters");
    EXPECT_TRUE(orvela_Mainwindow::isMarkedInvalid(field(7))) << "only the changed field loses its mark";
    // Text set by the program clears the mark just as typing does.
    field(7)->setPlainText("ok");
    EXPECT_FALSE(orvela_Mainwindow::isMarkedInvalid(field(7)));
    EXPECT_NE(field(1)->grab().toImage().pixelColor(0, marked.height() / 2), edge);
}

TEST_F(WindowAidsTest, ShortcutsOpenGenerateAndShowHelpAndTheToolTipsSaySo)
{
    showOnSingleMode();
    const QString book = QDir(books.path()).filePath("plates.xlsx");
    writeLabelWorkbook(book, validRows(2));
    fileAnswer = book;
    controller->setPauseScale(0.01);

    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(fileDialogs.size(), 1);
    EXPECT_EQ(controller->lineEdit->text(), book);
    EXPECT_EQ(controller->tabWidget->currentWidget(), controller->tab_3) << "Batch Mode comes to the front";

    // Going back to Single Mode with the focus in a text field shows that Ctrl+G works from the
    // other tab and is not swallowed by the field.
    controller->tabWidget->setCurrentWidget(controller->tab);
    field(2)->setFocus();
    QTest::keyClick(field(2), Qt::Key_G, Qt::ControlModifier);
    // The button already reads "Stop" when the key press returns, while the batch is still
    // running; the PDF can be looked for only after waitIdle().
    EXPECT_EQ(controller->pushButton_generator->text(), "Stop");
    EXPECT_EQ(controller->tabWidget->currentWidget(), controller->tab_3);
    ASSERT_TRUE(waitIdle());
    // The batch PDF is written beside the workbook and takes its name: plates.xlsx gives
    // plates.pdf.
    EXPECT_EQ(pdfsIn(books.path()), QStringList{"plates.pdf"});

    QTest::keyClick(window.get(), Qt::Key_F1);
    EXPECT_EQ(controller->tabWidget->currentIndex(), 2);

    EXPECT_TRUE(controller->pushButton->toolTip().contains("Ctrl+O"));
    EXPECT_TRUE(controller->pushButton_generator->toolTip().contains("Ctrl+G"));
    EXPECT_TRUE(controller->pushButton_gt->toolTip().contains("Ctrl+Enter"));
    EXPECT_TRUE(controller->tabWidget->tabToolTip(2).contains("F1"));
}

// A drag and drop as the toolkit delivers it: the drag enters `over` (and travels up to the
// first widget that takes it), then the drop goes to `target`.
bool dragAndDrop(QWidget *over, QWidget *target, QMimeData *mime)
{
    // Both events only borrow the mime data, so it stays with the caller and has to outlive this
    // function.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(over, &enter);
    // Qt creates drag and drop events as not accepted, so an accepted one means that some widget
    // took it. Without that no drop is sent, as in a real drag.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPoint(5, 5), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// An entry containing "://" is used as a URL as it stands, so that a test can drop a remote
// address; other entries become file URLs. The caller owns the result.
QMimeData *filesMime(const QStringList &paths)
{
    auto *mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << (p.contains("://") ? QUrl(p) : QUrl::fromLocalFile(p));
    mime->setUrls(urls);
    return mime;
}

TEST_F(WindowAidsTest, DroppedWorkbookDoesWhatOpenFileDoes)
{
    // The second dot is deliberate: only the last suffix may be replaced, so the PDF has to be
    // plates.batch2.pdf and not plates.pdf.
    const QString book = QDir(books.path()).filePath("plates.batch2.xlsx");
    writeLabelWorkbook(book, validRows(2));
    struct Way {
        const char *name;
        std::function<void()> choose;
    };
    // "Open File" has to stay first, because its result is the yardstick for the drops after it.
    // The lambdas reach `controller` and `window` through the fixture when they are called, so
    // they find the objects rebuilt in each round.
    const Way ways[] = {
        {"Open File", [&] { fileAnswer = book; controller->pushButton->click(); }},
        {"dropped on the Batch tab", [&] {
             std::unique_ptr<QMimeData> mime(filesMime({book}));
             EXPECT_TRUE(dragAndDrop(controller->tab_3, window.get(), mime.get()));
         }},
        {"dropped on the workbook field", [&] {
             std::unique_ptr<QMimeData> mime(filesMime({book}));
             EXPECT_TRUE(dragAndDrop(controller->lineEdit, controller->lineEdit, mime.get()));
         }},
        {"dropped on a Single Mode field", [&] {
             std::unique_ptr<QMimeData> mime(filesMime({book}));
             EXPECT_TRUE(dragAndDrop(field(1)->viewport(), field(1)->viewport(), mime.get()));
         }},
        {"dropped on the status log", [&] {
             std::unique_ptr<QMimeData> mime(filesMime({book}));
             EXPECT_TRUE(dragAndDrop(controller->textBrowser->viewport(), window.get(), mime.get()));
         }},
    };
    // What one way of choosing leaves behind. The defaulted operator compares every member, so a
    // difference in path, saved folder, PDF or log fails the round.
    struct Seen {
        QString shown, savedFolder, pdf;
        QStringList log;
        bool operator==(const Seen &) const = default;
    };
    std::optional<Seen> byDialog;
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        // The old app is taken down before its files are deleted, and startApp() follows after
        // that, so a round cannot pick up the previous one's settings, PDF or issued IDs. Clearing
        // fileDialogs makes the later count of zero apply to this round alone.
        controller.reset();
        window.reset();
        fileDialogs.clear();
        QFile::remove("Orvela_Tessaroon.ini");
        QFile::remove(QDir(books.path()).filePath("plates.batch2.pdf"));
        // Each way starts from an empty label register, so its IDs are not issued before.
        for (const char *name : {"labels.sqlite", "labels.sqlite-wal", "labels.sqlite-shm"})
            QFile::remove(QString::fromLatin1(name));
        startApp();
        controller->setPauseScale(0.01);
        way.choose();
        ASSERT_TRUE(waitFor([this] { return !logLines().filter(" Checked plates.batch2.xlsx:").isEmpty(); }))
            << "a workbook chosen either way is checked at once";
        Seen seen{controller->lineEdit->text(), Settings().file_path, {}, {}};
        // A QTextEdit can take dropped file URLs as text, so field 1 must still hold its starting
        // value even after a drop right onto it.
        EXPECT_EQ(field(1)->toPlainText(), "3A123001") << "the field took no text";
        controller->pushButton_generator->click();
        ASSERT_TRUE(waitIdle());
        seen.pdf = controller->lastPdf();
        // Log lines can be compared between rounds because logLines() gives them without their
        // leading 19 characters, which the last test cuts off by hand.
        seen.log = logLines();
        if (!byDialog) {
            byDialog = seen;
            EXPECT_EQ(seen.shown, book);
            EXPECT_EQ(seen.savedFolder, QDir::toNativeSeparators(books.path()));
            EXPECT_EQ(seen.pdf, QDir::toNativeSeparators(QDir(books.path()).filePath("plates.batch2.pdf")));
        } else {
            EXPECT_EQ(seen, *byDialog);
            EXPECT_EQ(fileDialogs.size(), 0) << "no dialog for a drop";
        }
    }
}

// Five drops that are refused, each for another reason: a wrong suffix, two workbooks at once, a
// file that does not exist, a remote address, and plain text.
TEST_F(WindowAidsTest, AnythingElseDroppedIsIgnoredWithAWarning)
{
    const QString book = QDir(books.path()).filePath("plates.xlsx");
    const QString other = QDir(books.path()).filePath("more.XLSX");
    const QString notes = QDir(books.path()).filePath("notes.pdf");
    writeLabelWorkbook(book, validRows(1));
    writeLabelWorkbook(other, validRows(1));
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(notes).open(QIODevice::WriteOnly);
    struct Case {
        QStringList files; // empty: plain text
        QString ignored;
    };
    const Case cases[] = {
        {{notes}, "notes.pdf"},
        {{book, other}, "plates.xlsx, more.XLSX"},
        {{QDir(books.path()).filePath("gone.xlsx")}, "gone.xlsx"},
        {{"https://example.org/plates.xlsx"}, "https://example.org/plates.xlsx"},
        {{}, "the dropped text"},
    };
    for (const Case &c : cases) {
        controller->clearLog();
        std::unique_ptr<QMimeData> mime(c.files.isEmpty() ? new QMimeData : filesMime(c.files));
        if (c.files.isEmpty())
            mime->setText("3A123001");
        // The drop counts as accepted although its content is refused, because the window takes it
        // in order to answer with a warning.
        EXPECT_TRUE(dragAndDrop(controller->tab_3, window.get(), mime.get()));
        // Local files are named without their folder, while a remote address is given in full. The
        // log was cleared before, so this has to be the only line.
        EXPECT_EQ(logLines(), QStringList{" >>> Warning: Only one workbook (.xlsx, .ods, .csv, .tsv, .txt) can be dropped here; ignored: " + c.ignored});
        EXPECT_TRUE(controller->lineEdit->text().isEmpty());
        // A refused drop must not write the settings either; a missing file proves it, since no
        // earlier step of this test has saved any.
        EXPECT_FALSE(QFile::exists("Orvela_Tessaroon.ini"));
    }
    // The one .xlsx file in upper case is a workbook too.
    std::unique_ptr<QMimeData> upper(filesMime({other}));
    // The same file was refused above only because it came together with another one.
    EXPECT_TRUE(dragAndDrop(controller->tab_3, window.get(), upper.get()));
    EXPECT_EQ(controller->lineEdit->text(), other);
    // So is one OpenDocument spreadsheet or delimited text file.
    for (const char *name : {"plates.ods", "plates.csv", "plates.TSV", "plates.txt"}) {
        const QString path = QDir(books.path()).filePath(name);
        // An empty file is enough here: the path is taken over on the drop, and this test does not
        // look at what a check of the content finds.
        QFile(path).open(QIODevice::WriteOnly);
        std::unique_ptr<QMimeData> kind(filesMime({path}));
        EXPECT_TRUE(dragAndDrop(controller->tab_3, window.get(), kind.get()));
        EXPECT_EQ(controller->lineEdit->text(), path);
    }

    // Text dragged onto a field stays the field's business.
    controller->clearLog();
    field(3)->clear();
    QMimeData text;
    text.setText("B");
    // The return value is ignored on purpose; what counts is that the text lands in the field and
    // the window logs no warning.
    dragAndDrop(field(3)->viewport(), field(3)->viewport(), &text);
    EXPECT_EQ(field(3)->toPlainText(), "B");
    EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(WindowAidsTest, LogMenuOpensTheLastPdfOfEitherModeAndTheProgressBarNamesIt)
{
    // Builds a new menu on every call, so the enabled states are those of this moment, and looks
    // at the two PDF entries only, whatever else the menu holds.
    auto entries = [this] {
        std::unique_ptr<QMenu> menu(controller->createLogMenu());
        QList<std::pair<QString, bool>> seen;
        for (QAction *a : menu->actions()) {
            if (a->text() == "Open the last PDF" || a->text() == "Show it in its folder")
                seen.append({a->text(), a->isEnabled()});
        }
        return seen;
    };
    // QAction::trigger() does nothing on a disabled entry, so a recorded URL also shows that the
    // entry was enabled.
    auto trigger = [this](const QString &text) {
        std::unique_ptr<QMenu> menu(controller->createLogMenu());
        for (QAction *a : menu->actions()) {
            if (a->text() == text)
                a->trigger();
        }
    };
    EXPECT_EQ(entries(), (QList<std::pair<QString, bool>>{{"Open the last PDF", false}, {"Show it in its folder", false}}));
    // With this policy the pane sends a signal instead of showing its built-in menu, which leaves
    // room for the window's own.
    EXPECT_EQ(controller->textBrowser->contextMenuPolicy(), Qt::CustomContextMenu);

    folderAnswer = out.path();
    // No field is set first: the values of a fresh window already make a valid sheet.
    controller->pushButton_gt->click();
    ASSERT_EQ(pdfsIn(out.path()).size(), 1);
    const QString single = QDir::toNativeSeparators(QDir(out.path()).filePath(pdfsIn(out.path())[0]));
    EXPECT_EQ(controller->lastPdf(), single);
    EXPECT_EQ(controller->progressBar->toolTip(), "Last PDF: " + single);
    EXPECT_EQ(entries(), (QList<std::pair<QString, bool>>{{"Open the last PDF", true}, {"Show it in its folder", true}}));
    trigger("Open the last PDF");
    trigger("Show it in its folder");
    // The first entry opens the file itself, the second the folder that holds it. Paths shown to
    // the user have native separators, while the URLs are built from Qt's own form.
    EXPECT_EQ(openedUrls, (QList<QUrl>{QUrl::fromLocalFile(QDir(out.path()).filePath(pdfsIn(out.path())[0])),
                                       QUrl::fromLocalFile(QDir(out.path()).absolutePath())}));

    const QString book = QDir(books.path()).filePath("run.xlsx");
    writeLabelWorkbook(book, validRows(1));
    fileAnswer = book;
    controller->setPauseScale(0.01);
    controller->pushButton->click();
    ASSERT_TRUE(waitFor([this] { return !logLines().filter(" Checked run.xlsx:").isEmpty(); }));
    controller->pushButton_generator->click();
    ASSERT_TRUE(waitIdle());
    const QString batch = QDir::toNativeSeparators(QDir(books.path()).filePath("run.pdf"));
    // The batch PDF has replaced the single sheet, so there is one "last PDF" shared by both
    // modes.
    EXPECT_EQ(controller->lastPdf(), batch);
    EXPECT_EQ(controller->progressBar->toolTip(), "Last PDF: " + batch);
    openedUrls.clear();
    // The desktop now reports failure: the URL is still handed over, and the refusal has to appear
    // in the log as a warning.
    desktopAnswer = false;
    controller->clearLog();
    trigger("Open the last PDF");
    EXPECT_EQ(openedUrls, QList<QUrl>{QUrl::fromLocalFile(QDir(books.path()).filePath("run.pdf"))});
    EXPECT_EQ(logLines(), QStringList{" >>> Warning: The desktop could not open " + batch});

    QFile::remove(QDir(books.path()).filePath("run.pdf"));
    // Whether the file exists is looked up when the menu is built, so deleting it is enough to
    // disable both entries.
    EXPECT_EQ(entries(), (QList<std::pair<QString, bool>>{{"Open the last PDF", false}, {"Show it in its folder", false}}))
        << "a PDF that is gone cannot be opened";
}

TEST_F(WindowAidsTest, ManualLinkOpensTheShippedManualFromTheKeyboard)
{
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ASSERT_EQ(controller->tabWidget->currentIndex(), 2);
    controller->label_3->setFocus(Qt::TabFocusReason);
    QTest::keyClick(controller->label_3, Qt::Key_Tab); // onto the link
    QTest::keyClick(controller->label_3, Qt::Key_Return);
    EXPECT_EQ(openedUrls, QList<QUrl>{QUrl::fromLocalFile(QDir::current().absoluteFilePath("user_manual.html"))});
    EXPECT_TRUE(logLines().isEmpty());

    openedUrls.clear();
    QFile::remove("user_manual.html");
    // The link still has the focus, so Return alone activates it again. The manual is looked for
    // on each press, and when it is missing nothing is opened and the log names the full path.
    QTest::keyClick(controller->label_3, Qt::Key_Return);
    EXPECT_TRUE(openedUrls.isEmpty());
    EXPECT_EQ(logLines(), QStringList{" >>> Warning: The user manual is missing: "
                                      + QDir::toNativeSeparators(QDir::current().absoluteFilePath("user_manual.html"))});
}

QString accessibleText(QWidget *w, QAccessible::Text t)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(t) : QStringLiteral("<no interface>");
}

TEST_F(WindowAidsTest, ScreenReadersHearANameAndDescriptionForEveryControl)
{
    const std::pair<QWidget *, QString> names[] = {
        {field(1), "Cell sample ID, 8 characters"},
        {field(2), "Cell method ID, 3 characters"},
        {field(3), "Cell OP, 1 character"},
        {field(4), "Cell user code, 1 to 4 characters"},
        {field(5), "Bottle/vial sample ID, 8 characters"},
        {field(6), "Bottle/vial user code, 1 character"},
        {field(7), "User information, up to 30 characters"},
        {controller->lineEdit_2, "Output folder"},
        {controller->pushButton_gt, "Generate"},
        {controller->lineEdit, "Workbook"},
        {controller->pushButton, "Open File"},
        {controller->pushButton_generator, "Generate"},
        {controller->progressBar, "Batch progress"},
        {controller->textBrowser, "Status log"},
        {controller->pushButton_clearlog, "Clear Log"},
        {controller->label_3, "User manual"},
        {controller->tabWidget, "Modes"},
    };
    // Names are compared exactly, while a description only has to be there; the wording that
    // matters is checked separately below.
    for (const auto &[widget, name] : names) {
        EXPECT_EQ(accessibleText(widget, QAccessible::Name), name) << widget->objectName().toStdString();
        EXPECT_FALSE(accessibleText(widget, QAccessible::Description).isEmpty()) << widget->objectName().toStdString();
    }
    EXPECT_TRUE(accessibleText(field(1), QAccessible::Description).contains("Enter moves to the next field"));
    EXPECT_TRUE(accessibleText(field(7), QAccessible::Description).contains("Enter starts a new line"));

    // A field that failed its check says so.
    folderAnswer = out.path();
    setFields({"bad", "001", "A", "XXXX", "3A123001", "Y", ""});
    controller->pushButton_gt->click();
    // The reason comes first, so a screen reader speaks it before anything else in the
    // description.
    EXPECT_TRUE(accessibleText(field(1), QAccessible::Description).startsWith("Invalid cell sample id!"));

    // The batch button is named by what it shows.
    controller->setPauseScale(0.01);
    controller->pushButton_generator->click();
    EXPECT_EQ(accessibleText(controller->pushButton_generator, QAccessible::Name), "Stop");
    // The second click stops the pass, and the name changes back at once although the pass may
    // still be running. That is why the test waits for idle before it ends.
    controller->pushButton_generator->click();
    EXPECT_EQ(accessibleText(controller->pushButton_generator, QAccessible::Name), "Generate");
    ASSERT_TRUE(waitIdle());
}

// Every new status line reaches accessibility clients as text inserted into the log pane, also
// when a batch pass writes it from its own thread. (The offscreen platform has no accessibility
// bridge, so the events are taken where the window hands them to it.)
TEST_F(WindowAidsTest, NewStatusLinesAreAnnouncedToScreenReaders)
{
    // The values are copied out of the event, which need not exist any longer once the handler has
    // returned.
    struct Inserted {
        QObject *object;
        int position;
        QString text;
    };
    QList<Inserted> inserted;
    controller->notifyAccessibility = [&](QAccessibleEvent *event) {
        if (event->type() == QAccessible::TextInserted) {
            auto *insert = static_cast<QAccessibleTextInsertEvent *>(event);
            inserted.append({event->object(), insert->changePosition(), insert->textInserted()});
        }
    };
    controller->status_write("first");
    controller->status_write("second", "e");
    controller->pushButton_generator->click(); // no workbook: the worker writes two lines
    ASSERT_TRUE(waitIdle());
    QStringList announced;
    QAccessibleTextInterface *pane = QAccessible::queryAccessibleInterface(controller->textBrowser)->textInterface();
    ASSERT_NE(pane, nullptr);
    for (const Inserted &i : std::as_const(inserted)) {
        EXPECT_EQ(i.object, controller->textBrowser);
        // Positions count from the start of the pane's text, and the end is exclusive. Lines are
        // added at the end, so the position of an earlier line still holds after later ones have
        // arrived.
        EXPECT_EQ(pane->text(i.position, i.position + int(i.text.size())), i.text) << "the pane holds it there";
        // Cuts off the leading 19 characters, which leaves the form that logLines() returns.
        announced << i.text.mid(19);
    }
    EXPECT_EQ(announced, (QStringList{" >>> System: first", " >>> ERROR: second", " >>> System:  Start to load file!",
                                      " >>> System:  Please select file! "}));
    // The same lines in the same order as the log: none is missing, and none is announced twice.
    EXPECT_EQ(announced, logLines());
    controller->notifyAccessibility = [](QAccessibleEvent *) {}; // `inserted` ends with this test
}

} // namespace
