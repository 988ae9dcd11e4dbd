/*
 * Draws a one-page calibration sheet and returns it as a PDF held in memory. A Drawing collects
 * PDF operators as text while the helpers add rulers, crosshairs, corner mark, feed arrow and
 * how-to lines in millimetres; make() then wraps that text in a page with two fonts. The how-to
 * works out its expected distances from the placement and calibration in Facts, so the printed
 * formulas correct the values the sheet was printed with.
 */
#include "print/CalibrationSheet.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <string>

namespace CalibrationSheet {
namespace {

constexpr double kLine = 0.15; // mm
constexpr double kArm = 8;      // mm, from the centre
constexpr double kRing = 3;     // mm, radius
// The text column starts right of crosshair B, whose arm ends at 115 + 8 = 123 mm.
constexpr double kTextLeft = 130;
constexpr QPointF kCorner{1.5, 1.5};     // the corner mark's corner
constexpr double kCornerArm = 6;          // mm
constexpr QPointF kFeedUprightTip{226, 6};
// Each tip lies close to the sheet edge that its arrow points at: the top one when upright, the
// right one when turned.
constexpr QPointF kFeedTurnedTip{229, 128};
constexpr double kFeedLength = 14;        // mm

// Drawing in millimetres from the sheet's top-left corner, y down.
class Drawing {
public:
    void line(QPointF from, QPointF to)
    {
        m_ops += point(from) + " m " + point(to) + " l S\n";
    }

    void ring(QPointF centre, double radius)
    {
        // Four cubic curves stand in for the circle. With a radius of 3 mm the handles are 0.5523
        // x 3 = 1.657 mm long. The path starts at the right, goes over the top, the left and the
        // bottom, and ends where it began.
        const double k = 0.5523 * radius; // Bezier handles of a quarter circle
        const double x = centre.x(), y = centre.y();
        m_ops += point({x + radius, y}) + " m " + curve({x + radius, y - k}, {x + k, y - radius}, {x, y - radius})
                 + curve({x - k, y - radius}, {x - radius, y - k}, {x - radius, y})
                 + curve({x - radius, y + k}, {x - k, y + radius}, {x, y + radius})
                 + curve({x + k, y + radius}, {x + radius, y + k}, {x + radius, y}) + "S\n";
    }

    void rectangle(QPointF topLeft, QPointF bottomRight)
    {
        // The operator re takes the lower-left corner, hence left x with bottom y. Width and
        // height are lengths: they are scaled to points but must not go through point(), which
        // would flip them.
        m_ops += point({topLeft.x(), bottomRight.y()}) + " " + number((bottomRight.x() - topLeft.x()) * kPointsPerMm)
                 + " " + number((bottomRight.y() - topLeft.y()) * kPointsPerMm) + " re S\n";
    }

    // Text whose baseline starts at the point; font /F1 (regular) or /F2 (bold).
    void text(QPointF at, const QString &text, double size, bool bold = false)
    {
        // The size is in points and goes out unscaled, while the position is in millimetres. The
        // text must pass through escaped(), or a bracket in a printer's name could end the PDF
        // string early.
        m_ops += "BT /" + std::string(bold ? "F2 " : "F1 ") + number(size) + " Tf " + point(at) + " Td ("
                 + escaped(text) + ") Tj ET\n";
    }

    std::string content() const
    {
        // Black stroke and fill, the line width and butt caps (0 J) hold for the whole drawing;
        // with butt caps a line ends exactly at its end point, which matters for a ruler. The q
        // and Q pair keeps these settings inside the drawing.
        return "q 0 G 0 g " + number(kLine * kPointsPerMm) + " w 0 J\n" + m_ops + "Q\n";
    }

private:
    static std::string number(double v)
    {
        // Fixed notation with three decimals: PDF numbers may not have an exponent, and
        // QByteArray::number writes a decimal point whatever the locale.
        return QByteArray::number(v, 'f', 3).toStdString();
    }

    static std::string point(QPointF mm)
    {
        // PDF counts y upwards from the bottom of the page, so the scaled y is taken from the
        // sheet's height, which is in points already.
        return number(mm.x() * kPointsPerMm) + " " + number(kLabelSheetSize.height() - mm.y() * kPointsPerMm);
    }

    static std::string curve(QPointF a, QPointF b, QPointF c)
    {
        return point(a) + " " + point(b) + " " + point(c) + " c ";
    }

