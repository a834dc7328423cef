/*
 * Reads sizes, orientation, shooting date, comments and thumbnails from JPEG streams by walking
 * their marker segments, and hands pixel decoding to the platform decoder. TJpegMarkerWalk yields
 * one segment at a time, and the public functions pick by marker byte what to read from it.
 * TJpegReader checks each read against the stream size and raises EJpegData, which the functions
 * using it catch. The stream's position is the one shared cursor: FindJpegSoi places it before a
 * walk, and helpers may move it freely because the walk returns to the segment end by itself.
 * ReadJpegFrameInfo puts the position back; ReadJpegInfoEx and ExtractJpegAppSegment do not.
 */
#include "Image/UnitJpegUtils.h"

#include "platform/JpegDecoder.h"

#include <QDate>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace {

// Markers this unit looks at.
namespace Marker {
constexpr uint8_t Prefix = 0xFF;
constexpr uint8_t Soi = 0xD8;
constexpr uint8_t Eoi = 0xD9;
constexpr uint8_t Sos = 0xDA;
constexpr uint8_t App0 = 0xE0;
constexpr uint8_t App1 = 0xE1;
constexpr uint8_t App13 = 0xED;
constexpr uint8_t Com = 0xFE;
} // namespace Marker

// EXIF (TIFF) tags and types this unit reads.
namespace Tiff {
constexpr uint16_t TagImageWidth = 256;
constexpr uint16_t TagImageLength = 257;
constexpr uint16_t TagCompression = 259;
constexpr uint16_t TagOrientation = 274;
constexpr uint16_t TagStripOffsets = 273;
constexpr uint16_t TagStripByteCounts = 279;
constexpr uint16_t TagJpegOffset = 513;
constexpr uint16_t TagJpegLength = 514;
constexpr uint16_t TagExifIfd = 34665;
constexpr uint16_t TagDateTimeOriginal = 36867;
constexpr uint16_t TypeByte = 1;
constexpr uint16_t TypeShort = 3;
constexpr uint16_t TypeUndefined = 7;
constexpr int EntrySize = 12;
constexpr int InlineTextLimit = 5; // texts shorter than this sit in the value field
} // namespace Tiff

constexpr int SoiHeaderOffset = 128; // a header some writers put before the JPEG
constexpr int SoiSearchBytes = 1024;
constexpr int MaxFillBytes = 15;
const QByteArray ExifSignature("Exif");
constexpr int ExifHeaderSize = 6; // "Exif" and two zero bytes before the TIFF block

// Raised inside this unit when the data runs out or contradicts itself; the
// public functions turn it into their documented empty results.
struct EJpegData {};

// Reads from a stream with every position and length checked against its size.
class TJpegReader {
public:
    // The size is taken once here, so the stream must not shrink or grow while a reader is in use.
    explicit TJpegReader(TStream& stream) : FStream(stream), FSize(stream.Size()) {}

    int64_t Size() const { return FSize; }
    int64_t Position() { return FStream.Position(); }
    int64_t Remaining() { return FSize - Position(); }
    // Subtracting instead of adding position and count keeps the test free of overflow. With a
    // size of 100, position 98 and count 3 compare 3 <= 2 and fail; position 100 with count 0
    // passes.
    bool Contains(int64_t position, int64_t count) const {
        return position >= 0 && count >= 0 && position <= FSize && count <= FSize - position;
    }

    // Refuses only negative positions. A position past the end is left for the next read to
    // reject, so a walk can step to the end of a truncated segment and then stop.
    void Seek(int64_t position) {
        if (position < 0)
            throw EJpegData();
        FStream.SetPosition(position);
    }
    uint8_t Byte() {
        uint8_t b;
        Read(&b, 1);
        return b;
    }
    uint16_t BigWord() {
        uint8_t b[2];
        Read(b, 2);
        return uint16_t(b[0] << 8 | b[1]);
    }
    QByteArray Bytes(int64_t count) {
        const int64_t at = Position();
        // Checked before the buffer is allocated, because counts can come straight from 32-bit
        // fields in the data and a false one could ask for gigabytes.
        if (!Contains(at, count))
            throw EJpegData();
        QByteArray bytes(qsizetype(count), Qt::Uninitialized);
        Read(bytes.data(), count);
        return bytes;
    }
    QByteArray BytesAt(int64_t position, int64_t count) {
        if (!Contains(position, count))
            throw EJpegData();
        Seek(position);
        return Bytes(count);
    }

private:
    void Read(void* buffer, int64_t count) {
        const int64_t at = Position();
        // A short read is treated like one that is out of range, so callers never go on with a
        // partly filled buffer.
        if (!Contains(at, count) || FStream.Read(buffer, count) != count)
            throw EJpegData();
    }

