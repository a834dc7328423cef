#pragma once
// Our own stand-in for the maker's library function that turns the tablet's
// blackboard JSON into the organize-information XML.
//
// The JSON is the blackboard file of a public-standard photo folder:
//   {"version": V, "dataType": "cals", "data": {"mKokubanType": T,
//    "kokubanColor": C, "calsReferenceNumber": N,
//    "AllItemDatas": [{"Index": i, "Key": name, "mTitle": title, "mValue": value}, ...],
//    "selectOrganizeInfo": {"daibunrui": text, ...},
//    "isRepresentative": b, "isFrequencyOfSubmission": b, ...}}
// and the XML it gives:
//   <KoujiInfo version="V" dataType="cals" referenceNumber="N" kokubanType="T" kokubanColor="C">
//     <cals>   ("normal" for another data type)
//       <kokubanInfo><item index="i" name="name" title="title" value="value"/>...</kokubanInfo>
//       <organizeInfo><item name="daibunrui" value="text"/>...</organizeInfo>
//       <isRepresentative>true</isRepresentative>...
//     </cals>
//   </KoujiInfo>
// Members that are missing give no attribute or element.

#include <QByteArray>
#include <QString>

// The names of the organize-information XML, for its writer here and its reader.
namespace OrganizeXml {
inline const QString Root = QStringLiteral("KoujiInfo");
inline const QString Version = QStringLiteral("version");
inline const QString DataType = QStringLiteral("dataType");
inline const QString Cals = QStringLiteral("cals");
inline const QString Normal = QStringLiteral("normal");
inline const QString ReferenceNumber = QStringLiteral("referenceNumber");
inline const QString KokubanType = QStringLiteral("kokubanType");
inline const QString KokubanColor = QStringLiteral("kokubanColor");
inline const QString KokubanInfo = QStringLiteral("kokubanInfo");
inline const QString OrganizeInfo = QStringLiteral("organizeInfo");
inline const QString Item = QStringLiteral("item");
inline const QString Index = QStringLiteral("index");
inline const QString Name = QStringLiteral("name");
inline const QString Title = QStringLiteral("title");
inline const QString Value = QStringLiteral("value");
inline const QString Type = QStringLiteral("type");
inline const QString IsRepresentative = QStringLiteral("isRepresentative");
inline const QString IsFrequencyOfSubmission = QStringLiteral("isFrequencyOfSubmission");
} // namespace OrganizeXml

// False, with Xml empty, when the text is not a JSON object with a "data" object.
bool ExtractKokubanDataXml(const QByteArray& JsonUtf8, QString& Xml);
