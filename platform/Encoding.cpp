/*
 * Turns text into bytes and back for four encodings, each a single shared object that differs from
 * the others only in its kind. The conversions branch on that kind. The byte-order mark is kept
 * apart from the text: a writer puts GetPreamble before GetBytes, and a reader asks
 * GetBufferEncoding for the mark's length, skips that many bytes and passes the rest to GetString.
 */
#include "platform/Encoding.h"

#include "platform/CodePage.h"

#include <QStringDecoder>
#include <QtEndian>

namespace {

// Writes each UTF-16 unit as two bytes: U+0041 gives 41 00, or 00 41 in big-endian order.
// Surrogates pass through unchanged, paired or not.
QByteArray Utf16Bytes(const QString& text, bool bigEndian) {
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    char* out = bytes.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const quint16 unit = text[i].unicode();
        if (bigEndian)
            qToBigEndian(unit, out + 2 * i);
        else
            qToLittleEndian(unit, out + 2 * i);
    }
    return bytes;
}

QString Utf16Text(const QByteArray& bytes, bool bigEndian) {
    // Halving rounds down, so 5 bytes give 2 units and the fifth is not read.
    const qsizetype units = bytes.size() / 2;
    QString text(units, Qt::Uninitialized);
    QChar* out = text.data();
    const char* in = bytes.constData();
    for (qsizetype i = 0; i < units; ++i)
        out[i] =
            QChar(bigEndian ? qFromBigEndian<quint16>(in + 2 * i) : qFromLittleEndian<quint16>(in + 2 * i));
    return text;
}

// A surrogate without its partner cannot be written as UTF-8.
QString WithLoneSurrogatesReplaced(const QString& text) {
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        if (c.isHighSurrogate() && i + 1 < out.size() && out[i + 1].isLowSurrogate()) {
            // Steps over the low half too, or the next turn would take it for a lone surrogate.
            ++i;
            continue;
        }
        if (c.isSurrogate())
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

bool StartsWith(const QByteArray& buffer, const QByteArray& preamble) {
    // Every array starts with an empty one, so without the first test an encoding that has no mark
    // would seem to match.
    return !preamble.isEmpty() && buffer.startsWith(preamble);
}

} // namespace

const TEncoding* TEncoding::ANSI() {
    // Built on the first call and shared by all later ones, so encodings can be compared by
    // pointer.
    static const TEncoding encoding(Kind::Ansi);
    return &encoding;
}

const TEncoding* TEncoding::Default() {
    return ANSI();
}

const TEncoding* TEncoding::UTF8() {
    static const TEncoding encoding(Kind::Utf8);
    return &encoding;
}

const TEncoding* TEncoding::Unicode() {
    static const TEncoding encoding(Kind::Utf16LE);
    return &encoding;
}

const TEncoding* TEncoding::BigEndianUnicode() {
    static const TEncoding encoding(Kind::Utf16BE);
    return &encoding;
}

QString TEncoding::EncodingName() const {
    switch (FKind) {
    case Kind::Ansi:
        return QString::fromLatin1(AnsiCodePageName);
    case Kind::Utf8:
        return QStringLiteral("UTF-8");
    case Kind::Utf16LE:
        return QStringLiteral("UTF-16LE");
    case Kind::Utf16BE:
        return QStringLiteral("UTF-16BE");
    }
    return {};
}

int TEncoding::CodePage() const {
    switch (FKind) {
    case Kind::Ansi:
        return 932;
    case Kind::Utf8:
        return 65001;
    case Kind::Utf16LE:
        return 1200;
    case Kind::Utf16BE:
        return 1201;
    }
    return 0;
}

QByteArray TEncoding::GetPreamble() const {
    switch (FKind) {
    case Kind::Ansi:
        return {};
    case Kind::Utf8:
        return QByteArray("\xEF\xBB\xBF", 3);
    case Kind::Utf16LE:
        return QByteArray("\xFF\xFE", 2);
    case Kind::Utf16BE:
        return QByteArray("\xFE\xFF", 2);
    }
    return {};
}

QByteArray TEncoding::GetBytes(const QString& text) const {
    switch (FKind) {
    case Kind::Ansi:
        return UnicodeToAnsi(text);
    case Kind::Utf8:
        return WithLoneSurrogatesReplaced(text).toUtf8();
    case Kind::Utf16LE:
        return Utf16Bytes(text, false);
    case Kind::Utf16BE:
        return Utf16Bytes(text, true);
    }
    return {};
}

QString TEncoding::GetString(const QByteArray& bytes) const {
    switch (FKind) {
    case Kind::Ansi:
        return AnsiToUnicode(bytes);
    case Kind::Utf8: {
        // The mark belongs to the file, not to the text: a mark inside the
        // bytes given here is a character.
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
        return decoder.decode(bytes);
    }
    case Kind::Utf16LE:
        return Utf16Text(bytes, false);
    case Kind::Utf16BE:
        return Utf16Text(bytes, true);
    }
    return {};
}

int TEncoding::GetBufferEncoding(const QByteArray& buffer, const TEncoding*& encoding,
                                 const TEncoding* defaultEncoding) {
    if (encoding) {
        const QByteArray preamble = encoding->GetPreamble();
        // A given encoding is kept even if the buffer carries another one's mark; the answer is
        // then 0.
        return StartsWith(buffer, preamble) ? int(preamble.size()) : 0;
    }
    // No mark is the beginning of another, so the order of the candidates does not matter. EF BB
    // BF 41 sets UTF-8 and returns 3.
    for (const TEncoding* candidate : {Unicode(), BigEndianUnicode(), UTF8()}) {
        if (StartsWith(buffer, candidate->GetPreamble())) {
            encoding = candidate;
            return int(candidate->GetPreamble().size());
        }
    }
    encoding = defaultEncoding;
    return 0;
}