    TStream& FStream;
    int64_t FSize;
};

// C4, C8 and CC are left out of the range: they are Huffman tables, a reserved marker and
// arithmetic-coding conditions, not frame headers.
bool IsStartOfFrame(uint8_t m) {
    return (m >= 0xC0 && m <= 0xC3) || (m >= 0xC5 && m <= 0xC7) || (m >= 0xC9 && m <= 0xCB) ||
           (m >= 0xCD && m <= 0xCF);
}
// After the start of scan come entropy-coded bytes without length fields, so segments cannot be
// followed any further. FF 00 is a stuffed data byte there, not a marker.
bool EndsWalk(uint8_t m) {
    return m == 0x00 || m == Marker::Eoi || m == Marker::Sos || m == Marker::Prefix;
}
// Restart markers and the start-of-image marker stand alone. Skipping the latter lets a walk begin
// directly on the position FindJpegSoi returns.
bool HasNoLength(uint8_t m) {
    return m >= 0xD0 && m <= Marker::Soi;
}

// One marker segment: its marker byte, where its length field starts and where
// the segment ends (start + length).
struct TJpegSegment {
    uint8_t Marker = 0;
    int64_t Start = 0;
    // The length counts its own two bytes. With Start 4 and length 16, End is 20 and the payload
    // is the 14 bytes from 6 to 19. End is not checked against the stream; reading the payload
    // does that.
    int64_t End = 0;
    int64_t PayloadStart() const { return Start + 2; }
    int64_t PayloadSize() const { return End - PayloadStart(); }
};

// The marker walk shared by the readers. The lenient walk steps over up to 15
// bytes that are not FF and stops when fewer than four bytes remain; the strict
// walk stops at the first segment that does not begin with FF and lets a read
// past the end fail. Each call first moves to the end of the previous segment,
// whatever was read from it.
class TJpegMarkerWalk {
public:
    enum class TMode { Lenient, Strict };

    TJpegMarkerWalk(TJpegReader& in, TMode mode) : FIn(in), FMode(mode) {}

    // The next segment with a length, the reader just after its length field;
    // False when the walk ends.
    bool Next(TJpegSegment& segment) {
        // -1 means that no segment has been returned yet, so the first call starts wherever the
        // caller left the stream.
        if (FPendingEnd >= 0)
            FIn.Seek(FPendingEnd);
        FPendingEnd = -1;
        for (;;) {
            // Four bytes are the least a segment needs: two for the marker and two for the length.
            // The strict walk has no such test, so truncated data raises EJpegData, which sends
            // ReadJpegInfoEx to its fallback.
            if (FMode == TMode::Lenient && FIn.Remaining() < 4)
                return false;
            uint8_t prefix = FIn.Byte();
            uint8_t marker = FIn.Byte();
            if (prefix != Marker::Prefix) {
                if (FMode == TMode::Strict || !SkipToPrefix(prefix, marker))
                    return false;
            }
            if (EndsWalk(marker))
                return false;
            if (HasNoLength(marker))
                continue;
            segment.Marker = marker;
            segment.Start = FIn.Position();
            const uint16_t length = FIn.BigWord();
            // A length below 2 cannot cover its own field. Refusing it also guarantees that End
            // lies beyond the length field, so the walk moves forward with each segment.
            if (length < 2)
                throw EJpegData();
            segment.End = segment.Start + length;
            FPendingEnd = segment.End;
            return true;
        }
    }

private:
    // Slides a two-byte window forward until its first byte is FF. For the bytes 00 12 FF E1 the
    // caller passes 00 and 12; the first step gives 12 FF, the second FF E1, and E1 is the marker.
    bool SkipToPrefix(uint8_t& prefix, uint8_t& marker) {
        for (int i = 0; i < MaxFillBytes; ++i) {
            if (FIn.Remaining() < 1)
                return false;
            prefix = marker;
            marker = FIn.Byte();
            if (prefix == Marker::Prefix)
                return true;
        }
        return false;
    }

