#pragma once
// Builds small Windows PE images with a resource section: the version
// reader's test files, and the stand-in module the updater carries, so
// neither needs anyone's executable.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>

namespace petest {

struct TStringTable {
    QString Name; // "041104b0": language then code page, in hexadecimal
    QList<std::pair<QString, QString>> Strings;
};

struct TVersionSpec {
    QList<uint32_t> Translations; // language in the low word, code page in the high word
    QList<TStringTable> Tables;
    bool WithVarFileInfo = true;
};

// A node of a version block: header, key, value and children, each aligned on 4 bytes.
QByteArray VersionNode(const QString& key, uint16_t type, uint16_t valueLength, const QByteArray& value,
                       const QList<QByteArray>& children = {});
// A whole VS_VERSIONINFO block.
QByteArray VersionBlock(const TVersionSpec& spec);

struct TPeOptions {
    bool Pe32Plus = false;
    // The RT_VERSION resource's data; without it the image has only an icon resource.
    std::optional<QByteArray> VersionData;
    // Marks the image as a DLL rather than a program.
    bool Dll = false;
};

// An image and the file offsets of the fields tests damage.
struct TPeImage {
    QByteArray Bytes;
    qsizetype NewHeaderField = 0;      // e_lfanew
    qsizetype DirectoryCountField = 0; // NumberOfRvaAndSizes
    qsizetype ResourceDirectory = 0;   // RVA and size of the resource data directory
    qsizetype SectionHeader = 0;
    qsizetype ResourceRoot = 0;  // the root resource directory
    qsizetype TypeEntry = 0;     // the root's one entry (type id, sub-directory)
    qsizetype LanguageEntry = 0; // the language level's one entry (points at the data entry)
    qsizetype DataEntry = 0;     // RVA and size of the resource data
    qsizetype Data = 0;          // the resource data itself
};

TPeImage BuildPe(const TPeOptions& options);

void PutU16(QByteArray& bytes, qsizetype at, uint16_t value);
void PutU32(QByteArray& bytes, qsizetype at, uint32_t value);

} // namespace petest
