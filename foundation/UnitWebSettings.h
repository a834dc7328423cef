#pragma once
// Settings of the web access: where the web service is, the key the start-up
// statistics send, the trusted authorities for HTTPS and the key that keeps
// the stored proxy credentials unreadable. Each comes from its environment
// variable when that is set, else from the registry stand-in (current user,
// "Software\Morvi\TarvisolConnect\WebService"), else from the built-in default.

#include <QByteArray>
#include <QString>

namespace WebSettings {

// The web service's base address ("https://host[:port]"), without a trailing
// "/". Empty when not configured. TARVISOL_WEB_BASE_URL / "BaseUrl".
QString WebServiceBaseUrl();

// The "x-api-key" of the start-up statistics. TARVISOL_ANALYTICS_API_KEY /
// "AnalyticsApiKey"; empty when not configured.
QString AnalyticsApiKey();

// A PEM file of further certificate authorities for HTTPS. TARVISOL_CA_FILE /
// "CaFile"; empty: the system's authorities only.
QString CaFile();

// The Blowfish key (ANSI bytes of a text) and the 8-byte initial vector of the
// stored proxy credentials. TARVISOL_PROXY_CIPHER_KEY / "ProxyCipherKey" (text)
// and TARVISOL_PROXY_CIPHER_IV / "ProxyCipherIV" (16 hexadecimal digits). The
// defaults are the values the program has always used, so stored credentials
// stay readable. An IV setting that is not 16 hexadecimal digits gives an
// empty IV, which the cipher refuses.
QByteArray ProxyCipherKey();
QByteArray ProxyCipherIV();

} // namespace WebSettings