    TJpegReader& FIn;
    TMode FMode;
    // End of the segment last returned, or -1 when there is none to step over.
    int64_t FPendingEnd = -1;
};

struct TFrameHeader {
    TPixelFormat PixelFormat;
    int32_t Width;
    int32_t Height;
};

// The frame header after the length field: precision, height, width, components.
TFrameHeader ReadFrameHeader(TJpegReader& in) {
    // The sample precision is read only to step over it; the height follows before the width.
    in.Byte();
    const int32_t height = in.BigWord();
    const int32_t width = in.BigWord();
    const uint8_t components = in.Byte();
    // Any component count other than one, four included, is reported as 24-bit.
    return {components == 1 ? TPixelFormat::pf8bit : TPixelFormat::pf24bit, width, height};
}

bool PayloadStartsWithExif(TJpegReader& in, const TJpegSegment& segment) {
    // Without this test a very short APP1 segment would be compared with bytes of the segment
    // after it. Only the four letters are checked, not the two zero bytes that follow them.
    if (segment.PayloadSize() < ExifSignature.size())
        return false;
    return in.BytesAt(segment.PayloadStart(), ExifSignature.size()) == ExifSignature;
}

// ---- EXIF date ----------------------------------------------------------

bool IsControlTurnedBlank(uint8_t c) {
    // Zero, line feed (10), carriage return (13) and 31 are not converted. Zero ends the text
    // earlier; the others stay in it and make the parse fail.
    return (c >= 1 && c <= 9) || c == 11 || c == 12 || (c >= 14 && c <= 30);
}

// Reads text the way the platform's date-time parser does with the date format
// "YYYY:MM:DD", the time format "HH:MM:SS" and ':' as both separators: blanks
// around the parts, numbers of up to four digits, an optional time.
class TExifDateScanner {
public:
    explicit TExifDateScanner(const QByteArray& text) : FText(text) {}

    // Returns 0 for any text that does not fit completely. "2023:05:07 14:30:09" gives all six
    // parts, and "2023:05:07" alone gives midnight of that day.
    TDateTime Parse() {
        int y, mo, d, yearDigits;
        SkipBlanks();
        if (!Number(y, yearDigits) || !Separator() || !Number(mo) || !Separator() || !Number(d))
            return 0;
        int h = 0, mi = 0, s = 0;
        SkipBlanks();
        if (!AtEnd()) {
            if (!Number(h) || !Separator() || !Number(mi))
                return 0;
            // Seconds may be missing, but a second colon must be followed by a digit: "14:30" is
            // accepted, "14:30:" is not.
            if (Separator() && !Number(s))
                return 0;
            SkipBlanks();
            if (!AtEnd())
                return 0;
        }
        // The number of digits decides, not the value: "23" is expanded, while "0023" stays the
        // year 23. This has to come before the validity test, since 29 February depends on the
        // full year.
        if (yearDigits <= 2)
            y = ExpandTwoDigitYear(y);
        // Number cannot return a negative value, so the time parts need only upper limits. An
        // unset date of "0000:00:00 00:00:00" ends here, because QDate has no year 0.
        if (!QDate::isValid(y, mo, d) || h > 23 || mi > 59 || s > 59)
            return 0;
        return EncodeDateTime(y, mo, d, h, mi, s);
    }

private:
    bool AtEnd() const { return FPos >= FText.size(); }
    void SkipBlanks() {
        while (!AtEnd() && FText[FPos] == ' ')
            ++FPos;
    }
    bool Separator() {
        if (AtEnd() || FText[FPos] != ':')
            return false;
        ++FPos;
        return true;
    }
    bool Number(int& value) {
        int digits;
        return Number(value, digits);
    }
    bool Number(int& value, int& digits) {
        value = 0;
        digits = 0;
        // Stopping after four digits keeps the value at 9999 or less. A fifth digit stays unread
        // and then fails as a missing separator.
        while (!AtEnd() && digits < 4 && FText[FPos] >= '0' && FText[FPos] <= '9') {
            value = value * 10 + (FText[FPos] - '0');
            ++digits;
            ++FPos;
        }
        return digits > 0;
    }
    // Two-digit years fall into the 100 years that end 50 years after today.
    static int ExpandTwoDigitYear(int year) {
        int nowYear, mo, d, h, mi, s, ms;
        DecodeDateTime(Now(), nowYear, mo, d, h, mi, s, ms);
        // If the current year is 2030, base is 1980 and the century added is 1900. Then 80 becomes
        // 1980, while 79 becomes 1979, lies below base and moves on to 2079.
        const int base = nowYear - 50;
        year += base / 100 * 100;
        if (year < base)
            year += 100;
        return year;
    }

