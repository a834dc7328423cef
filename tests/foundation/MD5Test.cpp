#include "foundation/UnitMD5.h"

#include <gtest/gtest.h>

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

} // namespace
