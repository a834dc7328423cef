// fuzz-links: foundation
// Stored proxy credentials come back from the registry as any text: deciphering
// must give a text or ECryptError, never read past a block, and what it gives
// must encipher and decipher to itself. The same bytes go through every
// padding mode of the CBC runner and through the URL cracker.

#include "foundation/UnitBlowfishCipher.h"
#include "foundation/UnitProxyUtils.h"
#include "foundation/UnitWinInetUtils.h"

#include "platform/CodePage.h"

#include <QByteArray>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The built-in key and IV, without a registry look-up per input.
    qputenv("TARVISOL_PROXY_CIPHER_KEY", "TProxyUtils");
    qputenv("TARVISOL_PROXY_CIPHER_IV", "5A3C96E10F7B24D8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    const QString stored = QString::fromLatin1(bytes);
    try {
        const QString plain = DecipherProxyText(stored);
        bool lossless = true;
        UnicodeToAnsi(plain, &lossless);
        if (lossless && DecipherProxyText(EncipherProxyText(plain)) != plain)
            std::abort();
    } catch (const ECryptError&) {
    }

    // One runner per padding mode for the whole run: the key schedule is the slow part.
    static TBfcrtCBC runners[] = {
        {"TProxyUtils", std::make_unique<TBfmwc>(), QByteArray(8, '\x5A'), TPaddingMode::pmStandard},
        {"TProxyUtils", std::make_unique<TBfmwc>(), QByteArray(8, '\x5A'), TPaddingMode::pmOneAndZeroes},
        {"TProxyUtils", std::make_unique<TBfmwc>(), QByteArray(8, '\x5A'), TPaddingMode::pmNull},
        {"TProxyUtils", std::make_unique<TBfmwc>(), QByteArray(8, '\x5A'), TPaddingMode::pmSpace},
        {"TProxyUtils", std::make_unique<TBfmwc>(), QByteArray(8, '\x5A'), TPaddingMode::pmNone},
    };
    for (TBfcrtCBC& runner : runners) {
        const TPaddingMode pm = runner.PaddingMode();
        try {
            const QByteArray plain = runner.Decode(bytes);
            if (plain.size() > bytes.size())
                std::abort();
        } catch (const ECryptError&) {
        }
        if (pm != TPaddingMode::pmNone || bytes.size() % 8 == 0) {
            const QByteArray enciphered = runner.Encode(bytes);
            if (enciphered.size() != runner.OutputSize(bytes.size()))
                std::abort();
        }
    }

    TWinInetUtils::TUrlInfo info;
    TWinInetUtils::CrackUrl(QString::fromUtf8(bytes), info);
    return 0;
}
