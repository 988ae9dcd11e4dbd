#pragma once

// OpenDocument spreadsheets and delimited text written by the tests: an .ods package around a
// content.xml made from rows of texts (or around hand-written table rows), and text files.

#include "HandMadeZip.h"
#include "XlsxTestHelpers.h"

#include <QFile>
#include <QStringList>

inline QString kindFixture(const char *name)
{
    return QStringLiteral(ORVELA_FIXTURES_DIR "/kinds/") + QLatin1String(name);
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    file.write(bytes);
}

// An .ods package whose content holds one table per (name, table rows XML) pair.
inline HandMadeZip odsPackage(const std::vector<std::pair<std::string, std::string>> &tables,
                              const std::string &mimeType = "application/vnd.oasis.opendocument.spreadsheet")
{
    HandMadeZip z;
    z.add("mimetype", mimeType);
    std::string body;
    for (const auto &[name, rows] : tables)
        body += "<table:table table:name=\"" + name + "\"><table:table-column table:number-columns-repeated=\"8\"/>"
                + rows + "</table:table>";
    z.add("content.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
          "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
          "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
          "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
          "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" "
          "office:version=\"1.3\"><office:body><office:spreadsheet>"
              + body + "</office:spreadsheet></office:body></office:document-content>");
    return z;
}

inline std::string xmlEscaped(const QString &text)
{
    return text.toHtmlEscaped().toStdString();
}

// Table rows of string cells, one per list; an empty text is an empty cell.
inline std::string odsRows(const QVector<QStringList> &rows)
{
    std::string xml;
    for (const QStringList &row : rows) {
        xml += "<table:table-row>";
        for (const QString &text : row)
            xml += text.isEmpty() ? std::string("<table:table-cell/>")
                                  : "<table:table-cell office:value-type=\"string\"><text:p>" + xmlEscaped(text)
                                        + "</text:p></table:table-cell>";
        xml += "</table:table-row>";
    }
    return xml;
}

// Comma-separated text of the rows, each field quoted when it needs to be.
inline QByteArray csvText(const QVector<QStringList> &rows, const char *lineEnd = "\r\n")
{
    QByteArray out;
    for (const QStringList &row : rows) {
        QStringList fields;
        for (QString f : row) {
            if (f.contains(QLatin1Char(',')) || f.contains(QLatin1Char('"')) || f.contains(QLatin1Char('\n')))
                f = QLatin1Char('"') + f.replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
            fields << f;
        }
        out += fields.join(QLatin1Char(',')).toUtf8() + lineEnd;
    }
    return out;
}

// The label sheet's rows as texts: two header rows, then a numbered row of seven label values each.
inline QVector<QStringList> labelSheetRows(const QVector<QStringList> &labels)
{
    QVector<QStringList> rows{{"Barcode data", "", "", "", "", "", "", ""},
                              {"No.", "Cell sample ID", "Method ID", "OP", "Cell user", "Bottle sample ID",
                               "Bottle user", "User info"}};
    for (int i = 0; i < labels.size(); ++i)
        rows.append(QStringList{QString::number(i + 1)} + labels[i]);
    return rows;
}
