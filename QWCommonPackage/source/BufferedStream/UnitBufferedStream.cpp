/*
 * Puts one fixed-size buffer in front of another stream and uses it either for read-ahead or for
 * held writes, one at a time. Read and Write change the mode through Reset, which first brings the
 * wrapped stream to the position the caller sees; SetSize and a Seek that really moves go the same
 * way. LogicalPosition works out the caller's position from the wrapped stream's position and the
 * two buffer indexes. Held bytes go out when more must fit into a full buffer, on a mode change, a
 * real seek, a resize, an explicit flush or destruction.
 */
#include "BufferedStream/UnitBufferedStream.h"

#include "Log/UnitCorvelLogFile.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <cstring>

namespace {
const QString ErrorFormat = QStringLiteral("TBufferedStream.%s\r\n%s");
const QString BadBufferSize = QString::fromUtf8("不正なバッファサイズ。");
const QString NegativeCount = QString::fromUtf8("Countの指定が負です。");
const QString ShortFlush = QString::fromUtf8("%d バイトのうち %d バイトしか書き込めませんでした。");
} // namespace

TBufferedStream::TBufferedStream(TStream& stream, int32_t bufferSize) : FStream(stream) {
    // Checked before the allocation: a negative size converted to size_t would ask for an enormous
    // block.
    if (bufferSize <= 0)
        RaiseError(QStringLiteral("Create"), BadBufferSize);
    FBufferSize = bufferSize;
    FBuffer = std::make_unique<char[]>(size_t(bufferSize));
}

TBufferedStream::~TBufferedStream() {
    // An exception leaving a destructor would end the program. A caller that must know whether the
    // last bytes arrived calls FlushBuffer itself first.
    try {
        FlushBuffer();
    } catch (const std::exception& e) {
        AddErrorLog(QStringLiteral("TBufferedStream.Destroy"), e);
    }
}

void TBufferedStream::RaiseError(const QString& operation, const QString& reason) {
    throw EBufferedSTreamError(Format(ErrorFormat, {operation, reason}));
}

// After a fill of 100 bytes with 30 handed out, the wrapped stream stands 70 too far and is moved
// back by 70. A failing flush throws before the fields are cleared, so the write mode and the
// unwritten bytes survive.
void TBufferedStream::Reset() {
    if (FMode == TBufferedStreamMode::bsmRead && FDataSize > FDataIndex)
        FStream.Seek(-int64_t(FDataSize - FDataIndex), TSeekOrigin::soCurrent);
    else if (FMode == TBufferedStreamMode::bsmWrite)
        FlushBuffer();
    FDataSize = 0;
    FDataIndex = 0;
    FMode = TBufferedStreamMode::bsmNoBuffering;
}

void TBufferedStream::Fill() {
    const int64_t got = FStream.Read(FBuffer.get(), FBufferSize);
    // A negative result becomes 0, which Read takes as the end of the data.
    FDataSize = int32_t(std::clamp<int64_t>(got, 0, FBufferSize));
    FDataIndex = 0;
}

int64_t TBufferedStream::LogicalPosition() {
    const int64_t wrapped = FStream.Position();
    switch (FMode) {
    case TBufferedStreamMode::bsmNoBuffering:
        return wrapped;
    case TBufferedStreamMode::bsmRead:
        // With the wrapped stream at 100 and 40 of 64 bytes handed out, the caller is at 100 - 24
        // = 76.
        return wrapped - (FDataSize - FDataIndex);
    case TBufferedStreamMode::bsmWrite:
        return wrapped + FDataIndex;
    }
    return wrapped;
}

