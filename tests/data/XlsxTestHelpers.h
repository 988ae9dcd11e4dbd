/*
 * Builds CellValue objects from short literals, prints them in gtest failures, and turns a thrown
 * ReadExcelError into a string that a test can compare. gtest picks up the PrintTo overloads
 * through argument-dependent lookup, so each one must sit in the namespace of the type it prints.
 */
#pragma once

// Helpers shared by the reader and loader tests: fixture paths and readable failure output.

#include "data/xlHandler.h"

#include <QString>

#include <ostream>

inline QString fixture(const char *name)
{
    return QStringLiteral(ORVELA_FIXTURES_DIR "/xlsx/") + QLatin1String(name);
}

inline void PrintTo(const CellValue &v, std::ostream *os)
{
    switch (v.kind) {
    case CellValue::Kind::Text:
        *os << "Text(\"" << v.text.toStdString() << "\")";
        break;
    case CellValue::Kind::Number:
        *os << "Number(" << v.number << ")";
        break;
    case CellValue::Kind::Integer:
        *os << "Integer(" << v.integer << ")";
        break;
    case CellValue::Kind::Error:
        *os << "Error(" << v.text.toStdString() << ", " << v.integer << ")";
        break;
    }
}

// QString lies in Qt's own namespace where Qt was configured with one, and the overload has to
// follow it there.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

inline CellValue T(const char *utf8) { return CellValue::fromText(QString::fromUtf8(utf8)); }
inline CellValue N(double n) { return CellValue::fromNumber(n); }
inline CellValue I(qint64 i) { return CellValue::fromInteger(i); }
inline CellValue Err(const char *text, qint64 code) { return CellValue::fromError(QString::fromUtf8(text), code); }

// The message of the ReadExcelError that `f` throws, or "(no error)".
template <typename F>
QString readErrorOf(F &&f)
{
    // Only ReadExcelError is caught; another exception type leaves the helper and fails the test.
    try {
        f();
    } catch (const ReadExcelError &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("(no error)");
}
