// Draws the installation's image files: the label template background.png, the window icon
// icon.ico and the logo logo-nuvrel.png; and, for the desktop, the icon's images as PNG files
// in packaging/icons/SIZExSIZE/barcode-generator.png (the same bytes the ICO file holds).
//
// Build and run from the repository root:
//   g++ -std=c++20 -O2 -Wall -Wextra -fPIC -I. tools/resources/make_resources.cpp -o /tmp/make_resources $(pkg-config --cflags --libs Qt5Gui)
//   QT_QPA_PLATFORM=offscreen /tmp/make_resources resources [--debug-boxes /tmp/background-boxes.png]
// It writes the desktop icons into packaging/icons beside the OUTDIR folder.
//
// --debug-boxes also writes a copy of the template with the boxes that the composer fills
// (symbols, vertical strips, text lines) outlined, to check that nothing important lies under them.

#include "render/ImageHandler.h"
#include "render/LabelText.h"
#include "render/ProgramFonts.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

// Sizes of the pasted boxes that the composer's header does not name.
constexpr QSize kBottleSymbolSize{113, 113};
constexpr QSize kVialSymbolSize{108, 108};
constexpr QSize kStripSize{20, 85};

// Grey levels of the template: light enough that black symbols and text stand out.
constexpr int kPaper = 255;
constexpr int kCutLine = 150;
constexpr int kCaption = 105;
constexpr int kHint = 125;

// Brand colours of icon and logo.
const QColor kBrand(0x1d, 0x5c, 0x63);
const QColor kBrandLight(0x8f, 0xb8, 0xbc);

void require(bool ok, const std::string &what)
{
    if (!ok)
        throw std::runtime_error(what);
}

QFont sans(int pixelSize, bool bold = false)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Draws text with the top of its line (the ascender) at y, as the composer places its texts.
void drawTextTop(QPainter &p, const QFont &font, int grey, QPointF topLeft, const QString &text)
{
    p.setFont(font);
    p.setPen(QColor(grey, grey, grey));
    p.drawText(QPointF(topLeft.x(), topLeft.y() + QFontMetricsF(font).ascent()), text);
}

// A cut frame: a dashed rectangle around one label; right and bottom edges inclusive.
void drawCutFrame(QPainter &p, const QRect &r)
{
    QPen pen(QColor(kCutLine, kCutLine, kCutLine));
    pen.setWidth(1);
    pen.setStyle(Qt::CustomDashLine);
    pen.setDashPattern({5, 3});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

// Header block: what the sheet is and how to cut it, plus write-in fields for the bench.
void drawHeader(QPainter &p)
{
    drawTextTop(p, sans(22, true), kCaption, {30, 22}, QStringLiteral("Sample label sheet"));
    drawTextTop(p, sans(12), kHint, {31, 56},
                QStringLiteral("Cut along the dashed lines. One sheet labels one sample set."));
    drawTextTop(p, sans(12), kHint, {31, 80},
                QStringLiteral("CELL: cell sample ID + method ID + OP + user code"));
    drawTextTop(p, sans(12), kHint, {31, 98},
                QStringLiteral("BOTTLE, VIAL 1, VIAL 2: bottle/vial sample ID + user code"));
    drawTextTop(p, sans(12), kHint, {31, 140}, QStringLiteral("Date"));
    drawTextTop(p, sans(12), kHint, {221, 140}, QStringLiteral("Initials"));
    p.setPen(QColor(kCutLine + 40, kCutLine + 40, kCutLine + 40));
    p.drawLine(62, 153, 200, 153);
    p.drawLine(270, 153, 420, 153);
}

// Frames and captions of the five label areas. Captions stay clear of the boxes that the
// composer pastes without a mask (symbols, vertical strips) and of the text lines.
void drawLabelAreas(QPainter &p)
{
    const QFont caption = sans(14, true);
    const QFont small = sans(12, true);

    drawCutFrame(p, QRect(QPoint(30, 184), QPoint(440, 404)));
    drawTextTop(p, caption, kCaption, {42, 193}, QStringLiteral("CELL"));

    drawCutFrame(p, QRect(QPoint(462, 30), QPoint(644, 190)));
    drawTextTop(p, caption, kCaption, {474, 40}, QStringLiteral("BOTTLE"));

    drawCutFrame(p, QRect(QPoint(505, 196), QPoint(684, 349)));
    drawTextTop(p, small, kCaption, {637, 331}, QStringLiteral("VIAL 1"));

    drawCutFrame(p, QRect(QPoint(505, 353), QPoint(684, 494)));
    drawTextTop(p, small, kCaption, {637, 474}, QStringLiteral("VIAL 2"));

    drawCutFrame(p, QRect(QPoint(30, 414), QPoint(494, 494)));
    drawTextTop(p, small, kCaption, {42, 424}, QStringLiteral("User info"));
}

QImage drawBackground()
{
    QImage img(kWorkingSize, QImage::Format_Grayscale8);
    img.fill(kPaper);
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    drawHeader(p);
    drawLabelAreas(p);
    p.end();
    return img;
}

// The template with the composer's boxes outlined, for checking the alignment by eye.
QImage drawDebugBoxes(const QImage &background)
{
    QImage img = background.convertToFormat(QImage::Format_RGB32);
    QPainter p(&img);
    p.setPen(QColor(220, 0, 0));
    const auto box = [&p](QPoint pos, QSize size) { p.drawRect(QRect(pos, size).adjusted(0, 0, -1, -1)); };
    box(barcode_cell1_pos, kSingleCellSymbolSize);
    box(barcode_cell2_pos, kSingleCellSymbolSize);
    box(barcode_bottle_pos, kBottleSymbolSize);
    box(barcode_vial1_pos, kVialSymbolSize);
    box(barcode_vial2_pos, kVialSymbolSize);
    box(text_bot_pos, kStripSize);
    box(text_vial_1_pos, kStripSize);
    box(text_vial_2_pos, kStripSize);
    // The areas the two text lines may fill (a longer text is drawn smaller to stay inside).
    p.setPen(QColor(0, 0, 220));
    box(kCellLineArea.topLeft(), kCellLineArea.size());
    box(kUserInfoLineArea.topLeft(), kUserInfoLineArea.size());
    drawTextTop(p, sans(24), 0, text_cell_pos, QStringLiteral("3A123001001AXXXX"));
    drawTextTop(p, sans(24), 0, text_userinfo_pos, QStringLiteral("Stability run 7, 40 C / 75 % RH"));
    p.end();
    return img;
}

// A 10 x 10 DataMatrix-like motif: solid L finder on the left and bottom, alternating clock
// track on the top and right, fixed data modules inside.
constexpr std::array<const char *, 10> kMotif = {
    "#.#.#.#.#.",
    "#..##.#.##",
    "##.#..##..",
    "#.##.#...#",
    "#...###.#.",
    "##.#...###",
    "#.#..##...",
    "#..#.#.#.#",
    "##.##...#.",
    "##########",
};

// Draws the motif into the square tile at (x, y): a white tile with a one-module quiet zone and
// dark modules. The tile is 12 modules wide; whole-pixel modules keep the edges crisp.
void drawMotif(QPainter &p, int x, int y, int module, const QColor &ink)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(x, y, 12 * module, 12 * module);
    p.setBrush(ink);
    for (int row = 0; row < 10; ++row)
        for (int col = 0; col < 10; ++col)
            if (kMotif[row][col] == '#')
                p.drawRect(x + (col + 1) * module, y + (row + 1) * module, module, module);
}