    // A PDF string of WinAnsi text: Latin-1 as it is, anything else as '?'.
    static std::string escaped(const QString &text)
    {
        std::string out;
        for (const QChar c : text) {
            // Control characters become '?' too, so a line break cannot get into the string. A
            // character outside the basic plane is two QChars and gives two question marks.
            const char byte = c.unicode() >= 0x20 && c.unicode() <= 0xFF && c.unicode() != 0x7F ? char(c.unicode()) : '?';
            // Brackets and backslashes have a meaning inside a PDF string: "A4 (210" is written as
            // "A4 \(210".
            if (byte == '(' || byte == ')' || byte == '\\')
                out += '\\';
            out += byte;
        }
        return out;
    }

    // Operators in the order of the calls, without the graphics state that content() puts before
    // them.
    std::string m_ops;
};

void crosshair(Drawing &d, QPointF centre, const QString &name)
{
    d.line(centre - QPointF(kArm, 0), centre + QPointF(kArm, 0));
    d.line(centre - QPointF(0, kArm), centre + QPointF(0, kArm));
    d.ring(centre, kRing);
    // The name starts 4 mm right of and 4 mm above the centre, which is outside the ring and
    // between two arms.
    d.text(centre + QPointF(kRing + 1, -kRing - 1), name, 9, true);
}

// Ticks every millimetre below the x ruler and right of the y ruler, longer every 5 and 10, and
// the millimetres every 10.
void rulers(Drawing &d)
{
    d.line(kA, kB);
    d.line(kA, kC);
    // The ends, 0 and 100, get no tick because the crosshairs' arms mark them.
    for (int mm = 1; mm < 100; ++mm) {
        // For example, 20 gives 5 mm, 25 gives 3.5 mm and 27 gives 2 mm. The test for 10 must come
        // first, since multiples of 10 are multiples of 5 as well.
        const double length = mm % 10 == 0 ? 5 : mm % 5 == 0 ? 3.5 : 2;
        d.line(kA + QPointF(mm, 0), kA + QPointF(mm, length));
        d.line(kA + QPointF(0, mm), kA + QPointF(length, mm));
        if (mm % 10 == 0) {
            d.text(kA + QPointF(mm - 1.2, 8.5), QString::number(mm), 6);
            d.text(kA + QPointF(6, mm + 0.8), QString::number(mm), 6);
        }
    }
}

// The sheet's top-left corner: a bracket into the corner, named. Label stock goes where it is.
void cornerMark(Drawing &d)
{
    d.line(kCorner + QPointF(0, kCornerArm), kCorner);
    d.line(kCorner, kCorner + QPointF(kCornerArm, 0));
    d.text(kCorner + QPointF(kCornerArm + 1, 3), QStringLiteral("top-left corner of the sheet"), 6);
}

// An arrow pointing at the paper's top edge, which most printers take in first: up the sheet
// when it stands upright on the paper, to its right when it is turned (its right side then runs
// along the paper's top edge).
void feedArrow(Drawing &d, bool turned)
{
    const QPointF tip = turned ? kFeedTurnedTip : kFeedUprightTip;
    // From the tip back along the shaft. Upright, the shaft runs from (226, 20) to (226, 6), and
    // the two barbs end at (228, 9) and (224, 9).
    const QPointF back = turned ? QPointF(-kFeedLength, 0) : QPointF(0, kFeedLength);
    const QPointF side = turned ? QPointF(0, 2) : QPointF(2, 0);
    d.line(tip + back, tip);
    d.line(tip, tip + back / kFeedLength * 3 + side);
    d.line(tip, tip + back / kFeedLength * 3 - side);
    const QPointF label = turned ? tip + QPointF(-56, -2.5) : tip + QPointF(-62, 5);
    d.text(label, QStringLiteral("FEED: paper's top edge, fed first by most printers"), 6, true);
}

QString mm(double value)
{
    return QString::number(value, 'f', 2);
}

// The how-to, one string for each printed line; an empty string leaves a gap. The 100, 200 and 135
// mm in the texts are written out and must be kept in step with kA to kD.
QStringList howTo(const Facts &f)
{
    const PrinterCalibration &c = f.calibration;
    // Where A's centre belongs on the paper: the sheet corner's distance from the paper's edges,
    // brought from points to millimetres, plus A's place on the sheet. A corner 10 mm from the
    // left edge gives 10 + 15 = 25 mm.
    const double ax = f.placement.cornerFromEdges.x() / kPointsPerMm + kA.x();
    const double ay = f.placement.cornerFromEdges.y() / kPointsPerMm + kA.y();
    // The new values build on the ones in use. At a scale of 100, a ruler measured as 99 mm gives
    // 100 x 100 / 99 = 101.01; at an offset of 0, with 25 mm expected and 24.2 measured, the new
    // offset is 0 + 25 - 24.2 = 0.8 mm.
    return {
        QStringLiteral("Printer: ") + f.printer,
        QStringLiteral("Paper: ") + f.paper + (f.placement.turned ? QStringLiteral(", sheet turned a quarter") : QString()),
        QStringLiteral("Printed with: ") + c.describe(),
        QString(),
        QStringLiteral("Measure with the sheet upright, as this text reads:"),
        QStringLiteral("1. Ruler A-B, centre to centre, should be 100 mm."),
        QStringLiteral("    new x scale = %1 x 100 / your length (%)").arg(mm(c.scaleXPercent)),
        QStringLiteral("2. Ruler A-C should be 100 mm."),
        QStringLiteral("    new y scale = %1 x 100 / your length (%)").arg(mm(c.scaleYPercent)),
        QStringLiteral("3. Paper's left edge to the centre of A should be %1 mm.").arg(mm(ax)),
        QStringLiteral("    new x offset = %1 + %2 - your length (mm)").arg(mm(c.offsetXMm), mm(ax)),
        QStringLiteral("4. Paper's top edge to the centre of A should be %1 mm.").arg(mm(ay)),
        QStringLiteral("    new y offset = %1 + %2 - your length (mm)").arg(mm(c.offsetYMm), mm(ay)),
        QStringLiteral("5. Type the new values in Printing > Printer calibration..."),
        QStringLiteral("    for this printer, save, and print this sheet again to check."),
        QString(),
        QStringLiteral("Calibrate with the paper the labels are printed on. Sheets are"),
        QStringLiteral("never scaled to fit: D lies 200 mm right of A and 135 mm below it."),
        QStringLiteral("Label stock: load it as this sheet lies on the paper, its top-left"),
        QStringLiteral("corner at the corner mark, the FEED arrow pointing into the printer."),
    };
}

} // namespace

std::shared_ptr<QPDF> make(const Facts &facts)
{
    Drawing d;
    d.rectangle({0.5, 0.5}, {kLabelSheetSize.width() / kPointsPerMm - 0.5, kLabelSheetSize.height() / kPointsPerMm - 0.5});
    rulers(d);
    crosshair(d, kA, QStringLiteral("A"));
    crosshair(d, kB, QStringLiteral("B"));
    crosshair(d, kC, QStringLiteral("C"));
    crosshair(d, kD, QStringLiteral("D"));
    cornerMark(d);
    feedArrow(d, facts.placement.turned);
    d.text({kTextLeft, 30}, QStringLiteral("Printer calibration sheet"), 12, true);
    // Twenty lines, 4 mm apart, put the last baseline at 37 + 19 x 4 = 113 mm, above the label of
    // the turned feed arrow at 125.5 mm. More lines would come closer to it.
    double y = 37;
    for (const QString &line : howTo(facts)) {
        d.text({kTextLeft, y}, line, 7.5);
        y += 4;
    }

    auto pdf = std::make_shared<QPDF>();
    pdf->emptyPDF();
    // Helvetica and Helvetica-Bold are among PDF's standard fonts, so no font file is embedded.
    // The encoding must match the bytes that escaped() writes.
    const auto font = [&pdf](const char *base) {
        return pdf->makeIndirectObject(QPDFObjectHandle::parse(std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + base
                                                               + " /Encoding /WinAnsiEncoding >>"));
    };
    QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + std::to_string(kLabelSheetSize.width())
                                                    + " " + std::to_string(kLabelSheetSize.height())
                                                    + "] /Resources << /Font << >> >> >>");
    // The handles returned by getKey share the page's own dictionaries, so this changes the page
    // itself. F1 and F2 are the names that Drawing::text() writes.
    page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font("Helvetica"));
    page.getKey("/Resources").getKey("/Font").replaceKey("/F2", font("Helvetica-Bold"));
    page.replaceKey("/Contents", pdf->newStream(d.content()));
    QPDFPageDocumentHelper(*pdf).addPage(QPDFPageObjectHelper(pdf->makeIndirectObject(page)), false);
    return pdf;
}

} // namespace CalibrationSheet