    QByteArray FText;
    qsizetype FPos = 0;
};

TDateTime ParseExifDateTime(QByteArray text) {
    // EXIF texts end with a zero byte that is included in their count, so the text is cut at the
    // first one; whatever follows it is ignored.
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    for (char& c : text) {
        if (IsControlTurnedBlank(uint8_t(c)))
            c = ' ';
    }
    return TExifDateScanner(text).Parse();
}

// ---- EXIF (TIFF) block -----------------------------------------------------

// One IFD entry: tag, type, count and the 4-byte value field (where the value
// sits when it fits, else its offset from the TIFF base).
struct TIfdEntry {
    uint16_t Tag;
    uint16_t Type;
    uint32_t Count;
    // An absolute stream position, unlike the directory offsets, which count from the TIFF base.
    int64_t FieldPosition;
};

// Reads numbers in the byte order the TIFF block declares. Methods ending in At take absolute
// stream positions, while the ifdOffset parameters are relative to the base; mixing the two reads
// the wrong bytes.
class TTiffReader {
public:
    TTiffReader(TJpegReader& in, int64_t base) : FIn(in), FBase(base) {
        FIn.Seek(base);
        const QByteArray order = FIn.Bytes(2);
        // Only "MM" selects big-endian; any other two bytes are read as little-endian.
        FBigEndian = order == "MM";
    }

    int64_t Base() const { return FBase; }
    // Tests only the first byte at the offset, so later reads there can still raise EJpegData. The
    // sum is made in 64 bits because a 32-bit offset could wrap.
    bool InsideStream(uint32_t offset) const { return FBase + int64_t(offset) < FIn.Size(); }

    uint16_t WordAt(int64_t position) {
        const QByteArray b = FIn.BytesAt(position, 2);
        // The casts keep bytes of 80 and above from being sign-extended where char is signed.
        const auto b0 = uint8_t(b[0]), b1 = uint8_t(b[1]);
        return FBigEndian ? uint16_t(b0 << 8 | b1) : uint16_t(b1 << 8 | b0);
    }
    uint32_t LongAt(int64_t position) {
        const QByteArray b = FIn.BytesAt(position, 4);
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            // Takes the most significant byte first in either order. Little-endian 08 00 00 00 is
            // read from index 3 down to 0 and gives 8.
            const int at = FBigEndian ? i : 3 - i;
            v = v << 8 | uint8_t(b[at]);
        }
        return v;
    }
    uint8_t ByteAt(int64_t position) { return uint8_t(FIn.BytesAt(position, 1)[0]); }

    // The entries of the IFD at offset (from the base); the whole directory
    // must lie in the stream.
    uint16_t EntryCount(uint32_t ifdOffset) { return WordAt(FBase + ifdOffset); }
    TIfdEntry Entry(uint32_t ifdOffset, int index) {
        // The 2 skips the directory's entry count. With the directory at offset 8, entry 2 starts
        // at base + 8 + 2 + 24 = base + 34, and its value field 8 bytes later.
        const int64_t at = FBase + int64_t(ifdOffset) + 2 + int64_t(index) * Tiff::EntrySize;
        return {WordAt(at), WordAt(at + 2), LongAt(at + 4), at + 8};
    }
    // Where the offset of the next IFD is stored.
    int64_t NextIfdLink(uint32_t ifdOffset, uint16_t count) {
        return FBase + int64_t(ifdOffset) + 2 + int64_t(count) * Tiff::EntrySize;
    }

    // A numeric value as TIFF lays it out in the value field.
    uint32_t Value(const TIfdEntry& e) {
        // Short values sit at the start of the four-byte field, so the width matters in big-endian
        // files: orientation 6 is stored as 00 06 00 00 and would read as 393216 if taken as a
        // long.
        switch (e.Type) {
        case Tiff::TypeByte:
            return ByteAt(e.FieldPosition);
        case Tiff::TypeShort:
            return WordAt(e.FieldPosition);
        case Tiff::TypeUndefined:
            if (e.Count == 1)
                return ByteAt(e.FieldPosition);
            if (e.Count == 2)
                return WordAt(e.FieldPosition);
            return LongAt(e.FieldPosition);
        default:
            return LongAt(e.FieldPosition);
        }
    }
    // The bytes of an ASCII value: inline when short, else at its offset.
    QByteArray Text(const TIfdEntry& e) {
        // The value field holds four bytes, so counts from 0 to 4 are inline. A usual EXIF date of
        // 20 bytes is reached through the offset in that field.
        if (e.Count < Tiff::InlineTextLimit)
            return FIn.BytesAt(e.FieldPosition, e.Count);
        return FIn.BytesAt(FBase + int64_t(LongAt(e.FieldPosition)), e.Count);
    }

