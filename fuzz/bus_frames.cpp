// The message bus as a window reads what a peer writes to its socket: any
// bytes, arriving in pieces, cut into frames and read as requests (and, as the
// sender reads its answer, as replies). Frames never claim more bytes than
// arrived, and nothing follows a frame the bus refuses.
// fuzz-links: platform

#include "platform/WindowMessages.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte says how the bytes arrive: in pieces of 1 to 64 bytes.
    const size_t piece = data[0] % 64 + 1;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    TBusFrameReader reader;
    qsizetype taken = 0;
    for (qsizetype at = 0; at < bytes.size(); at += qsizetype(piece)) {
        reader.Append(bytes.mid(at, qsizetype(piece)));
        while (const std::optional<QByteArray> frame = reader.Next()) {
            taken += 4 + frame->size();
            if (taken > at + qsizetype(piece) || reader.Broken())
                std::abort();
            if (const std::optional<TBusRequest> request = ParseBusRequest(*frame))
                if (request->Message.CopyData.size() > frame->size())
                    std::abort();
            (void)ParseBusReply(*frame);
        }
    }
    return 0;
}
