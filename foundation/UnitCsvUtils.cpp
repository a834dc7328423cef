#include "foundation/UnitCsvUtils.h"

#include "platform/CodePage.h"

#include <QtEndian>

namespace {

constexpr QChar CommaDelimiter = u',';
constexpr QChar TabDelimiter = u'\t';
constexpr QChar Quote = u'"';
constexpr QChar CR = u'\r';
constexpr QChar LF = u'\n';

// The encoding guess looks at this many bytes from the start.
constexpr qsizetype SniffLength = 64;
// The header word of the classification-tree file, which tells a UTF-8 or a
// UTF-16LE file without byte-order mark.
const QString ClassificationHeaderWord = QStringLiteral("階層");

const QByteArray Utf8Bom("\xEF\xBB\xBF", 3);
const QByteArray Utf16LEBom("\xFF\xFE", 2);

QString DecodeUtf16LE(const char* data, qsizetype byteCount) {
    const qsizetype units = byteCount / 2;
    QString text(units, Qt::Uninitialized);
    for (qsizetype i = 0; i < units; ++i)
        text[i] = QChar(qFromLittleEndian<char16_t>(data + 2 * i));
    return text;
}

// The sniffed bytes are read as zero-terminated texts: as UTF-8 up to the
// first zero byte, as UTF-16LE up to the first zero unit.
bool Utf8HoldsHeaderWord(const QByteArray& head) {
    const qsizetype end = head.indexOf('\0');
    return QString::fromUtf8(end < 0 ? head : head.left(end)).contains(ClassificationHeaderWord);
}

bool Utf16LEHoldsHeaderWord(const QByteArray& head) {
    QString text = DecodeUtf16LE(head.constData(), head.size());
    const qsizetype end = text.indexOf(QChar(u'\0'));
    if (end >= 0)
        text.truncate(end);
    return text.contains(ClassificationHeaderWord);
}

bool NeedsQuotes(const QString& field) {
    for (QChar c : field) {
        if (c.unicode() <= u' ' || c == Quote || c == CommaDelimiter)
            return true;
    }
    return false;
}

} // namespace

QString TCsvUtils::CommaTextOfFields(const QStringList& AFields) {
    if (AFields.size() == 1 && AFields.front().isEmpty())
        return QStringLiteral("\"\"");
    QString text;
    for (qsizetype i = 0; i < AFields.size(); ++i) {
        if (i > 0)
            text += CommaDelimiter;
        const QString& field = AFields[i];
        if (!NeedsQuotes(field)) {
            text += field;
            continue;
        }
        text += Quote;
        for (QChar c : field) {
            if (c == Quote)
                text += Quote;
            text += c;
        }
        text += Quote;
    }
    return text;
}

void TCsvUtils::ExtractLines(const QString& Source, QChar Delimiter, QStringList& ALines) {
    const qsizetype length = Source.size();
    QStringList fields;
    qsizetype pos = 0;
    while (pos < length) {
        const QChar c = Source[pos];
        if (c == CR || c == LF) {
            ++pos;
            if (c == CR && pos < length && Source[pos] == LF)
                ++pos;
            ALines.append(CommaTextOfFields(fields));
            fields.clear();
            continue;
        }
        QString field;
        if (c == Quote) {
            // Up to the closing quote (or the end of the text); two quotes
            // stand for one, line breaks are kept.
            ++pos;
            while (pos < length) {
                if (Source[pos] == Quote) {
                    if (pos + 1 < length && Source[pos + 1] == Quote) {
                        field += Quote;
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                field += Source[pos++];
            }
        } else {
            const qsizetype start = pos;
            while (pos < length && Source[pos] != Delimiter && Source[pos] != CR && Source[pos] != LF)
                ++pos;
            field = Source.mid(start, pos - start);
        }
        fields.append(field);
        if (pos < length && Source[pos] == Delimiter)
            ++pos;
    }
    if (!fields.isEmpty())
        ALines.append(CommaTextOfFields(fields));
}

void TCsvUtils::ExtractCsvLines(const QString& Source, QStringList& ALines) {
    ExtractLines(Source, CommaDelimiter, ALines);
}

void TCsvUtils::ExtractTsvLines(const QString& Source, QStringList& ALines) {
    ExtractLines(Source, TabDelimiter, ALines);
}

TCsvEncodingGuess TCsvUtils::GuessEncoding(const QByteArray& Bytes) {
    const QByteArray head = Bytes.left(SniffLength);
    if (head.startsWith(Utf8Bom))
        return {TCsvEncoding::ceUtf8, Utf8Bom.size()};
    if (head.startsWith(Utf16LEBom))
        return {TCsvEncoding::ceUtf16LE, Utf16LEBom.size()};
    if (Utf8HoldsHeaderWord(head))
        return {TCsvEncoding::ceUtf8, 0};
    if (Utf16LEHoldsHeaderWord(head))
        return {TCsvEncoding::ceUtf16LE, 0};
    return {TCsvEncoding::ceAnsi, 0};
}

QString TCsvUtils::DecodeText(const QByteArray& Bytes) {
    const TCsvEncodingGuess guess = GuessEncoding(Bytes);
    const QByteArray text = Bytes.mid(guess.Offset);
    switch (guess.Encoding) {
    case TCsvEncoding::ceUtf8:
        return QString::fromUtf8(text);
    case TCsvEncoding::ceUtf16LE:
        return DecodeUtf16LE(text.constData(), text.size());
    case TCsvEncoding::ceAnsi:
        break;
    }
    return AnsiToUnicode(text);
}

void TCsvUtils::LoadLinesFromStream(TStream& Source, QChar Delimiter, QStringList& ALines) {
    ALines.clear();
    ExtractLines(DecodeText(Source.ReadToEnd()), Delimiter, ALines);
}

void TCsvUtils::LoadCsvLinesFromStream(TStream& Source, QStringList& ALines) {
    LoadLinesFromStream(Source, CommaDelimiter, ALines);
}

void TCsvUtils::LoadTsvLinesFromStream(TStream& Source, QStringList& ALines) {
    LoadLinesFromStream(Source, TabDelimiter, ALines);
}

void TCsvUtils::LoadLinesFromFile(const QString& AFilePath, QChar Delimiter, QStringList& ALines) {
    rtl::TFileStream stream(AFilePath, FileMode::fmOpenRead);
    LoadLinesFromStream(stream, Delimiter, ALines);
}

void TCsvUtils::LoadCsvLinesFromFile(const QString& AFilePath, QStringList& ALines) {
    LoadLinesFromFile(AFilePath, CommaDelimiter, ALines);
}

void TCsvUtils::LoadTsvLinesFromFile(const QString& AFilePath, QStringList& ALines) {
    LoadLinesFromFile(AFilePath, TabDelimiter, ALines);
}
