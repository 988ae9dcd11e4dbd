// The window as it starts: layout, texts, status log, progress channel, settings fill, start-up
// failures.
#include "AppFixture.h"
#include "StartupFailure.h"

#include "core/DiagnosticLog.h"
#include "core/StatusLine.h"

#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <thread>

namespace {

// Starts the application window and compares what its widgets report with fixed expectations:
// texts, geometry, fonts, focus order, log lines and progress. Tests on this fixture prepare any
// files first and then call startApp(), which must come before window and controller are used; the
// missing-template test builds both itself so that it can catch the exception. Log tests write
// through status_write and read back through logLines(), and they let events run where scrolling
// or another thread is involved. The plain TEST cases call the text formatters with a fixed time,
// run the program as a separate process and judge its exit code and standard error, or answer a
// real message box.
class WindowTest : public AppFixture {};

TEST_F(WindowTest, StartsAsTheLayoutDescribes)
{
    startApp();
    EXPECT_EQ(window->windowTitle(), "ZOLANTE");
    EXPECT_EQ(controller->label->text(), "V1.0.6");
    // Equal minimum and maximum sizes pin the window, which the absolute geometry of its children
    // relies on; the size grip is off for the same fixed size.
    EXPECT_EQ(window->minimumSize(), QSize(991, 795));
    EXPECT_EQ(window->maximumSize(), QSize(991, 795));
    EXPECT_FALSE(controller->statusbar->isSizeGripEnabled());
    // Index 2 is the Help tab, so the window opens there and not on Single Mode. Tests that need
    // another page to be laid out must select it first.
    EXPECT_EQ(controller->tabWidget->currentIndex(), 2);
    EXPECT_EQ(controller->tabWidget->tabText(0), "Single Mode");
    EXPECT_EQ(controller->tabWidget->tabText(1), "Batch Mode");
    EXPECT_EQ(controller->tabWidget->tabText(2), "  Help  ");
    EXPECT_EQ(controller->label_title->text(), "Barcode Generator");
    EXPECT_EQ(controller->label_4->text(), "User Manual Links:");
    EXPECT_EQ(controller->label_3->textFormat(), Qt::MarkdownText);
    // With openExternalLinks off, a QLabel emits linkActivated for a clicked link and does not
    // open it by itself.
    EXPECT_FALSE(controller->label_3->openExternalLinks());
    EXPECT_EQ(controller->label_5->text(),
              "Obtain the barcode data template from the folder \"Installation folder/barcode_data_template.xlsx\"");
    EXPECT_EQ(controller->groupBox->title(), "CELL");
    EXPECT_EQ(controller->groupBox_2->title(), "Bottle/Vial");
    EXPECT_EQ(controller->groupBox_3->title(), "User Info");
    EXPECT_EQ(controller->pushButton->text(), "Open File");
    EXPECT_EQ(controller->pushButton_generator->text(), "Generate");
    EXPECT_EQ(controller->pushButton_gt->text(), "Generate");
    EXPECT_EQ(controller->pushButton_clearlog->text(), "Clear Log");
    EXPECT_EQ(controller->progressBar->value(), 0);
    EXPECT_TRUE(controller->textBrowser->toPlainText().isEmpty());
    // font().family() returns the family that was asked for, not the face found on the machine, so
    // this holds even where Consolas is not installed.
    EXPECT_EQ(controller->textBrowser->font().family(), "Consolas");
    EXPECT_EQ(controller->textBrowser->font().pointSize(), 10);
    EXPECT_FALSE(controller->label_title_2->pixmap(Qt::ReturnByValue).isNull()) << "logo loaded";
    EXPECT_FALSE(window->windowIcon().isNull()) << "icon loaded";
    EXPECT_TRUE(QFile::exists("BarcodeGenerator.log"));
    // QFile::size() also gives 0 for a file that does not exist, so the exists() check above is
    // what gives this line its meaning: the log is created at start-up and nothing is written to
    // it yet.
    EXPECT_EQ(QFile("BarcodeGenerator.log").size(), 0);
}

TEST_F(WindowTest, WidgetsHaveTheirGeometryParentAndKind)
{
    startApp();
    struct Expect {
        const char *name;
        const char *kind;
        const char *parent;
        QRect geometry;
    };
    // Each rectangle is x, y, width, height in the coordinates of the named parent. Moving a
    // widget to another parent therefore changes its numbers even if it stays at the same place on
    // screen.
    const Expect table[] = {
        {"label_title", "QLabel", "centralwidget", {50, 10, 651, 71}},
        {"tabWidget", "QTabWidget", "centralwidget", {30, 80, 931, 301}},
        {"groupBox", "QGroupBox", "tab", {20, 20, 401, 181}},
        {"textEdit_1", "QTextEdit", "groupBox", {10, 60, 151, 31}},
        {"textEdit_2", "QTextEdit", "groupBox", {210, 60, 151, 31}},
        {"textEdit_3", "QTextEdit", "groupBox", {10, 130, 151, 31}},
        {"textEdit_4", "QTextEdit", "groupBox", {210, 130, 151, 31}},
        {"groupBox_2", "QGroupBox", "tab", {440, 20, 201, 181}},
        {"textEdit_5", "QTextEdit", "groupBox_2", {10, 57, 151, 31}},
        {"textEdit_6", "QTextEdit", "groupBox_2", {10, 130, 151, 31}},
        {"pushButton_gt", "QPushButton", "tab", {19, 222, 91, 31}},
        {"groupBox_3", "QGroupBox", "tab", {660, 20, 231, 181}},
        {"textEdit_7", "QTextEdit", "groupBox_3", {20, 55, 191, 31}},
        {"lineEdit_2", "QLineEdit", "tab", {140, 220, 731, 31}},
        {"lineEdit", "QLineEdit", "tab_3", {170, 90, 681, 31}},
        {"layoutWidget", "QWidget", "tab_3", {30, 70, 95, 131}},
        {"progressBar", "QProgressBar", "tab_3", {170, 150, 721, 31}},
        {"label_3", "QLabel", "tab_5", {20, 100, 431, 61}},
        {"label_5", "QLabel", "tab_5", {20, 170, 611, 31}},
        {"label_title_2", "QLabel", "centralwidget", {700, 0, 221, 111}},
        {"label_2", "QLabel", "centralwidget", {37, 427, 71, 16}},
        {"textBrowser", "QTextBrowser", "centralwidget", {30, 460, 931, 251}},
        {"pushButton_clearlog", "QPushButton", "centralwidget", {860, 420, 93, 28}},
        {"label", "QLabel", "centralwidget", {910, 725, 51, 21}},
    };
    for (const Expect &e : table) {
        // The search goes through the whole widget tree by object name, so the names must stay
        // unique for the right widget to be found.
        auto *w = window->findChild<QWidget *>(QString::fromLatin1(e.name));
        // A missing widget has to end the test here, because the next lines dereference the
        // pointer.
        ASSERT_NE(w, nullptr) << e.name;
        // className() gives the most derived class that has its own meta-object, so replacing a
        // widget with a Q_OBJECT subclass fails this check although it would still behave as the
        // base class.
        EXPECT_STREQ(w->metaObject()->className(), e.kind) << e.name;
        EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(e.parent)) << e.name;
        EXPECT_EQ(w->geometry(), e.geometry) << e.name;
    }
}