private:
    TJpegReader& FIn;
    int64_t FBase;
    bool FBigEndian = false;
};

int ValidOrientation(uint32_t value) {
    // Anything outside the eight defined orientations becomes 1, the upright one.
    return value >= 1 && value <= 8 ? int(value) : 1;
}

TDateTime ReadDateTimeOriginal(TTiffReader& tiff, uint32_t exifIfd) {
    // The first matching entry decides, even if its text does not parse. A directory that runs
    // past the stream raises EJpegData, which costs ReadJpegInfoEx its whole record and not just
    // the date.
    const uint16_t count = tiff.EntryCount(exifIfd);
    for (int i = 0; i < count; ++i) {
        const TIfdEntry e = tiff.Entry(exifIfd, i);
        if (e.Tag == Tiff::TagDateTimeOriginal)
            return ParseExifDateTime(tiff.Text(e));
    }
    return 0;
}

// The thumbnail of IFD1; true when it was read.
bool ReadExifThumbnail(TJpegReader& in, TTiffReader& tiff, uint32_t ifd1, TJpegInfoExRec& rec) {
    const uint16_t count = tiff.EntryCount(ifd1);
    // Zero stands for not found. The strip tags and the JPEG tags fill the same two variables, so
    // if both are present the later entry wins.
    uint32_t offset = 0, length = 0;
    for (int i = 0; i < count; ++i) {
        const TIfdEntry e = tiff.Entry(ifd1, i);
        switch (e.Tag) {
        case Tiff::TagImageWidth:
        case Tiff::TagImageLength:
        case Tiff::TagCompression:
            tiff.Value(e); // described by the thumbnail's own frame header instead
            break;
        case Tiff::TagOrientation:
            rec.FExifThumRotatePos = ValidOrientation(tiff.Value(e));
            break;
        case Tiff::TagStripOffsets:
        case Tiff::TagJpegOffset:
            offset = tiff.Value(e);
            break;
        case Tiff::TagStripByteCounts:
        case Tiff::TagJpegLength:
            length = tiff.Value(e);
            break;
        default:
            break;
        }
    }
    const int64_t start = tiff.Base() + int64_t(offset);
    // The signed casts refuse values of 2^31 and above. On this return FExifThumRotatePos may
    // already have been set from the directory.
    if (offset == 0 || length == 0 || int32_t(offset) < 0 || int32_t(length) < 0 ||
        !in.Contains(start, length))
        return false;
    auto thumb = std::make_unique<rtl::TMemoryStream>();
    thumb->WriteBuffer(in.BytesAt(start, length));
    thumb->SetPosition(0);
    // Restores the position to 0 and does not raise. Bytes that are no JPEG give sizes of -1, yet
    // the stream is still handed over. It has to run before the move below empties thumb.
    const TJpegFrameInfo frame = ReadJpegFrameInfo(*thumb, true);
    rec.FExifThumWidth = frame.Width;
    rec.FExifThumHeight = frame.Height;
    rec.FExifThumStream = std::move(thumb);
    return true;
}

