/*
 * Reads the web settings, each described by a record that names its environment variable, registry
 * value and default. Read does the lookup, and the public functions trim, check or convert the
 * text. Nothing is cached, so a changed setting takes effect at the next call. A setting that is
 * present but empty stays empty; the default stands in only for one that is absent.
 */
#include "foundation/UnitWebSettings.h"

#include "foundation/UnitUserSettings.h"
#include "platform/CodePage.h"

#include <QRegularExpression>

namespace WebSettings {

namespace {

const QString SettingsKey = QStringLiteral("Software\\Morvi\\TarvisolConnect\\WebService");

struct TSetting {
    const char* Environment;
    const char* RegistryValue;
    const char* Default;
};

const TSetting BaseUrlSetting{"TARVISOL_WEB_BASE_URL", "BaseUrl", ""};
const TSetting AnalyticsApiKeySetting{"TARVISOL_ANALYTICS_API_KEY", "AnalyticsApiKey", ""};
const TSetting CaFileSetting{"TARVISOL_CA_FILE", "CaFile", ""};
const TSetting ProxyCipherKeySetting{"TARVISOL_PROXY_CIPHER_KEY", "ProxyCipherKey", "TProxyUtils"};
const TSetting ProxyCipherIVSetting{"TARVISOL_PROXY_CIPHER_IV", "ProxyCipherIV", "5A3C96E10F7B24D8"};

QString Read(const TSetting& setting) {
    return ReadUserSetting(SettingsKey, setting.Environment, setting.RegistryValue)
        .value_or(QString::fromLatin1(setting.Default));
}

} // namespace

QString WebServiceBaseUrl() {
    QString url = Read(BaseUrlSetting).trimmed();
    // Several trailing slashes are removed as well as one.
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

QString AnalyticsApiKey() {
    return Read(AnalyticsApiKeySetting).trimmed();
}

QString CaFile() {
    return Read(CaFileSetting);
}

QByteArray ProxyCipherKey() {
    // The text is not trimmed, so a blank at either end is part of the key.
    return UnicodeToAnsi(Read(ProxyCipherKeySetting));
}

QByteArray ProxyCipherIV() {
    static const QRegularExpression sixteenHexDigits(QStringLiteral("^[0-9A-Fa-f]{16}$"));
    const QString text = Read(ProxyCipherIVSetting).trimmed();
    // fromHex skips characters that are not hexadecimal digits, so without this test a mistyped
    // text would give a shorter or different vector instead of an empty one.
    if (!sixteenHexDigits.match(text).hasMatch())
        return {};
    return QByteArray::fromHex(text.toLatin1());
}

} // namespace WebSettings
