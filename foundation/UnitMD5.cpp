/*
 * Hashes texts in one call, and byte streams on a worker thread fed through a ring of buffers.
 * Space and Commit fill the piece numbered FFilled; a full piece, or the partial one at ResultHex,
 * is handed over by raising FFilled, and Run hashes it and raises FHashed. Both counters only
 * grow, and a number modulo Pieces picks the buffer. FLock guards the counters, while bytes are
 * copied and hashed outside it. One caller at a time may feed the object, since the pointer from
 * Space stays in use after the lock is released.
 */
#include "foundation/UnitMD5.h"

#include "platform/Encoding.h"

#include <algorithm>
#include <cstring>

QByteArray GetStringMD5Digest(const QString& Text) {
    const QByteArray utf16 = TEncoding::Unicode()->GetBytes(Text);
    return QCryptographicHash::hash(utf16.left(Text.size()), QCryptographicHash::Md5);
}

QString GetStringMD5Hex(const QString& Text) {
    return QString::fromLatin1(GetStringMD5Digest(Text).toHex());
}

TBackgroundMD5::TBackgroundMD5() {
    FPieces.reserve(Pieces);
    for (int i = 0; i < Pieces; ++i)
        FPieces.emplace_back(qsizetype(PieceBytes), Qt::Uninitialized);
    // Started last: everything it reads exists.
    FThread = std::thread([this] { Run(); });
}

TBackgroundMD5::~TBackgroundMD5() {
    {
        const std::lock_guard lock(FLock);
        // Set under the lock, so that the worker cannot test the flag, miss the notice and then
        // sleep on. Pieces still waiting are not hashed.
        FStop = true;
    }
    FChanged.notify_all();
    FThread.join();
}

void TBackgroundMD5::Run() {
    std::unique_lock lock(FLock);
    for (;;) {
        FChanged.wait(lock, [this] { return FStop || FHashed < FFilled; });
        if (FStop)
            return;
        const uint64_t number = FHashed;
        // Pieces that Reset dropped are counted as done without being hashed, so that waiting for
        // the thread still ends.
        if (number >= FDropBelow) {
            const QByteArray& piece = FPieces[number % Pieces];
            const int64_t count = FCounts[number % Pieces];
            // The caller can fill other pieces meanwhile. This one is not reused, because FHashed
            // still counts it as waiting.
            lock.unlock();
            FHash.addData(QByteArrayView(piece.constData(), qsizetype(count)));
            lock.lock();
        }
        ++FHashed;
        FChanged.notify_all();
    }
}

std::pair<char*, int64_t> TBackgroundMD5::Space() {
    std::unique_lock lock(FLock);
    // The piece to fill is free once fewer than all pieces wait for the thread.
    FChanged.wait(lock, [this] { return FFilled - FHashed < uint64_t(Pieces); });
    return {FPieces[FFilled % Pieces].data() + FFill, PieceBytes - FFill};
}

void TBackgroundMD5::Commit(int64_t ACount) {
    if (ACount <= 0)
        return;
    std::unique_lock lock(FLock);
    FFill += ACount;
    // Handing over at once keeps FFill below PieceBytes, so Space has room to give and the loop in
    // Add moves on.
    if (FFill >= PieceBytes)
        HandOver(lock);
}

void TBackgroundMD5::HandOver(std::unique_lock<std::mutex>&) {
    if (FFill == 0)
        return;
    FCounts[FFilled % Pieces] = FFill;
    ++FFilled;
    FFill = 0;
    FChanged.notify_all();
}

void TBackgroundMD5::Add(const void* AData, int64_t ACount) {
    const auto* bytes = static_cast<const char*>(AData);
    while (ACount > 0) {
        const auto [room, size] = Space();
        const int64_t count = std::min(size, ACount);
        std::memcpy(room, bytes, size_t(count));
        Commit(count);
        bytes += count;
        ACount -= count;
    }
}

void TBackgroundMD5::WaitIdle(std::unique_lock<std::mutex>& ALock) {
    FChanged.wait(ALock, [this] { return FHashed == FFilled; });
}

QString TBackgroundMD5::ResultHex() {
    std::unique_lock lock(FLock);
    HandOver(lock);
    WaitIdle(lock);
    // The thread is idle until the next piece is handed over.
    const QString hex = QString::fromLatin1(FHash.result().toHex().toUpper());
    FHash.reset();
    return hex;
}

void TBackgroundMD5::Reset() {
    std::unique_lock lock(FLock);
    // With FHashed 5 and FFilled 7, pieces 5 and 6 are dropped. If 5 is already being hashed it
    // runs to its end, so the hash may be reset only after the wait.
    FDropBelow = FFilled;
    FFill = 0;
    WaitIdle(lock);
    FHash.reset();
}