// Reads orientation, shooting date and, when asked, the thumbnail of the TIFF
// block at base. Returns the flags of what was read. Leaves the stream at base.
uint8_t ReadExifBlock(TJpegReader& in, int64_t base, bool withThumbnail, TJpegInfoExRec& rec) {
    TTiffReader tiff(in, base);
    // The first directory's offset follows the two byte-order bytes and the two-byte TIFF
    // signature.
    const uint32_t ifd0 = tiff.LongAt(base + 4);
    const uint16_t count = tiff.EntryCount(ifd0);
    std::optional<uint32_t> exifIfd;
    // Stopping at the EXIF pointer still finds the orientation, because TIFF sorts entries by tag
    // and 274 comes before 34665.
    for (int i = 0; i < count && !exifIfd; ++i) {
        const TIfdEntry e = tiff.Entry(ifd0, i);
        if (e.Tag == Tiff::TagOrientation)
            rec.FExifRotatePos = ValidOrientation(tiff.Value(e));
        else if (e.Tag == Tiff::TagExifIfd)
            exifIfd = tiff.Value(e);
    }
    // A pointer beyond the stream only leaves the date at 0; the rest of the block is still used.
    if (exifIfd && tiff.InsideStream(*exifIfd))
        rec.FExifDate = ReadDateTimeOriginal(tiff, *exifIfd);

    uint8_t read = JpegInfoFlag::ExifInfo;
    if (withThumbnail) {
        // The link follows the last entry: with the directory at offset 8 and 10 entries it is at
        // base + 8 + 2 + 120 = base + 130. A link of 0 means there is no further directory.
        const uint32_t ifd1 = tiff.LongAt(tiff.NextIfdLink(ifd0, count));
        if (ifd1 != 0 && tiff.InsideStream(ifd1) && ReadExifThumbnail(in, tiff, ifd1, rec))
            read |= JpegInfoFlag::ExifThumbnail;
    }
    in.Seek(base);
    return read;
}

// An APP0/APP13 payload holding a JPEG thumbnail: its start-of-image marker is
// looked for in the first half of the payload.
bool ReadAppThumbnail(TJpegReader& in, const TJpegSegment& segment, TJpegInfoExRec& rec) {
    const QByteArray payload = in.BytesAt(segment.PayloadStart(), segment.PayloadSize());
    // A payload of 10 bytes gives 4, so the marker may start at bytes 0 to 4. An empty payload
    // gives 0 by integer division, and the second loop condition then keeps the body from running.
    const qsizetype last = (payload.size() - 1) / 2;
    for (qsizetype i = 0; i <= last && i + 1 < payload.size(); ++i) {
        if (uint8_t(payload[i]) != Marker::Prefix || uint8_t(payload[i + 1]) != Marker::Soi)
            continue;
        auto thumb = std::make_unique<rtl::TMemoryStream>();
        // The whole payload is copied, and the position alone marks where the thumbnail begins.
        // ReadJpegFrameInfo starts there and puts the position back.
        thumb->WriteBuffer(payload);
        thumb->SetPosition(i);
        const TJpegFrameInfo frame = ReadJpegFrameInfo(*thumb, false);
        rec.FAppThumWidth = frame.Width;
        rec.FAppThumHeight = frame.Height;
        rec.FAppThumStream = std::move(thumb);
        return true;
    }
    return false;
}

int RoundToInt(double value) {
    const double r = std::nearbyint(value); // ties to even, as the platform rounds
    // Written as a negation so that NaN also ends here. Both limits are needed because converting
    // a double outside the range of int is undefined.
    if (!(r > double(std::numeric_limits<int>::min())))
        return std::numeric_limits<int>::min();
    if (r >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(r);
}

// Atomic, so threads may read it while DetectMmxSupport stores the result.
std::atomic<bool> mmxSupported{false};

} // namespace

int64_t FindJpegSoi(TStream& stream) {
    auto isSoi = [](const QByteArray& b, qsizetype at) {
        // The size test makes a read that returned fewer than two bytes count as no match.
        return at + 1 < b.size() && uint8_t(b[at]) == Marker::Prefix && uint8_t(b[at + 1]) == Marker::Soi;
    };
    int64_t found = -1;
    stream.SetPosition(0);
    if (isSoi(stream.ReadBytes(2), 0)) {
        found = 0;
    } else {
        // Tried before the search, so an FF D8 pair that happens to lie inside the 128-byte header
        // does not win over the real start.
        stream.SetPosition(SoiHeaderOffset);
        if (isSoi(stream.ReadBytes(2), 0)) {
            found = SoiHeaderOffset;
        } else {
            stream.SetPosition(0);
            const QByteArray head = stream.ReadBytes(SoiSearchBytes);
            for (qsizetype i = 1; i + 1 < head.size() && found < 0; ++i) {
                if (isSoi(head, i))
                    found = i;
            }
        }
    }
    // The functions here that call this catch the exception; a direct caller has to expect it.
    if (found < 0)
        throw EAbort(QStringLiteral("Operation aborted"));
    stream.SetPosition(found);
    return found;
}

