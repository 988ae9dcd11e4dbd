#pragma once

// Helpers of the composer tests: measuring ink on grey images, symbol geometry on a page,
// label records and templates.

#include "core/Master.h"
#include "render/ImageHandler.h"

#include <QFile>
#include <QImage>
#include <QRect>
#include <QString>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <memory>
#include <optional>
#include <ostream>

// Readable test messages for Qt strings and lists of them.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace probe {

constexpr int kScale = 4; // the page is the working canvas scaled up four times
constexpr int kInk = 128; // darker than this counts as ink

inline QRect pageRect(const QRect &working)
{
    return QRect(working.topLeft() * kScale, working.size() * kScale);
}

// Bounding box of the ink inside area (a null rect when there is none).
inline QRect inkBox(const QImage &grey, const QRect &area)
{
    const QRect r = area.intersected(grey.rect());
    QRect box;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uchar *line = grey.constScanLine(y);
        for (int x = r.left(); x <= r.right(); ++x)
            if (line[x] < kInk)
                box |= QRect(x, y, 1, 1);
    }
    return box;
}

// Box of every pixel that is not white, faint edges of anti-aliased text included.
inline QRect anyInk(const QImage &grey)
{
    QRect box;
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            if (grey.constScanLine(y)[x] != 255)
                box |= QRect(x, y, 1, 1);
    return box;
}

inline int inkCount(const QImage &grey, const QRect &area)
{
    const QRect r = area.intersected(grey.rect());
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            count += grey.constScanLine(y)[x] < kInk;
    return count;
}

inline void whiten(QImage &grey, const QRect &area)
{
    const QRect r = area.intersected(grey.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::fill_n(grey.scanLine(y) + r.left(), r.width(), uchar(255));
}

// A template of one grey level, written as background.png in the working folder.
inline void writePlainTemplate(int level = 255, QSize size = QSize(690, 500))
{
    QImage plain(size, QImage::Format_Grayscale8);
    plain.fill(uint(level));
    plain.save(QStringLiteral("background.png"));
}

// Where a point of the encoder's symbol image lands on the page when the symbol of side
// `source` is turned by `rotate` degrees (counter-clockwise positive), fitted into a square
// box of `size` at `pos` and the sheet is scaled up four times.
struct SymbolPlacement {
    QPoint pos;
    int size;
    double rotate;
    int source;

    QPointF toPage(QPointF p) const
    {
        const double rad = rotate * std::numbers::pi / 180.0;
        const double c = std::cos(rad), s = std::sin(rad);
        const bool quarter = std::fmod(rotate, 90.0) == 0;
        const double canvas = quarter ? source : std::ceil(source * (std::abs(c) + std::abs(s)) - 1e-6);
        const double dx = p.x() - source / 2.0, dy = p.y() - source / 2.0;
        const double f = size / canvas;
        const QPointF turned(dx * c + dy * s, -dx * s + dy * c);
        return (QPointF(pos) + QPointF(size / 2.0, size / 2.0) + turned * f) * kScale;
    }
    QRect pageBox() const { return pageRect(QRect(pos, QSize(size, size))); }
};

// Share of ink along one edge of a symbol, half a module inside it. `from` and `to` are the
// edge's end points in the encoder's image, already moved half a module inwards.
inline double inkAlong(const QImage &page, const SymbolPlacement &at, QPointF from, QPointF to)
{
    constexpr int kSamples = 200;
    int ink = 0;
    for (int i = 0; i < kSamples; ++i) {
        const QPointF p = at.toPage(from + (to - from) * ((i + 0.5) / kSamples));
        ink += page.pixelColor(p.toPoint()).value() < kInk;
    }
    return double(ink) / kSamples;
}

// The values of one batch row.
struct RowTexts {
    QString cellId, method, op, cellUser, bottleId, bottleUser;
    std::optional<QString> userInfo;
};

// The label sheets of batch rows: the label strings are the plain concatenations of the values.
inline QVector<LabelSheet> labelSheets(const QList<RowTexts> &rows)
{
    QVector<LabelSheet> sheets;
    for (const RowTexts &r : rows)
        sheets.append({r.cellId + r.method + r.op + r.cellUser, r.bottleId + r.bottleUser, r.userInfo});
    return sheets;
}

// Row i has the row number in its sample IDs' last digits, so each page is distinct.
inline RowTexts numberedRow(int i)
{
    const QString n = QString::number(i).rightJustified(4, QLatin1Char('0'));
    return {QStringLiteral("3A12") + n, QStringLiteral("001"), QStringLiteral("A"), QStringLiteral("XXXX"),
            QStringLiteral("3B12") + n, QStringLiteral("Y"), QStringLiteral("Row ") + n};
}

// PNG header facts: bit depth and colour type from IHDR.
struct PngHeader {
    int width = 0, height = 0, bitDepth = 0, colourType = -1;
};

inline PngHeader readPngHeader(const QString &path)
{
    QFile file(path);
    PngHeader h;
    if (!file.open(QIODevice::ReadOnly))
        return h;
    const QByteArray head = file.read(29);
    if (head.size() < 29 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return h;
    auto be32 = [&head](int at) {
        return (uchar(head[at]) << 24) | (uchar(head[at + 1]) << 16) | (uchar(head[at + 2]) << 8) | uchar(head[at + 3]);
    };
    h.width = int(be32(16));
    h.height = int(be32(20));
    h.bitDepth = uchar(head[24]);
    h.colourType = uchar(head[25]);
    return h;
}

} // namespace probe
