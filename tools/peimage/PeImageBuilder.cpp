/*
 * Assembles small PE images in memory: the headers, then one section holding a single resource.
 * VersionBlock builds version data from the inside out with VersionNode, and the caller passes the
 * result to BuildPe in its options. BuildPe returns the bytes together with the offsets of chosen
 * fields, which PutU16 and PutU32 can then overwrite in place. All numbers are stored
 * little-endian.
 */
#include "PeImageBuilder.h"

#include <QtEndian>

namespace petest {

namespace {

// The section is loaded at 0x1000 but lies at 0x200 in the file, so data 88 bytes into it has the
// RVA 0x1058 and the file offset 0x258.
constexpr uint32_t SectionRva = 0x1000;
constexpr qsizetype SectionFileOffset = 0x200;
// Set in an entry's target, it says that the offset leads to another directory; clear, to a data
// entry.
constexpr uint32_t SubDirectory = 0x80000000;

void AppendU16(QByteArray& b, uint16_t v) {
    char raw[2];
    qToLittleEndian(v, raw);
    b.append(raw, 2);
}

void AppendU32(QByteArray& b, uint32_t v) {
    char raw[4];
    qToLittleEndian(v, raw);
    b.append(raw, 4);
}

// Counts from the start of this array, so the padding is right only if the array itself ends up at
// a multiple of 4.
void Align4(QByteArray& b) {
    while (b.size() % 4)
        b.append('\0');
}

QByteArray Utf16z(const QString& text) {
    QByteArray b;
    for (const QChar c : text)
        AppendU16(b, c.unicode());
    return b + QByteArray(2, '\0');
}

// A resource directory with one entry.
QByteArray Directory(uint32_t id, uint32_t target) {
    // The header takes 16 bytes and its entry 8. BuildPe's fixed offsets 24, 48 and 72 rely on
    // these 24 bytes.
    QByteArray b(12, '\0');
    AppendU16(b, 0); // named entries
    AppendU16(b, 1); // id entries
    AppendU32(b, id);
    AppendU32(b, target);
    return b;
}

QByteArray FixedFileInfo() {
    QByteArray b;
    AppendU32(b, 0xFEEF04BD);
    AppendU32(b, 0x00010000);
    // The numeric file version stays zero; a version given by the caller appears only in the
    // string tables.
    while (b.size() < 52)
        AppendU32(b, 0);
    return b;
}

} // namespace

// Does not grow the array: both bytes must already be there.
void PutU16(QByteArray& bytes, qsizetype at, uint16_t value) {
    qToLittleEndian(value, bytes.data() + at);
}

void PutU32(QByteArray& bytes, qsizetype at, uint32_t value) {
    qToLittleEndian(value, bytes.data() + at);
}

// Writes the length, value length and type, then the key, the value and the children, each of
// these from a multiple of 4. The key "Translation" with one 4-byte value takes 6 + 24 bytes,
// padded to 32, and so has the length 36.
QByteArray VersionNode(const QString& key, uint16_t type, uint16_t valueLength, const QByteArray& value,
                       const QList<QByteArray>& children) {
    QByteArray b(6, '\0');
    b += Utf16z(key);
    Align4(b);
    b += value;
    for (const QByteArray& child : children) {
        // Padding goes before a child, never after the last, so it is not counted in that child's
        // own length.
        Align4(b);
        b += child;
    }
    // Known only now that the children are in. The field has 16 bits, so a block must stay below
    // 64 KiB.
    PutU16(b, 0, uint16_t(b.size()));
    PutU16(b, 2, valueLength);
    PutU16(b, 4, type);
    return b;
}

QByteArray VersionBlock(const TVersionSpec& spec) {
    QList<QByteArray> tables;
    for (const TStringTable& table : spec.Tables) {
        QList<QByteArray> strings;
        for (const auto& [name, text] : table.Strings) {
            const QByteArray value = Utf16z(text);
            // Text lengths count UTF-16 units with the terminator, so "1.2" gives 4; the binary
            // values below count bytes.
            strings << VersionNode(name, 1, uint16_t(value.size() / 2), value);
        }
        tables << VersionNode(table.Name, 1, 0, {}, strings);
    }
    QList<QByteArray> children{VersionNode(QStringLiteral("StringFileInfo"), 1, 0, {}, tables)};
    if (spec.WithVarFileInfo) {
        QByteArray translations;
        for (uint32_t t : spec.Translations)
            AppendU32(translations, t);
        const QByteArray var =
            VersionNode(QStringLiteral("Translation"), 0, uint16_t(translations.size()), translations);
        children << VersionNode(QStringLiteral("VarFileInfo"), 1, 0, {}, {var});
    }
    const QByteArray fixed = FixedFileInfo();
    return VersionNode(QStringLiteral("VS_VERSION_INFO"), 0, uint16_t(fixed.size()), fixed, children);
}

TPeImage BuildPe(const TPeOptions& options) {
    TPeImage image;
    QByteArray& b = image.Bytes;

    // DOS header, then the NT headers at 0x40.
    b = QByteArray(0x40, '\0');
    PutU16(b, 0, 0x5A4D);
    image.NewHeaderField = 0x3C;
    PutU32(b, 0x3C, 0x40);
    AppendU32(b, 0x00004550);

    const uint16_t optionalSize = options.Pe32Plus ? 240 : 224;
    AppendU16(b, options.Pe32Plus ? 0x8664 : 0x014C);
    AppendU16(b, 1); // one section
    AppendU32(b, 0);
    AppendU32(b, 0);
    AppendU32(b, 0);
    AppendU16(b, optionalSize);
    AppendU16(b, options.Dll ? 0x2102 : 0x0102); // executable, 32-bit words (, DLL)

    const qsizetype optional = b.size();
    b += QByteArray(optionalSize, '\0');
    PutU16(b, optional, options.Pe32Plus ? 0x20B : 0x10B);
    // The count sits right before the 16 directories of 8 bytes: 108 + 4 + 128 makes 240, and 92 +
    // 4 + 128 makes 224. The resource directory is the third, hence the skip of two.
    const qsizetype countOffset = optional + (options.Pe32Plus ? 108 : 92);
    image.DirectoryCountField = countOffset;
    PutU32(b, countOffset, 16);
    image.ResourceDirectory = countOffset + 4 + 2 * 8;

    // The resource section: type -> name -> language -> data entry -> data.
    QByteArray section;
    // Type 16 is a version resource. Without version data the tree keeps its shape, but a search
    // for that type finds nothing.
    const uint32_t typeId = options.VersionData ? 16 : 3;
    const QByteArray data = options.VersionData ? *options.VersionData : QByteArray(40, '\x11');
    // Targets count from the section's start: each directory points to the next, and the last to
    // the data entry at 72.
    section += Directory(typeId, SubDirectory | 24);
    section += Directory(1, SubDirectory | 48);
    section += Directory(0x0411, 72);
    const qsizetype dataEntry = section.size();
    AppendU32(section, 0); // data RVA, set below
    AppendU32(section, uint32_t(data.size()));
    AppendU32(section, 0);
    AppendU32(section, 0);
    Align4(section);
    const qsizetype dataOffset = section.size();
    // Unlike the directory targets, this is an RVA, so the section's address is added.
    PutU32(section, dataEntry, SectionRva + uint32_t(dataOffset));
    section += data;

    image.SectionHeader = b.size();
    QByteArray header(40, '\0');
    header.replace(0, 5, ".rsrc");
    PutU32(header, 8, uint32_t(section.size()));
    PutU32(header, 12, SectionRva);
    PutU32(header, 16, uint32_t(section.size()));
    PutU32(header, 20, uint32_t(SectionFileOffset));
    b += header;
    // These wait until the section is complete, because its size includes the data.
    PutU32(b, image.ResourceDirectory, SectionRva);
    PutU32(b, image.ResourceDirectory + 4, uint32_t(section.size()));

    // The headers must end before 0x200. With the larger optional header they take 368 bytes,
    // which leaves 144 zeros.
    b += QByteArray(SectionFileOffset - b.size(), '\0');
    image.ResourceRoot = b.size();
    // Skips the 16-byte directory header to reach the entry; the language directory starts at 48.
    image.TypeEntry = image.ResourceRoot + 16;
    image.LanguageEntry = image.ResourceRoot + 48 + 16;
    image.DataEntry = image.ResourceRoot + dataEntry;
    image.Data = image.ResourceRoot + dataOffset;
    b += section; // no padding after: a cut anywhere loses part of the data
    return image;
}

} // namespace petest
