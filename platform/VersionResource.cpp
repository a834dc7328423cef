/*
 * Finds the version block inside a PE image and looks up values in it. TPeImage goes from the
 * headers to the section table and down the three-level resource tree, with each file read passing
 * through the bounds check of TImageReader. The order matters: ReadHeaders fills the section list
 * that RvaToOffset searches, and the resource base and size must be set before ReadResource is
 * used. VerQueryValue needs only the returned bytes and parses them node by node with ReadNode. A
 * failure at any step ends in an empty array or nullopt.
 */
#include "platform/VersionResource.h"

#include <QFile>
#include <QIODevice>
#include <QtEndian>
#include <algorithm>
#include <cstdint>

namespace {

// Layout of the PE file and its resource tree (offsets in bytes).
namespace Pe {
constexpr uint16_t DosSignature = 0x5A4D; // "MZ"
constexpr uint64_t DosNewHeaderOffset = 0x3C;
constexpr uint32_t NtSignature = 0x00004550; // "PE\0\0"
constexpr uint64_t FileHeaderSize = 20;
constexpr uint64_t NumberOfSectionsOffset = 2;      // in the file header
constexpr uint64_t SizeOfOptionalHeaderOffset = 16; // in the file header
constexpr uint16_t Pe32Magic = 0x10B;
constexpr uint16_t Pe32PlusMagic = 0x20B;
// PE32+ widens several fields ahead of the directory count, which moves it 16 bytes further: 92
// becomes 108.
constexpr uint64_t Pe32DirectoryCountOffset = 92; // in the optional header
constexpr uint64_t Pe32PlusDirectoryCountOffset = 108;
constexpr uint32_t ResourceDirectoryIndex = 2;
constexpr uint64_t DataDirectorySize = 8;
constexpr uint64_t SectionHeaderSize = 40;
constexpr uint64_t SectionVirtualSizeOffset = 8;
constexpr uint64_t SectionVirtualAddressOffset = 12;
constexpr uint64_t SectionRawSizeOffset = 16;
constexpr uint64_t SectionRawPointerOffset = 20;

constexpr uint64_t ResourceDirectoryHeaderSize = 16;
constexpr uint64_t NamedEntryCountOffset = 12;
constexpr uint64_t IdEntryCountOffset = 14;
constexpr uint64_t ResourceEntrySize = 8;
constexpr uint64_t DataEntrySize = 16;
// The same top bit has two meanings: in an entry's first number it marks a string name, in the
// second a subdirectory. The other 31 bits of the second number are an offset from the root of the
// tree.
constexpr uint32_t NameIsString = 0x80000000;
constexpr uint32_t EntryIsDirectory = 0x80000000;
constexpr uint32_t RtVersion = 16;
constexpr uint32_t VsVersionInfoId = 1;
} // namespace Pe

// A VS_VERSIONINFO block is at most 64 KiB (its length is a 16-bit number).
constexpr uint64_t MaxVersionBlockSize = 0xFFFF;
constexpr qsizetype BlockHeaderSize = 6; // wLength, wValueLength, wType
constexpr uint16_t TextValueType = 1;

// Reads at absolute offsets of a seekable device, refusing anything that does
// not lie wholly inside it.
class TImageReader {
public:
    // A sequential device cannot seek, so it gets size 0 and no byte of it can be read.
    explicit TImageReader(QIODevice& device)
        : FDevice(device), FSize(device.isSequential() ? 0 : uint64_t(std::max<qint64>(device.size(), 0))) {}

    bool Read(uint64_t offset, uint64_t count, QByteArray& out) {
        // The offset is tested first so that FSize - offset cannot go below zero. Testing offset +
        // count instead could wrap around and let a huge count through.
        if (offset > FSize || count > FSize - offset || !FDevice.seek(qint64(offset)))
            return false;
        out = FDevice.read(qint64(count));
        // A short read counts as a failure, so callers may use all count bytes without testing the
        // size again.
        return uint64_t(out.size()) == count;
    }
    bool U16(uint64_t offset, uint16_t& value) { return LittleEndian(offset, value); }
    bool U32(uint64_t offset, uint32_t& value) { return LittleEndian(offset, value); }

private:
    template <typename T> bool LittleEndian(uint64_t offset, T& value) {
        QByteArray b;
        if (!Read(offset, sizeof(T), b))
            return false;
        value = qFromLittleEndian<T>(b.constData());
        return true;
    }

