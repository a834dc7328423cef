#include "platform/CompleteXml.h"

#include "platform/Json.h"
#include "platform/SysUtils.h"

#include <QCryptographicHash>
#include <QFile>
#include <QXmlStreamWriter>

namespace CompleteXml {

namespace {

const QString FilesMember = QStringLiteral("files");

// Walks JSON text that the reader has already accepted, to find where a
// member's value stands in it.
class TRawScanner {
public:
    explicit TRawScanner(const QByteArray& text) : FText(text) {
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

private:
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

std::optional<int64_t> WholeNumber(const TJSONNumber* number) {
    if (!number)
        return std::nullopt;
    try {
        return number->AsInt64();
    } catch (const EConvertError&) {
        return std::nullopt;
    }
}

// RawFilesText of a text the JSON reader has accepted.
std::optional<QByteArray> ScanFilesText(const QByteArray& manifest) {
    TRawScanner scanner(manifest);
    if (!scanner.AtObject() || !scanner.FindMember(Data))
        return std::nullopt;
    const auto files = scanner.FindMember(FilesMember);
    if (!files || files->second <= files->first)
        return std::nullopt;
    return manifest.mid(files->first, files->second - files->first);
}

} // namespace

std::optional<QByteArray> RawFilesText(const QByteArray& manifest) {
    if (!ParseJSONObject(manifest))
        return std::nullopt;
    return ScanFilesText(manifest);
}

std::optional<QByteArray> Convert(const QByteArray& manifest) {
    const std::unique_ptr<TJSONObject> root = ParseJSONObject(manifest);
    if (!root)
        return std::nullopt;

    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartDocument();
    writer.writeStartElement(Root);
    if (root->GetValue(PadVersionCode)) {
        const std::optional<int64_t> code = WholeNumber(root->GetNumber(PadVersionCode));
        if (!code)
            return std::nullopt;
        writer.writeAttribute(PadVersionCode, QString::number(*code));
    }
    if (root->GetValue(Data)) {
        const TJSONObject* data = root->GetObject(Data);
        if (!data)
            return std::nullopt;
        writer.writeStartElement(Data);
        if (data->GetValue(Hash)) {
            const TJSONString* hash = data->GetString(Hash);
            if (!hash || !IsXmlText(hash->Value()))
                return std::nullopt;
            writer.writeAttribute(Hash, hash->Value());
        }
        if (data->GetValue(FilesMember)) {
            const TJSONArray* files = data->GetArray(FilesMember);
            const std::optional<QByteArray> raw = ScanFilesText(manifest);
            if (!files || !raw)
                return std::nullopt;
            writer.writeAttribute(RealHash,
                                  QString::fromLatin1(QCryptographicHash::hash(*raw, QCryptographicHash::Md5).toHex()));
            for (int i = 0; i < files->Count(); ++i) {
                const auto* entry = dynamic_cast<const TJSONObject*>(files->Items(i));
                if (!entry)
                    return std::nullopt;
                const TJSONString* path = entry->GetString(Path);
                const std::optional<int64_t> size = WholeNumber(entry->GetNumber(Size));
                if (!path || !IsXmlText(path->Value()) || !size || *size < 0)
                    return std::nullopt;
                writer.writeEmptyElement(File);
                writer.writeAttribute(Path, path->Value());
                writer.writeAttribute(Size, QString::number(*size));
            }
        }
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    if (writer.hasError())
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
    const QByteArray manifest = file.read(CompleteXml::MaxManifestBytes + 1);
    if (manifest.size() > CompleteXml::MaxManifestBytes || file.error() != QFileDevice::NoError)
        return false;
    const std::optional<QByteArray> xml = CompleteXml::Convert(manifest);
    return xml && SaveWholeFile(XmlPath, *xml);
}
