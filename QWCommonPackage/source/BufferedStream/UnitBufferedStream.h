#pragma once
// Read or write buffering over any stream. The stream works in one mode at a
// time; leaving a mode puts the wrapped stream where the caller believes it is
// (read-ahead given back, written bytes flushed), so reads, writes and seeks may
// be mixed freely.

#include "platform/Exceptions.h"
#include "platform/Stream.h"

#include <cstdint>
#include <memory>

TARVISOL_EXCEPTION(EBufferedSTreamError, Exception);

enum class TBufferedStreamMode { bsmNoBuffering, bsmRead, bsmWrite };

class TBufferedStream : public TStream {
public:
    // The wrapped stream stays the caller's and must outlive this one. A buffer
    // size of 0 or less raises EBufferedSTreamError.
    TBufferedStream(TStream& stream, int32_t bufferSize);
    // Flushes what is still held; a flush that fails there is logged.
    ~TBufferedStream() override;

    // A negative count raises EBufferedSTreamError.
    int64_t Read(void* buffer, int64_t count) override;
    // Returns the bytes taken into the buffer; a flush that cannot write all it
    // holds raises EBufferedSTreamError.
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    // Asking for the size keeps the mode and the buffer: held bytes that reach
    // past the wrapped stream's end count.
    int64_t GetSize() override;
    void SetSize(int64_t newSize) override;

    // In write mode writes the held bytes to the wrapped stream and returns how
    // many it took; 0 in the other modes. Raises when the wrapped stream took
    // fewer than were held (the rest stays held).
    int32_t FlushBuffer();

    TBufferedStreamMode Mode() const { return FMode; }

private:
    [[noreturn]] static void RaiseError(const QString& operation, const QString& reason);
    // Leaves the current mode (see above) for bsmNoBuffering.
    void Reset();
    void Fill();
    int64_t LogicalPosition();

    TBufferedStreamMode FMode = TBufferedStreamMode::bsmNoBuffering;
    std::unique_ptr<char[]> FBuffer;
    int32_t FBufferSize = 0;
    int32_t FDataSize = 0;  // read mode: bytes got by the last fill
    int32_t FDataIndex = 0; // read mode: next byte to hand out; write mode: bytes held
    TStream& FStream;
};
