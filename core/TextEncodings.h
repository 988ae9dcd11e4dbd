#pragma once

#include <QByteArray>
#include <QString>

// Byte-level text encodings of files people edit by hand or export from other programs.

// Offset of the first byte at or after from that is not part of well-formed UTF-8 (no stray or
// missing continuation bytes, no overlong forms, no surrogates, nothing past U+10FFFF, no sequence
// cut short by the end); -1 when every byte is.
int firstInvalidUtf8(const QByteArray &bytes, int from = 0);

inline bool isUtf8(const QByteArray &bytes)
{
    return firstInvalidUtf8(bytes) < 0;
}

// Windows-1252 differs from Latin-1 in 0x80..0x9F; its five unassigned bytes become U+FFFD.
QString fromWindows1252(const QByteArray &bytes);