TJpegFrameInfo ReadJpegFrameInfo(TStream& stream, bool searchSoi) {
    const int64_t saved = stream.Position();
    TJpegFrameInfo info;
    try {
        if (searchSoi)
            FindJpegSoi(stream);
        TJpegReader in(stream);
        TJpegMarkerWalk walk(in, TJpegMarkerWalk::TMode::Lenient);
        TJpegSegment segment;
        // A walk that ends without a frame header is no failure: the sizes stay -1, but an EXIF
        // segment already seen is still reported.
        while (walk.Next(segment)) {
            if (IsStartOfFrame(segment.Marker)) {
                const TFrameHeader frame = ReadFrameHeader(in);
                info.PixelFormat = frame.PixelFormat;
                info.Width = frame.Width;
                info.Height = frame.Height;
                break;
            }
            if (segment.Marker == Marker::App1 && PayloadStartsWithExif(in, segment))
                info.HasExif = true;
        }
    } catch (...) {
        // Drops a HasExif set before the failure, so a result is not half filled.
        info = TJpegFrameInfo();
    }
    stream.SetPosition(saved);
    return info;
}

TJpegInfoExRec ReadJpegInfoEx(TStream& stream, uint8_t& flags) {
    const uint8_t wanted = flags;
    TJpegInfoExRec rec;
    uint8_t read = 0;
    try {
        FindJpegSoi(stream);
        TJpegReader in(stream);
        TJpegMarkerWalk walk(in, TJpegMarkerWalk::TMode::Strict);
        TJpegSegment segment;
        while (walk.Next(segment)) {
            const uint8_t m = segment.Marker;
            if (IsStartOfFrame(m)) {
                const TFrameHeader frame = ReadFrameHeader(in);
                rec.FPixelFormat = frame.PixelFormat;
                rec.FWidth = frame.Width;
                rec.FHeight = frame.Height;
                // With nothing else wanted the frame header is enough. Otherwise the walk goes on
                // to the start of scan, since the wanted segments may also follow the frame
                // header.
                if (wanted == 0)
                    break;
            } else if (m == Marker::App1 && PayloadStartsWithExif(in, segment)) {
                rec.FIsExif = true;
                // The EXIF thumbnail is only looked for together with ExifInfo; the ExifThumbnail
                // flag alone reads nothing.
                if (wanted & JpegInfoFlag::ExifInfo)
                    read |= ReadExifBlock(in, segment.PayloadStart() + ExifHeaderSize,
                                          wanted & JpegInfoFlag::ExifThumbnail, rec);
            } else if ((m == Marker::App0 || m == Marker::App13) && (wanted & JpegInfoFlag::AppThumbnail) &&
                       !(read & (JpegInfoFlag::ExifThumbnail | JpegInfoFlag::AppThumbnail))) {
                // Segments are taken in file order, so an APP0 thumbnail ahead of the EXIF segment
                // is kept alongside the EXIF one, while one after it is skipped.
                if (ReadAppThumbnail(in, segment, rec))
                    read |= JpegInfoFlag::AppThumbnail;
            } else if (m == Marker::Com && (wanted & JpegInfoFlag::Comment)) {
                // If there are several comment segments, the last one remains.
                rec.FComment = in.BytesAt(segment.PayloadStart(), segment.PayloadSize());
                read |= JpegInfoFlag::Comment;
            }
        }
    } catch (...) {
        // Thumbnails and dates read before the failure are discarded too. The lenient walk then
        // starts where the stream stopped; if it finds no frame, the sizes become -1, not the 0 of
        // an empty record.
        rec = TJpegInfoExRec();
        read = 0;
        const TJpegFrameInfo frame = ReadJpegFrameInfo(stream, false);
        rec.FWidth = frame.Width;
        rec.FHeight = frame.Height;
        rec.FIsExif = frame.HasExif;
    }
    flags = read;
    return rec;
}

bool ExtractJpegAppSegment(TStream& stream, int n, rtl::TMemoryStream& target) {
    target.Clear();
    // Keeps the marker compared below within APP0 to APP15.
    if (n < 0 || n > 15)
        return false;
    try {
        FindJpegSoi(stream);
        TJpegReader in(stream);
        TJpegMarkerWalk walk(in, TJpegMarkerWalk::TMode::Lenient);
        TJpegSegment segment;
        while (walk.Next(segment)) {
            if (segment.Marker != Marker::App0 + n)
                continue;
            target.WriteBuffer(in.BytesAt(segment.PayloadStart(), segment.PayloadSize()));
            target.SetPosition(0);
            return true;
        }
    } catch (...) {
    }
    target.Clear();
    return false;
}

