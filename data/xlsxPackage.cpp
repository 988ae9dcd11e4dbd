/*
 * Opens a workbook as a zip package and streams its XML parts under size budgets. Package checks
 * the path, maps normalised part names to the stored entry names and selects an entry; PartReader
 * then pulls that entry through BoundedPartDevice into a QXmlStreamReader. Callers loop on next(),
 * which returns false both at the end and on a fault, so they call finish() afterwards to tell the
 * two apart. Faults are thrown as FormatError with a reason that leaves out the workbook's name.
 */
#include "data/xlsxPackage.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace xlsx {

namespace {

const QByteArray kOleSignature = QByteArray::fromHex("d0cf11e0a1b11ae1");

// Whole mebibytes, rounded down; the budgets are exact multiples, so kSheetPartLimit prints as
// "256 MiB".
QString mib(qint64 bytes)
{
    return QString::number(bytes / kMiB) + QStringLiteral(" MiB");
}

[[noreturn]] void fail(const QString &text)
{
    throw FormatError(text.toStdString());
}

// Whether bytes look like the start of a text file (a .csv export, a note): no NUL byte and no
// control character other than tab, line ends and form feed.
bool looksLikeText(const QByteArray &head)
{
    for (const char c : head) {
        // Without the cast, bytes from 0x80 up could be negative and count as control characters,
        // and accented text would be refused. UTF-16 text usually fails this test because of its
        // NUL bytes.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f')
            return false;
    }
    return true;
}

// Why a file that QuaZip refuses is no workbook, judged from its first bytes.
QString unreadableReason(const QString &path)
{
    // The order of the tests matters: a damaged zip could pass for text in its first bytes, and an
    // empty file would pass looksLikeText, whose loop finds nothing to reject.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the file cannot be read (") + file.errorString() + QStringLiteral(")");
    const QByteArray head = file.read(4096);
    if (head.startsWith(kOleSignature))
        return QStringLiteral("it is a password-protected workbook or an old .xls file, not an .xlsx package");
    if (head.startsWith("PK"))
        return QStringLiteral("damaged or truncated zip file");
    if (head.isEmpty())
        return QStringLiteral("the file is empty");
    if (looksLikeText(head))
        return QStringLiteral("it is a text file (such as .csv), not an .xlsx workbook; save it as .xlsx in a "
                              "spreadsheet program first");
    return QStringLiteral("it is not an .xlsx workbook (an .xlsx file is a zip package, and this file is none)");
}

// Both the stored entries and the requested parts pass through here, so they meet in one form:
// "\XL\Workbook.xml" becomes "xl/workbook.xml".
QString normalisedName(QString name)
{
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    return name.toLower();
}

} // namespace

Package::Package(const QString &path)
    : m_zip(std::make_unique<QuaZip>(path))
{
    const QFileInfo info(path);
    if (!info.exists())
        fail(QStringLiteral("no such file"));
    if (info.isDir())
        fail(QStringLiteral("it is a folder, not a file"));
    // Reading a pipe or a device may never end (nor answer Ctrl+C): refused before opening.
    if (!info.isFile())
        fail(QStringLiteral("it is not a regular file (a pipe, a device or a socket)"));
    m_zip->setUtf8Enabled(true);
    if (!m_zip->open(QuaZip::mdUnzip))
        fail(unreadableReason(path));
    // If two entries normalise to the same name, the later one in the list replaces the earlier.
    for (const QString &entry : m_zip->getFileNameList())
        m_entries.insert(normalisedName(entry), entry);
}

// Defined here, where QuaZip is a complete type, as unique_ptr needs for deleting it; the header
// only declares the class.
Package::~Package() = default;

bool Package::has(const QString &part) const
{
    return m_entries.contains(normalisedName(part));
}

bool Package::select(const QString &part)
{
    const auto entry = m_entries.constFind(normalisedName(part));
    // The map yields the spelling stored in the zip, so an exact, case-sensitive lookup is right
    // here.
    return entry != m_entries.constEnd() && m_zip->setCurrentFile(*entry, QuaZip::csSensitive);
}

// The uncompressed bytes of one part, handed out no further than the budgets allow.
class BoundedPartDevice : public QIODevice {
public:
    enum class Stop { None, PartTooLarge, TokenTooLarge, Damaged };

    BoundedPartDevice(QuaZip &zip, qint64 limit) : m_file(&zip), m_limit(limit) {}

