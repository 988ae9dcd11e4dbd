// Takes the user manual's pictures from the real window under the offscreen platform, in the
// tests' font environment:
//   preview-single.png   the preview of a Single Mode sheet, its symbols and its fields
//   preview-findings.png the findings of a workbook with faults and the sheet of one row
//   scanner-order.png    the Single Mode tab with the order in which Enter moves
//   searchable-pdf.png   a page of a batch PDF with a search's find marked where a viewer shows
//                        it (pdftotext -bbox), and the PDF's outline (qpdf)
// Build the tests, then from the repository root:
//   QT_QPA_PLATFORM=offscreen build/tests/take_screenshots resources
#include "PreviewWindow.h"
#include "SheetView.h"
#include "TestSupport.h"
#include "WorkbookWriter.h"
#include "orvela_Mainwindow.h"
#include "render/ProgramFonts.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QPainter>
#include <QRegularExpression>
#include <QTableView>
#include <QTextEdit>
#include <QThread>

#include <cstdio>
#include <functional>

namespace {

// Runs the event loop until done() holds or 60 seconds have passed. It returns the same way in
// both cases, so a caller goes on with whatever the window shows by then. The controller and the
// preview live in this thread, so without these processEvents calls their timers and repaints
// would not run.
void waitFor(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(60000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents comes back at once when nothing is queued; the short sleep keeps the wait
        // from using a whole processor core.
        QThread::msleep(2);
    }
    // One more pass handles what was queued by the step that made done() true, such as a repaint,
    // before the caller grabs the window.
    QCoreApplication::processEvents();
}

// Small files: at most width pixels wide, 256 colours.
void save(const QImage &image, const QString &path, int width)
{
    // Only ever scales down and keeps the proportions: 980 by 860 becomes 760 wide and about 667
    // high, while an image narrower than width stays as it is.
    QImage out = image.width() > width ? image.scaledToWidth(width, Qt::SmoothTransformation) : image;
    // Each pixel takes the nearest palette colour instead of a dither pattern, so flat window
    // areas stay flat and compress well as PNG.
    out = out.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    if (!out.save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

// Row i of the vector is row i + 3 of the sheet and values[0] is column B, so the short ID "1234"
// stands in B8.
QVector<WrittenRow> faultyRows()
{
    QVector<WrittenRow> rows = validRows(12);
    rows[1].values[1] = "12a";
    rows[3].values[3] = "ABCDE";
    rows[5].values[0] = "1234";
    // rows[6] carries none of the faults set above, so sheet row 11 is an exact copy of a valid
    // row 9 and repeats its IDs.
    rows[8].values = rows[6].values;
    return rows;
}

// The Single Mode tab with the Enter order written beside each field.
QImage scannerOrder(orvela_Mainwindow &controller, QMainWindow &window)
{
    // The tab has to be in front and its events handled before the grab; otherwise the picture
    // would show another tab or fields not yet laid out.
    controller.tabWidget->setCurrentWidget(controller.tab);
    QCoreApplication::processEvents();
    QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QPainter painter(&shot);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(15);
    font.setBold(true);
    painter.setFont(font);
    // The badge numbers come from the order of this array, not from the window, so a change to the
    // order in which Enter moves has to be made here too.
    const QTextEdit *fields[] = {controller.textEdit_1, controller.textEdit_2, controller.textEdit_3,
                                 controller.textEdit_4, controller.textEdit_5, controller.textEdit_6,
                                 controller.textEdit_7};
    for (int i = 0; i < 7; ++i) {
        // The fields are nested in other widgets, so their corners are mapped to window
        // coordinates, which are those of the grabbed picture.
        const QRect box(fields[i]->mapTo(&window, QPoint(0, 0)), fields[i]->size());
        // A 22 pixel circle in the field's top right corner: it starts 24 pixels left of the right
        // edge and 4 below the top, which leaves a narrow margin inside the frame.
        const QRect badge(box.right() - 24, box.top() + 4, 22, 22);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xC0, 0x30, 0x20));
        painter.drawEllipse(badge);
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, QString::number(i + 1));
    }
    painter.end();
    // Cuts the picture off 8 pixels below the tab widget, at the full width of the window.
    return shot.copy(0, 0, shot.width(), controller.tabWidget->mapTo(&window, QPoint(0, 0)).y()
                                             + controller.tabWidget->height() + 8);
}

