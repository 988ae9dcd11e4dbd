// The preview window on the real window under the offscreen platform: opened by F5 or the View
// menu, the Single Mode sheet as Generate makes it, the fields' checks, the findings of a
// workbook the moment it is opened or dropped, a row's sheet, and its remembered geometry.
#include "AppFixture.h"

#include "FindingsModel.h"
#include "PreviewWindow.h"
#include "SheetView.h"
#include "WorkbookWatch.h"
#include "WorkbookWriter.h"
#include "data/HandMadeZip.h"
#include "data/FindingsTable.h"
#include "flows/WorkbookReview.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <QToolButton>

// Readable test messages for Qt strings.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Returns an empty text for equal images and otherwise names the first difference, so that
// EXPECT_EQ against "" prints where they part. The comparison is in grey: colours that convert to
// the same grey count as equal, and so do two null images.
std::string differenceOf(const QImage &a, const QImage &b)
{
    // The loop below takes height and width from the first image, so unequal sizes must be ruled
    // out before it reads the second.
    if (a.size() != b.size())
        return "sizes differ";
    // The two images may come in different pixel formats. In Grayscale8 a pixel is one byte, which
    // makes the width the number of bytes to compare.
    const QImage x = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage y = b.convertToFormat(QImage::Format_Grayscale8);
    // Rows are compared one at a time because QImage pads each scan line to a multiple of four
    // bytes: a row 10 pixels wide takes 12, and the 2 padding bytes have no defined content.
    for (int row = 0; row < x.height(); ++row)
        if (std::memcmp(x.constScanLine(row), y.constScanLine(row), size_t(x.width())) != 0)
            return "row " + std::to_string(row) + " differs";
    return {};
}

// Column B filled down a million rows, as a dragged fill leaves a sheet.
void writeFilledDownWorkbook(const QString &path, int rows)
{
    MinimalWorkbook book;
    // Cells refer to these strings by position: 0 is the text in A1, 1 the one in B2, and 2 the
    // sample ID repeated down column B.
    book.sharedStrings = "<si><t>Barcode data</t></si><si><t>Cell sample ID</t></si><si><t>3A123001</t></si>";
    HandMadeZip zip = book.zip();
    // The repeated rows and cells carry no r attribute, so they take the next free position: rows
    // 3 onwards, the number in column A and the ID in column B. A million of them end at row
    // 1000002, still within the 1048576 rows a sheet may have.
    zip.addRepeated("xl/worksheets/sheet1.xml",
                    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                    "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row><row r=\"2\"><c r=\"B2\" t=\"s\"><v>1</v></c></row>",
                    "<row><c><v>1</v></c><c t=\"s\"><v>2</v></c></row>", uint64_t(rows), "</sheetData></worksheet>");
    zip.save(path);
}

// Every test starts with the application running and its main window active. Files a test needs
// are therefore written after the start, and the test of the remembered geometry builds the
// application a second time.
class PreviewTest : public AppFixture {
protected:
    void SetUp() override
    {
        startApp();
        controller->setPauseScale(0.01);
        // Stands in for the save dialog, which would wait for a user. It notes the path proposed
        // and returns saveAnswer as it is at the time of the call, so a test can change the answer
        // between two saves.
        controller->chooseSaveFile = [this](const QString &, const QString &path, const QString &) {
            saveDialogs << path;
            return saveAnswer;
        };
        window->show();
        QApplication::setActiveWindow(window.get());
        // A shortcut such as F5 fires only in an active window, so the keys of the tests would be
        // lost without this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    PreviewWindow *pressF5()
    {
        // A real key press, so that the shortcut is tested along with the window it opens. The
        // result can be null if no preview was made, which is why tests check it before they rely
        // on it.
        QTest::keyClick(window.get(), Qt::Key_F5);
        return controller->preview();
    }

    QString writeBook(const QString &name, const QVector<WrittenRow> &rows)
    {
        // The batch PDF is later looked for in this same folder, under the workbook's name with
        // the ending pdf.
        const QString path = QDir(books.path()).filePath(name);
        writeLabelWorkbook(path, rows);
        return path;
    }

    // Opens the workbook with Open File and waits for its check's line.
    void openBook(const QString &path)
    {
        fileAnswer = path;
        // The count is taken before the click and the wait is for a higher one, so the helper also
        // works for a second or third workbook in one test, when older lines are already there.
        const int before = checkedLines().size();
        controller->pushButton->click();
        ASSERT_TRUE(waitFor([&] { return checkedLines().size() > before; })) << logLines().join('\n').toStdString();
    }

    // Matches first checks and repeated ones alike, with or without the warning mark in front,
    // since both kinds hold this word between blanks.
    QStringList checkedLines() const { return logLines().filter(" Checked "); }

    bool waitIdle()
    {
        // The batch has ended when the controller is idle and the button reads Generate again; a
        // result read earlier could be that of a half-finished run.
        return waitFor([this] { return !controller->isBusy() && controller->pushButton_generator->text() == "Generate"; });
    }

    static QString cell(const QTableWidget *table, int row, int column)
    {
        // A table widget returns null for a cell that was never filled or lies outside the table;
        // both read as empty text here.
        return table->item(row, column) ? table->item(row, column)->text() : QString();
    }

    static QStringList column(const QTableWidget *table, int c)
    {
        QStringList out;
        for (int r = 0; r < table->rowCount(); ++r)
            out << cell(table, r, c);
        return out;
    }

    // The findings table as the view shows it: one line per row, cells joined by '|'.
    static QStringList shownFindings(const PreviewWindow *preview, FindingColumn c)
    {
        QStringList out;
        // This is the model the view itself uses, so the rows come in the order shown, after any
        // sorting by the header.
        const QAbstractItemModel *model = preview->findingsView()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            out << model->index(r, int(c)).data().toString();
        return out;
    }

    QTemporaryDir books;
    QTemporaryDir out;
    // The path the replaced save dialog returns, and below it the paths that were proposed to it,
    // in the order of the calls.
    QString saveAnswer;
    QStringList saveDialogs;
};

const QString kTick = QStringLiteral("\u2713");

// Builds the expected column of a table in which each row reads the same: five rows for the
// symbols, seven for the fields.
QStringList repeated(int n, const QString &text)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << text;
    return out;
}

