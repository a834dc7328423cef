/*
 * Checks how proxy credentials are saved to the registry and read back. SetProxyAuth stores the
 * switch as a number under "use" and the user and password as enciphered Base64 texts under "id"
 * and "value"; LoadProxyAuthInfo reverses this. Some tests go through that pair alone, while
 * others write to the key directly to see how absent or damaged values are read. The key and IV
 * come from WebSettings, so both sides must see the same settings.
 */
#include "foundation/UnitProxyUtils.h"

#include "foundation/UnitBlowfishCipher.h"
#include "foundation/UnitWebSettings.h"

#include "platform/Registry.h"

#include "WebTestSupport.h"

#include <gtest/gtest.h>

namespace {

using testsupport::ScopedEnv;

const QString ProxyKey = "Software\\Morvi\\TarvisolPad\\proxy";

class ProxyUtils : public testsupport::WebTest {
protected:
    static QString Stored(const QString& name) {
        TRegistry registry(TRootKey::HKEY_CURRENT_USER, RegAccess::KEY_READ);
        EXPECT_TRUE(registry.OpenKeyReadOnly(ProxyKey));
        return registry.ReadString(name);
    }
    static void Store(const std::function<void(TRegistry&)>& write) {
        TRegistry registry;
        // Creates the key if needed. A failed ASSERT leaves only this helper, so the calling test
        // goes on without the write.
        ASSERT_TRUE(registry.OpenKey(ProxyKey, true));
        write(registry);
    }
};

TEST_F(ProxyUtils, SavedCredentialsReadBackAndAreNotStoredInTheClear) {
    const QString password = QString::fromUtf16(u"パス:word");
    TProxyUtils::SetProxyAuth(true, "sato1", password);

    const TProxyAuthInfo info = LoadProxyAuthInfo();
    EXPECT_TRUE(info.FUseProxy);
    EXPECT_EQ(info.FUserId, "sato1");
    EXPECT_EQ(info.FPassWord, password);

    TRegistry registry(TRootKey::HKEY_CURRENT_USER, RegAccess::KEY_READ);
    ASSERT_TRUE(registry.OpenKeyReadOnly(ProxyKey));
    EXPECT_EQ(registry.GetDataType("use"), TRegDataType::rdInteger);
    EXPECT_EQ(registry.ReadInteger("use"), 1);
    EXPECT_FALSE(registry.ReadString("id").contains("sato"));
    EXPECT_EQ(DecipherProxyText(registry.ReadString("value")), password);
}

// The cipher text is whole blocks with at least one padding byte, in Base64.
TEST_F(ProxyUtils, CipherTextSizeFollowsThePadding) {
    struct Case {
        QString text;
        int base64Length;
    };
    // Blocks have 8 bytes, and 8 bytes take 12 Base64 characters, 16 take 24. "1234567" has room
    // for one padding byte, but "tanaka01" fills its block and needs a second one for padding
    // alone. The Japanese characters count two bytes each, so three of them fit in one block and
    // four do not. An empty text stays empty and gets no block.
    const Case cases[] = {{"", 0},          {"a", 12},      {"sato1", 12},   {"1234567", 12},
                          {"tanaka01", 24}, {"長い名", 12}, {"長い名前", 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QString stored = EncipherProxyText(c.text);
        EXPECT_EQ(stored.size(), c.base64Length);
        EXPECT_EQ(DecipherProxyText(stored), c.text);
    }
}

// The built-in key and IV stay what they were, or stored credentials become unreadable.
TEST_F(ProxyUtils, DefaultKeyKeepsOldStoredTextsReadable) {
    // A fixed text is needed here: a round trip alone would still succeed after a change of key.
    EXPECT_EQ(EncipherProxyText("user"), "9psxf3+XL0c=");
    EXPECT_EQ(DecipherProxyText("9psxf3+XL0c="), "user");
}

TEST_F(ProxyUtils, EmptyAndMissingValuesReadAsEmpty) {
    EXPECT_EQ(LoadProxyAuthInfo().FUseProxy, false); // no key at all

    TProxyUtils::SetProxyAuth(false, "", "");
    // Empty credentials are stored as empty texts, not as a block of padding.
    EXPECT_EQ(Stored("id"), "");
    EXPECT_EQ(Stored("value"), "");
    TProxyAuthInfo info = LoadProxyAuthInfo();
    EXPECT_FALSE(info.FUseProxy);
    EXPECT_TRUE(info.FUserId.isEmpty());
    EXPECT_TRUE(info.FPassWord.isEmpty());

    // Removes the credentials but leaves the switch on, which must still be read as on.
    Store([](TRegistry& r) {
        r.WriteBool("use", true);
        r.DeleteValue("id");
        r.DeleteValue("value");
    });
    info = LoadProxyAuthInfo();
    EXPECT_TRUE(info.FUseProxy);
    EXPECT_TRUE(info.FUserId.isEmpty());
}

// A damaged stored value gives no credentials at all, logged without the value.
TEST_F(ProxyUtils, DamagedStoredValuesGiveNoCredentials) {
    // One block whose deciphered padding byte is 0, and one whose is 9.
    auto rawBlock = [](const QByteArray& plain) {
        // Without a padding mode the eighth byte of the plain text is enciphered as given, so it
        // is what the reader later takes as the padding count. Only 1 to 8 can occur in a block of
        // 8.
        TBfcrtCBC raw(WebSettings::ProxyCipherKey(), std::make_unique<TBfmwc>(), WebSettings::ProxyCipherIV(),
                      TPaddingMode::pmNone);
        return QString::fromLatin1(raw.Encode(plain).toBase64());
    };
    struct Case {
        const char* name;
        std::function<void(TRegistry&)> write;
    };
    // Four Base64 characters hold three bytes, less than one block. The explicit length of 8 keeps
    // the zero byte in the block for padding count 0.
    const Case cases[] = {
        {"not Base64", [](TRegistry& r) { r.WriteString("id", "%%not*base64%%"); }},
        {"not whole blocks", [](TRegistry& r) { r.WriteString("id", "QUJD"); }},
        {"padding count 0", [&](TRegistry& r) { r.WriteString("id", rawBlock(QByteArray("abcdefg\0", 8))); }},
        {"padding count 9", [&](TRegistry& r) { r.WriteString("id", rawBlock("abcdefg\x09")); }},
        {"not a text", [](TRegistry& r) { r.WriteInteger("id", 5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Saves a good pair in each round, so only "id" is damaged afterwards; the intact password
        // must be dropped along with it.
        TProxyUtils::SetProxyAuth(true, "ignored", "secret-pass");
        Store(c.write);
        const TProxyAuthInfo info = LoadProxyAuthInfo();
        EXPECT_TRUE(info.FUseProxy);
        EXPECT_TRUE(info.FUserId.isEmpty());
        EXPECT_TRUE(info.FPassWord.isEmpty());
    }
    const QString log = Log.Text();
    // The log covers all five rounds: the first four fail in deciphering, and the number in place
    // of a text fails in the registry read.
    EXPECT_EQ(log.count("TProxyUtils\tLoadProxyAuthInfo failed. (ECryptError raised : Crypt Error)"), 4);
    EXPECT_EQ(log.count("TProxyUtils\tLoadProxyAuthInfo failed. (ERegistryException raised"), 1);
    EXPECT_FALSE(log.contains("secret-pass"));
    // This word is part of the first damaged value, so finding it would mean that the value was
    // logged.
    EXPECT_FALSE(log.contains("base64"));
}

TEST_F(ProxyUtils, AnotherCipherKeyCannotReadTheStoredTexts) {
    TProxyUtils::SetProxyAuth(true, "sato1", "pass");
    // Set only after saving, so the texts were enciphered with the previous key.
    ScopedEnv key("TARVISOL_PROXY_CIPHER_KEY", "another key");
    const TProxyAuthInfo info = LoadProxyAuthInfo();
    // Not compared with an empty text, because deciphering with a wrong key can by chance end in a
    // valid padding count and give garbage instead of an error.
    EXPECT_NE(info.FUserId, "sato1");
    EXPECT_NE(info.FPassWord, "pass");
}

TEST_F(ProxyUtils, TextsOutsideTheCodePageAreRefusedNotAltered) {
    EXPECT_THROW(TProxyUtils::SetProxyAuth(true, "user", QString::fromUtf16(u"pass\U0001F600")),
                 EEncodingError);
    TRegistry registry(TRootKey::HKEY_CURRENT_USER, RegAccess::KEY_READ);
    // The key does not even exist, so the refusal comes before anything is written and no user is
    // saved without its password.
    EXPECT_FALSE(registry.OpenKeyReadOnly(ProxyKey));
}

} // namespace