bool DecodeJpegToBitmap(rtl::TMemoryStream& stream, QImage& bitmap, TJpegScale scale) {
    const int64_t position = stream.Position();
    const int64_t size = stream.Size();
    if (position < 0 || position >= size)
        return false;
    // The decoder reads the stream's own memory, so the stream must stay unchanged until decoding
    // is done. Its position is not moved.
    const auto* data = reinterpret_cast<const uint8_t*>(stream.Memory()) + position;
    const auto count = size_t(size - position);

    platform::TJpegParams params;
    if (!platform::ReadJpegParams(data, count, params))
        return false;
    if (params.Channels != 1 && params.Channels != 3 && params.Channels != 4)
        return false;
    // Relies on the order of TJpegScale: jsFull to jsEighth are 0 to 3 and give 1, 2, 4 and 8.
    const int denom = 1 << int(scale);
    // Before anything is allocated: the header's size is outside input.
    if (!platform::JpegDecodeFits(params.Width, params.Height, denom))
        return false;
    const int width = platform::JpegScaledSide(params.Width, denom);
    const int height = platform::JpegScaledSide(params.Height, denom);
    const bool withAlpha = params.Channels == 4;
    // Decoding goes into a local image, and bitmap is assigned only after success, which keeps the
    // caller's picture on every failure.
    QImage image(width, height, withAlpha ? Bitmap32Format : Bitmap24Format);
    if (image.isNull() ||
        !platform::DecodeJpegScaled(data, count, denom, image.bits(), image.bytesPerLine(), width, height))
        return false;
    if (withAlpha) {
        // R, G, B, A bytes become premultiplied pixel words.
        for (int y = 0; y < height; ++y) {
            uchar* const row = image.scanLine(y);
            for (uchar* p = row; p != row + qsizetype(width) * 4; p += 4) {
                const int a = p[3];
                const QRgb word =
                    qRgba((p[0] * a + 1) / 256, (p[1] * a + 1) / 256, (p[2] * a + 1) / 256, a);
                // The word replaces the four bytes it was made from, which is possible in place
                // because all of them have been read by now. memcpy avoids accessing the bytes
                // through a QRgb pointer.
                std::memcpy(p, &word, sizeof word);
            }
        }
    }
    bitmap = std::move(image);
    return true;
}

QSize CalcAspectFitSize(int boxWidth, int boxHeight, int imageWidth, int imageHeight) {
    if (imageWidth <= 0 || imageHeight <= 0)
        return QSize();
    const double ratioH = double(boxHeight) / imageHeight;
    int width, height;
    // The side with the smaller scale limits the picture. A 400 x 200 image in a 100 x 100 box
    // compares 0.25 with 0.5 and takes the full width, giving 100 x 50. In a box of 0 x 50 the
    // height decides and gives 100 x 50 as well.
    if (boxWidth == 0 || (boxHeight != 0 && double(boxWidth) / imageWidth > ratioH)) {
        width = RoundToInt(imageWidth * ratioH);
        height = boxHeight;
    } else {
        width = boxWidth;
        height = RoundToInt(double(imageHeight) * boxWidth / imageWidth);
    }
    // A very thin image can round to 0 on one side; it keeps at least one pixel.
    return QSize(width == 0 ? 1 : width, height == 0 ? 1 : height);
}

uint8_t ClampToByte(int value) {
    return uint8_t(std::clamp(value, 0, 255));
}

uint8_t RoundToByte(double value) {
    // The negated test also sends NaN to 0.
    if (!(value > 0))
        return 0;
    if (value >= 255)
        return 255;
    return uint8_t(value + 0.5);
}

void DetectMmxSupport() {
    // Stays false on processors other than x86.
    bool supported = false;
#if defined(__i386__) || defined(__x86_64__)
    __builtin_cpu_init();
    supported = __builtin_cpu_supports("mmx");
#endif
    mmxSupported = supported;
}

bool IsMmxSupported() {
    // False until DetectMmxSupport has run.
    return mmxSupported;
}
