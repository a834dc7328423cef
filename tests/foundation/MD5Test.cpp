#include "foundation/UnitMD5.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <random>

namespace {

TEST(MD5, HashesAsManyBytesAsTheTextHasUnits) {
    const std::pair<QString, const char*> cases[] = {
        // RFC 1321's empty message.
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        // 61 00
        {"ab", "4144e195f46de78a3623da7364d04f11"},
        // 61 00 62 00: the first two characters only.
        {"abcd", "aa3a791e273bce9cf4a2a7caa9028b36"},
        // E5 5D: the low byte of each of the first character's two bytes.
        {QString::fromUtf16(u"工事"), "6d72771028b25f3df3c7db9cbb22dadf"},
        // 42 D8: half of a surrogate pair.
        {QString::fromUtf16(u"\U00020BB7"), "538c965bcb8341721c3936bac041f35e"},
    };
    for (const auto& [text, hex] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(GetStringMD5Hex(text), hex);
        EXPECT_EQ(GetStringMD5Digest(text), QByteArray::fromHex(hex));
    }
}

QString Md5Upper(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

QByteArray Bytes(int64_t size, uint32_t seed) {
    std::mt19937 random(seed);
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    for (char& c : bytes)
        c = char(random());
    return bytes;
}

// Pieces of every size around the hashing thread's piece, added or filled in
// place, give the digest of the whole; one object serves many streams.
TEST(BackgroundMD5, DigestOfEveryByteInOrder) {
    constexpr int64_t Piece = TBackgroundMD5::PieceBytes;
    const std::vector<int64_t> sizes = {0, 1, 63, 64, 65, Piece - 1, Piece, Piece + 1,
                                        Piece * TBackgroundMD5::Pieces + 7, 3 * Piece * TBackgroundMD5::Pieces};
    const std::vector<int64_t> steps = {1 << 10, 65536, Piece, Piece + 3};
    TBackgroundMD5 hash;
    for (const int64_t size : sizes) {
        const QByteArray bytes = Bytes(size, uint32_t(size));
        for (const int64_t step : steps) {
            SCOPED_TRACE(std::to_string(size) + " in steps of " + std::to_string(step));
            // Large runs only in large steps: the small ones prove nothing more.
            if (size > 4 * Piece && step < 65536)
                continue;
            for (int64_t at = 0; at < size; at += step)
                hash.Add(bytes.constData() + at, std::min(step, size - at));
            EXPECT_EQ(hash.ResultHex(), Md5Upper(bytes));
            for (int64_t at = 0; at < size;) {
                const auto [room, free] = hash.Space();
                const int64_t count = std::min({free, step, size - at});
                std::memcpy(room, bytes.constData() + at, size_t(count));
                hash.Commit(count);
                at += count;
            }
            EXPECT_EQ(hash.ResultHex(), Md5Upper(bytes));
        }
    }
}

// Bytes dropped by Reset count for nothing, even while they are being
// hashed; the object can be left with bytes waiting, and its thread ends.
TEST(BackgroundMD5, ResetDropsAndDestructionEndsTheThread) {
    const QByteArray dropped = Bytes(5 * TBackgroundMD5::PieceBytes + 11, 1);
    const QByteArray kept = Bytes(2 * TBackgroundMD5::PieceBytes + 5, 2);
    TBackgroundMD5 hash;
    hash.Add(dropped.constData(), dropped.size());
    hash.Reset();
    hash.Add(kept.constData(), kept.size());
    EXPECT_EQ(hash.ResultHex(), Md5Upper(kept));
    EXPECT_EQ(hash.ResultHex(), Md5Upper({}));

    for (int i = 0; i < 20; ++i) {
        TBackgroundMD5 abandoned;
        abandoned.Add(dropped.constData(), dropped.size());
    }
}

} // namespace
