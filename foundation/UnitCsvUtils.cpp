/*
 * Turns CSV or TSV input into one comma-text line per record. The file functions open a stream,
 * the stream functions read it to the end, DecodeText makes text of the bytes by the guessed
 * encoding, and ExtractLines splits that text in a single pass. The delimiter matters only for
 * reading: TAB input gives comma text too, so callers take all lines apart in the same way. The
 * loading functions empty the list first, while the extracting ones append to it.
 */
#include "foundation/UnitCsvUtils.h"

#include "platform/Encoding.h"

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

// The sniffed bytes are read as zero-terminated texts: as UTF-8 up to the
// first zero byte, as UTF-16LE up to the first zero unit.
bool Utf8HoldsHeaderWord(const QByteArray& head) {
    const qsizetype end = head.indexOf('\0');
    return QString::fromUtf8(end < 0 ? head : head.left(end)).contains(ClassificationHeaderWord);
}

bool Utf16LEHoldsHeaderWord(const QByteArray& head) {
    QString text = TEncoding::Unicode()->GetString(head);
    const qsizetype end = text.indexOf(QChar(u'\0'));
    if (end >= 0)
        text.truncate(end);
    return text.contains(ClassificationHeaderWord);
}

} // namespace

void TCsvUtils::ExtractLines(const QString& Source, QChar Delimiter, rtl::TStringList& ALines) {
    const qsizetype length = Source.size();
    // The fields of the record being read; its comma text is the record's line.
    rtl::TStringList fields;
    qsizetype pos = 0;
    // Each pass uses up at least one character, a line break, a field or a delimiter, so the loop
    // ends on any input.
    while (pos < length) {
        const QChar c = Source[pos];
        // CR, LF and CR LF each end one record. A blank line counts as a record without fields:
        // "a", blank line, "b" gives three lines.
        if (c == CR || c == LF) {
            ++pos;
            if (c == CR && pos < length && Source[pos] == LF)
                ++pos;
            ALines.Add(fields.CommaText());
            fields.Clear();
            continue;
        }
        QString field;
        // A quote is special only as the first character of a field; in ab"c it is ordinary text.
        if (c == Quote) {
            // Up to the closing quote (or the end of the text); two quotes
            // stand for one, line breaks are kept.
            ++pos;
            while (pos < length) {
                if (Source[pos] == Quote) {
                    // In "a""b" the second quote has another behind it, so one quote is added and
                    // both are passed; the last one stands alone and closes the field, giving a"b.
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
        fields.Add(field);
        // Only one delimiter is skipped after a field, so a second one right behind it starts an
        // empty field: a,,b gives a, an empty field and b.
        if (pos < length && Source[pos] == Delimiter)
            ++pos;
    }
    // Adds a last record that has no line break after it. When the text ends with a break, the
    // fields are already cleared and no extra line appears.
    if (fields.Count() > 0)
        ALines.Add(fields.CommaText());
}

void TCsvUtils::ExtractCsvLines(const QString& Source, rtl::TStringList& ALines) {
    ExtractLines(Source, CommaDelimiter, ALines);
}

void TCsvUtils::ExtractTsvLines(const QString& Source, rtl::TStringList& ALines) {
    ExtractLines(Source, TabDelimiter, ALines);
}

TCsvEncodingGuess TCsvUtils::GuessEncoding(const QByteArray& Bytes) {
    // The cut may split the last character, but the header word is still found when it lies wholly
    // within these bytes.
    const QByteArray head = Bytes.left(SniffLength);
    if (head.startsWith(Utf8Bom))
        return {TCsvEncoding::ceUtf8, Utf8Bom.size()};
    if (head.startsWith(Utf16LEBom))
        return {TCsvEncoding::ceUtf16LE, Utf16LEBom.size()};
    if (Utf8HoldsHeaderWord(head))
        return {TCsvEncoding::ceUtf8, 0};
    if (Utf16LEHoldsHeaderWord(head))
        return {TCsvEncoding::ceUtf16LE, 0};
    // Text with neither a mark nor the header word near its start ends here, even when its bytes
    // would also be valid UTF-8.
    return {TCsvEncoding::ceAnsi, 0};
}

QString TCsvUtils::DecodeText(const QByteArray& Bytes) {
    const TCsvEncodingGuess guess = GuessEncoding(Bytes);
    // Without this the byte-order mark would become part of the first field.
    const QByteArray text = Bytes.mid(guess.Offset);
    switch (guess.Encoding) {
    case TCsvEncoding::ceUtf8:
        return TEncoding::UTF8()->GetString(text);
    case TCsvEncoding::ceUtf16LE:
        return TEncoding::Unicode()->GetString(text);
    case TCsvEncoding::ceAnsi:
        break;
    }
    return TEncoding::ANSI()->GetString(text);
}

// The list is emptied before the stream is read, so an error while reading leaves it empty and not
// with old lines.
void TCsvUtils::LoadLinesFromStream(TStream& Source, QChar Delimiter, rtl::TStringList& ALines) {
    ALines.Clear();
    ExtractLines(DecodeText(Source.ReadToEnd()), Delimiter, ALines);
}

void TCsvUtils::LoadCsvLinesFromStream(TStream& Source, rtl::TStringList& ALines) {
    LoadLinesFromStream(Source, CommaDelimiter, ALines);
}

void TCsvUtils::LoadTsvLinesFromStream(TStream& Source, rtl::TStringList& ALines) {
    LoadLinesFromStream(Source, TabDelimiter, ALines);
}

void TCsvUtils::LoadLinesFromFile(const QString& AFilePath, QChar Delimiter, rtl::TStringList& ALines) {
    // Opened before the list is cleared: when the file cannot be opened, ALines keeps its lines.
    rtl::TFileStream stream(AFilePath, FileMode::fmOpenRead);
    LoadLinesFromStream(stream, Delimiter, ALines);
}

void TCsvUtils::LoadCsvLinesFromFile(const QString& AFilePath, rtl::TStringList& ALines) {
    LoadLinesFromFile(AFilePath, CommaDelimiter, ALines);
}

void TCsvUtils::LoadTsvLinesFromFile(const QString& AFilePath, rtl::TStringList& ALines) {
    LoadLinesFromFile(AFilePath, TabDelimiter, ALines);
}
