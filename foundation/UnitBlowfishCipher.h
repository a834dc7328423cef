#pragma once
// The block cipher that keeps the proxy credentials unreadable in the registry:
// Blowfish (`TBfmwc`) behind the abstract 64-bit block cipher `TBfcp`, run in
// CBC mode with padding by `TBfcrtCBC`.

#include "platform/Exceptions.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

// A cipher text whose length or padding is wrong, or a key or IV of a size
// the cipher cannot take.
TARVISOL_EXCEPTION(ECryptError, Exception);

// An abstract 64-bit block cipher. A block is read into the cipher's own value
// (`StreamToValue`), enciphered or deciphered there and written back
// (`ValueToStream`).
class TBfcp {
public:
    static constexpr int MaxBlockSize = 8;

    TBfcp() = default;
    virtual ~TBfcp();
    TBfcp(const TBfcp&) = delete;
    TBfcp& operator=(const TBfcp&) = delete;

    virtual QString Algorithm() const = 0;
    virtual int BlockSize() const = 0;
    virtual void Initialize(const uint8_t* key, int keyBytes);

    void InitializeString(const QByteArray& key);
    // One block of BlockSize bytes from src to dst (they may be the same).
    void Encode(const uint8_t* src, uint8_t* dst);
    void Decode(const uint8_t* src, uint8_t* dst);

protected:
    virtual void EncodeValue() = 0;
    virtual void DecodeValue() = 0;
    virtual void ValueToStream(uint8_t* dst) const;
    virtual void StreamToValue(const uint8_t* src);

    std::array<uint8_t, MaxBlockSize> FValue{};
};

// Blowfish with sixteen rounds, keys of 1 to 72 bytes. A block is held as two
// big-endian 32-bit halves.
class TBfmwc : public TBfcp {
public:
    TBfmwc();

    QString Algorithm() const override { return QStringLiteral("BlowFish"); }
    int BlockSize() const override { return 8; }
    void Initialize(const uint8_t* key, int keyBytes) override;

protected:
    void EncodeValue() override;
    void DecodeValue() override;
    void ValueToStream(uint8_t* dst) const override;
    void StreamToValue(const uint8_t* src) override;

private:
    void LoadInitialTables();
    uint32_t F(uint32_t x) const;
    void Encipher(uint32_t& left, uint32_t& right) const;

    std::array<uint32_t, 18> PArray;
    std::array<std::array<uint32_t, 256>, 4> SBoxes;
    uint32_t FLeft = 0;
    uint32_t FRight = 0;
};

enum class TPaddingMode { pmStandard, pmOneAndZeroes, pmNull, pmSpace, pmNone };

// Runs a block cipher over a whole buffer in a chaining mode, padding the last
// block. The runner owns its cipher.
class TBfcrt {
public:
    // key: the cipher key bytes; iv: exactly one block.
    TBfcrt(const QByteArray& key, std::unique_ptr<TBfcp> cipher, const QByteArray& iv, TPaddingMode pm);
    virtual ~TBfcrt();
    TBfcrt(const TBfcrt&) = delete;
    TBfcrt& operator=(const TBfcrt&) = delete;

    TPaddingMode PaddingMode() const { return FPaddingMode; }
    const TBfcp& Cipher() const { return *FCipher; }
    const QByteArray& InitialVector() const { return FInitialVector; }
    int BlockSize() const { return FCipher->BlockSize(); }

    // The cipher text size for a plain text size: the size itself for pmNone,
    // else always at least one padding byte (a whole block for full blocks).
    int64_t OutputSize(int64_t inputSize) const;

    // The whole text at once; Encode gives OutputSize(src.size()) bytes, Decode
    // the plain text without its padding. A cipher text whose size is not whole
    // blocks, or whose padding is damaged, raises ECryptError "Crypt Error".
    QByteArray Encode(const QByteArray& src);
    QByteArray Decode(const QByteArray& src);

    // The same in steps: Start, whole blocks through Update, the rest through Final.
    void StartEncode();
    void StartDecode();
    QByteArray UpdateEncode(const QByteArray& wholeBlocks);
    QByteArray UpdateDecode(const QByteArray& wholeBlocks);
    QByteArray FinalEncode(const QByteArray& lastPartialBlock); // fewer bytes than a block
    QByteArray FinalDecode(const QByteArray& lastBlock);        // one block (none for pmNone)

protected:
    virtual void EncodeBlock(uint8_t* block) = 0;
    virtual void DecodeBlock(uint8_t* block) = 0;
    // Encoding: fills data[size..BlockSize) and gives the bytes to emit.
    // Decoding: gives the number of plain bytes in the full last block data.
    virtual int Padding(uint8_t* data, int size, bool encode);

    TBfcp& CipherRef() { return *FCipher; }
    std::array<uint8_t, TBfcp::MaxBlockSize> Vector{};
    std::array<uint8_t, TBfcp::MaxBlockSize> TempBlock{};

private:
    QByteArray RunBlocks(const QByteArray& src, bool encode);

    TPaddingMode FPaddingMode;
    std::unique_ptr<TBfcp> FCipher;
    QByteArray FInitialVector;
};

// Cipher block chaining.
class TBfcrtCBC : public TBfcrt {
public:
    using TBfcrt::TBfcrt;

protected:
    void EncodeBlock(uint8_t* block) override;
    void DecodeBlock(uint8_t* block) override;
};
