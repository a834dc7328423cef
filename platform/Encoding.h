#pragma once
// The platform's text encodings: the system code page ("ANSI", CP932), UTF-8
// and UTF-16 in both byte orders, each with its byte-order mark. The instances
// are process-wide and never freed; a null encoding means "not given".

#include <QByteArray>
#include <QString>

class TEncoding {
public:
    enum class Kind { Ansi, Utf8, Utf16LE, Utf16BE };

    // CP932 through platform/CodePage.h; no byte-order mark.
    static const TEncoding* ANSI();
    // The system's default encoding, the same as ANSI.
    static const TEncoding* Default();
    static const TEncoding* UTF8();
    // UTF-16 little-endian, as the platform names it.
    static const TEncoding* Unicode();
    static const TEncoding* BigEndianUnicode();

    Kind EncodingKind() const { return FKind; }
    QString EncodingName() const;
    int CodePage() const;

    // The byte-order mark written before the text (empty for ANSI).
    QByteArray GetPreamble() const;
    // A character ANSI cannot hold becomes "?"; a lone surrogate becomes U+FFFD in UTF-8.
    QByteArray GetBytes(const QString& text) const;
    // Bytes that are not valid in the encoding become replacement characters;
    // an odd last byte of UTF-16 is dropped.
    QString GetString(const QByteArray& bytes) const;

    // When encoding is null, detects it from the byte-order mark of the buffer
    // (UTF-8, UTF-16LE, UTF-16BE), else sets it to defaultEncoding. Returns the
    // length of the given or detected encoding's mark when the buffer begins with it,
    // else 0.
    static int GetBufferEncoding(const QByteArray& buffer, const TEncoding*& encoding,
                                 const TEncoding* defaultEncoding = Default());

    TEncoding(const TEncoding&) = delete;
    TEncoding& operator=(const TEncoding&) = delete;

private:
    explicit TEncoding(Kind kind) : FKind(kind) {}
    Kind FKind;
};