    QIODevice& FDevice;
    uint64_t FSize;
};

struct TSection {
    uint32_t VirtualAddress = 0;
    uint32_t VirtualSize = 0;
    uint32_t RawSize = 0;
    uint32_t RawPointer = 0;
};

// Serves one VersionBlock call per object, since ReadSections appends to FSections without
// clearing it.
class TPeImage {
public:
    explicit TPeImage(QIODevice& device) : FReader(device) {}

    QByteArray VersionBlock() {
        uint32_t resourceRva = 0, resourceSize = 0;
        // The header gives the resource tree as a memory address, which must be turned into a file
        // offset before the tree can be read. The whole tree has to lie in one section's raw data.
        if (!ReadHeaders(resourceRva, resourceSize) || !RvaToOffset(resourceRva, resourceSize, FResourceBase))
            return {};
        FResourceSize = resourceSize;
        uint32_t entry = 0;
        // type -> name -> language -> data entry
        if (!FindEntry(0, Pe::RtVersion, true, entry) || !(entry & Pe::EntryIsDirectory))
            return {};
        if (!FindEntry(entry & ~Pe::EntryIsDirectory, Pe::VsVersionInfoId, false, entry) ||
            !(entry & Pe::EntryIsDirectory))
            return {};
        // The language level takes the first entry, whatever its language. Here the directory bit
        // must be clear, because the target has to be a data entry and not a fourth level.
        if (!FirstEntry(entry & ~Pe::EntryIsDirectory, entry) || (entry & Pe::EntryIsDirectory))
            return {};
        return ReadDataEntry(entry);
    }

private:
    bool ReadHeaders(uint32_t& resourceRva, uint32_t& resourceSize) {
        uint16_t dosSignature = 0;
        uint32_t ntOffset = 0, ntSignature = 0;
        if (!FReader.U16(0, dosSignature) || dosSignature != Pe::DosSignature ||
            !FReader.U32(Pe::DosNewHeaderOffset, ntOffset) || !FReader.U32(ntOffset, ntSignature) ||
            ntSignature != Pe::NtSignature)
            return false;
        // The 4 skips the signature. With ntOffset 0x80 the file header is at 0x84 and the
        // optional header at 0x98. The sums are made in 64 bits so that a large ntOffset cannot
        // wrap.
        const uint64_t fileHeader = uint64_t(ntOffset) + 4;
        const uint64_t optionalHeader = fileHeader + Pe::FileHeaderSize;
        uint16_t sectionCount = 0, optionalSize = 0, magic = 0;
        if (!FReader.U16(fileHeader + Pe::NumberOfSectionsOffset, sectionCount) ||
            !FReader.U16(fileHeader + Pe::SizeOfOptionalHeaderOffset, optionalSize) ||
            !FReader.U16(optionalHeader, magic))
            return false;
        uint64_t countOffset = 0;
        if (magic == Pe::Pe32Magic)
            countOffset = Pe::Pe32DirectoryCountOffset;
        else if (magic == Pe::Pe32PlusMagic)
            countOffset = Pe::Pe32PlusDirectoryCountOffset;
        else
            return false;
        uint32_t directoryCount = 0;
        // The directories follow the 4-byte count, 8 bytes each. For PE32 this is 92 + 4 + 2 * 8 =
        // 112, for PE32+ 128.
        const uint64_t resourceDirectory =
            countOffset + 4 + uint64_t(Pe::ResourceDirectoryIndex) * Pe::DataDirectorySize;
        // The count must reach the resource directory, and its 8 bytes must end inside the
        // declared optional header; for PE32 that takes at least 120 bytes. Otherwise the bytes
        // read would belong to the section table.
        if (!FReader.U32(optionalHeader + countOffset, directoryCount) ||
            directoryCount <= Pe::ResourceDirectoryIndex ||
            resourceDirectory + Pe::DataDirectorySize > optionalSize ||
            !FReader.U32(optionalHeader + resourceDirectory, resourceRva) ||
            !FReader.U32(optionalHeader + resourceDirectory + 4, resourceSize) || resourceSize == 0)
            return false;
        // The section table starts where the declared size of the optional header ends, so that
        // size is used and not a fixed one.
        return ReadSections(optionalHeader + optionalSize, sectionCount);
    }

    bool ReadSections(uint64_t table, uint16_t count) {
        QByteArray bytes;
        if (!FReader.Read(table, uint64_t(count) * Pe::SectionHeaderSize, bytes))
            return false;
        for (uint16_t i = 0; i < count; ++i) {
            const char* h = bytes.constData() + i * Pe::SectionHeaderSize;
            FSections.push_back({qFromLittleEndian<uint32_t>(h + Pe::SectionVirtualAddressOffset),
                                 qFromLittleEndian<uint32_t>(h + Pe::SectionVirtualSizeOffset),
                                 qFromLittleEndian<uint32_t>(h + Pe::SectionRawSizeOffset),
                                 qFromLittleEndian<uint32_t>(h + Pe::SectionRawPointerOffset)});
        }
        return true;
    }

