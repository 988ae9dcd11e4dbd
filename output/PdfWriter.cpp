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
        if (file ? !writeWhole(*file, bytes, qint64(length)) : m_device.write(bytes, qint64(length)) != qint64(length))
            throw std::runtime_error("Cannot write the PDF document: " + m_device.errorString().toStdString());
    }

    void finish() override {}

private:
    QIODevice &m_device;
};

void writeBytes(Pipeline *out, const QByteArray &data)
{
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
    image.replaceDict(imageDictionary(page, 1, 8));
    if (const auto grey = page.transparentGrey()) {
        const std::string value = std::to_string(*grey);
        image.getDict().replaceKey("/Mask", QPDFObjectHandle::parse("[" + value + " " + value + "]"));
    }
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
    image.replaceStreamData([page](Pipeline *out) { deflateBytes(out, page.decode().colour); },
                            QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    if (page.hasAlpha()) {
        QPDFObjectHandle mask = pdf.newStream();
        mask.replaceDict(imageDictionary(page, 1, page.sampleBits()));
        mask.replaceStreamData([page](Pipeline *out) { deflateBytes(out, page.decode().alpha); },
                               QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
        image.getDict().replaceKey("/SMask", mask);
    }
    return image;
}

QPDFObjectHandle makePage(QPDF &pdf, const PdfPageImage &page, double dpi)
{
    const std::string width = pdfNumber(page.width() * 72.0 / dpi);
    const std::string height = pdfNumber(page.height() * 72.0 / dpi);
    QPDFObjectHandle image = page.keepsCompressedData() ? keptImage(pdf, page) : decodedImage(pdf, page);
    QPDFObjectHandle content = pdf.newStream("q " + width + " 0 0 " + height + " 0 0 cm /Im0 Do Q\n");
    QPDFObjectHandle dict = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + width + " " + height
                                                    + "] /Resources << /XObject << >> >> >>");
    dict.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", image);
    dict.replaceKey("/Contents", content);
    return pdf.makeIndirectObject(dict);
}

// Soft masks need PDF 1.4, 16-bit samples PDF 1.5; everything else is PDF 1.3.
std::string requiredVersion(const std::vector<PdfPageImage> &pages)
{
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
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

PdfWriter::PdfWriter(const QStringList &imageFiles, double dpi)
    : m_dpi(dpi)
{
    m_pages.reserve(size_t(imageFiles.size()));
    for (const QString &file : imageFiles)
        m_pages.push_back(PdfPageImage::inspect(file));
}

void PdfWriter::write(QIODevice &out) const
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper pages(pdf);
    for (const PdfPageImage &page : m_pages)
        pages.addPage(makePage(pdf, page, m_dpi), false);

    DevicePipeline pipeline(out);
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&pipeline);
    writer.setDecodeLevel(qpdf_dl_none); // page data passes through untouched
    writer.setMinimumPDFVersion(requiredVersion(m_pages));
    writer.write();
}