// A page of the PDF as poppler shows it, the words of a search marked where the text lies.
QImage searchablePage(const QString &pdf, const QString &find, const QString &folder)
{
    // Renders page 2 alone at 100 dpi. With -singlefile the output is named page.png, without a
    // page number, which is the name loaded next.
    runProcess("pdftocairo", {"-png", "-gray", "-r", "100", "-f", "2", "-l", "2", "-singlefile", pdf, "page"}, folder);
    // The page was rendered in grey; RGB32 lets the coloured marks be painted on it.
    QImage page = QImage(QDir(folder).filePath("page.png")).convertToFormat(QImage::Format_RGB32);
    const ProcessResult words = runProcess("pdftotext", {"-bbox", "-f", "2", "-l", "2", pdf, "-"}, folder);
    const QRegularExpression word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    QPainter painter(&page);
    // pdftotext gives its boxes in points, 72 to the inch, from the top left corner. At 100 dpi a
    // word at 36 points lies at pixel 50, so this factor must follow the -r value above.
    const double scale = 100.0 / 72;
    for (auto it = word.globalMatch(words.out); it.hasNext();) {
        const auto m = it.next();
        // A word counts when it contains the text, so a longer word that begins with the sample ID
        // is marked as well, over its whole box.
        if (!m.captured(5).contains(find))
            continue;
        const QRectF box(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()) * scale,
                         QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()) * scale);
        painter.fillRect(box, QColor(255, 200, 0, 110));
        painter.setPen(QPen(QColor(0xD0, 0x80, 0), 2));
        painter.drawRect(box);
    }
    painter.end();

    const ProcessResult outline = runProcess("qpdf", {"--json", "--json-key=outlines", pdf}, folder);
    QStringList titles;
    // Reads the titles of the outline's top level only; entries nested below them are not
    // followed.
    for (const QJsonValue &entry : QJsonDocument::fromJson(outline.out.toUtf8()).object().value("outlines").toArray())
        titles << entry["title"].toString();
    // The 260 extra pixels on the left hold the outline, and the page is drawn to the right of
    // them.
    QImage out(page.width() + 260, page.height(), QImage::Format_RGB32);
    out.fill(QColor(0xF4, 0xF6, 0xF6));
    QPainter sheet(&out);
    sheet.drawImage(260, 0, page);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(14);
    sheet.setFont(font);
    sheet.setPen(QColor(0x1D, 0x5C, 0x63));
    sheet.drawText(12, 24, QStringLiteral("Outline"));
    sheet.setPen(Qt::black);
    // Draws at most 16 titles, 22 pixels apart. The second one gets a shaded bar from y 58 with
    // its text baseline at 74, to go with page 2 beside it.
    for (int i = 0; i < titles.size() && i < 16; ++i) {
        if (i == 1)
            sheet.fillRect(QRect(6, 36 + i * 22, 248, 20), QColor(0xDD, 0xE8, 0xE9));
        sheet.drawText(12, 52 + i * 22, titles[i]);
    }
    sheet.setPen(QColor(0x80, 0x50, 0));
    sheet.drawText(QRect(12, out.height() - 60, 240, 50), Qt::TextWordWrap,
                   QStringLiteral("Search: \"%1\" found on page 2").arg(find));
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: take_screenshots OUTDIR\n");
        return 2;
    }
    // Set before QApplication exists, because fontconfig reads the variable when it is first
    // initialised.
    qputenv("FONTCONFIG_FILE", ORVELA_TEST_FONTCONFIG);
    ProgramFonts::pin();
    QApplication app(argc, argv);
    // Made absolute before ScopedWorkDir changes the current folder; a relative OUTDIR would
    // otherwise point into the temporary one.
    const QString outDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    ScopedWorkDir work;
    QTemporaryDir books;

    QMainWindow window;
    orvela_Mainwindow controller;
    controller.setupUi(&window);
    controller.setPauseScale(0.01);
    window.show();
    controller.textEdit_7->setPlainText(QStringLiteral("Plate 7, shelf B"));

    save(scannerOrder(controller, window), outDir + "/scanner-order.png", 760);

    PreviewWindow *preview = controller.showPreview();
    preview->resize(980, 860);
    // The preview draws after it is shown, so the grab waits for its first redraw.
    waitFor([&] { return preview->singleRedraws() > 0; });
    save(preview->grab().toImage(), outDir + "/preview-single.png", 760);

    const QString book = QDir(books.path()).filePath("plates.xlsx");
    writeLabelWorkbook(book, faultyRows());
    controller.useWorkbook(book);
    waitFor([&] { return controller.lastReview() && !controller.isReviewing(); });
    controller.tabWidget->setCurrentWidget(controller.tab_3);
    preview->findingsView()->selectRow(3);
    QCoreApplication::processEvents();
    save(preview->grab().toImage(), outDir + "/preview-findings.png", 760);

    const QString good = QDir(books.path()).filePath("rack.xlsx");
    writeLabelWorkbook(good, validRows(6));
    controller.useWorkbook(good);
    controller.pushButton_generator->click();
    // Both conditions are needed: not being busy could also hold before the work starts, and only
    // a finished run leaves a PDF path.
    waitFor([&] { return !controller.isBusy() && !controller.lastPdf().isEmpty(); });
    // validRows gives the same rows on each call, so this is the sample ID of the workbook's
    // second row, the one printed on page 2.
    const QString find = validRows(6)[1].values[0];
    save(searchablePage(controller.lastPdf(), find, books.path()), outDir + "/searchable-pdf.png", 760);
    return 0;
}
