#pragma once

// Zip packages written by hand with zlib, for workbook structures that real writers never
// produce (cells without references, backslash part names, lying sizes, bombs) and for large
// generated sheets. Header-only: shared by the reader tests and the load benchmark.

#include <QFile>
#include <QString>

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class HandMadeZip {
public:
    struct Entry {
        std::string name;
        std::string stored; // the bytes as they lie in the zip
        uint32_t crc = 0;
        uint64_t size = 0;  // uncompressed size written into the headers
        uint16_t method = 8;
    };

    // A part compressed with deflate; replaces an earlier part of the same name.
    void add(const std::string &name, const std::string &data)
    {
        put({name, deflateRaw(data), crcOf(data), data.size(), 8});
    }

    // A part of head + `times` copies of chunk + tail, compressed without ever holding it
    // whole: a gigabyte of content costs about a megabyte.
    void addRepeated(const std::string &name, const std::string &head, const std::string &chunk,
                     uint64_t times, const std::string &tail)
    {
        Deflater d;
        std::string out = d.run(head, Z_FULL_FLUSH);
        const std::string packedChunk = d.run(chunk, Z_FULL_FLUSH);
        for (uint64_t i = 0; i < times; ++i)
            out += packedChunk;
        out += d.run(tail, Z_FINISH);
        uint32_t crc = crcOf(head);
        const uint32_t chunkCrc = crcOf(chunk);
        for (uint64_t i = 0; i < times; ++i)
            crc = uint32_t(crc32_combine(crc, chunkCrc, z_off_t(chunk.size())));
        crc = uint32_t(crc32_combine(crc, crcOf(tail), z_off_t(tail.size())));
        put({name, out, crc, head.size() + times * chunk.size() + tail.size(), 8});
    }

    Entry &last() { return m_entries.back(); }

    std::string bytes() const
    {
        std::string local, central;
        for (const Entry &e : m_entries) {
            const uint32_t offset = uint32_t(local.size());
            header(local, 0x04034b50, e, false, 0);
            local += e.stored;
            header(central, 0x02014b50, e, true, offset);
        }
        std::string out = local + central;
        put32(out, 0x06054b50);
        put16(out, 0);
        put16(out, 0);
        put16(out, uint16_t(m_entries.size()));
        put16(out, uint16_t(m_entries.size()));
        put32(out, uint32_t(central.size()));
        put32(out, uint32_t(local.size()));
        put16(out, 0);
        return out;
    }

    void save(const QString &path) const
    {
        QFile file(path);
        const std::string data = bytes();
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(data.data(), qint64(data.size())) != qint64(data.size()))
            throw std::runtime_error("cannot write " + path.toStdString());
    }

    static uint32_t crcOf(const std::string &data)
    {
        return uint32_t(crc32(0, reinterpret_cast<const Bytef *>(data.data()), uInt(data.size())));
    }

private:
    void put(Entry e)
    {
        std::erase_if(m_entries, [&](const Entry &old) { return old.name == e.name; });
        m_entries.push_back(std::move(e));
    }

    class Deflater {
    public:
        Deflater()
        {
            if (deflateInit2(&m_z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
                throw std::runtime_error("deflateInit2 failed");
        }
        ~Deflater() { deflateEnd(&m_z); }
        std::string run(const std::string &input, int flush)
        {
            std::string out;
            m_z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.data()));
            m_z.avail_in = uInt(input.size());
            char buffer[65536];
            do {
                m_z.next_out = reinterpret_cast<Bytef *>(buffer);
                m_z.avail_out = sizeof buffer;
                deflate(&m_z, flush);
                out.append(buffer, sizeof buffer - m_z.avail_out);
            } while (m_z.avail_out == 0);
            return out;
        }

    private:
        z_stream m_z{};
    };

    static std::string deflateRaw(const std::string &data)
    {
        Deflater d;
        return d.run(data, Z_FINISH);
    }

    static void put16(std::string &out, uint16_t v)
    {
        out += char(v & 0xff);
        out += char(v >> 8);
    }
    static void put32(std::string &out, uint32_t v)
    {
        put16(out, uint16_t(v & 0xffff));
        put16(out, uint16_t(v >> 16));
    }

    static void header(std::string &out, uint32_t signature, const Entry &e, bool central, uint32_t offset)
    {
        put32(out, signature);
        if (central)
            put16(out, 20);              // made by
        put16(out, 20);                  // needed to extract
        put16(out, 0x0800);              // names in UTF-8
        put16(out, e.method);
        put16(out, 0);                   // time
        put16(out, 0x21);                // date: 1980-01-01
        put32(out, e.crc);
        put32(out, uint32_t(e.stored.size()));
        put32(out, uint32_t(e.size));
        put16(out, uint16_t(e.name.size()));
        put16(out, 0);                   // extra field
        if (central) {
            put16(out, 0);               // comment
            put16(out, 0);               // disk
            put16(out, 0);               // internal attributes
            put32(out, 0);               // external attributes
            put32(out, offset);
        }
        out += e.name;
    }

    std::vector<Entry> m_entries;
};

