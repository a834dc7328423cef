#pragma once
// A memory stream with a ceiling, for bytes from outside that are kept whole
// in memory (tablet files, downloaded pictures): a write past the ceiling
// writes nothing and marks the stream, so a transfer into it stops there
// instead of filling the memory.

#include "platform/Stream.h"

#include <cstdint>

class TBoundedMemoryStream : public rtl::TMemoryStream {
public:
    explicit TBoundedMemoryStream(int64_t Limit) : FLimit(Limit) {}
    int64_t Write(const void* buffer, int64_t count) override {
        if (count > FLimit - Position()) {
            FOverflowed = true;
            return 0;
        }
        return rtl::TMemoryStream::Write(buffer, count);
    }
    int64_t Limit() const { return FLimit; }
    bool Overflowed() const { return FOverflowed; }

private:
    int64_t FLimit;
    bool FOverflowed = false;
};
