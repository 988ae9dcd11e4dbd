#pragma once

#include <QHash>
#include <QString>
#include <QXmlStreamReader>

#include <memory>
#include <stdexcept>

class QuaZip;

namespace xlsx {

// A fault of the workbook file; the reader adds which workbook it is.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Budgets that keep a hostile file from exhausting memory or time.
inline constexpr qint64 kMiB = 1024 * 1024;
inline constexpr qint64 kSheetPartLimit = 256 * kMiB;
inline constexpr qint64 kSharedStringsPartLimit = 64 * kMiB;
inline constexpr qint64 kSmallPartLimit = 16 * kMiB;  // workbook and relationship parts
inline constexpr qint64 kTokenLimit = 16 * kMiB;      // one XML token (a text run, a tag)

// The zip package of a workbook. Parts are addressed by name from the package root
// ("xl/workbook.xml"); names match without regard to case, and entries that some writers store
// with backslashes ("xl\\workbook.xml") are found too.
class Package {
public:
    explicit Package(const QString &path); // throws FormatError
    ~Package();
    Package(const Package &) = delete;
    Package &operator=(const Package &) = delete;

    bool has(const QString &part) const;
    // Makes the part the zip's current entry; false when the package has no such part.
    bool select(const QString &part);
    QuaZip &zip() { return *m_zip; }

private:
    std::unique_ptr<QuaZip> m_zip;
    QHash<QString, QString> m_entries; // normalised part name -> entry name in the zip
};

class BoundedPartDevice;

// Streams one part of a package through QXmlStreamReader, reading no more than `limit`
// uncompressed bytes and no single token above kTokenLimit, so memory stays bounded
// whatever the part holds.
class PartReader {
public:
    PartReader(Package &package, const QString &part, qint64 limit); // throws FormatError
    ~PartReader();

    QXmlStreamReader &xml() { return m_xml; }
    const QString &part() const { return m_part; }

    // Reads the next token; false at the end of the document or on a fault.
    bool next();
    // Throws FormatError if reading stopped on a fault rather than at the end.
    void finish() const;
    // Collects the text up to the end of the element whose start tag was just read.
    QString elementText();
    // Skips the element whose start tag was just read.
    void skipElement();

    bool atStart(const char *localName) const;
    bool atEnd(const char *localName) const;

private:
    QString m_part;
    qint64 m_limit;
    std::unique_ptr<BoundedPartDevice> m_device;
    QXmlStreamReader m_xml;
};

// Attribute by local name, whatever its namespace prefix.
QString attribute(const QXmlStreamReader &xml, const char *localName);

} // namespace xlsx
