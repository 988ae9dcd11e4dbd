/*
 * Builds a PDF with qpdf from a list of PNG files and sends it to a Qt device. The constructor
 * inspects the files; write() then turns the pages' texts into operators, makes the font from the
 * codes this gave out, builds the page objects and links titled pages into an outline. Pixel data
 * is not loaded during that set-up: an image stream holds a copy of its PdfPageImage and a
 * function that reads the PNG when the writer asks for the data. The files must therefore stay in
 * place until write() returns.
 */
#include "output/PdfWriter.h"

#include "core/AtomicFile.h"

#include <QFileDevice>
#include <QIODevice>

#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>

namespace {


// Hands the writer's output to a Qt device.
class DevicePipeline final : public Pipeline {
public:
    // The null next pipeline makes this the end of the chain. The device is borrowed and must
    // outlive the pipeline.
    explicit DevicePipeline(QIODevice &device)
        : Pipeline("PDF output", nullptr)
        , m_device(device)
    {
    }

    void write(unsigned char const *data, size_t length) override
    {
        const char *bytes = reinterpret_cast<const char *>(data);
        // A file that fills up is told so by its reason, not as a write that stopped short.
        auto *file = qobject_cast<QFileDevice *>(&m_device);
        // A plain device reports failure by its count: anything but the full length, -1 included,
        // ends the write. The exception passes through qpdf to the caller of PdfWriter::write().
        if (file ? !writeWhole(*file, bytes, qint64(length)).ok() : m_device.write(bytes, qint64(length)) != qint64(length))
            throw std::runtime_error("Cannot write the PDF document: " + m_device.errorString().toStdString());
    }

    // Nothing is held back here, so there is nothing to flush, and the device stays open for its
    // owner.
    void finish() override {}

private:
    QIODevice &m_device;
};

void writeBytes(Pipeline *out, const QByteArray &data)
{
    // One call hands over the whole buffer; finish() then tells the next stage that the stream's
    // data is complete, which a compressor needs to emit its last bytes.
    out->write(reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()));
    out->finish();
}

void deflateBytes(Pipeline *out, const QByteArray &data)
{
    Pl_Flate flate("page samples", out, Pl_Flate::a_deflate);
    writeBytes(&flate, data); // finishing the compressor finishes out as well
}

QPDFObjectHandle imageDictionary(const PdfPageImage &page, int channels, int bits)
{
    return QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width " + std::to_string(page.width())
                                   + " /Height " + std::to_string(page.height()) + " /ColorSpace "
                                   + (channels == 1 ? "/DeviceGray" : "/DeviceRGB") + " /BitsPerComponent "
                                   + std::to_string(bits) + " >>");
}

// An 8-bit grey PNG: its IDAT data is a Flate stream with PNG row predictors, which PDF reads
// directly.
QPDFObjectHandle keptImage(QPDF &pdf, const PdfPageImage &page)
{
    QPDFObjectHandle image = pdf.newStream();
    // The dictionary goes in first: replacing it later would lose /Mask and the filter entries
    // that replaceStreamData() sets.
    image.replaceDict(imageDictionary(page, 1, 8));
    if (const auto grey = page.transparentGrey()) {
        const std::string value = std::to_string(*grey);
        // A colour key mask is a range from lowest to highest sample. Both ends are the same
        // value, so a transparent grey of 255 gives [255 255] and hides just that grey.
        image.getDict().replaceKey("/Mask", QPDFObjectHandle::parse("[" + value + " " + value + "]"));
    }
    // /Predictor 15 says that a filter byte leads each row, and /Columns must be the image width
    // for the reader to find the rows: 2000 pixels make rows of 2001 bytes.
    image.replaceStreamData([page](Pipeline *out) { writeBytes(out, page.compressedData()); },
                            QPDFObjectHandle::newName("/FlateDecode"),
                            QPDFObjectHandle::parse("<< /Predictor 15 /Colors 1 /BitsPerComponent 8 /Columns "
                                                    + std::to_string(page.width()) + " >>"));
    return image;
}