    // The zip entry must open first; then the device itself is opened, since QIODevice refuses
    // reads while closed.
    bool openPart() { return m_file.open(QIODevice::ReadOnly) && open(QIODevice::ReadOnly); }
    // Moves the token budget on from the bytes delivered so far: after 3 MiB, the next token may
    // draw input up to the 19 MiB mark.
    void tokenRead() { m_tokenEnd = m_delivered + kTokenLimit; }
    Stop stop() const { return m_stop; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // The end is tested before the budgets, so a part that is exactly as long as its limit
        // ends normally instead of being reported as too large.
        if (m_stop != Stop::None || m_file.atEnd())
            return m_stop == Stop::None ? 0 : -1;
        // The nearer of the two budgets applies: with a limit of 256 MiB, 250 MiB delivered and
        // the token budget ending at 266 MiB, 6 MiB may still be read.
        const qint64 room = std::min(m_limit, m_tokenEnd) - m_delivered;
        if (room <= 0) {
            m_stop = m_delivered >= m_limit ? Stop::PartTooLarge : Stop::TokenTooLarge;
            return -1;
        }
        const qint64 n = m_file.read(data, std::min(maxSize, room));
        if (n < 0) {
            m_stop = Stop::Damaged;
            return -1;
        }
        m_delivered += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QuaZipFile m_file;
    qint64 m_limit;
    qint64 m_delivered = 0;
    qint64 m_tokenEnd = kTokenLimit;
    Stop m_stop = Stop::None;
};

PartReader::PartReader(Package &package, const QString &part, qint64 limit)
    : m_part(part), m_limit(limit)
{
    // QuaZipFile reads whichever entry is current in the zip, so the part has to be selected
    // before its info is queried and the device is opened.
    if (!package.select(part))
        fail(QStringLiteral("part \"%1\" is missing").arg(part));
    QuaZipFileInfo64 info;
    if (!package.zip().getCurrentFileInfo(&info))
        fail(QStringLiteral("part \"%1\" has a damaged zip entry").arg(part));
    // Bit 0 of a zip entry's general purpose flags marks encryption.
    if (info.flags & 1)
        fail(QStringLiteral("part \"%1\" is encrypted").arg(part));
    // The declared size bounds what the zip layer will inflate, so a bomb stops here.
    if (qint64(info.uncompressedSize) > limit)
        fail(QStringLiteral("part \"%1\" is larger than %2 uncompressed").arg(part, mib(limit)));
    m_device = std::make_unique<BoundedPartDevice>(package.zip(), limit);
    if (!m_device->openPart())
        fail(QStringLiteral("part \"%1\" cannot be unpacked").arg(part));
    m_xml.setDevice(m_device.get());
}

PartReader::~PartReader() = default;

bool PartReader::next()
{
    if (m_xml.atEnd())
        return false;
    m_xml.readNext();
    // Renews the token budget once a token is complete; without this, a part would stop after
    // kTokenLimit bytes in total.
    m_device->tokenRead();
    return !m_xml.atEnd() && !m_xml.hasError();
}

void PartReader::finish() const
{
    // The device is asked before the parser: a device that stops early looks to QXmlStreamReader
    // like a document cut short, and its XML error would hide the real cause.
    switch (m_device->stop()) {
    case BoundedPartDevice::Stop::PartTooLarge:
        fail(QStringLiteral("part \"%1\" is larger than %2 uncompressed").arg(m_part, mib(m_limit)));
    case BoundedPartDevice::Stop::TokenTooLarge:
        fail(QStringLiteral("part \"%1\" holds a text or tag larger than %2").arg(m_part, mib(kTokenLimit)));
    case BoundedPartDevice::Stop::Damaged:
        fail(QStringLiteral("part \"%1\" is damaged and cannot be unpacked").arg(m_part));
    case BoundedPartDevice::Stop::None:
        break;
    }
    if (m_xml.hasError())
        fail(QStringLiteral("part \"%1\" is not well-formed XML (line %2: %3)")
                 .arg(m_part, QString::number(m_xml.lineNumber()), m_xml.errorString()));
}

// Text of nested elements is included. On a fault, next() ends the loop and the text so far is
// returned; finish() reports the fault.
QString PartReader::elementText()
{
    QString text;
    for (int depth = 1; depth > 0 && next();) {
        if (m_xml.isStartElement())
            ++depth;
        else if (m_xml.isEndElement())
            --depth;
        else if (m_xml.isCharacters())
            text += m_xml.text();
        // The token budget covers single tokens; this bounds a text that is built from many small
        // ones. It counts UTF-16 units, not bytes.
        if (text.size() > kTokenLimit)
            fail(QStringLiteral("part \"%1\" holds a text larger than %2").arg(m_part, mib(kTokenLimit)));
    }
    return text;
}

// Leaves the reader on the skipped element's end tag, so a caller that tracks depth must not count
// that element.
void PartReader::skipElement()
{
    for (int depth = 1; depth > 0 && next();) {
        if (m_xml.isStartElement())
            ++depth;
        else if (m_xml.isEndElement())
            --depth;
    }
}

bool PartReader::atStart(const char *localName) const
{
    return m_xml.isStartElement() && m_xml.name() == QLatin1String(localName);
}

bool PartReader::atEnd(const char *localName) const
{
    return m_xml.isEndElement() && m_xml.name() == QLatin1String(localName);
}

// The first match wins when two prefixes share a local name; a null string means that there is
// none.
QString attribute(const QXmlStreamReader &xml, const char *localName)
{
    for (const QXmlStreamAttribute &a : xml.attributes()) {
        if (a.name() == QLatin1String(localName))
            return a.value().toString();
    }
    return {};
}

} // namespace xlsx
