#pragma once
// The proxy credentials that every web request offers when a proxy is in use.
// They live in the current user's registry under
// "Software\Morvi\TarvisolPad\proxy": "use" (0/1) and the user name ("id") and
// password ("value") as Base64 text of their Blowfish-CBC cipher.

#include <QString>

struct TProxyAuthInfo {
    bool FUseProxy = false;
    QString FUserId;
    QString FPassWord;
};

// All empty (and FUseProxy false) for a missing key or value. A stored user
// name or password that does not decipher cleanly is logged and gives no
// credentials at all.
TProxyAuthInfo LoadProxyAuthInfo();
// Writes all three values, creating the key.
void SaveProxyAuthInfo(const TProxyAuthInfo& info);

// The stored form of a text and back; empty in, empty out. Deciphering a
// damaged text raises ECryptError; a text with characters the system's code
// page cannot hold raises EEncodingError instead of being stored altered.
QString EncipherProxyText(const QString& text);
QString DecipherProxyText(const QString& text);

class TProxyUtils {
public:
    static void SetProxyAuth(bool AUseProxy, const QString& AUserId, const QString& APassword);
};