QImage drawIcon(int size)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(kBrand);
    p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.18, size * 0.18);
    p.setRenderHint(QPainter::Antialiasing, false);
    const int module = size * 8 / 10 / 12; // the tile takes about 80 % of the icon
    const int inset = (size - 12 * module) / 2;
    drawMotif(p, inset, inset, module, kBrand);
    p.end();
    return img;
}

QImage drawLogo()
{
    QImage img(200, 72, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kBrand);
    p.drawRoundedRect(QRectF(4, 6, 60, 60), 9, 9);
    p.setRenderHint(QPainter::Antialiasing, false);
    drawMotif(p, 10, 12, 4, kBrand);
    p.setRenderHint(QPainter::Antialiasing, true);
    QFont word = sans(40, true);
    word.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    p.setFont(word);
    p.setPen(kBrand);
    p.drawText(QPointF(74, 48), QStringLiteral("nuvrel"));
    p.setPen(kBrandLight);
    p.setFont(sans(11, true));
    p.drawText(QPointF(76, 64), QStringLiteral("L A B E L   T O O L S"));
    p.end();
    return img;
}

QByteArray pngBytes(const QImage &img)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    require(img.save(&buffer, "PNG"), "cannot encode an icon image as PNG");
    return bytes;
}

void putLE16(QByteArray &out, int v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

void putLE32(QByteArray &out, qint64 v)
{
    putLE16(out, int(v & 0xffff));
    putLE16(out, int((v >> 16) & 0xffff));
}

// An ICO container of PNG-compressed images (read by Windows Vista and later, and by Qt).
QByteArray icoFile(const QList<QImage> &images)
{
    QByteArray header, data;
    putLE16(header, 0);             // reserved
    putLE16(header, 1);             // type: icon
    putLE16(header, images.size()); // number of images
    qint64 offset = 6 + 16 * images.size();
    for (const QImage &img : images) {
        const QByteArray png = pngBytes(img);
        header.append(char(img.width() >= 256 ? 0 : img.width())); // 0 stands for 256
        header.append(char(img.height() >= 256 ? 0 : img.height()));
        header.append(char(0)); // no palette
        header.append(char(0)); // reserved
        putLE16(header, 1);     // colour planes
        putLE16(header, 32);    // bits per pixel
        putLE32(header, png.size());
        putLE32(header, offset);
        offset += png.size();
        data += png;
    }
    return header + data;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    require(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(),
            "cannot write " + path.toStdString());
}

void saveImage(const QImage &img, const QString &path)
{
    require(img.save(path, "PNG"), "cannot write " + path.toStdString());
}

} // namespace

int main(int argc, char **argv)
{
    ProgramFonts::pin();
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2 && !(args.size() == 4 && args[2] == QLatin1String("--debug-boxes"))) {
        std::fprintf(stderr, "usage: make_resources OUTDIR [--debug-boxes FILE.png]\n");
        return 2;
    }
    try {
        const QString out = args[1] + QLatin1Char('/');
        const QImage background = drawBackground();
        saveImage(background, out + QStringLiteral("background.png"));
        if (args.size() == 4)
            saveImage(drawDebugBoxes(background), args[3]);
        const QList<QImage> icons{drawIcon(16), drawIcon(32), drawIcon(48), drawIcon(256)};
        writeFile(out + QStringLiteral("icon.ico"), icoFile(icons));
        for (const QImage &icon : icons) {
            const QString folder = QStringLiteral("%1/../packaging/icons/%2x%2").arg(args[1]).arg(icon.width());
            require(QDir().mkpath(folder), "cannot make " + folder.toStdString());
            writeFile(folder + QStringLiteral("/barcode-generator.png"), pngBytes(icon));
        }
        saveImage(drawLogo(), out + QStringLiteral("logo-nuvrel.png"));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make_resources: %s\n", e.what());
        return 1;
    }
    return 0;
}