TEST_F(WindowTest, BatchButtonsShareTheirBoxOneAboveTheOther)
{
    startApp();
    // The two batch buttons sit on page 1, which is hidden at start. Selecting and showing it,
    // then activating the layout and running the pending events, gives the buttons their final
    // geometry before it is read.
    controller->tabWidget->setCurrentIndex(1);
    window->show();
    controller->verticalLayout->activate();
    QCoreApplication::processEvents();
    const QRect open = controller->pushButton->geometry();
    const QRect generate = controller->pushButton_generator->geometry();
    EXPECT_EQ(controller->verticalLayout->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(controller->verticalLayout->itemAt(0)->widget(), controller->pushButton);
    EXPECT_EQ(controller->verticalLayout->itemAt(1)->widget(), controller->pushButton_generator);
    // QRect::bottom() is top + height - 1, the last row inside the rectangle, so "less than"
    // allows the buttons to touch but not to overlap.
    EXPECT_LT(open.bottom(), generate.top());
    // 95 is the full width of layoutWidget in the geometry table; the zero margins checked above
    // let each button fill it.
    EXPECT_EQ(open.width(), 95);
    EXPECT_EQ(generate.width(), 95);
}

// The text a label shows: Markdown and rich text without their markup.
QString shownText(const QLabel *label)
{
    // The branches follow the way QLabel itself reads its text: an explicit format wins, and
    // AutoText counts as rich text when Qt::mightBeRichText says so. Anything else is shown
    // literally and is returned unchanged.
    QTextDocument doc;
    if (label->textFormat() == Qt::MarkdownText)
        doc.setMarkdown(label->text());
    else if (label->textFormat() == Qt::RichText
             || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
        doc.setHtml(label->text());
    else
        return label->text();
    // Only the visible words remain. A link contributes its caption and not its target, which
    // would make the measured text far too wide.
    return doc.toPlainText();
}

// The window's font is chosen once, on the window; only the widgets that the layout gives a font of
// their own (title, logo, log pane) keep one.
TEST_F(WindowTest, OneWindowFontAndTheLayoutsOwnFonts)
{
    startApp();
#if defined(Q_OS_LINUX)
    // QFontInfo describes the face that is really used after font matching, while window->font()
    // holds just the request. A substituted font would show up here.
    const QFontInfo used(window->font());
    EXPECT_EQ(used.family().toStdString(), "Liberation Sans");
    EXPECT_EQ(used.pixelSize(), 12);
#else
    // WA_SetFont is set on a widget once a font has been assigned to it, so a clear flag means
    // that the window inherits the application's font.
    EXPECT_FALSE(window->testAttribute(Qt::WA_SetFont)) << "the platform's own UI font";
#endif
    QStringList ownFont;
    for (const QWidget *w : window->findChildren<QWidget *>()) {
        // Inherited fonts do not set this flag, so the list holds the widgets with a font of their
        // own. An unnamed child, such as a part inside a Qt widget, would add an empty name and
        // break the comparison too.
        if (w->testAttribute(Qt::WA_SetFont))
            ownFont << w->objectName();
    }
    // Sorting makes the result independent of the order in which the children were created.
    ownFont.sort();
    EXPECT_EQ(ownFont.join(' ').toStdString(), "label_title label_title_2 textBrowser");
    for (const QLabel *title : {controller->label_title, controller->label_title_2}) {
        EXPECT_EQ(title->font().pointSize(), 25) << title->objectName().toStdString();
        EXPECT_TRUE(title->font().bold()) << title->objectName().toStdString();
    }
    EXPECT_EQ(controller->textBrowser->font().family(), "Consolas");
    EXPECT_EQ(controller->textBrowser->font().pointSize(), 10);
    EXPECT_FALSE(controller->textBrowser->font().bold());
    // Where Consolas is missing, its stand-in is still a fixed-pitch face: the window's choice does
    // not leak into the log pane.
    EXPECT_TRUE(QFontInfo(controller->textBrowser->font()).fixedPitch())
        << QFontInfo(controller->textBrowser->font()).family().toStdString();
}

// Every caption of the window fits the geometry that the layout gives its widget, measured with the
// font it is drawn in and the style's padding around it.
TEST_F(WindowTest, EveryCaptionFitsItsWidget)
{
    startApp();
    window->show();
    controller->verticalLayout->activate();
    QCoreApplication::processEvents();

    // Labels: the label's own measure (font metrics of the shown text plus margin and indent).
    int labels = 0;
    for (const QLabel *label : window->findChildren<QLabel *>()) {
        if (label->text().isEmpty())
            continue; // the logo
        const std::string name = label->objectName().toStdString();
        const QSize need = label->sizeHint();
        const QFontMetrics fm(label->font());
        // The lower bounds make sure that the size hint really covers the drawn text. Without them
        // a hint that is too small would satisfy the upper bounds below and prove nothing.
        EXPECT_GE(need.width(), fm.horizontalAdvance(shownText(label))) << name;
        EXPECT_GE(need.height(), fm.height()) << name;
        EXPECT_LE(need.width(), label->width()) << name << " \"" << label->text().toStdString() << "\"";
        EXPECT_LE(need.height(), label->height()) << name;
        // x() is relative to the parent, so x() plus the needed width is the right end of the text
        // in the parent's coordinates. Text beyond the parent's width would be clipped even if the
        // label itself were wide enough.
        EXPECT_LE(label->x() + need.width(), label->parentWidget()->width()) << name << " inside its parent";
        ++labels;
    }
    // The count keeps the loop from passing on an empty or shortened list. A label added to or
    // removed from the layout needs this number changed; labels without text are not counted.
    EXPECT_EQ(labels, 13);

    // Buttons, with every text they can show: the style's size for the text (bevel and margins).
    int buttons = 0;
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        const QString own = button->text();
        QStringList texts{own};
        // This button changes its caption at run time, so both texts are measured against the same
        // geometry. Any further caption it gets has to be added here.
        if (button == controller->pushButton_generator)
            texts << "Stop"; // during a batch run
        // The style's margin around a button's text, both sides together.
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        for (const QString &text : texts) {
            // setText changes the size hint at once, but a new layout pass needs the event loop.
            // No events run in this loop, so width() and height() stay those of the laid-out
            // button.
            button->setText(text);
            const std::string name = button->objectName().toStdString() + " \"" + text.toStdString() + "\"";
            const QSize need = button->sizeHint();
            const QFontMetrics fm(button->font());
            EXPECT_GE(need.width(), fm.horizontalAdvance(text) + margin) << name;
            EXPECT_GE(need.height(), fm.height()) << name;
            EXPECT_LE(need.width(), button->width()) << name;
            EXPECT_LE(need.height(), button->height()) << name;
        }
        // The original caption goes back so that the window is left as it was found.
        button->setText(own);
        ++buttons;
    }
    EXPECT_EQ(buttons, 4);

    // Group box titles: the style's minimum for the title, and the title's place clear of the
    // widgets inside the box.
    int boxes = 0;
    for (const QGroupBox *box : window->findChildren<QGroupBox *>()) {
        const std::string name = box->objectName().toStdString();
        const QFontMetrics fm(box->font());
        EXPECT_GT(box->minimumSizeHint().width(), fm.horizontalAdvance(box->title())) << name;
        EXPECT_LE(box->minimumSizeHint().width(), box->width()) << name;
        // QGroupBox::initStyleOption is protected, so the option is filled by hand. initFrom
        // supplies the state, rectangle and font metrics; the title, alignment and sub-controls
        // have to be added, or the style would compute the place of an empty title.
        QStyleOptionGroupBox opt;
        opt.initFrom(box);
        opt.text = box->title();
        opt.textAlignment = box->alignment();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        opt.lineWidth = 1;
        opt.midLineWidth = 0;
        const QRect title = box->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, box);
        EXPECT_GE(title.width(), fm.horizontalAdvance(box->title())) << name;
        EXPECT_GE(title.height(), fm.height()) << name;
        EXPECT_TRUE(box->rect().contains(title)) << name;
        // Only direct children are compared, because their geometry is in the box's coordinates,
        // the same system as the title rectangle. The geometry of deeper descendants is relative
        // to other widgets and would give false overlaps.
        for (const QWidget *child : box->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            EXPECT_FALSE(title.intersects(child->geometry())) << name << " over " << child->objectName().toStdString();
        ++boxes;
    }
    EXPECT_EQ(boxes, 3);

    // Tab titles: text width plus the style's tab padding, every tab inside the bar, the bar inside
    // the tab widget.
    const QTabBar *bar = controller->tabWidget->tabBar();
    const QFontMetrics fm(bar->font());
    const int hspace = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
    const int vspace = bar->style()->pixelMetric(QStyle::PM_TabBarTabVSpace, nullptr, bar);
    ASSERT_EQ(bar->count(), 3);
    // The bar is a child of the tab widget, so its geometry is compared with the tab widget's own
    // rectangle. Further down, tabRect() is in the bar's coordinates and is therefore compared
    // with the bar's rectangle.
    EXPECT_TRUE(controller->tabWidget->rect().contains(bar->geometry()));
    for (int i = 0; i < bar->count(); ++i) {
        const QRect tab = bar->tabRect(i);
        const std::string name = bar->tabText(i).toStdString();
        EXPECT_GE(tab.width(), fm.horizontalAdvance(bar->tabText(i)) + hspace) << name;
        EXPECT_GE(tab.height(), fm.height() + vspace) << name;
        EXPECT_TRUE(bar->rect().contains(tab)) << name;
    }
}

// The log pane follows new lines while the operator is at its bottom; someone reading earlier lines
// keeps their place.
TEST_F(WindowTest, LogPaneFollowsNewLinesOnlyFromTheBottom)
{
    startApp();
    window->show();
    QScrollBar *bar = controller->textBrowser->verticalScrollBar();
    // 120 lines are far more than the pane, 251 pixels high, can show. Every tenth one is an error
    // line, so both the plain and the HTML form of a line are present.
    for (int i = 0; i < 120; ++i)
        controller->status_write(QString("line %1").arg(i), i % 10 == 0 ? "e" : "x");
    QCoreApplication::processEvents();
    // Without this check the next one could pass for nothing: in a pane that does not scroll,
    // value and maximum are both 0.
    ASSERT_GT(bar->maximum(), 0) << "the pane scrolls";
    EXPECT_EQ(bar->value(), bar->maximum()) << "followed while at the bottom";

    const QString kinds[] = {"x", "w", "e"};
    // Numbers the extra lines across all kinds so that no two are alike. Each kind writes three
    // lines while scrolled up and one at the bottom: 1 to 4 for "x", 5 to 8 for "w", 9 to 12 for
    // "e".
    int written = 0;
    for (const QString &kind : kinds) {
        // Scrolled up (to the top, into the middle, one step above the bottom): the view stays.
        for (const int position : {0, bar->maximum() / 2, bar->maximum() - 1}) {
            bar->setValue(position);
            // Taken before the write, so that the later comparison proves the range has grown. An
            // unchanged position means little if no line was added.
            const int before = bar->maximum();
            controller->status_write(QString("more %1").arg(++written), kind);
            QCoreApplication::processEvents();
            EXPECT_GT(bar->maximum(), before) << "the line made the pane longer";
            EXPECT_EQ(bar->value(), position) << kind.toStdString() << " at " << position;
        }
        // At the bottom: the new line is shown.
        bar->setValue(bar->maximum());
        // The range is read again after the jump to the bottom; a view that stayed at the old
        // maximum would now be short of the new one and fail the last check.
        const int before = bar->maximum();
        controller->status_write(QString("more %1").arg(++written), kind);
        QCoreApplication::processEvents();
        EXPECT_GT(bar->maximum(), before);
        EXPECT_EQ(bar->value(), bar->maximum()) << kind.toStdString();
    }
}

// Lines that the worker posts arrive through the queue and obey the same rule.
TEST_F(WindowTest, LogPaneKeepsItsPlaceForQueuedLines)
{
    startApp();
    window->show();
    QScrollBar *bar = controller->textBrowser->verticalScrollBar();
    for (int i = 0; i < 120; ++i)
        controller->status_write(QString("line %1").arg(i));
    QCoreApplication::processEvents();
    ASSERT_GT(bar->maximum(), 0);

    const int position = bar->maximum() / 3;
    bar->setValue(position);
    // The thread is joined before any events run, so all 50 lines are still waiting when the GUI
    // thread starts to take them. The view must hold its place through the whole burst and not
    // just for one line.
    std::thread([this] {
        for (int i = 0; i < 50; ++i)
            controller->status_write(QString("queued %1").arg(i), i % 2 ? "x" : "e");
    }).join();
    // 120 lines written directly plus 50 queued ones make 170; the second burst brings the total
    // to 220. The scroll position may be judged only after the last line has arrived.
    ASSERT_TRUE(waitFor([&] { return logLines().size() == 170; }));
    EXPECT_EQ(bar->value(), position);

    bar->setValue(bar->maximum());
    std::thread([this] {
        for (int i = 0; i < 50; ++i)
            controller->status_write(QString("queued again %1").arg(i));
    }).join();
    ASSERT_TRUE(waitFor([&] { return logLines().size() == 220; }));
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(WindowTest, FocusMovesThroughTheFieldsInCreationOrder)
{
    startApp();
    // The sequence is not sorted by number: textEdit_6 comes before textEdit_5, and the Generate
    // button before textEdit_7. Creating the widgets in another order changes the way Tab moves
    // through the form.
    const QList<QWidget *> order = {controller->textEdit_1, controller->textEdit_2, controller->textEdit_3,
                                    controller->textEdit_4, controller->textEdit_6, controller->textEdit_5,
                                    controller->pushButton_gt, controller->textEdit_7, controller->lineEdit_2};
    QList<QWidget *> seen;
    QWidget *w = controller->textEdit_1;
    // The focus chain is a ring that also holds widgets outside the list, so those are skipped.
    // The limit of 200 steps ends the walk if an expected field is not in the ring, and the
    // comparison then fails instead of looping for ever.
    for (int i = 0; i < 200 && seen.size() < order.size(); ++i, w = w->nextInFocusChain()) {
        if (order.contains(w) && !seen.contains(w))
            seen << w;
    }
    EXPECT_EQ(seen, order);
}

TEST_F(WindowTest, FieldsShowSettingsOrDefaults)
{
    {
        // The file must exist before startApp(), since the fields are filled during start-up. The
        // inner block closes it, which flushes the text to disk.
        QFile ini("Orvela_Tessaroon.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // One key is in lower case and the other in upper case, and both must be found. The
        // indented line continues the value before it, so USER_INFO becomes "two", a line break
        // and "lines" without the tab.
        ini.write("[General]\ncell_user = <b>AB</b>\nUSER_INFO = two\n\tlines\n");
    }
    startApp();
    // The file has no entry for this field, so its built-in default appears; a settings file may
    // be incomplete.
    EXPECT_EQ(controller->textEdit_1->toPlainText(), "3A123001");
    EXPECT_EQ(controller->textEdit_2->toPlainText(), "001");
    EXPECT_EQ(controller->textEdit_3->toPlainText(), "A");
    EXPECT_EQ(controller->textEdit_4->toPlainText(), "<b>AB</b>") << "a stored value is never markup";
    EXPECT_EQ(controller->textEdit_5->toPlainText(), "3A123001");
    EXPECT_EQ(controller->textEdit_6->toPlainText(), "Y");
    EXPECT_EQ(controller->textEdit_7->toPlainText(), "two\nlines");
    EXPECT_TRUE(controller->lineEdit_2->text().isEmpty());
}

TEST_F(WindowTest, StatusLinesOfEachKind)
{
    startApp();
    controller->status_write(" Start to load file!");
    controller->status_write("padded", "w");
    controller->status_write("  The tool is busy!", "e");
    // A kind that is not known is written as a System line; it is neither dropped nor reported as
    // an error.
    controller->status_write("odd kind", "q");
    controller->status_write("<b>bold?</b> <img src=x.png>", "e");
    controller->status_write("C:/data/<b>plates</b>.xlsx <img src=x.png>");
    // The expected lines start after the time stamp. Spaces at the start of a message are kept in
    // addition to the one after the marker, so "  The tool is busy!" gives three spaces behind
    // "ERROR:".
    EXPECT_EQ(logLines(), (QStringList{" >>> System:  Start to load file!", " >>> Warning: padded",
                                       " >>> ERROR:   The tool is busy!", " >>> System: odd kind",
                                       " >>> ERROR: <b>bold?</b> <img src=x.png>",
                                       " >>> System: C:/data/<b>plates</b>.xlsx <img src=x.png>"}));
    // The pattern yyyy-MM-dd HH:mm:ss is 19 characters long, and these open every line.
    const QString stamp = controller->textBrowser->document()->begin().text().left(19);
    EXPECT_TRUE(QDateTime::fromString(stamp, "yyyy-MM-dd HH:mm:ss").isValid()) << stamp.toStdString();

    // The error line: time stamp and marker red at weight 600, the message in normal type.
    const QTextBlock error = controller->textBrowser->document()->findBlockByNumber(2);
    // A fragment is a run of text with one character format, so this list shows where the
    // formatting changes within the line.
    QList<QTextCharFormat> formats;
    for (auto it = error.begin(); !it.atEnd(); ++it)
        formats << it.fragment().charFormat();
    // With a single fragment first() and last() would be the same, and the checks below would
    // contradict each other.
    ASSERT_GE(formats.size(), 2);
    EXPECT_EQ(formats.first().foreground().color(), QColor("#FF0000"));
    EXPECT_GT(formats.first().fontWeight(), QFont::Normal);
    EXPECT_NE(formats.last().foreground().color(), QColor("#FF0000"));
    EXPECT_LE(formats.last().fontWeight(), QFont::Normal);
    // A plain line after an error line does not inherit its red.
    const QTextBlock after = controller->textBrowser->document()->findBlockByNumber(3);
    EXPECT_NE(after.begin().fragment().charFormat().foreground().color(), QColor("#FF0000"));
}

TEST(StatusLineText, ErrorLineIsTheRedSpanThenTheEscapedMessage)
{
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
    EXPECT_EQ(StatusLine::forLog("x", "w", when), "2024-03-05 14:07:09 >>> Warning: x");
    EXPECT_EQ(StatusLine::forLog("x", "x", when), "2024-03-05 14:07:09 >>> System: x");
    // Of the kinds tested here only "e" yields HTML, so the message is escaped: "a<b" becomes
    // "a&lt;b" and cannot act as markup. The pre-wrap style keeps runs of spaces, which HTML would
    // otherwise fold into one. Warning and System lines come back as plain text.
    EXPECT_EQ(StatusLine::forLog("a<b", "e", when),
              "<span style=\" font-size:10pt; font-weight:600; color:#FF0000;\" >2024-03-05 14:07:09 >>> ERROR: "
              "</span><span style=\"white-space:pre-wrap;\">a&lt;b</span>");
    EXPECT_EQ(StatusLine::plain(" Emergency Stop!", "x", when), "2024-03-05 14:07:09 >>> System:  Emergency Stop!");
    // plain() gives an error line without any markup, in the same layout as the other kinds.
    EXPECT_EQ(StatusLine::plain("bad", "e", when), "2024-03-05 14:07:09 >>> ERROR: bad");
}

TEST_F(WindowTest, ClearLogEmptiesThePane)
{
    startApp();
    controller->status_write("one");
    controller->status_write("two", "e");
    controller->pushButton_clearlog->click();
    EXPECT_TRUE(controller->textBrowser->toPlainText().isEmpty());
    controller->status_write("three");
    EXPECT_EQ(logLines(), QStringList{" >>> System: three"});
    // An empty QTextDocument still has one block. The first line after a clear must fill that
    // block; starting a new one would leave a blank line at the top.
    EXPECT_EQ(controller->textBrowser->document()->blockCount(), 1);
}

TEST_F(WindowTest, ProgressShowsTheTruncatedIntegerPart)
{
    startApp();
    // 15 + 60.0 / 7 is about 23.57 and shows as 23, and 99.9 shows as 99. The fraction is cut off
    // and not rounded, so the bar reaches 100 only when the value does.
    const std::pair<double, int> table[] = {{15 + 60.0 / 7, 23}, {99.9, 99}, {100, 100}, {0.4, 0}, {15, 15}, {0, 0}};
    for (const auto &[value, shown] : table) {
        controller->ProgressUpdate(value);
        EXPECT_EQ(controller->progressBar->value(), shown) << value;
        // The exact value is kept beside the whole number on the bar, so fractions are not lost
        // between updates.
        EXPECT_DOUBLE_EQ(controller->progressVal(), value);
    }
}

TEST_F(WindowTest, LinesFromAnotherThreadArriveInOrderWithTheirWritingTime)
{
    startApp();
    constexpr int kLines = 300;
    std::thread worker([this] {
        for (int i = 0; i < kLines; ++i) {
            controller->status_write(QString("line %1").arg(i), i % 3 == 0 ? "e" : "x");
            controller->ProgressUpdate(i / 3.0);
        }
    });
    worker.join();
    // No events have run on the GUI thread since the worker started, so the pane must still be
    // empty. Text here would mean that the worker had touched the widget directly, which Qt does
    // not allow.
    EXPECT_TRUE(controller->textBrowser->toPlainText().isEmpty()) << "delivery is queued to the GUI thread";
    // The size must be right before the loop below indexes lines[i]; a timeout ends the test here.
    ASSERT_TRUE(waitFor([&] { return logLines().size() == kLines; }));
    const QStringList lines = logLines();
    for (int i = 0; i < kLines; ++i)
        EXPECT_TRUE(lines[i].endsWith(QString(": line %1").arg(i))) << lines[i].toStdString();
    // The last update is 299 / 3.0, about 99.67, which is cut to 99. It also shows that progress
    // updates from the worker take effect in order.
    EXPECT_EQ(controller->progressBar->value(), 99);
}

TEST(DiagnosticLogRecord, HasTheFixedLayout)
{
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
    // Seconds are left out, so 14:07:09 becomes 14:07. The module name is padded on the right, the
    // line number is right-aligned to four places ("  42", "1234") and the level is padded so that
    // the messages line up.
    EXPECT_EQ(DiagnosticLog::format(when, "ImageHandler", 42, DiagnosticLog::Warning, "disk slow"),
              "2024-03-05 14:07 ImageHandler :   42 line  WARNING  disk slow");
    EXPECT_EQ(DiagnosticLog::format(when, "app", 1234, DiagnosticLog::Error, "x"),
              "2024-03-05 14:07 app          : 1234 line  ERROR    x");
}

TEST_F(WindowTest, DiagnosticLogKeepsWarningsAndDropsDebugRecords)
{
    startApp();
    ModuleLogger logger("test");
    logger.debug(__LINE__, "not stored");
    // A fixed line number keeps the expected text stable when this source is edited; the debug
    // record can use __LINE__ because it must not appear at all.
    logger.warning(7, "stored");
    QFile log("BarcodeGenerator.log");
    // The file is read while the application is still running, so a record has to be on disk when
    // warning() returns and not just when the log is closed.
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_FALSE(text.contains("not stored"));
    // Comparing the end of the text avoids the current time at the start of the record and shows
    // that nothing was written after it.
    EXPECT_TRUE(text.endsWith("test         :    7 line  WARNING  stored\n")) << text.toStdString();
}

TEST_F(WindowTest, MissingBackgroundStopsStartUp)
{
    QFile::remove("background.png");
    window = std::make_unique<QMainWindow>();
    controller = std::make_unique<orvela_Mainwindow>();
    try {
        // The missing template must surface as an exception derived from std::exception, out of
        // setupUi itself. The message has to name the file, so that the operator knows what to
        // restore.
        controller->setupUi(window.get());
        FAIL() << "start-up went on without its template";
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString(e.what()).contains("background.png")) << e.what();
    }
}

TEST(ProgramStartUp, FailsWithAClearMessageWithoutItsTemplate)
{
    // The argument false gives a working directory without the template; the tests below that use
    // the default start from a complete one.
    ScopedWorkDir work(false);
    const ProcessResult r = runProcess(QStringLiteral(ORVELA_RUN_DIR "/OrvelaApp"), {}, work.path(), 60000);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains("cannot start")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("background.png")) << r.err.toStdString();
}

TEST(ProgramStartUp, SaysInOneLineThatNoDisplayIsAvailable)
{
    ScopedWorkDir work;
    // QT_QPA_PLATFORM has to go as well as the two display variables: if it named the offscreen
    // platform, the program would start without a display and this failure would not occur.
    const ProcessResult r = runProcessWithout({"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"},
                                              QStringLiteral(ORVELA_RUN_DIR "/OrvelaApp"), {}, work.path());
    EXPECT_EQ(r.exitCode, 1);
    // The whole of standard error is compared, so no message from Qt may stand beside this line.
    // The program has to notice the missing display before Qt tries to connect and aborts with its
    // own text.
    EXPECT_EQ(r.err, "Barcode Generator cannot start: no graphical display (DISPLAY is not set).\n");
}

// A template that declares a huge picture stops the start-up in one line on standard error,
// from its header alone. Under the offscreen platform no message box is shown, so nothing waits.
TEST(ProgramStartUp, HugeTemplateFailsInOneLineWithoutDecoding)
{
    ScopedWorkDir work;
    {
        QFile background("background.png");
        // Truncate replaces the good template completely, and the inner block closes the file
        // before the program is started.
        ASSERT_TRUE(background.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // 60000 x 60000 is 3.6 billion pixels, or 14.4 GB at four bytes each, so decoding it would
        // run into the address-space bound set below.
        background.write(pngDeclaring(60000, 60000));
    }
    // bash applies the bound and then exec replaces the shell with the program, whose path arrives
    // as $0. The exit code and the error text are therefore the program's own.
    const ProcessResult r = runProcess("bash", {"-c", addressSpaceBound() + "exec \"$0\"", ORVELA_RUN_DIR "/OrvelaApp"},
                                       work.path(), 60000);
    EXPECT_EQ(r.exitCode, 1);
    // The toolkit may add notes of its own (XDG_RUNTIME_DIR); the program's is one line.
    const QStringList lines = r.err.split('\n').filter("cannot start");
    ASSERT_EQ(lines.size(), 1) << r.err.toStdString();
    EXPECT_TRUE(lines[0].startsWith("Barcode Generator cannot start: Cannot read the image \"background.png\": its "
                                    "declared size of 60000 x 60000 pixels"))
        << r.err.toStdString();
}

// Where the platform shows windows, the same line appears in a message box (a person who started
// the program from the desktop sees no standard error). The box is the real one, answered here.
TEST(StartupFailureBox, ShowsTheOneLineTitledZolante)
{
    EXPECT_FALSE(platformShowsWindows()) << "tests run on the offscreen platform";
    // Only the first line of the reason is used, so a message with several lines still gives a
    // single line for standard error and the box.
    EXPECT_EQ(startupFailureLine("Cannot read the image \"background.png\": no such file\nsecond line"),
              "Barcode Generator cannot start: Cannot read the image \"background.png\": no such file");

    QString seen;
    QTimer answer;
    int polls = 0;
    // showStartupFailureBox blocks until the box is closed, so the answer has to come from a timer
    // that fires inside the box's own event loop. The timer must be running before the call.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // There may be no modal widget yet when the timer fires; the cast then gives null and the
        // poll is counted and repeated.
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            seen = box->windowTitle() + " | " + box->text() + " | " + QString::number(int(box->icon()));
            // accept() closes the box and lets the blocked call return; its texts have to be
            // copied before that.
            box->accept();
        } else if (++polls > 500) {
            // At 10 ms a poll, 500 polls are about five seconds. After that the windows are
            // closed, and the test fails on an empty text instead of hanging.
            QApplication::closeAllWindows(); // never wait for ever
        }
    });
    answer.start(10);
    showStartupFailureBox("Barcode Generator cannot start: no template");
    // Title, text and icon are joined into one string, so a single comparison covers all three and
    // also shows that the box appeared at all.
    EXPECT_EQ(seen, QString("ZOLANTE | Barcode Generator cannot start: no template | %1").arg(int(QMessageBox::Critical)));
}

} // namespace
