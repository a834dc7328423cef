/*
 * Turns a JSON manifest into XML while keeping its file list out of any JSON tree. A raw scanner
 * first finds the byte span of the list; the rest is parsed with "[]" in its place, and the
 * entries are then parsed one by one from the original bytes. The same span feeds the MD5, so the
 * digest covers the text exactly as written. Output is produced while the input is still being
 * checked, so a failed conversion can leave partial XML, which the callers that own the target
 * discard.
 */
#include "platform/CompleteXml.h"

#include "platform/Json.h"
#include "platform/SysUtils.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>
#include <QXmlStreamWriter>

#include <functional>

namespace CompleteXml {

namespace {

const QString FilesMember = QStringLiteral("files");

// Walks JSON text that the reader has already accepted, to find where a
// member's value stands in it.
class TRawScanner {
public:
    explicit TRawScanner(const QByteArray& text) : FText(text) {
        // Steps over a UTF-8 byte order mark; positions still count from the start of the text, so
        // spans can be used on it directly.
        if (FText.startsWith("\xEF\xBB\xBF"))
            FPos = 3;
    }

    bool AtObject() {
        SkipBlanks();
        return Peek() == '{';
    }
    // At an object: the span of the first member of that name; the scanner
    // then stands at that value.
    std::optional<std::pair<qsizetype, qsizetype>> FindMember(const QString& name) {
        // Blanks are not skipped here, so the scanner must already stand on the brace. After a hit
        // it stands on the value, which lets a second call search inside a nested object.
        if (Peek() != '{')
            return std::nullopt;
        ++FPos;
        SkipBlanks();
        if (Peek() == '}')
            return std::nullopt;
        for (;;) {
            if (Peek() != '"')
                return std::nullopt;
            const qsizetype keyStart = FPos;
            SkipString();
            const std::unique_ptr<TJSONValue> key = TJSONValue::ParseJSONValue(FText.mid(keyStart, FPos - keyStart));
            SkipBlanks();
            if (Peek() != ':')
                return std::nullopt;
            ++FPos;
            SkipBlanks();
            const qsizetype valueStart = FPos;
            SkipValue();
            // The first match wins; a later member with the same name is not looked at.
            if (key && key->Value() == name) {
                const qsizetype valueEnd = FPos;
                FPos = valueStart;
                return std::make_pair(valueStart, valueEnd);
            }
            SkipBlanks();
            if (Peek() != ',')
                return std::nullopt;
            ++FPos;
            SkipBlanks();
        }
    }

    // From pos: past the blanks there.
    qsizetype BlanksEnd(qsizetype pos) {
        FPos = pos;
        SkipBlanks();
        return FPos;
    }
    // From the start of a value at pos: just past its end.
    qsizetype ValueEnd(qsizetype pos) {
        FPos = pos;
        SkipValue();
        // An escape at the very end of the text can push FPos one past the size, hence the limit.
        return std::min(FPos, FText.size());
    }

private:
    // Past the end this gives a zero, which matches none of the characters the callers test for.
    char Peek() const { return FPos < FText.size() ? FText[FPos] : '\0'; }
    void SkipBlanks() {
        while (FPos < FText.size() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\r' || Peek() == '\n'))
            ++FPos;
    }
    // At a quote: past the closing one.
    void SkipString() {
        ++FPos;
        while (FPos < FText.size()) {
            const char c = FText[FPos++];
            if (c == '\\')
                ++FPos;
            else if (c == '"')
                return;
        }
    }
    void SkipValue() {
        const char first = Peek();
        if (first == '"') {
            SkipString();
            return;
        }
        if (first == '{' || first == '[') {
            // One depth serves both bracket kinds, without checking that they pair up. Strings are
            // skipped whole, so in [{"a":"]"}] the quoted bracket does not count and the depth
            // runs 1, 2, 1, 0.
            int depth = 0;
            while (FPos < FText.size()) {
                const char c = Peek();
                if (c == '"') {
                    SkipString();
                    continue;
                }
                ++FPos;
                if (c == '{' || c == '[')
                    ++depth;
                else if ((c == '}' || c == ']') && --depth == 0)
                    return;
            }
            return;
        }
        // A number or literal runs up to the next delimiter. If a delimiter stands here already,
        // nothing is consumed and the value's span is empty.
        while (FPos < FText.size() && !QByteArrayView(",}] \t\r\n").contains(Peek()))
            ++FPos;
    }

    const QByteArray& FText;
    qsizetype FPos = 0;
};

// Whether XML 1.0 can carry the text.
bool IsXmlText(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        // A valid pair is stepped over as one character; half a pair on its own is refused.
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 >= text.size() || !QChar::isLowSurrogate(text[i + 1].unicode()))
                return false;
            ++i;
            continue;
        }
        if (QChar::isLowSurrogate(u))
            return false;
        if (u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D)
            return false;
        if (u == 0xFFFE || u == 0xFFFF)
            return false;
    }
    return true;
}

