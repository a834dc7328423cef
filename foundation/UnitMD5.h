#pragma once
// MD5 digests of texts. The album work log names its stored files by these
// digests, so the bytes hashed must stay exactly as they are.

#include <QByteArray>
#include <QString>

// The 16-byte MD5 of the first N bytes of the text's UTF-16LE data, where N is
// the text's number of UTF-16 units (N bytes, not 2N): "abcd" hashes the four
// bytes of "ab".
QByteArray GetStringMD5Digest(const QString& Text);
// The same as 32 lower-case hexadecimal digits.
QString GetStringMD5Hex(const QString& Text);