int64_t TBufferedStream::Read(void* buffer, int64_t count) {
    if (count < 0)
        RaiseError(QStringLiteral("Read"), NegativeCount);
    if (FMode != TBufferedStreamMode::bsmRead) {
        Reset();
        FMode = TBufferedStreamMode::bsmRead;
    }
    auto* out = static_cast<char*>(buffer);
    int64_t done = 0;
    for (;;) {
        // With an 8-byte buffer holding 3 unread bytes and a count of 20, 3 are copied and 17
        // asked for directly; if 12 arrive, a fill of 8 supplies the last 5 and leaves 3 for the
        // next call.
        const int64_t n = std::min<int64_t>(FDataSize - FDataIndex, count - done);
        if (n > 0) {
            std::memcpy(out + done, FBuffer.get() + FDataIndex, size_t(n));
            FDataIndex += int32_t(n);
            done += n;
        }
        if (done == count)
            return done;
        // The buffer is empty here. A rest of at least one buffer goes straight
        // into the caller's memory: copying it through the buffer would only
        // cost a second copy, and nothing is read ahead, so positions stay as
        // the buffered path leaves them.
        if (count - done >= FBufferSize) {
            const int64_t got = FStream.Read(out + done, count - done);
            if (got <= 0)
                return done;
            done += got;
            continue;
        }
        Fill();
        if (FDataSize == 0)
            return done;
    }
}

int64_t TBufferedStream::Write(const void* buffer, int64_t count) {
    if (count < 0)
        RaiseError(QStringLiteral("Write"), NegativeCount);
    if (FMode != TBufferedStreamMode::bsmWrite) {
        Reset();
        FMode = TBufferedStreamMode::bsmWrite;
    }
    const auto* in = static_cast<const char*>(buffer);
    int64_t done = 0;
    for (;;) {
        const int64_t n = std::min<int64_t>(FBufferSize - FDataIndex, count - done);
        // An empty write may come without a buffer (an empty vector's data).
        if (n > 0) {
            std::memcpy(FBuffer.get() + FDataIndex, in + done, size_t(n));
            FDataIndex += int32_t(n);
            done += n;
        }
        if (done == count)
            return done;
        // Reached only with a full buffer. Writing 10 bytes through an empty 4-byte buffer flushes
        // twice and leaves 2 held; writing exactly 4 returns above with all 4 still held.
        if (FlushBuffer() < FBufferSize)
            return done;
    }
}

int32_t TBufferedStream::FlushBuffer() {
    if (FMode != TBufferedStreamMode::bsmWrite || FDataIndex == 0)
        return 0;
    const int32_t held = FDataIndex;
    const int32_t written = int32_t(std::clamp<int64_t>(FStream.Write(FBuffer.get(), held), 0, held));
    if (written < held) {
        // Keep what was not written, so nothing counts as written that was not.
        std::memmove(FBuffer.get(), FBuffer.get() + written, size_t(held - written));
        // With 10 held and 6 written, the last 4 now lie at the front and the index becomes 4, so
        // a later flush goes on from there. This must be set before RaiseError, which does not
        // return.
        FDataIndex = held - written;
        RaiseError(QStringLiteral("FlushBuffer"), Format(ShortFlush, {held, written}));
    }
    FDataIndex = 0;
    return written;
}

int64_t TBufferedStream::Seek(int64_t offset, TSeekOrigin origin) {
    // Held bytes may lengthen the wrapped stream, so they are written before its size is used
    // below.
    if (origin == TSeekOrigin::soEnd)
        Reset();
    const int64_t current = LogicalPosition();
    int64_t target = 0;
    switch (origin) {
    case TSeekOrigin::soBeginning:
        target = offset;
        break;
    case TSeekOrigin::soCurrent:
        target = current + offset;
        break;
    case TSeekOrigin::soEnd:
        target = FStream.Size() + offset;
        break;
    }
    // Asking for the position leaves the buffer alone.
    if (target == current)
        return current;
    Reset();
    // Absolute, because Reset may just have moved the wrapped stream.
    FStream.Seek(target, TSeekOrigin::soBeginning);
    return LogicalPosition();
}

int64_t TBufferedStream::GetSize() {
    const int64_t wrapped = FStream.Size();
    // With a size of 100, position 95 and 10 bytes held this gives 105; at position 20 it stays
    // 100.
    return FMode == TBufferedStreamMode::bsmWrite ? std::max(wrapped, LogicalPosition()) : wrapped;
}

void TBufferedStream::SetSize(int64_t newSize) {
    // Held bytes go out first; flushed after a truncation, they could lengthen the stream again.
    Reset();
    FStream.SetSize(newSize);
}