// A null pointer and a number that AsInt64 refuses with EConvertError both become nullopt, so
// callers need one test for either case.
std::optional<int64_t> WholeNumber(const TJSONNumber* number) {
    if (!number)
        return std::nullopt;
    try {
        return number->AsInt64();
    } catch (const EConvertError&) {
        return std::nullopt;
    }
}

// The span of the value of "files" in the first "data" member, as the text
// stands; nullopt when there is none (or the text is no JSON object).
std::optional<std::pair<qsizetype, qsizetype>> FilesSpan(const QByteArray& manifest) {
    TRawScanner scanner(manifest);
    // The first search leaves the scanner on the value of "data", and the second continues from
    // there. If that value is no object, the second search finds nothing.
    if (!scanner.AtObject() || !scanner.FindMember(Data))
        return std::nullopt;
    const auto files = scanner.FindMember(FilesMember);
    // This runs before the text is parsed, so a missing value, as in "files":, can still turn up
    // as an empty span.
    if (!files || files->second <= files->first)
        return std::nullopt;
    return files;
}

// A manifest read in two parts, so that no tree ever holds the whole file
// list: everything but the list (the list standing as "[]"), and the list's
// entries one at a time.
class TManifestReader {
public:
    // AParse false: only the list's place is found.
    explicit TManifestReader(const QByteArray& AManifest, bool AParse = true) : FText(AManifest) {
        // FText is a reference, so the manifest must outlive the reader.
        FSpan = FilesSpan(FText);
        if (!AParse)
            return;
        if (!FSpan) {
            FRoot = ParseJSONObject(FText);
            return;
        }
        // Whatever value "files" has, the tree sees an empty array: {"data":{"files":[1,2]}} is
        // parsed as {"data":{"files":[]}}. Errors inside the list therefore do not show in FRoot
        // and surface when the entries are walked.
        FRoot = ParseJSONObject(FText.left(FSpan->first) + "[]" + FText.mid(FSpan->second));
    }

    const TJSONObject* Root() const { return FRoot.get(); }
    std::optional<QByteArray> RawFiles() const {
        if (!FRoot || !FSpan)
            return std::nullopt;
        return FText.mid(FSpan->first, FSpan->second - FSpan->first);
    }
    // Hands each entry of the list to AEntry in order; false when the list is
    // no JSON array or AEntry refuses an entry.
    bool ForEachFile(const std::function<bool(const TJSONValue&)>& AEntry) const {
        return WalkFiles([&](qsizetype start, qsizetype end) {
            const std::unique_ptr<TJSONValue> entry = TJSONValue::ParseJSONValue(FText.mid(start, end - start));
            return entry && AEntry(*entry);
        });
    }
    // The entries of the list as spans of the text, not read.
    bool WalkFiles(const std::function<bool(qsizetype, qsizetype)>& AEntry) const {
        if (!FSpan || FText[FSpan->first] != '[')
            return false;
        TRawScanner scanner(FText);
        const qsizetype end = FSpan->second;
        qsizetype pos = scanner.BlanksEnd(FSpan->first + 1);
        // An empty list succeeds without a call to AEntry. The closing bracket must also be the
        // last byte of the span.
        if (pos < end && FText[pos] == ']')
            return pos + 1 == end;
        for (;;) {
            // For [1,2] with a span of 0 to 5, the entries are 1 to 2 and 3 to 4, and the bracket
            // at 4 ends the walk. In [1,] the second value is empty, so valueEnd equals pos and
            // the list is refused.
            const qsizetype valueEnd = scanner.ValueEnd(pos);
            if (valueEnd <= pos || valueEnd > end)
                return false;
            if (!AEntry(pos, valueEnd))
                return false;
            pos = scanner.BlanksEnd(valueEnd);
            if (pos >= end)
                return false;
            if (FText[pos] == ']')
                return pos + 1 == end;
            if (FText[pos] != ',')
                return false;
            pos = scanner.BlanksEnd(pos + 1);
        }
    }

private:
    const QByteArray& FText;
    std::optional<std::pair<qsizetype, qsizetype>> FSpan;
    std::unique_ptr<TJSONObject> FRoot;
};

} // namespace