    // The file offset of [rva, rva + size) when it lies wholly in one section's raw data.
    bool RvaToOffset(uint32_t rva, uint64_t size, uint64_t& offset) const {
        for (const TSection& s : FSections) {
            if (rva < s.VirtualAddress)
                continue;
            // With a section at 0x1000 whose raw data starts at 0x400, address 0x1010 is 0x10 into
            // the section and so at file offset 0x410.
            const uint64_t inSection = uint64_t(rva) - s.VirtualAddress;
            // The raw size is the limit because a section can be larger in memory than in the
            // file, and the rest has no bytes to read. Both terms come from 32-bit numbers, so the
            // 64-bit sum cannot overflow.
            if (inSection + size <= s.RawSize) {
                offset = uint64_t(s.RawPointer) + inSection;
                return true;
            }
        }
        return false;
    }

    // Reads size bytes at an offset relative to the resource tree's root.
    bool ReadResource(uint64_t offset, uint64_t size, QByteArray& out) {
        // Keeps tree offsets inside the declared resource size, with the same subtraction order as
        // TImageReader::Read and for the same reason.
        return offset <= FResourceSize && size <= FResourceSize - offset &&
               FReader.Read(FResourceBase + offset, size, out);
    }

    // Reads the entries of one directory in one piece, named ones first and numeric ones after
    // them. One named and two numeric entries give 3 * 8 = 24 bytes. Both counts are 16-bit
    // numbers, so their sum cannot overflow.
    bool ReadDirectory(uint64_t offset, uint32_t& namedCount, QByteArray& entries) {
        QByteArray header;
        if (!ReadResource(offset, Pe::ResourceDirectoryHeaderSize, header))
            return false;
        namedCount = qFromLittleEndian<uint16_t>(header.constData() + Pe::NamedEntryCountOffset);
        const uint32_t idCount = qFromLittleEndian<uint16_t>(header.constData() + Pe::IdEntryCountOffset);
        return ReadResource(offset + Pe::ResourceDirectoryHeaderSize,
                            uint64_t(namedCount + idCount) * Pe::ResourceEntrySize, entries);
    }

    // The entry with a numeric id; with exactOnly false the first entry stands
    // in when the id is missing.
    bool FindEntry(uint64_t directory, uint32_t id, bool exactOnly, uint32_t& target) {
        // The target is handed back with its directory bit, which the caller tests and strips
        // before using the rest as an offset.
        uint32_t namedCount = 0;
        QByteArray entries;
        if (!ReadDirectory(directory, namedCount, entries) || entries.isEmpty())
            return false;
        for (qsizetype at = 0; at < entries.size(); at += Pe::ResourceEntrySize) {
            const uint32_t name = qFromLittleEndian<uint32_t>(entries.constData() + at);
            if (!(name & Pe::NameIsString) && name == id) {
                target = qFromLittleEndian<uint32_t>(entries.constData() + at + 4);
                return true;
            }
        }
        if (exactOnly)
            return false;
        // The entries are not empty here, so the first 8 bytes exist.
        target = qFromLittleEndian<uint32_t>(entries.constData() + 4);
        return true;
    }

    bool FirstEntry(uint64_t directory, uint32_t& target) {
        uint32_t namedCount = 0;
        QByteArray entries;
        if (!ReadDirectory(directory, namedCount, entries) || entries.isEmpty())
            return false;
        target = qFromLittleEndian<uint32_t>(entries.constData() + 4);
        return true;
    }

    QByteArray ReadDataEntry(uint64_t offset) {
        QByteArray entry;
        if (!ReadResource(offset, Pe::DataEntrySize, entry))
            return {};
        // Unlike the offsets inside the tree, the address in a data entry is relative to the
        // image, so it goes through RvaToOffset and not ReadResource.
        const uint32_t dataRva = qFromLittleEndian<uint32_t>(entry.constData());
        // A larger declared size is cut to 65535, since the block's own 16-bit length could not
        // cover more.
        const uint64_t size =
            std::min<uint64_t>(qFromLittleEndian<uint32_t>(entry.constData() + 4), MaxVersionBlockSize);
        uint64_t dataOffset = 0;
        QByteArray data;
        if (size < uint64_t(BlockHeaderSize) || !RvaToOffset(dataRva, size, dataOffset) ||
            !FReader.Read(dataOffset, size, data))
            return {};
        // The block's own length decides what is returned: for a resource of 0x300 bytes whose
        // block says 0x2F8, the last 8 bytes are dropped.
        const uint16_t blockLength = qFromLittleEndian<uint16_t>(data.constData());
        if (blockLength < BlockHeaderSize || blockLength > data.size())
            return {};
        return data.left(blockLength);
    }

