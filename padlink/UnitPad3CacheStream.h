#pragma once
// The pieces of the per-tablet photo cache file: little-endian numbers, dates
// as 8-byte OLE Automation doubles, texts as UTF-16 (string16) or UTF-8
// (string8) behind a 32-bit count. A count is checked against the bytes left
// in the stream before anything is allocated, so a damaged file fails with a
// read error instead of asking for gigabytes.

#include "platform/DateUtils.h"
#include "platform/Stream.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace Pad3CacheStream {

// Each reader raises EReadError when the stream ends early or a count does not fit.
int32_t ReadInt32(TStream& ST);
int64_t ReadInt64(TStream& ST);
// An infinite or not-a-number date is damage.
TDateTime ReadDate(TStream& ST);
// One byte; any value but 0 is true.
bool ReadBool(TStream& ST);
// A 32-bit count of UTF-16 code units and the units; a negative count is damage.
QString ReadString16(TStream& ST);
// A 32-bit byte count and the UTF-8 bytes; a count of 0 or less is the empty text.
QString ReadString8(TStream& ST);
// Count bytes, when the stream still holds them.
QByteArray ReadBytes(TStream& ST, int64_t Count);
// A record count: negative is damage.
int32_t ReadCount(TStream& ST);

void WriteInt32(TStream& ST, int32_t Value);
void WriteInt64(TStream& ST, int64_t Value);
void WriteDate(TStream& ST, TDateTime Value);
void WriteBool(TStream& ST, bool Value);
void WriteString16(TStream& ST, const QString& Value);
void WriteString8(TStream& ST, const QString& Value);

} // namespace Pad3CacheStream
