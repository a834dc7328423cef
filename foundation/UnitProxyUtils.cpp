/*
 * Keeps the proxy user name and password enciphered in the registry and gives them back in plain
 * form. Saving enciphers both texts and then writes the three values; loading reads and deciphers
 * them under the same mutex, so a thread of this process does not see a half-written set. Each
 * enciphering or deciphering builds its own cipher from WebSettings, so the key and the initial
 * vector must be the same at saving and at loading.
 */
#include "foundation/UnitProxyUtils.h"

#include "foundation/UnitBlowfishCipher.h"
#include "foundation/UnitWebSettings.h"

#include "Log/UnitCorvelLogFile.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "platform/SysUtils.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

const QString ProxyKey = QStringLiteral("Software\\Morvi\\TarvisolPad\\proxy");
const QString UseValue = QStringLiteral("use");
const QString UserIdValue = QStringLiteral("id");
const QString PasswordValue = QStringLiteral("value");
const QString LogCategory = QStringLiteral("TProxyUtils");

// Web requests on several threads read the credentials while a form may save them.
QMutex& ProxyAuthLock() {
    static QMutex lock;
    return lock;
}

TBfcrtCBC MakeCipher() {
    return TBfcrtCBC(WebSettings::ProxyCipherKey(), std::make_unique<TBfmwc>(), WebSettings::ProxyCipherIV(),
                     TPaddingMode::pmStandard);
}

} // namespace

QString EncipherProxyText(const QString& text) {
    if (text.isEmpty())
        return {};
    bool lossless = true;
    const QByteArray ansi = UnicodeToAnsi(text, &lossless);
    if (!lossless)
        throw EEncodingError(
            QStringLiteral("The proxy user name or password holds characters that cannot be stored."));
    return QString::fromLatin1(MakeCipher().Encode(ansi).toBase64());
}

QString DecipherProxyText(const QString& text) {
    if (text.isEmpty())
        return {};
    const QByteArray latin1 = text.toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(latin1, QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1 replaces characters it cannot hold, so the text must survive the way there and back
    // unchanged. The strict decoding option reports stray characters instead of skipping them.
    if (QString::fromLatin1(latin1) != text || !decoded)
        throw ECryptError(QStringLiteral("Crypt Error"));
    return AnsiToUnicode(MakeCipher().Decode(*decoded));
}

TProxyAuthInfo LoadProxyAuthInfo() {
    QMutexLocker lock(&ProxyAuthLock());
    TProxyAuthInfo info;
    try {
        TRegistry registry(TRootKey::HKEY_CURRENT_USER, RegAccess::KEY_READ);
        // A missing key is the normal state before the first save, so the defaults are returned
        // without a log entry.
        if (!registry.OpenKeyReadOnly(ProxyKey))
            return info;
        if (registry.ValueExists(UseValue))
            info.FUseProxy = registry.ReadBool(UseValue);
        if (registry.ValueExists(UserIdValue))
            info.FUserId = DecipherProxyText(registry.ReadString(UserIdValue));
        if (registry.ValueExists(PasswordValue))
            info.FPassWord = DecipherProxyText(registry.ReadString(PasswordValue));
    } catch (const Exception& e) {
        // Never the stored texts themselves: they are the credentials.
        AddLog(LogCategory,
               Format(u"LoadProxyAuthInfo failed. (%s raised : %s)", {e.ClassName(), e.Message()}));
        // The user name may already be read when the password fails, so both are cleared and half
        // a pair is not offered. FUseProxy keeps the value read so far.
        info.FUserId.clear();
        info.FPassWord.clear();
    }
    return info;
}

void SaveProxyAuthInfo(const TProxyAuthInfo& info) {
    // Both texts are enciphered before the key is opened: one that cannot be stored raises here,
    // and the values saved earlier stay as they were.
    const QString userId = EncipherProxyText(info.FUserId);
    const QString password = EncipherProxyText(info.FPassWord);
    QMutexLocker lock(&ProxyAuthLock());
    TRegistry registry(TRootKey::HKEY_CURRENT_USER, RegAccess::KEY_ALL_ACCESS);
    if (!registry.OpenKey(ProxyKey, true))
        throw ERegistryException(QStringLiteral("Failed to create key %1").arg(ProxyKey));
    registry.WriteBool(UseValue, info.FUseProxy);
    registry.WriteString(UserIdValue, userId);
    registry.WriteString(PasswordValue, password);
}

void TProxyUtils::SetProxyAuth(bool AUseProxy, const QString& AUserId, const QString& APassword) {
    SaveProxyAuthInfo(TProxyAuthInfo{AUseProxy, AUserId, APassword});
}