    TImageReader FReader;
    std::vector<TSection> FSections;
    uint64_t FResourceBase = 0;
    uint64_t FResourceSize = 0;
};

// One node of the version block: a key, a value and the children behind it.
// Offsets are from the start of the block, which the format aligns on 4 bytes.
struct TVersionNode {
    // End is the first offset past the node. ReadNode clamps the other offsets to it, so value and
    // children stay inside the node, and ChildrenStart equals End when there are no children.
    qsizetype End = 0;
    QString Key;
    qsizetype ValueStart = 0;
    qsizetype ValueSize = 0;
    qsizetype ChildrenStart = 0;
};

qsizetype AlignUp4(qsizetype offset) {
    // 5 becomes 8, while 8 stays 8.
    return (offset + 3) & ~qsizetype(3);
}

bool ReadNode(const QByteArray& block, qsizetype start, qsizetype limit, TVersionNode& node) {
    // The numbers are signed, so a limit below 6 gives a negative bound and even start 0 is
    // refused; an empty block fails here.
    if (start < 0 || limit > block.size() || start > limit - BlockHeaderSize)
        return false;
    const char* p = block.constData();
    const qsizetype length = qFromLittleEndian<uint16_t>(p + start);
    const qsizetype valueLength = qFromLittleEndian<uint16_t>(p + start + 2);
    const uint16_t type = qFromLittleEndian<uint16_t>(p + start + 4);
    // A length below 6 would let the walk in VerQueryValue stand still, and one past the limit
    // would reach into the parent's next child.
    if (length < BlockHeaderSize || length > limit - start)
        return false;
    node.End = start + length;
    node.Key.clear();
    qsizetype at = start + BlockHeaderSize;
    for (;; at += 2) {
        if (at + 2 > node.End)
            return false; // the key has no terminating zero inside the node
        const char16_t c = qFromLittleEndian<char16_t>(p + at);
        if (c == 0)
            break;
        node.Key += QChar(c);
    }
    // The value starts on the next multiple of 4 after the terminating zero. The root key
    // VS_VERSION_INFO has 15 characters, so its zero is at 6 + 30 = 36 and the value at 40, up
    // from 38.
    node.ValueStart = std::min(AlignUp4(at + 2), node.End);
    // A text value gives its length in UTF-16 units, a binary one in bytes.
    const qsizetype valueBytes = type == TextValueType ? valueLength * 2 : valueLength;
    node.ValueSize = std::min(valueBytes, node.End - node.ValueStart);
    // The declared size is used before clamping, so a value said to run past the node leaves no
    // children instead of having its own bytes read as some.
    node.ChildrenStart = std::min(AlignUp4(node.ValueStart + valueBytes), node.End);
    return true;
}

} // namespace

QByteArray GetFileVersionInfoBlock(QIODevice& image) {
    // The temporary keeps a reference to the device only during this call; the returned array owns
    // its bytes.
    return TPeImage(image).VersionBlock();
}

QByteArray GetFileVersionInfoBlock(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return GetFileVersionInfoBlock(file);
}

std::optional<QByteArray> VerQueryValue(const QByteArray& block, QStringView subBlock) {
    TVersionNode node;
    if (!ReadNode(block, 0, block.size(), node))
        return std::nullopt;
    // Goes down one level for each name in the path. Empty parts are skipped, so "\" has no names
    // and the root's own value is returned.
    for (QStringView name : subBlock.split(u'\\', Qt::SkipEmptyParts)) {
        TVersionNode child;
        bool found = false;
        // Every child is at least a header long, so the walk always moves on.
        for (qsizetype at = node.ChildrenStart; at < node.End; at = AlignUp4(child.End)) {
            // A malformed child ends the search even if a later sibling would match, because its
            // length is needed to find the next one. Children behind the match are not looked at.
            if (!ReadNode(block, at, node.End, child))
                return std::nullopt;
            if (name.compare(child.Key, Qt::CaseInsensitive) == 0) {
                found = true;
                break;
            }
        }
        if (!found)
            return std::nullopt;
        node = child;
    }
    // A node without a value gives an empty array, which differs from the nullopt of a missing
    // path.
    return block.mid(node.ValueStart, node.ValueSize);
}