// Any other PNG: decoded when written (twice with alpha, once per stream), samples deflated.
QPDFObjectHandle decodedImage(QPDF &pdf, const PdfPageImage &page)
{
    QPDFObjectHandle image = pdf.newStream();
    image.replaceDict(imageDictionary(page, page.colourChannels(), page.sampleBits()));
    // The samples are deflated without row filters, so the stream has no decode parameters, unlike
    // the kept data.
    image.replaceStreamData([page](Pipeline *out) { deflateBytes(out, page.decode().colour); },
                            QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    if (page.hasAlpha()) {
        QPDFObjectHandle mask = pdf.newStream();
        // A soft mask is itself a grey image, here with the size and sample depth of the picture
        // it belongs to.
        mask.replaceDict(imageDictionary(page, 1, page.sampleBits()));
        mask.replaceStreamData([page](Pipeline *out) { deflateBytes(out, page.decode().alpha); },
                               QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
        image.getDict().replaceKey("/SMask", mask);
    }
    return image;
}

// textContent: operators that draw the page's invisible text in font (none when empty).
QPDFObjectHandle makePage(QPDF &pdf, const PdfPageImage &page, double dpi, const QByteArray &textContent,
                          const QPDFObjectHandle &font)
{
    // A point is 1/72 inch: 2760 pixels at 300 dpi give 2760 * 72 / 300 = 662.4 points.
    const std::string width = pdfNumber(page.width() * 72.0 / dpi);
    const std::string height = pdfNumber(page.height() * 72.0 / dpi);
    QPDFObjectHandle image = page.keepsCompressedData() ? keptImage(pdf, page) : decodedImage(pdf, page);
    // The matrix stretches the unit square in which PDF draws an image to the page size. Q undoes
    // it before the text, whose positions are in points.
    QPDFObjectHandle content = pdf.newStream("q " + width + " 0 0 " + height + " 0 0 cm /Im0 Do Q\n"
                                             + textContent.toStdString());
    QPDFObjectHandle dict = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + width + " " + height
                                                    + "] /Resources << /XObject << >> >> >>");
    dict.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", image);
    // Text content exists only if a run got codes, so font is a real object here and not the null
    // that write() passes for a document without text.
    if (!textContent.isEmpty())
        dict.getKey("/Resources").replaceKey("/Font", QPDFObjectHandle::newDictionary({{PdfTextFont::kResourceName, font}}));
    dict.replaceKey("/Contents", content);
    return pdf.makeIndirectObject(dict);
}

QPDFObjectHandle indirect(QPDF &pdf, const QByteArray &dictionary)
{
    // Parsing with pdf as context lets references such as "12 0 R" in the text resolve to this
    // document's objects.
    return pdf.makeIndirectObject(QPDFObjectHandle::parse(&pdf, dictionary.toStdString()));
}

QByteArray refOf(QPDFObjectHandle object)
{
    // The object must be indirect already: unparse() then gives its reference, but for a direct
    // object it would give the whole contents.
    return QByteArray::fromStdString(object.unparse());
}

// The document's text font, its codes already given out by the pages' content.
QPDFObjectHandle makeFont(QPDF &pdf, const PdfTextFont &font)
{
    // The objects are made from the leaves up, since each dictionary needs the references of those
    // it points to.
    QPDFObjectHandle toUnicode = pdf.newStream(font.toUnicodeMap().toStdString());
    const QByteArray program = PdfTextFont::fontFile();
    QPDFObjectHandle fontFile = pdf.newStream(program.toStdString());
    fontFile.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(program.size()));
    QPDFObjectHandle codesToGlyph = pdf.newStream();
    // This map comes compressed already, so its filter is declared, while the font program above
    // is handed over plain.
    codesToGlyph.replaceStreamData(PdfTextFont::codesToGlyph().toStdString(), QPDFObjectHandle::newName("/FlateDecode"),
                                   QPDFObjectHandle::newNull());
    QPDFObjectHandle descriptor = indirect(pdf, PdfTextFont::descriptorDictionary(refOf(fontFile)));
    QPDFObjectHandle descendant =
        indirect(pdf, PdfTextFont::descendantDictionary(refOf(descriptor), refOf(codesToGlyph)));
    return indirect(pdf, PdfTextFont::fontDictionary(refOf(descendant), refOf(toUnicode)));
}