std::optional<QByteArray> RawFilesText(const QByteArray& manifest) {
    const TManifestReader reader(manifest);
    if (!reader.Root())
        return std::nullopt;
    // The list must be JSON too.
    if (!reader.ForEachFile([](const TJSONValue&) { return true; }))
        return std::nullopt;
    return reader.RawFiles();
}

std::optional<int64_t> FileCount(const QByteArray& manifest) {
    const TManifestReader reader(manifest, false);
    int64_t count = 0;
    // The callback returns true for each entry, so the walk runs to the end. An empty list counts
    // as 0, not as nullopt.
    if (!reader.WalkFiles([&](qsizetype, qsizetype) { return ++count > 0; }))
        return std::nullopt;
    return count;
}

bool ConvertTo(const QByteArray& manifest, QIODevice& out) {
    const TManifestReader reader(manifest);
    const TJSONObject* root = reader.Root();
    if (!root)
        return false;

    QXmlStreamWriter writer(&out);
    writer.writeStartDocument();
    writer.writeStartElement(Root);
    // GetValue tells a missing member, which is simply left out, from one of the wrong kind, which
    // fails the conversion.
    if (root->GetValue(PadVersionCode)) {
        const std::optional<int64_t> code = WholeNumber(root->GetNumber(PadVersionCode));
        if (!code)
            return false;
        writer.writeAttribute(PadVersionCode, QString::number(*code));
    }
    if (root->GetValue(Data)) {
        const TJSONObject* data = root->GetObject(Data);
        if (!data)
            return false;
        writer.writeStartElement(Data);
        if (data->GetValue(Hash)) {
            const TJSONString* hash = data->GetString(Hash);
            if (!hash || !IsXmlText(hash->Value()))
                return false;
            writer.writeAttribute(Hash, hash->Value());
        }
        if (data->GetValue(FilesMember)) {
            // Attributes must precede child elements, so the digest is taken from the raw span
            // before the first entry is written.
            const std::optional<QByteArray> raw = reader.RawFiles();
            // GetArray sees the substituted "[]", so a "files" value that is no array is refused
            // later, by the bracket test in WalkFiles.
            if (!data->GetArray(FilesMember) || !raw)
                return false;
            writer.writeAttribute(RealHash,
                                  QString::fromLatin1(QCryptographicHash::hash(*raw, QCryptographicHash::Md5).toHex()));
            const bool listed = reader.ForEachFile([&](const TJSONValue& value) {
                const auto* entry = dynamic_cast<const TJSONObject*>(&value);
                if (!entry)
                    return false;
                const TJSONString* path = entry->GetString(Path);
                const std::optional<int64_t> size = WholeNumber(entry->GetNumber(Size));
                if (!path || !IsXmlText(path->Value()) || !size || *size < 0)
                    return false;
                // The element stays open for attributes until the next write closes it.
                writer.writeEmptyElement(File);
                writer.writeAttribute(Path, path->Value());
                writer.writeAttribute(Size, QString::number(*size));
                // Stops the walk as soon as the output device fails, instead of going through the
                // remaining entries.
                return !writer.hasError();
            });
            if (!listed)
                return false;
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return !writer.hasError();
}

std::optional<QByteArray> Convert(const QByteArray& manifest) {
    QByteArray xml;
    QBuffer buffer(&xml);
    buffer.open(QIODevice::WriteOnly);
    if (!ConvertTo(manifest, buffer))
        return std::nullopt;
    return xml;
}

} // namespace CompleteXml

bool CompleteJsonToXml(const QString& JsonPath, const QString& XmlPath) {
    QFile file(JsonPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() > CompleteXml::MaxManifestBytes)
        return false;
    // Asks for one byte above the limit, so a file that grew after the size check is noticed
    // rather than silently cut.
    const QByteArray manifest = file.read(CompleteXml::MaxManifestBytes + 1);
    if (manifest.size() > CompleteXml::MaxManifestBytes || file.error() != QFileDevice::NoError)
        return false;
    // Written straight into the file, never whole in memory.
    QSaveFile xml(XmlPath);
    if (!xml.open(QIODevice::WriteOnly))
        return false;
    if (!CompleteXml::ConvertTo(manifest, xml)) {
        // QSaveFile replaces the target on commit, so cancelling leaves an existing XML file as it
        // was.
        xml.cancelWriting();
        return false;
    }
    return xml.commit();
}
