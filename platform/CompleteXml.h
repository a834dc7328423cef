#pragma once
// Our own stand-in for the maker's library function that turns a backup's
// manifest "complete" into XML for the restore.
//
// The manifest is one JSON object:
//   {"version":2,"device":D,"padversioncode":V,"date":T,
//    "data":{"num":n,"size":s,"hash":H,"files":[{"path":P,"size":S},...]}}
// and the XML it gives:
//   <complete padversioncode="V">
//     <data hash="H" realHash="R"><file path="P" size="S"/>...</data>
//   </complete>
// where R is the MD5 (32 lower-case hexadecimal digits) of the bytes that
// stand in the manifest as the value of "files", exactly as written there: a
// manifest whose file list was changed after it was written no longer has
// R equal to H. Members that are missing give no attribute or element; a
// member of the wrong kind, a file entry without a text "path" or with a
// "size" that is no whole number of at least 0, or a text that XML cannot
// carry makes the conversion fail.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

class QIODevice;

namespace CompleteXml {
inline const QString Root = QStringLiteral("complete");
inline const QString PadVersionCode = QStringLiteral("padversioncode");
inline const QString Data = QStringLiteral("data");
inline const QString Hash = QStringLiteral("hash");
inline const QString RealHash = QStringLiteral("realHash");
inline const QString File = QStringLiteral("file");
inline const QString Path = QStringLiteral("path");
inline const QString Size = QStringLiteral("size");

// What a backup of a tablet can come to: a manifest larger than this, or one
// listing more files, is not one the backup wrote (a tablet's app keeps some
// ten thousand photos with a few files each).
inline constexpr int64_t MaxManifestBytes = 64 * 1024 * 1024;
inline constexpr int64_t MaxManifestFiles = 500000;

// Writes the XML (UTF-8) of a manifest's bytes to out, the file list entry by
// entry, so that no tree holds the whole list; false when they are not a
// manifest (out then holds part of the XML).
bool ConvertTo(const QByteArray& manifest, QIODevice& out);
// The same into memory; nullopt when they are not a manifest.
std::optional<QByteArray> Convert(const QByteArray& manifest);
// How many entries the file list of a manifest holds, counted by its commas
// and brackets without reading the entries (so at little cost, before any
// conversion); nullopt when there is no list to count.
std::optional<int64_t> FileCount(const QByteArray& manifest);
// The bytes of the value of "files" in the first "data" member, as written;
// nullopt when the text is no JSON object or has no such member.
std::optional<QByteArray> RawFilesText(const QByteArray& manifest);
} // namespace CompleteXml

// Reads the manifest file and writes its XML file (replacing it whole, never
// held whole in memory); false
// when the manifest cannot be read, is not one, or the XML cannot be written.
bool CompleteJsonToXml(const QString& JsonPath, const QString& XmlPath);