// An outline entry for each page with a title, in page order.
void addOutline(QPDF &pdf, const std::vector<QPDFObjectHandle> &pages, const QVector<PdfPageText> &texts)
{
    std::vector<std::pair<QString, QPDFObjectHandle>> entries;
    for (size_t i = 0; i < pages.size() && i < size_t(texts.size()); ++i) {
        // Empty dictionaries reserve the object numbers, because an entry refers to its neighbours
        // and the root before all of them are filled.
        if (!texts[qsizetype(i)].title.isEmpty())
            entries.emplace_back(texts[qsizetype(i)].title, pdf.makeIndirectObject(QPDFObjectHandle::newDictionary()));
    }
    if (entries.empty())
        return;
    std::vector<QPDFObjectHandle> items;
    for (const auto &entry : entries)
        items.push_back(entry.second);
    QPDFObjectHandle root = indirect(pdf, outlineRootDictionary(refOf(items.front()), refOf(items.back()),
                                                                int(items.size())));
    size_t page = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        // Finds the page of entry i by walking the titles in the order they were collected. With
        // titles on pages 0 and 2, entry 1 starts at page 1, skips it and stops at 2. An entry
        // exists for each titled page, so the walk stays within texts.
        while (texts[qsizetype(page)].title.isEmpty())
            ++page;
        QPDFObjectHandle filled = QPDFObjectHandle::parse(
            &pdf, outlineItemDictionary(entries[i].first, refOf(root), i > 0 ? refOf(items[i - 1]) : QByteArray(),
                                        i + 1 < items.size() ? refOf(items[i + 1]) : QByteArray(), refOf(pages[page]))
                      .toStdString());
        // Filling the reserved object key by key keeps its number, so the references already given
        // out stay valid.
        for (const std::string &key : filled.getKeys())
            items[i].replaceKey(key, filled.getKey(key));
        ++page;
    }
    pdf.getRoot().replaceKey("/Outlines", root);
    pdf.getRoot().replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
}

// Soft masks need PDF 1.4, 16-bit samples PDF 1.5; everything else is PDF 1.3.
std::string requiredVersion(const std::vector<PdfPageImage> &pages)
{
    // The highest need is tested first, as 1.5 also covers soft masks. Kept pages are left out of
    // both tests: their transparent grey is a colour key mask, which 1.3 has.
    const auto any = [&pages](auto test) { return std::any_of(pages.begin(), pages.end(), test); };
    if (any([](const PdfPageImage &p) { return !p.keepsCompressedData() && p.sampleBits() == 16; }))
        return "1.5";
    if (any([](const PdfPageImage &p) { return !p.keepsCompressedData() && p.hasAlpha(); }))
        return "1.4";
    return "1.3";
}

} // namespace

std::string pdfNumber(double value)
{
    char text[32];
    // to_chars ignores the locale, so the decimal sign is a point, as PDF requires. The shortest
    // form of a double has at most 24 characters and fits the buffer.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

PdfWriter::PdfWriter(const QStringList &imageFiles, double dpi)
    : PdfWriter(imageFiles, {}, dpi)
{
}

PdfWriter::PdfWriter(const QStringList &imageFiles, QVector<PdfPageText> texts, double dpi)
    : m_texts(std::move(texts)), m_dpi(dpi)
{
    m_pages.reserve(size_t(imageFiles.size()));
    for (const QString &file : imageFiles)
        m_pages.push_back(PdfPageImage::inspect(file));
}

void PdfWriter::write(QIODevice &out) const
{
    QPDF pdf;
    pdf.emptyPDF();
    // The pages' text first: the font's map must hold every code the pages use.
    PdfTextFont font;
    std::vector<QByteArray> textContents;
    for (size_t i = 0; i < m_pages.size(); ++i)
        textContents.push_back(i < size_t(m_texts.size()) ? font.pageContent(m_texts[qsizetype(i)]) : QByteArray());
    // Without any text the document gets no font objects at all.
    const QPDFObjectHandle fontObject = font.isUsed() ? makeFont(pdf, font) : QPDFObjectHandle::newNull();
    QPDFPageDocumentHelper pages(pdf);
    std::vector<QPDFObjectHandle> pageObjects;
    for (size_t i = 0; i < m_pages.size(); ++i) {
        // The handles are kept because the outline entries need the pages' references as
        // destinations.
        pageObjects.push_back(makePage(pdf, m_pages[i], m_dpi, textContents[i], fontObject));
        pages.addPage(pageObjects.back(), false);
    }
    addOutline(pdf, pageObjects, m_texts);

    // Declared before the writer, which keeps a pointer to it, so that it is destroyed after the
    // writer.
    DevicePipeline pipeline(out);
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&pipeline);
    writer.setDecodeLevel(qpdf_dl_none); // page data passes through untouched
    writer.setMinimumPDFVersion(requiredVersion(m_pages));
    // The image streams' functions run in this call, so a PNG that can no longer be read fails
    // here, after part of the document may have gone out.
    writer.write();
}