TEST_F(PreviewTest, F5AndTheViewMenuOpenAResizableWindowOfItsOwnBesideTheFixedOne)
{
    QMenu *view = nullptr;
    for (QAction *a : controller->menubar->actions())
        if (a->text() == "&View")
            view = a->menu();
    // Ends the test if the menu was not found, before the next line would use the null pointer.
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->actions().size(), 1);
    EXPECT_EQ(view->actions()[0], controller->previewAction());
    EXPECT_EQ(controller->previewAction()->text(), "&Preview");
    EXPECT_EQ(controller->previewAction()->shortcut(), QKeySequence("F5"));

    // The fixed main window keeps every widget whole under the menu and above the status bar.
    for (QWidget *w : controller->centralwidget->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(controller->centralwidget->rect().contains(w->geometry())) << w->objectName().toStdString();
    // The fixed size must hold with the menu and the status bar in place; the loop above shows
    // that they cover no widget of the central area.
    EXPECT_EQ(window->size(), QSize(991, 795));

    // The tab is changed before the preview exists, so the check of the mode below tests what it
    // opens on; the later change of tab tests that it follows.
    controller->tabWidget->setCurrentWidget(controller->tab_3);
    PreviewWindow *preview = pressF5();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_TRUE(preview->isWindow());
    EXPECT_FALSE(preview->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // As a child of the main window the preview is also destroyed with it, by Qt's rule of
    // ownership.
    EXPECT_EQ(preview->parentWidget(), window.get()) << "the preview goes with the main window";
    EXPECT_LT(preview->minimumSize().width(), preview->maximumSize().width()) << "resizable";
    EXPECT_EQ(preview->mode(), PreviewWindow::Mode::Batch) << "opens on the mode in front";
    controller->tabWidget->setCurrentWidget(controller->tab);
    EXPECT_EQ(preview->mode(), PreviewWindow::Mode::Single) << "follows the main window's tab";

    // Hiding and calling it up again must give the same object back, not a second window.
    preview->hide();
    controller->previewAction()->trigger();
    EXPECT_EQ(controller->preview(), preview) << "one preview window, shown again";
    EXPECT_TRUE(preview->isVisible());
    controller->pushButton_clearlog->click(); // the main window still answers
}

TEST_F(PreviewTest, EveryControlHasAnAccessibleName)
{
    PreviewWindow *preview = pressF5();
    ASSERT_NE(preview, nullptr);
    // Names are gathered first and judged once after the loop, so a failure lists all the unnamed
    // controls together.
    QStringList unnamed;
    for (QWidget *w : preview->findChildren<QWidget *>()) {
        const bool control = qobject_cast<QAbstractButton *>(w) || qobject_cast<QAbstractItemView *>(w)
                             || qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QTabWidget *>(w)
                             || qobject_cast<QAbstractScrollArea *>(w);
        // Leaves out the inner parts Qt makes by itself: headers, the viewport and other direct
        // children of a scroll area, and the scroll buttons of a tab bar. Their owner carries the
        // name.
        const bool part = qobject_cast<QHeaderView *>(w) || qobject_cast<QAbstractScrollArea *>(w->parentWidget())
                          || qobject_cast<QTabBar *>(w->parentWidget());
        if (control && !part && w->accessibleName().isEmpty())
            unnamed << QString::fromLatin1(w->metaObject()->className()) + " " + w->objectName();
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(", ").toStdString();
    // A label is none of the classes the loop looks for, so it is asked for by itself.
    EXPECT_EQ(controller->lastPdfLabel()->accessibleName(), "Last PDF");
}

// The sheet of the fields' values is the page that Generate puts into the PDF, pixel for pixel;
// previewing it writes nothing at all.
TEST_F(PreviewTest, SingleModeSheetIsThePageThatGenerateMakesAndPreviewingWritesNothing)
{
    setFields({"3A123001", "001", "A", "XXXX", "3A123009", "Y", "Plate 7 样本 😀"});
    // The state of the working folder is taken before the preview opens, so that whatever opening,
    // drawing or redrawing leaves behind shows up as a difference.
    const QStringList before = entriesOf(work.path());
    const std::optional<QByteArray> settingsBefore = fileBytes(work.file("Orvela_Tessaroon.ini"));
    PreviewWindow *preview = pressF5();
    ASSERT_NE(preview, nullptr);
    // The first drawing must be over before the keys are sent, or the wait after them could be
    // satisfied by that drawing, made from the old values.
    ASSERT_TRUE(waitFor([&] { return preview->singleRedraws() > 0; }));
    const int redraws = preview->singleRedraws();
    controller->textEdit_7->setFocus();
    // With the cursor at the end the keys append: the field then ends in the emoji, a blank and A,
    // as the table is expected to show it.
    controller->textEdit_7->moveCursor(QTextCursor::End);
    QTest::keyClicks(controller->textEdit_7, " A");
    ASSERT_TRUE(waitFor([&] { return preview->singleRedraws() > redraws; }));
    EXPECT_EQ(column(preview->symbolTable(), 1), repeated(5, kTick));
    EXPECT_EQ(column(preview->fieldTable(), 2), repeated(7, kTick));
    EXPECT_EQ(cell(preview->fieldTable(), 6, 1), "\"Plate 7 样本 😀 A\"");
    // Checked before Generate is pressed, because Generate does write files.
    EXPECT_EQ(entriesOf(work.path()), before) << "no tmp folder, symbol file, lock or PDF";
    EXPECT_EQ(fileBytes(work.file("Orvela_Tessaroon.ini")), settingsBefore);

    folderAnswer = out.path();
    controller->pushButton_gt->click();
    const QStringList pdfs = QDir(out.path()).entryList({"*.pdf"});
    // The result is read right after the click with no wait: the Single Mode run is finished when
    // click returns. The batch, by contrast, needs waitIdle.
    ASSERT_EQ(pdfs.size(), 1) << logLines().join('\n').toStdString();
    const QList<QImage> pages = pdfPageImages(QDir(out.path()).filePath(pdfs[0]));
    ASSERT_EQ(pages.size(), 1);
    // The sheet as the preview holds it, not as scaled for the screen, is compared with the page
    // image taken from the PDF.
    EXPECT_EQ(differenceOf(preview->singleSheet()->page(), pages[0]), "");
}

// A burst of keystrokes is drawn once, when typing pauses, with the last value typed.
TEST_F(PreviewTest, TypingIsFollowedByOneRedrawOfTheLastValues)
{
    PreviewWindow *preview = pressF5();
    ASSERT_TRUE(waitFor([&] { return preview->singleRedraws() > 0; }));
    const int redraws = preview->singleRedraws();
    controller->textEdit_1->setFocus();
    controller->textEdit_1->selectAll();
    // Eight key events, each of them a change of the field. Drawing at every change would raise
    // the counter by up to eight.
    QTest::keyClicks(controller->textEdit_1, "9Z000001");
    ASSERT_TRUE(waitFor([&] { return preview->singleRedraws() > redraws; }));
    // The wait above ends at the first redraw. Three more delay periods give a surplus second one
    // time to appear, so that the exact count below means something.
    QTest::qWait(3 * PreviewWindow::kRedrawDelayMs);
    EXPECT_EQ(preview->singleRedraws(), redraws + 1);
    EXPECT_EQ(cell(preview->fieldTable(), 0, 1), "\"9Z000001\"");
    EXPECT_EQ(column(preview->symbolTable(), 1), repeated(5, kTick));
}

TEST_F(PreviewTest, InvalidValuesAreShownAsSuchAndNotDrawn)
{
    PreviewWindow *preview = pressF5();
    // Two of the seven values are wrong, the first and the last, and the message below must give
    // that same number.
    setFields({"3A12", "001", "A", "XXXX", "3A123001", "Y", QString(31, 'x')});
    // Called directly, so the result can be read at once without waiting for the delay after
    // typing.
    preview->refresh();
    EXPECT_TRUE(preview->singleSheet()->page().isNull());
    EXPECT_TRUE(preview->singleSheet()->message().startsWith("Not drawn: 2 of the values below are invalid"))
        << preview->singleSheet()->message().toStdString();
    const QStringList checks = column(preview->fieldTable(), 2);
    EXPECT_EQ(checks, (QStringList{"\u2717 Invalid cell sample id!", kTick, kTick, kTick, kTick, kTick,
                                   "\u2717 Invalid user info!"}));
    // If one value is refused no symbol is drawn, so all five show a dash, including those whose
    // own values are valid.
    EXPECT_EQ(column(preview->symbolTable(), 1), repeated(5, "\u2014"));
    EXPECT_TRUE(logLines().isEmpty()) << "the preview writes no status lines";

    // An empty user information is valid, unlike one of 31 characters, and the sheet is drawn
    // again at its full size.
    setFields({"3A123001", "001", "A", "XXXX", "3A123001", "Y", ""});
    preview->refresh();
    EXPECT_EQ(preview->singleSheet()->page().size(), QSize(2760, 2000));
}

TEST_F(PreviewTest, ZoomShowsTheWholeSheetOrItsPixelsAtOneAndTwoTimes)
{
    PreviewWindow *preview = pressF5();
    // Much smaller than the sheet of 2760 by 2000 pixels: 900 / 2760 is about 0.33, so fitting the
    // whole sheet must scale it down.
    preview->resize(900, 800);
    QCoreApplication::processEvents();
    SheetView *view = preview->singleSheet();
    EXPECT_LT(view->scale(), 1.0) << "fitted";
    const QImage fitted = view->shownImage();
    EXPECT_LE(fitted.width(), 900);
    // Each case gives a button's accessible name, the zoom it must set and the resulting scale. At
    // 2.0 the image shown is 5520 by 4000 pixels.
    for (const auto &[name, zoom, scale] : {std::tuple{"Zoom: 100 %, one sheet pixel per screen pixel", SheetView::Zoom::Actual, 1.0},
                                            std::tuple{"Zoom: 200 %", SheetView::Zoom::Double, 2.0}}) {
        QToolButton *button = nullptr;
        // The buttons are found by the name a screen reader would speak, so a changed name fails
        // here as well.
        for (QToolButton *b : view->findChildren<QToolButton *>())
            if (b->accessibleName() == name)
                button = b;
        ASSERT_NE(button, nullptr) << name;
        button->click();
        EXPECT_EQ(view->zoom(), zoom);
        EXPECT_EQ(view->scale(), scale);
        EXPECT_EQ(view->shownImage().size(), QSize(2760, 2000) * scale);
    }
    // At 100 % the view shows the page's own pixels.
    view->setZoom(SheetView::Zoom::Actual);
    // At scale 1 there must be no resampling, so even a slight smoothing would show as a differing
    // row.
    EXPECT_EQ(differenceOf(view->shownImage(), view->page()), "");
}

// A workbook with faults in all seven columns: one check, every finding at once.
QVector<WrittenRow> faultyRows()
{
    // Two header rows come first, so rows[i] is sheet row i + 3, and values[c] is in the column c
    // places after B: rows[3].values[3] is E6. Several tests rely on these places and on the
    // totals of 7 errors and 3 warnings, so a change here must be carried over to them.
    QVector<WrittenRow> rows = validRows(10);
    rows[0].values[0] = "3A12-001";         // B3: format
    rows[1].values[1] = "=1+1";             // C4: format, and a value a spreadsheet would compute
    rows[2].values[2] = "AB";               // D5: too long
    rows[3].values[3] = "ABCDE";            // E6: too long
    rows[4].values[4] = "";                 // F7: empty
    rows[5].values[5] = "YY";               // G8: too long
    rows[6].values[6] = QString(31, 'h');   // H9: too long
    rows[8].values[0] = "12345";            // B11: padded (warning)
    // A copy of the whole row, taken from one without faults, so that it adds no errors. It
    // repeats two labels, B to E and F to G, and each is a finding of its own.
    rows[9].values = rows[7].values;        // rows 10 and 12 share both labels (two warnings)
    return rows;
}

TEST_F(PreviewTest, OpeningAWorkbookChecksItAtOnceWithOneLineAndTheFindingsTable)
{
    const QString book = writeBook("plates.xlsx", faultyRows());
    openBook(book);
    EXPECT_EQ(checkedLines(),
              QStringList{" >>> Warning:   Checked plates.xlsx: 10 data rows, 7 errors, 3 warnings; see the preview (F5)!"});
    ASSERT_NE(controller->lastReview(), nullptr);
    controller->tabWidget->setCurrentWidget(controller->tab_3);
    PreviewWindow *preview = pressF5();
    // One table row for each finding, 7 errors and 3 warnings, no matter how many cells a finding
    // covers.
    ASSERT_EQ(preview->findingsView()->model()->rowCount(), 10);
    EXPECT_EQ(preview->findingsView()->model()->columnCount(), kFindingColumnCount);
    // Within a column the order is by row, so B11 comes before C4. Column F comes before E, hence
    // F7 ahead of E6.
    EXPECT_EQ(shownFindings(preview, FindingColumn::Cell),
              (QStringList{"B3", "B11", "C4", "D5", "F7", "E6", "G8", "H9", "B12:E12", "F12:G12"}))
        << "the check's order: columns as Batch Mode takes them, then duplicates";
    // The two duplicates are the last of the ten, from index 8 on. The later row, 12, carries the
    // finding, and this column names the earlier one, row 10.
    EXPECT_EQ(shownFindings(preview, FindingColumn::SameAs).mid(8), (QStringList{"B10:E10", "F10:G10"}));
    EXPECT_EQ(shownFindings(preview, FindingColumn::Value)[1], "12345");
    EXPECT_EQ(shownFindings(preview, FindingColumn::PaddedTo)[1], "00012345");

    // Sorted by a click on a header: by sheet row, then column.
    preview->findingsView()->horizontalHeader()->setSortIndicator(int(FindingColumn::Cell), Qt::AscendingOrder);
    // Rows sort as numbers: B11 comes after H9, whereas sorting as text would put it in front of
    // B3.
    EXPECT_EQ(shownFindings(preview, FindingColumn::Cell),
              (QStringList{"B3", "C4", "D5", "E6", "F7", "G8", "H9", "B11", "B12:E12", "F12:G12"}));
    // Descending by text puts warning before error, so a warning must now be at the top.
    preview->findingsView()->horizontalHeader()->setSortIndicator(int(FindingColumn::Kind), Qt::DescendingOrder);
    EXPECT_EQ(shownFindings(preview, FindingColumn::Kind).first(), "warning");
}

TEST_F(PreviewTest, FindingsAreCopiedAndSavedSoThatNoValueRunsAsAFormula)
{
    openBook(writeBook("plates.xlsx", faultyRows()));
    controller->tabWidget->setCurrentWidget(controller->tab_3);
    PreviewWindow *preview = pressF5();
    QTableView *table = preview->findingsView();
    // The lower row is selected first on purpose. The copy must follow the order of the table, not
    // that of the selection.
    table->selectionModel()->select(table->model()->index(2, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->select(table->model()->index(0, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Ctrl+C is meant for the table, so it gets the focus before the key is sent.
    table->setFocus();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    // Dropping empty parts removes the piece after the last line end, which leaves the header and
    // the two chosen rows.
    const QStringList copied = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(copied.size(), 3) << QApplication::clipboard()->text().toStdString();
    EXPECT_TRUE(copied[0].startsWith("Kind\tRow\tCell\tColumn header\tValue as read\tRule"));
    EXPECT_TRUE(copied[1].startsWith("error\t3\tB3\t")) << "in the table's order";
    EXPECT_TRUE(copied[2].startsWith("error\t4\tC4\t")) << copied[2].toStdString();
    // The apostrophe in front makes a spreadsheet take the value as text, where =1+1 alone would
    // be computed on pasting.
    EXPECT_TRUE(copied[2].contains("\t'=1+1\t")) << copied[2].toStdString();

    const QString csv = QDir(out.path()).filePath("findings.csv");
    saveAnswer = csv;
    preview->saveFindings();
    // The name proposed is that of the workbook with -findings.csv in place of its ending, in the
    // workbook's own folder.
    EXPECT_EQ(saveDialogs, QStringList{QDir(books.path()).filePath("plates-findings.csv")});
    const QByteArray bytes = fileBytes(csv).value_or(QByteArray());
    // The three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF\"Kind\",\"Row\",\"Cell\","));
    const QList<QByteArray> lines = bytes.mid(3).split('\n');
    // Splitting after the mark gives 1 + 10 lines and one empty piece behind the final line feed,
    // 12 in total. The loop below stops short of that piece, which has no carriage return.
    EXPECT_EQ(lines.size(), 12) << "header, ten findings, and the end of the last line";
    for (int i = 0; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(lines[i].endsWith('\r')) << "CR LF line ends";
    EXPECT_TRUE(bytes.contains(",\"'=1+1\",")) << bytes.toStdString();
    // The message starts with the cell's name, so the =1+1 inside it cannot run as a formula and
    // gets no apostrophe; just its quotes are doubled, as CSV requires.
    EXPECT_TRUE(bytes.contains("\"C4 [Method ID] \"\"=1+1\"\" has characters other than digits\""))
        << "quotes doubled";
    EXPECT_EQ(logLines().filter("The findings of plates.xlsx are saved in").size(), 1);

    // The folder named here does not exist, so the file cannot be created; the failure must be
    // logged and leave nothing behind.
    saveAnswer = QDir(out.path()).filePath("missing/findings.csv");
    preview->saveFindings();
    EXPECT_EQ(logLines().filter(" >>> ERROR:   The findings could not be saved in").size(), 1)
        << logLines().join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(saveAnswer));
}

// Choosing a finding or typing a row number shows that row's sheet: the page the batch makes.
TEST_F(PreviewTest, RowSheetsAreThePagesOfTheBatchPdf)
{
    QVector<WrittenRow> rows = validRows(4);
    rows[1].values[0] = "12345";   // row 4: padded, a warning; still made
    rows[2].values[6] = "";        // row 5: no user information line
    rows[3].values[6] = "试剂 😀";
    const QString book = writeBook("plates.xlsx", rows);
    openBook(book);
    controller->tabWidget->setCurrentWidget(controller->tab_3);
    PreviewWindow *preview = pressF5();
    // Rows 3 to 6 hold data, and the only finding is the padded ID in row 4, so the preview starts
    // there and not at the first row.
    EXPECT_EQ(preview->rowBox()->value(), 4) << "the first row with a finding is shown";
    EXPECT_EQ(preview->rowBox()->minimum(), 3);
    EXPECT_EQ(preview->rowBox()->maximum(), 6);

    controller->pushButton_generator->click();
    ASSERT_TRUE(waitIdle());
    // Page images count from 0 and data rows from 3, so row r is pages[r - 3]: row 6 is compared
    // with pages[3].
    const QList<QImage> pages = pdfPageImages(QDir(books.path()).filePath("plates.pdf"));
    ASSERT_EQ(pages.size(), 4) << logLines().join('\n').toStdString();

    preview->rowBox()->setFocus();
    // Selects the 4 in the box, so that the typed 6 replaces it instead of being added to it.
    preview->rowBox()->selectAll();
    QTest::keyClicks(preview->rowBox(), "6");
    EXPECT_EQ(differenceOf(preview->rowSheet()->page(), pages[3]), "") << "row 6 typed";
    preview->findingsView()->selectRow(0);
    EXPECT_EQ(preview->rowBox()->value(), 4) << "row of the finding chosen";
    EXPECT_EQ(differenceOf(preview->rowSheet()->page(), pages[1]), "");
    // Rows 6 and 4 were reached by typing and by a finding; these two complete the comparison of
    // all four pages.
    for (int row : {3, 5}) {
        preview->showRow(row);
        EXPECT_EQ(differenceOf(preview->rowSheet()->page(), pages[row - 3]), "") << "row " << row;
        EXPECT_EQ(column(preview->rowSymbolTable(), 1), repeated(5, kTick));
    }
}

TEST_F(PreviewTest, RowsWithRefusedCellsAreNamedNotDrawn)
{
    openBook(writeBook("plates.xlsx", faultyRows()));
    controller->tabWidget->setCurrentWidget(controller->tab_3);
    PreviewWindow *preview = pressF5();
    // Row 3 has the first finding, an error, so the preview opens on a row without a sheet and
    // must say which cell is the reason.
    EXPECT_EQ(preview->rowBox()->value(), 3);
    EXPECT_TRUE(preview->rowSheet()->page().isNull());
    EXPECT_EQ(preview->rowSheet()->message(), "Row 3 is not drawn: Batch Mode refuses its cell B3 (see the findings).");
    preview->findingsView()->selectRow(1); // B11, padded: drawn
    EXPECT_EQ(preview->rowBox()->value(), 11);
    EXPECT_EQ(preview->rowSheet()->page().size(), QSize(2760, 2000));
}

// A workbook dropped on the window is checked as one opened, and a refused sheet of a million
// rows is read while the window goes on answering.
TEST_F(PreviewTest, ARefusedMillionRowSheetNeverFreezesTheWindow)
{
    const QString book = QDir(books.path()).filePath("filled.xlsx");
    writeFilledDownWorkbook(book, 1000000);
    int ticks = 0;
    QTimer ticker;
    // The timer can only fire while the event loop runs. If the sheet were read on the window's
    // thread, the count would stay where it was until the reading ended.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    controller->useWorkbook(book); // what a drop does
    // The call has returned with the check still going on, which shows that it did not wait for
    // the result.
    EXPECT_TRUE(controller->isReviewing());
    // Far more time than the other waits get, as a million rows have to be read.
    ASSERT_TRUE(waitFor([&] { return !checkedLines().isEmpty(); }, 120000));
    EXPECT_GE(ticks, 2) << "the event loop ran while the sheet was read";
    EXPECT_EQ(checkedLines().size(), 1);
    EXPECT_TRUE(checkedLines()[0].startsWith(" >>> Warning:   Checked filled.xlsx: 1000000 data rows, "))
        << checkedLines()[0].toStdString();
    controller->tabWidget->setCurrentWidget(controller->tab_3);
    PreviewWindow *preview = pressF5();
    // With the workbook over the limit there is no row to choose, so the box is disabled and the
    // sheet's place gives the batch's own reason.
    EXPECT_FALSE(preview->rowBox()->isEnabled());
    EXPECT_EQ(preview->rowSheet()->message(),
              "No row sheets: Batch Mode does not take this workbook (Barcode count have exceed the upper limit).");
}

// The bytes of a workbook of these rows, as a writer would put them on the disk.
QByteArray workbookBytes(const QVector<WrittenRow> &rows)
{
    // The folder is deleted when the function returns, so the content is read into memory before
    // that.
    QTemporaryDir dir;
    const QString path = dir.filePath("scratch.xlsx");
    writeLabelWorkbook(path, rows);
    return fileBytes(path).value_or(QByteArray());
}

// An editor's save: a new file written beside the workbook and renamed over it.
void replaceByRename(const QString &book, const QByteArray &bytes)
{
    // Beside the workbook, because a rename replaces a file in one step only within the same file
    // system.
    const QString temporary = book + ".~save";
    QFile file(temporary);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing writes out what is still buffered; otherwise the rename could put an incomplete
    // workbook in place.
    file.close();
    // std::rename replaces an existing file on POSIX systems, where QFile::rename would refuse.
    // The name then belongs to a new file, which a watch on the old one does not follow.
    ASSERT_EQ(std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(book).constData()), 0);
}

// The same file cut and written again.
void rewriteInPlace(const QString &book, const QByteArray &bytes)
{
    // Truncating keeps the same file under the name, the opposite case to the rename above. The
    // destructor closes it on return, which writes out the rest.
    QFile file(book);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A workbook changed on disk after it was opened is checked again: the log says so, and the
// preview shows the new findings and rows. A second change is seen as well, also after an editor
// replaced the file by a rename or the file was gone for a while.
TEST_F(PreviewTest, AWorkbookChangedOnDiskIsCheckedAgainWithItsNewFindingsAndRows)
{
    controller->tabWidget->setCurrentWidget(controller->tab_3);
    // Both contents are made in advance, so that a change on disk is nothing but the writing of
    // bytes.
    const QByteArray faulty = workbookBytes(faultyRows());
    const QByteArray two = workbookBytes(validRows(2));
    const auto waitForLine = [this](const QString &line) {
        // Searches the whole log. That is safe to rely on here because each way uses a file name
        // of its own, so a line of an earlier round cannot match.
        return waitFor([&] { return !checkedLines().filter(line).isEmpty(); });
    };
    using Put = std::function<void(const QString &, const QByteArray &)>;
    const Put removeAndMakeAgain = [&](const QString &book, const QByteArray &bytes) {
        ASSERT_TRUE(QFile::remove(book));
        // Waits until the missing file has been reported before making it again; otherwise both
        // steps could be taken for a single change. value(0) gives a default finding if the list
        // is empty, so the wait may ask at any time.
        ASSERT_TRUE(waitFor([&] { return controller->lastReview()->check.findings.value(0).rule == "workbook"; }))
            << "the removed workbook is a finding: " << logLines().join('\n').toStdString();
        rewriteInPlace(book, bytes);
    };
    // The first change, then the second: a file replaced by a rename is watched anew.
    const std::tuple<const char *, Put, Put> ways[] = {
        {"replaced by a rename, then rewritten in place", replaceByRename, rewriteInPlace},
        {"rewritten in place, then replaced by a rename", rewriteInPlace, replaceByRename},
        {"removed and made again, then rewritten in place", removeAndMakeAgain, rewriteInPlace},
    };
    int n = 0;
    for (const auto &[name, first, second] : ways) {
        SCOPED_TRACE(name);
        // The rounds use plates-1.xlsx, plates-2.xlsx and plates-3.xlsx.
        const QString file = QStringLiteral("plates-%1.xlsx").arg(++n);
        const QString book = writeBook(file, validRows(3));
        openBook(book);
        PreviewWindow *preview = pressF5();
        ASSERT_NE(preview, nullptr);
        first(book, faulty);
        ASSERT_TRUE(waitForLine("Checked " + file + " again, it changed: 10 data rows, 7 errors, 3 warnings; see the preview (F5)!"))
            << logLines().join('\n').toStdString();
        EXPECT_EQ(preview->findingsView()->model()->rowCount(), 10);
        // Ten data rows after two header rows end at row 12; after the second change, two rows end
        // at row 4.
        EXPECT_EQ(preview->rowBox()->maximum(), 12);
        EXPECT_EQ(preview->rowSheet()->message(), "Row 3 is not drawn: Batch Mode refuses its cell B3 (see the findings).");

        // The harder half of the round: the change is noticed only if the watch survived the first
        // one, in which the file may have been replaced or removed.
        second(book, two);
        ASSERT_TRUE(waitForLine("Checked " + file + " again, it changed: 2 data rows, no errors, no warnings."))
            << logLines().join('\n').toStdString();
        EXPECT_EQ(preview->findingsView()->model()->rowCount(), 0);
        EXPECT_EQ(preview->rowBox()->maximum(), 4);
        EXPECT_EQ(preview->rowSheet()->page().size(), QSize(2760, 2000)) << "row 3 drawn now";
        EXPECT_EQ(controller->lastReview()->path, book);
    }
}

// F5 (in either window) and Generate check the workbook again, also when no notice of the change
// came from the file system; a workbook that did not change adds no line.
TEST_F(PreviewTest, F5AndGenerateCheckTheWorkbookAgain)
{
    const QString book = writeBook("plates.xlsx", validRows(3));
    openBook(book);
    controller->tabWidget->setCurrentWidget(controller->tab_3);
    PreviewWindow *preview = pressF5();
    // F5 may start a check as well. It has to be over before the count of lines is taken as final.
    ASSERT_TRUE(waitFor([&] { return !controller->isReviewing(); }));
    // Longer than the watch's quiet time, so that a late notice from the file system would have
    // led to a second line by now.
    QTest::qWait(3 * WorkbookWatch::kQuietMs);
    EXPECT_EQ(checkedLines().size(), 1) << "nothing changed: " << logLines().join('\n').toStdString();

    // Blocking its signals silences the watch for the rest of the test, so a repeated check can
    // come from nothing but the key or the button.
    controller->findChild<WorkbookWatch *>()->blockSignals(true); // only the keys and the button see changes
    // Both windows answer to F5, and the key works in the active one, so the window meant must
    // come to the front first.
    const auto inFront = [](QWidget *w) {
        QApplication::setActiveWindow(w);
        return QTest::qWaitForWindowActive(w);
    };
    // One way to ask for a new check: what is written to disk before, the action, and the end of
    // the log line and the number of findings expected after it.
    struct Step {
        const char *name;
        QVector<WrittenRow> rows;
        std::function<void()> press;
        QString line;
        int findings;
    };
    // The steps build on each other: each writes other rows into the same workbook, so each finds
    // it changed since the last check.
    const Step steps[] = {
        {"F5 in the main window", faultyRows(),
         [&] {
             ASSERT_TRUE(inFront(window.get()));
             QTest::keyClick(window.get(), Qt::Key_F5);
         },
         "10 data rows, 7 errors, 3 warnings; see the preview (F5)!", 10},
        {"F5 in the preview", validRows(2),
         [&] {
             ASSERT_TRUE(inFront(preview));
             QTest::keyClick(preview, Qt::Key_F5);
         },
         "2 data rows, no errors, no warnings.", 0},
        {"Generate", validRows(4), [&] { controller->pushButton_generator->click(); },
         "4 data rows, no errors, no warnings.", 0},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const int lines = checkedLines().size();
        writeLabelWorkbook(book, step.rows);
        // Twice the quiet time with no new line shows that the blocked watch did not step in, and
        // that the line to come is due to the action.
        QTest::qWait(2 * WorkbookWatch::kQuietMs);
        EXPECT_EQ(checkedLines().size(), lines) << "the watch is quiet";
        step.press();
        ASSERT_TRUE(waitFor([&] { return checkedLines().size() > lines; })) << logLines().join('\n').toStdString();
        // Compares the end of the line, since one with errors has a warning mark in front and the
        // others do not.
        EXPECT_TRUE(checkedLines().last().endsWith("  Checked plates.xlsx again, it changed: " + step.line))
            << checkedLines().last().toStdString();
        EXPECT_EQ(preview->findingsView()->model()->rowCount(), step.findings);
        // Two header rows plus the data rows: 12, 4 and 6 in the three steps.
        EXPECT_EQ(preview->rowBox()->maximum(), 2 + step.rows.size());
    }
    // The last step pressed Generate, so a batch is running. Its 4 pages show that it used the
    // rows just written and not the 3 of the workbook as opened.
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(pdfPageImages(QDir(books.path()).filePath("plates.pdf")).size(), 4);
}

QString pdfPageText(const QString &pdf, int page)
{
    const QString n = QString::number(page);
    // The same number as first and last page limits the text to one page, and the final dash sends
    // it to standard output.
    return runProcess("pdftotext", {"-enc", "UTF-8", "-f", n, "-l", n, pdf, "-"}, QDir::tempPath()).out;
}

QStringList outlineTitles(const QString &pdf)
{
    const ProcessResult r = runProcess("qpdf", {"--json", "--json-key=outlines", pdf}, QDir::tempPath());
    QStringList titles;
    // Reads the titles of the top level alone. Output that is not JSON gives an empty list, which
    // then fails the caller's comparison.
    for (const QJsonValue &entry : QJsonDocument::fromJson(r.out.toUtf8()).object().value("outlines").toArray())
        titles << entry["title"].toString();
    return titles;
}

// The PDFs the window makes in either mode are searchable: each page's strings are found on
// that page alone, and the outline lists the pages.
TEST_F(PreviewTest, PdfsOfBothModesAreSearchable)
{
    setFields({"3A123001", "001", "A", "XXXX", "3A123009", "Y", "样本 Plate 7"});
    folderAnswer = out.path();
    controller->pushButton_gt->click();
    const QString single = controller->lastPdf();
    ASSERT_FALSE(single.isEmpty()) << logLines().join('\n').toStdString();
    const QString singleText = pdfPageText(single, 1);
    // Each symbol's text is its fields joined without a separator: 3A123001, 001, A and XXXX make
    // the first, 3A123009 and Y the second.
    for (const char *s : {"3A123001001AXXXX", "3A123009Y", "样本 Plate 7"})
        EXPECT_TRUE(singleText.contains(QString::fromUtf8(s))) << s << " in\n" << singleText.toStdString();
    EXPECT_EQ(outlineTitles(single), QStringList{"3A123001001AXXXX"});
    // qpdf exits with 0 only if it found neither errors nor warnings.
    EXPECT_EQ(runProcess("qpdf", {"--check", single}, out.path()).exitCode, 0);

    const QVector<WrittenRow> rows = validRows(3);
    openBook(writeBook("plates.xlsx", rows));
    controller->pushButton_generator->click();
    ASSERT_TRUE(waitIdle());
    const QString batch = QDir(books.path()).filePath("plates.pdf");
    ASSERT_EQ(controller->lastPdf(), batch);
    QStringList titles;
    for (int page = 1; page <= 3; ++page) {
        const QString text = pdfPageText(batch, page);
        for (int row = 0; row < 3; ++row)
            for (const QString &value : {rows[row].values[0], rows[row].values[4], rows[row].values[6]})
                EXPECT_EQ(text.contains(value), row + 1 == page) << value.toStdString() << " on page " << page;
        // Page 1 is sheet row 3, so its title is "Row 3: " followed by the first four values
        // joined.
        titles << QStringLiteral("Row %1: ").arg(page + 2) + rows[page - 1].values.mid(0, 4).join(QString());
    }
    EXPECT_EQ(outlineTitles(batch), titles);
    EXPECT_EQ(runProcess("qpdf", {"--check", batch}, out.path()).exitCode, 0);
}

TEST_F(PreviewTest, StatusBarShowsTheLastPdfOfEitherModeAndOpensItsFolder)
{
    EXPECT_TRUE(controller->lastPdfLabel()->text().isEmpty());
    // A folder name with markup characters: put into the label unescaped, the <b> would be taken
    // as a tag and vanish from the path.
    const QString folder = QDir(out.path()).filePath("a<b>&c");
    QDir().mkpath(folder);
    folderAnswer = folder;
    controller->pushButton_gt->click();
    ASSERT_FALSE(controller->lastPdf().isEmpty()) << logLines().join('\n').toStdString();
    QLabel *label = controller->lastPdfLabel();
    EXPECT_EQ(QTextDocumentFragment::fromHtml(label->text()).toPlainText(), "Last PDF: " + controller->lastPdf())
        << "the path shown as text, its markup characters too";
    EXPECT_TRUE(label->toolTip().startsWith(controller->lastPdf()));
    // Emits what a click on the link would. The folder must be opened, not the PDF itself.
    Q_EMIT label->linkActivated("folder");
    ASSERT_EQ(openedUrls.size(), 1);
    EXPECT_EQ(openedUrls[0], QUrl::fromLocalFile(folder));

    openBook(writeBook("plates.xlsx", validRows(2)));
    controller->pushButton_generator->click();
    ASSERT_TRUE(waitIdle());
    // The label now names the batch PDF in place of the one from Single Mode.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(label->text()).toPlainText(),
              "Last PDF: " + QDir(books.path()).filePath("plates.pdf"));
}

TEST_F(PreviewTest, ThePreviewRemembersItsGeometryInASectionOfItsOwn)
{
    // The comment and the blank line are there because rewriting the settings from parsed values
    // could lose them.
    const QByteArray general = "[General]\ncell_sample_id = 3A123001\n# a comment kept as it is\n\n";
    {
        QFile file(work.file("Orvela_Tessaroon.ini"));
        // Written while the application is already running, so saving the geometry must add to the
        // file as it is on disk now.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(general);
    }
    PreviewWindow *preview = pressF5();
    preview->setGeometry(120, 90, 870, 640);
    QCoreApplication::processEvents();
    // Closing the preview is what stores the geometry; the file is read right after it.
    preview->close();
    const QByteArray saved = fileBytes(work.file("Orvela_Tessaroon.ini")).value_or(QByteArray());
    // The old content must come first and unchanged to the byte, with the new section somewhere
    // behind it.
    EXPECT_TRUE(saved.startsWith(general)) << saved.toStdString();
    EXPECT_TRUE(saved.contains("[Preview window]\ngeometry = "));

    // The controller goes before the window whose widgets it works with. startApp then builds both
    // anew over the same working folder, so the size can only come from the file.
    controller.reset();
    window.reset();
    startApp();
    window->show();
    preview = controller->showPreview();
    EXPECT_EQ(preview->size(), QSize(870, 640));
}

} // namespace
