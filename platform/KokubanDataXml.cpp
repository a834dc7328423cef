/*
 * Parses the JSON into an object tree, then builds a DOM document from it top down: root
 * attributes, one body element, and its child elements. Plain values pass through one filter that
 * accepts strings, numbers and Booleans, so a missing, null or nested value leaves its attribute
 * or flag element out instead of failing the conversion. The output string is assigned only after
 * the whole tree is built.
 */
#include "platform/KokubanDataXml.h"

#include "platform/Json.h"

#include <QDomDocument>

namespace {

namespace Json {
const QString Version = QStringLiteral("version");
const QString DataType = QStringLiteral("dataType");
const QString Data = QStringLiteral("data");
const QString KokubanType = QStringLiteral("mKokubanType");
const QString KokubanColor = QStringLiteral("kokubanColor");
const QString ReferenceNumber = QStringLiteral("calsReferenceNumber");
const QString Items = QStringLiteral("AllItemDatas");
const QString ItemIndex = QStringLiteral("Index");
const QString ItemKey = QStringLiteral("Key");
const QString ItemTitle = QStringLiteral("mTitle");
const QString ItemValue = QStringLiteral("mValue");
const QString OrganizeInfo = QStringLiteral("selectOrganizeInfo");
// These names serve both as the JSON members looked up and as the XML element names written.
const QString Flags[] = {OrganizeXml::IsRepresentative, OrganizeXml::IsFrequencyOfSubmission};
} // namespace Json

namespace Xml = OrganizeXml;

// The member's text (strings as they are, numbers as written, true/false) when
// it is a plain value.
bool PlainText(const TJSONValue* value, QString& text) {
    // JSON null is refused here because its Value() would otherwise put the word "null" into the
    // XML. An empty string passes and gives an empty attribute.
    if (!value || dynamic_cast<const TJSONObject*>(value) || dynamic_cast<const TJSONArray*>(value) ||
        dynamic_cast<const TJSONNull*>(value))
        return false;
    text = value->Value();
    return true;
}

bool MemberText(const TJSONObject& object, const QString& name, QString& text) {
    return PlainText(object.GetValue(name), text);
}

void CopyAttribute(QDomElement& element, const QString& attribute, const TJSONObject& object,
                   const QString& member) {
    QString text;
    if (MemberText(object, member, text))
        element.setAttribute(attribute, text);
}

} // namespace

bool ExtractKokubanDataXml(const QByteArray& JsonUtf8, QString& Xml) {
    Xml.clear();
    const std::unique_ptr<TJSONObject> json = ParseJSONObject(JsonUtf8);
    // Points into the tree that json owns, so json must stay alive until the last read.
    const TJSONObject* data = json ? json->GetObject(Json::Data) : nullptr;
    if (!data)
        return false;

    QDomDocument document;
    QDomElement root = document.createElement(Xml::Root);
    document.appendChild(root);
    CopyAttribute(root, Xml::Version, *json, Json::Version);
    CopyAttribute(root, Xml::DataType, *json, Json::DataType);
    CopyAttribute(root, Xml::ReferenceNumber, *data, Json::ReferenceNumber);
    CopyAttribute(root, Xml::KokubanType, *data, Json::KokubanType);
    CopyAttribute(root, Xml::KokubanColor, *data, Json::KokubanColor);
    // Read back from the attribute just set: "CALS" selects the cals element though the attribute
    // keeps its capitals, and a missing dataType compares as empty and gives normal.
    const bool isCals = root.attribute(Xml::DataType).compare(Xml::Cals, Qt::CaseInsensitive) == 0;
    QDomElement body = document.createElement(isCals ? Xml::Cals : Xml::Normal);
    root.appendChild(body);

    QDomElement kokubanInfo = document.createElement(Xml::KokubanInfo);
    body.appendChild(kokubanInfo);
    if (const TJSONArray* items = data->GetArray(Json::Items)) {
        for (int i = 0; i < items->Count(); ++i) {
            const auto* item = dynamic_cast<const TJSONObject*>(items->Items(i));
            // Entries that are not objects are skipped, but an object with none of the four
            // members still gives an empty item element.
            if (!item)
                continue;
            QDomElement entry = document.createElement(Xml::Item);
            CopyAttribute(entry, Xml::Index, *item, Json::ItemIndex);
            CopyAttribute(entry, Xml::Name, *item, Json::ItemKey);
            CopyAttribute(entry, Xml::Title, *item, Json::ItemTitle);
            CopyAttribute(entry, Xml::Value, *item, Json::ItemValue);
            kokubanInfo.appendChild(entry);
        }
    }

    QDomElement organizeInfo = document.createElement(Xml::OrganizeInfo);
    body.appendChild(organizeInfo);
    if (const TJSONObject* texts = data->GetObject(Json::OrganizeInfo)) {
        // Walks the pairs by position instead of by name, so the member names become data and
        // duplicates each give their own item, in order.
        for (int i = 0; i < texts->Count(); ++i) {
            const TJSONPair& pair = texts->Pairs(i);
            QString text;
            if (!PlainText(pair.JsonValue(), text))
                continue;
            QDomElement entry = document.createElement(Xml::Item);
            entry.setAttribute(Xml::Name, pair.Name());
            entry.setAttribute(Xml::Value, text);
            organizeInfo.appendChild(entry);
        }
    }

    for (const QString& flag : Json::Flags) {
        QString text;
        // A flag that is present but false is still written, as the text "false"; only a missing,
        // null or nested one is left out.
        if (!MemberText(*data, flag, text))
            continue;
        QDomElement element = document.createElement(flag);
        element.appendChild(document.createTextNode(text));
        body.appendChild(element);
    }

    // An indent of -1 adds no whitespace between elements.
    Xml = document.toString(-1);
    return true;
}