// The parts of a minimal workbook around one sheet named `sheetName`. Variants reach the
// forms that some writers use for the relationship targets and part names.
struct MinimalWorkbook {
    std::string sheetName = "barcode_data";
    std::string sheetData;            // the content of <sheetData>
    std::string sharedStrings;        // the <si> elements; no part when empty
    bool absoluteTargets = false;     // Target="/xl/worksheets/sheet1.xml"
    bool backslashNames = false;      // zip entries named "xl\worksheets\sheet1.xml"
    std::string sheetPrefix;          // namespace prefix for the sheet's elements, e.g. "x:"

    HandMadeZip zip() const
    {
        HandMadeZip z;
        const std::string ns = "http://schemas.openxmlformats.org/";
        const std::string rel = ns + "officeDocument/2006/relationships";
        z.add(name("[Content_Types].xml"),
              "<?xml version=\"1.0\"?><Types xmlns=\"" + ns + "package/2006/content-types\"/>");
        z.add(name("_rels/.rels"), "<Relationships xmlns=\"" + ns + "package/2006/relationships\">"
              "<Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
              "</Relationships>");
        z.add(name("xl/workbook.xml"), "<workbook xmlns=\"" + ns + "spreadsheetml/2006/main\" xmlns:r=\""
              + rel + "\"><sheets><sheet name=\"Other\" sheetId=\"1\" r:id=\"rId9\"/><sheet name=\""
              + sheetName + "\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>");
        const std::string folder = absoluteTargets ? "/xl/" : "";
        std::string rels = "<Relationships xmlns=\"" + ns + "package/2006/relationships\">"
                           "<Relationship Id=\"rId2\" Type=\"" + rel + "/worksheet\" Target=\"" + folder
                           + "worksheets/sheet1.xml\"/><Relationship Id=\"rId9\" Type=\"" + rel
                           + "/worksheet\" Target=\"" + folder + "worksheets/other.xml\"/>";
        if (!sharedStrings.empty())
            rels += "<Relationship Id=\"rId3\" Type=\"" + rel + "/sharedStrings\" Target=\"" + folder
                    + "sharedStrings.xml\"/>";
        z.add(name("xl/_rels/workbook.xml.rels"), rels + "</Relationships>");
        const std::string p = sheetPrefix;
        const std::string xmlns = p.empty() ? "xmlns" : "xmlns:" + p.substr(0, p.size() - 1);
        z.add(name("xl/worksheets/sheet1.xml"), "<" + p + "worksheet " + xmlns + "=\"" + ns
              + "spreadsheetml/2006/main\"><" + p + "sheetData>" + sheetData + "</" + p + "sheetData></" + p
              + "worksheet>");
        z.add(name("xl/worksheets/other.xml"), "<worksheet xmlns=\"" + ns
              + "spreadsheetml/2006/main\"><sheetData><row r=\"1\"><c r=\"A1\"><v>9</v></c></row></sheetData></worksheet>");
        if (!sharedStrings.empty())
            z.add(name("xl/sharedStrings.xml"), "<sst xmlns=\"" + ns + "spreadsheetml/2006/main\">"
                  + sharedStrings + "</sst>");
        return z;
    }

private:
    std::string name(std::string part) const
    {
        if (backslashNames) {
            for (char &c : part)
                c = c == '/' ? '\\' : c;
        }
        return part;
    }
};
