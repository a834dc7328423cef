/*
 * Turns numbers, dates and texts into little-endian bytes and back, so that a cache file reads the
 * same on any host. Integers and dates go through two small templates that swap bytes where the
 * host needs it; strings are built on these and put a 32-bit count in front. No value carries a
 * type mark, so a caller has to read in exactly the order in which it wrote.
 */
#include "padlink/UnitPad3CacheStream.h"

#include "platform/SysUtils.h"

#include <QtEndian>
#include <cmath>
#include <cstring>
#include <limits>

namespace Pad3CacheStream {

namespace {

const char16_t* const BadCount = u"invalid count %d in the cache stream.";
const char16_t* const BadDate = u"invalid date in the cache stream.";
const char16_t* const TooLong = u"%d bytes asked, %d left in the cache stream.";

int64_t BytesLeft(TStream& ST) {
    return std::max<int64_t>(ST.Size() - ST.Position(), 0);
}

// Has to run before a buffer is sized from a count in the file: a count of 1000 with 12 bytes left
// raises here, not after the allocation.
void RequireLeft(TStream& ST, int64_t count) {
    const int64_t left = BytesLeft(ST);
    if (count > left)
        throw EReadError(Format(TooLong, {count, left}));
}

template <typename T> T ReadLittle(TStream& ST) {
    unsigned char bytes[sizeof(T)];
    ST.ReadBuffer(bytes, sizeof(T));
    return qFromLittleEndian<T>(bytes);
}

template <typename T> void WriteLittle(TStream& ST, T value) {
    unsigned char bytes[sizeof(T)];
    qToLittleEndian<T>(value, bytes);
    ST.WriteBuffer(bytes, sizeof(T));
}

} // namespace

int32_t ReadInt32(TStream& ST) {
    return ReadLittle<int32_t>(ST);
}

int64_t ReadInt64(TStream& ST) {
    return ReadLittle<int64_t>(ST);
}

TDateTime ReadDate(TStream& ST) {
    const uint64_t bits = ReadLittle<uint64_t>(ST);
    double value;
    // Copies the bits without converting the value: the integer is there only for the byte order.
    std::memcpy(&value, &bits, sizeof value);
    // Photos are ordered by date: a value that orders with nothing is damage.
    if (!std::isfinite(value))
        throw EReadError(QString::fromUtf16(BadDate));
    return value;
}

bool ReadBool(TStream& ST) {
    uint8_t value = 0;
    ST.ReadBuffer(&value, 1);
    return value != 0;
}

QString ReadString16(TStream& ST) {
    const int32_t count = ReadInt32(ST);
    if (count < 0)
        throw EReadError(Format(BadCount, {count}));
    // Widened before doubling: 1,500,000,000 units are 3,000,000,000 bytes, more than an int32
    // holds.
    RequireLeft(ST, int64_t(count) * 2);
    QString text(count, Qt::Uninitialized);
    ST.ReadBuffer(text.data(), int64_t(count) * 2);
    if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian)
        for (QChar& c : text)
            c = QChar(qFromLittleEndian(c.unicode()));
    return text;
}

QString ReadString8(TStream& ST) {
    const int32_t count = ReadInt32(ST);
    if (count <= 0)
        return {};
    return QString::fromUtf8(ReadBytes(ST, count));
}

QByteArray ReadBytes(TStream& ST, int64_t Count) {
    // The upper bound matters where qsizetype has 32 bits, as the cast below would cut a larger
    // count.
    if (Count < 0 || Count > std::numeric_limits<qsizetype>::max())
        throw EReadError(Format(BadCount, {Count}));
    RequireLeft(ST, Count);
    QByteArray bytes(qsizetype(Count), Qt::Uninitialized);
    ST.ReadBuffer(bytes.data(), Count);
    return bytes;
}

int32_t ReadCount(TStream& ST) {
    const int32_t count = ReadInt32(ST);
    if (count < 0)
        throw EReadError(Format(BadCount, {count}));
    return count;
}

void WriteInt32(TStream& ST, int32_t Value) {
    WriteLittle<int32_t>(ST, Value);
}

void WriteInt64(TStream& ST, int64_t Value) {
    WriteLittle<int64_t>(ST, Value);
}

void WriteDate(TStream& ST, TDateTime Value) {
    uint64_t bits;
    std::memcpy(&bits, &Value, sizeof bits);
    WriteLittle<uint64_t>(ST, bits);
}

void WriteBool(TStream& ST, bool Value) {
    const uint8_t byte = Value ? 1 : 0;
    ST.WriteBuffer(&byte, 1);
}

void WriteString16(TStream& ST, const QString& Value) {
    WriteInt32(ST, int32_t(Value.size()));
    for (const QChar c : Value)
        WriteLittle<uint16_t>(ST, c.unicode());
}

void WriteString8(TStream& ST, const QString& Value) {
    const QByteArray bytes = Value.toUtf8();
    // Counts encoded bytes, not characters: three kanji usually make 9.
    WriteInt32(ST, int32_t(bytes.size()));
    ST.WriteBuffer(bytes);
}

} // namespace Pad3CacheStream
