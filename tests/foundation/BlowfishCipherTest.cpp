/*
 * Checks the Blowfish block cipher by itself and the CBC runner that chains it over longer texts.
 * Single blocks go through RunBlock, which keys a new TBfmwc for each call; chained texts go
 * through a TBfcrtCBC that owns its cipher and gets key, initial vector and padding mode when it
 * is built. Runner supplies the same key and vector by default, so one runner can decipher what
 * another wrote under a different padding mode. The padding and damage tests rest on this, with
 * pmNone showing or writing the raw last block. Bad input is expected to raise ECryptError.
 */
#include "foundation/UnitBlowfishCipher.h"

#include <gtest/gtest.h>

namespace {

QByteArray Hex(const char* hex) {
    return QByteArray::fromHex(hex);
}

// One block through a fresh Blowfish cipher, enciphered or deciphered.
QByteArray RunBlock(const QByteArray& key, const QByteArray& block, bool encode) {
    // The key has to be set before Encode or Decode. A new object for each call means no key from
    // an earlier case can influence the result.
    TBfmwc cipher;
    cipher.InitializeString(key);
    // The cipher writes through a bare pointer, so the 8 bytes of the block must exist before the
    // call; an empty QByteArray would offer no room.
    QByteArray out(8, '\0');
    const auto* in = reinterpret_cast<const uint8_t*>(block.constData());
    if (encode)
        cipher.Encode(in, reinterpret_cast<uint8_t*>(out.data()));
    else
        cipher.Decode(in, reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

// The defaults are an 11-byte key and an 8-byte vector, one block long. Two runners built from
// them differ only in padding mode, so their cipher texts can be exchanged.
TBfcrtCBC Runner(TPaddingMode pm, const QByteArray& key = "TProxyUtils",
                 const QByteArray& iv = Hex("0102030405060708")) {
    return TBfcrtCBC(key, std::make_unique<TBfmwc>(), iv, pm);
}

// The published Blowfish test vectors: fixed keys, and one key taken 1, 2, 11,
// 16 and 24 bytes long.
TEST(Blowfish, MatchesThePublishedVectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* enciphered;
    };
    const Case cases[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
        {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
        {"F0E1", "FEDCBA9876543210", "E91D21C1D961A6D6"},
        {"F0E1D2C3B4A5968778695A", "FEDCBA9876543210", "3A833C9AFFC537F6"},
        {"F0E1D2C3B4A5968778695A4B3C2D1E0F", "FEDCBA9876543210", "93142887EE3BE15C"},
        {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // toHex gives lower-case digits while the table is in upper case, hence toUpper before
        // comparing. The way back, below, compares bytes and needs no such step.
        EXPECT_EQ(RunBlock(Hex(c.key), Hex(c.plain), true).toHex().toUpper(), QByteArray(c.enciphered));
        EXPECT_EQ(RunBlock(Hex(c.key), Hex(c.enciphered), false), Hex(c.plain));
    }
    // Name and block size are asked of an object that never got a key, so neither may depend on
    // one.
    TBfmwc cipher;
    EXPECT_EQ(cipher.Algorithm(), "BlowFish");
    EXPECT_EQ(cipher.BlockSize(), 8);
}

TEST(Blowfish, RejectsKeysItCannotTake) {
    TBfmwc cipher;
    // Keys of 1 to 72 bytes are accepted: 0 and 73 are the nearest lengths outside. The third call
    // uses the same object, so a refused key must not keep it from taking a good one.
    EXPECT_THROW(cipher.InitializeString(QByteArray()), ECryptError);
    EXPECT_THROW(cipher.InitializeString(QByteArray(73, 'k')), ECryptError);
    EXPECT_NO_THROW(cipher.InitializeString(QByteArray(72, 'k')));
}

// The published CBC vector (four blocks, plain text filled with zero bytes):
// the chaining carries each cipher block into the next.
TEST(BlowfishCbc, MatchesThePublishedChainedVector) {
    const QByteArray key = Hex("0123456789ABCDEFF0E1D2C3B4A59687");
    const QByteArray iv = Hex("FEDCBA9876543210");
    // The text has 28 characters, and 4 zero bytes bring it to 32, four whole blocks as pmNone
    // demands. The zeros are added separately because a QByteArray built from a plain literal ends
    // at the first zero.
    const QByteArray plain = QByteArray("7654321 Now is the time for ") + QByteArray(4, '\0');
    const QByteArray expected = Hex("6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");

    // One runner serves all the calls below. They agree with the vector only if each call begins
    // again from the initial vector instead of going on from the last block of the call before.
    TBfcrtCBC whole(key, std::make_unique<TBfmwc>(), iv, TPaddingMode::pmNone);
    EXPECT_EQ(whole.Encode(plain), expected);
    EXPECT_EQ(whole.Decode(expected), plain);
    // Two blocks: the second depends on the first, not only on its own bytes.
    EXPECT_EQ(whole.Encode(plain.left(16)), expected.left(16));
    // Enciphered alone, the second block is chained to the initial vector and not to the first
    // cipher block, so the same 8 plain bytes give another result.
    EXPECT_NE(whole.Encode(plain.mid(8, 8)), expected.mid(8, 8));

    // With standard padding a whole extra block follows the 32 bytes.
    TBfcrtCBC padded(key, std::make_unique<TBfmwc>(), iv, TPaddingMode::pmStandard);
    // 32 bytes already fill four blocks, so the padding takes a fifth: 32 + 8 = 40. Chaining only
    // runs forward, which leaves the first 32 bytes as they were without padding.
    const QByteArray withPadding = padded.Encode(plain);
    EXPECT_EQ(withPadding.size(), 40);
    EXPECT_EQ(withPadding.left(32), expected);
    EXPECT_EQ(padded.Decode(withPadding), plain);
}

TEST(BlowfishCbc, OutputSizeAlwaysLeavesRoomForPadding) {
    struct Case {
        TPaddingMode pm;
        int64_t in;
        int64_t out;
    };
    // With padding the size is the next multiple of 8 above the input: 5 gives 8, 8 gives 16, 16
    // gives 24. With pmNone it stays as it is, so 0 gives 0.
    const Case cases[] = {
        {TPaddingMode::pmStandard, 0, 8},   {TPaddingMode::pmStandard, 1, 8},
        {TPaddingMode::pmStandard, 5, 8},   {TPaddingMode::pmStandard, 7, 8},
        {TPaddingMode::pmStandard, 8, 16},  {TPaddingMode::pmStandard, 9, 16},
        {TPaddingMode::pmStandard, 16, 24}, {TPaddingMode::pmOneAndZeroes, 8, 16},
        {TPaddingMode::pmNull, 3, 8},       {TPaddingMode::pmSpace, 15, 16},
        {TPaddingMode::pmNone, 0, 0},       {TPaddingMode::pmNone, 16, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.pm) << " " << c.in);
        TBfcrtCBC runner = Runner(c.pm);
        EXPECT_EQ(runner.OutputSize(c.in), c.out);
        // pmNone refuses partial blocks with an exception, so a row of that kind may only check
        // OutputSize. Both pmNone rows present, 0 and 16, are whole blocks and are enciphered too.
        if (c.pm != TPaddingMode::pmNone || c.in % 8 == 0) {
            EXPECT_EQ(runner.Encode(QByteArray(c.in, 'a')).size(), c.out);
        }
    }
}

// Every padding mode gives back exactly what went in, for sizes around the
// block boundaries (texts that do not end in the padding byte itself).
TEST(BlowfishCbc, EveryPaddingModeRoundTrips) {
    for (TPaddingMode pm : {TPaddingMode::pmStandard, TPaddingMode::pmOneAndZeroes, TPaddingMode::pmNull,
                            TPaddingMode::pmSpace}) {
        // The texts run from "A" up to "Q" at 17 bytes. pmNull and pmSpace cannot tell a trailing
        // zero or blank of the text from their own filling, so letters are used.
        for (int size : {0, 1, 7, 8, 9, 15, 16, 17}) {
            SCOPED_TRACE(testing::Message() << int(pm) << " " << size);
            QByteArray plain;
            for (int i = 0; i < size; ++i)
                plain += char('A' + i);
            TBfcrtCBC runner = Runner(pm);
            const QByteArray enciphered = runner.Encode(plain);
            EXPECT_EQ(enciphered.size(), runner.OutputSize(size));
            EXPECT_EQ(runner.Decode(enciphered), plain);
        }
    }
}

TEST(BlowfishCbc, StandardPaddingFillsWithItsCount) {
    // Deciphering with pmNone shows the padding bytes as they were written.
    const QByteArray five = Runner(TPaddingMode::pmStandard).Encode("abcde");
    // Five bytes leave three free in the block, so three bytes of value 3 follow.
    EXPECT_EQ(Runner(TPaddingMode::pmNone).Decode(five), QByteArray("abcde\x03\x03\x03"));
    const QByteArray eight = Runner(TPaddingMode::pmStandard).Encode("abcdefgh");
    EXPECT_EQ(Runner(TPaddingMode::pmNone).Decode(eight), QByteArray("abcdefgh") + QByteArray(8, '\x08'));
    const QByteArray ones = Runner(TPaddingMode::pmOneAndZeroes).Encode("abc");
    // The length 8 is given because the literal holds zero bytes; without it the array would end
    // after \x80.
    EXPECT_EQ(Runner(TPaddingMode::pmNone).Decode(ones), QByteArray("abc\x80\0\0\0\0", 8));
}

// Damaged cipher texts raise "Crypt Error" instead of reading past the block.
TEST(BlowfishCbc, DamagedCipherTextsRaise) {
    // Enciphers raw last blocks (pmNone) whose padding a pmStandard reader rejects.
    auto withLastBlock = [](const QByteArray& lastPlainBlock) {
        // The argument must be 8 bytes long, or pmNone would raise here already. The intact first
        // block puts the damage into the second, where the padding is read.
        return Runner(TPaddingMode::pmNone).Encode(QByteArray("12345678") + lastPlainBlock);
    };
    struct Case {
        const char* name;
        TPaddingMode pm;
        QByteArray enciphered;
    };
    // A standard count must lie between 1 and 8 with that many equal bytes at the end: 0, 9 and
    // 255 are out of range, and 03 02 03 has a valid count of 3 but a differing byte. For
    // pmOneAndZeroes, going back over the zeros must meet \x80; "abcdefg\0" meets the g instead,
    // and eight zeros meet nothing within the block.
    const Case cases[] = {
        {"empty", TPaddingMode::pmStandard, QByteArray()},
        {"not whole blocks", TPaddingMode::pmStandard, QByteArray(12, 'x')},
        {"count zero", TPaddingMode::pmStandard, withLastBlock(QByteArray("abcdefg\0", 8))},
        {"count above a block", TPaddingMode::pmStandard, withLastBlock(QByteArray("abcdefg\x09"))},
        {"count 255", TPaddingMode::pmStandard, withLastBlock(QByteArray("abcdefg\xFF"))},
        {"unequal padding bytes", TPaddingMode::pmStandard, withLastBlock(QByteArray("abcde\x03\x02\x03"))},
        {"no one bit", TPaddingMode::pmOneAndZeroes, withLastBlock(QByteArray("abcdefg\0", 8))},
        {"only zeros", TPaddingMode::pmOneAndZeroes, withLastBlock(QByteArray(8, '\0'))},
        {"pmNone partial block", TPaddingMode::pmNone, QByteArray(7, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBfcrtCBC runner = Runner(c.pm);
        // EXPECT_THROW would not give access to the exception, and the message is checked as well.
        try {
            runner.Decode(c.enciphered);
            ADD_FAILURE() << "no error";
        } catch (const ECryptError& e) {
            EXPECT_EQ(e.Message(), "Crypt Error");
        }
    }
    EXPECT_THROW(Runner(TPaddingMode::pmNone).Encode("abc"), ECryptError);
}

TEST(BlowfishCbc, RejectsAnInitialVectorThatIsNotOneBlock) {
    // Only the constructor runs in these three lines, so a vector of 4 or 9 bytes and an empty key
    // must be refused there, before any text is enciphered.
    EXPECT_THROW(Runner(TPaddingMode::pmStandard, "TProxyUtils", Hex("01020304")), ECryptError);
    EXPECT_THROW(Runner(TPaddingMode::pmStandard, "TProxyUtils", QByteArray(9, 'i')), ECryptError);
    EXPECT_THROW(Runner(TPaddingMode::pmStandard, QByteArray()), ECryptError);
}

} // namespace
