/*
 * Looks up the settings behind the screens: one TSetting record names the two places to look and
 * the fallback, and Read turns it into a value. Nothing is kept between calls, so a changed
 * setting shows at the next call. The font and the addresses are trimmed, while the support card's
 * lines pass through with their spacing.
 */
#include "ui/UnitUiSettings.h"

#include "foundation/UnitUserSettings.h"

namespace UiSettings {

namespace {

const QString SettingsKey = QStringLiteral("Software\\Morvi\\TarvisolConnect\\Screens");

struct TSetting {
    const char* Environment;
    const char* RegistryValue;
    const char16_t* Default;
};

const TSetting FontFamilySetting{"TARVISOL_UI_FONT", "FontFamily", u"IPAPGothic"};
const TSetting ApkUpdateSignalSetting{"TARVISOL_APK_UPDATE_SIGNAL_URL", "ApkUpdateSignalUrl",
                                      u"http://tarvisolconnect.invalid/apkupdate/update"};
const TSetting ApkCloseSignalSetting{"TARVISOL_APK_CLOSE_SIGNAL_URL", "ApkCloseSignalUrl",
                                     u"http://tarvisolconnect.invalid/apkupdate/close"};
const TSetting SupportNameSetting{"TARVISOL_SUPPORT_NAME", "SupportName", u"Tarvisolサポートセンター"};
const TSetting SupportTelSetting{"TARVISOL_SUPPORT_TEL", "SupportTel",
                                 u"TEL：000-0000-0000（平日 9:00～17:00）"};
const TSetting MakerSiteSetting{"TARVISOL_MAKER_SITE_URL", "MakerSiteUrl", u""};
const TSetting SupportMailSetting{"TARVISOL_SUPPORT_MAIL", "SupportMail", u"E-mail：support@example.com"};

// The default replaces only an absent value: an empty string that ReadUserSetting does return is
// kept.
QString Read(const TSetting& setting) {
    return ReadUserSetting(SettingsKey, setting.Environment, setting.RegistryValue)
        .value_or(QString::fromUtf16(setting.Default));
}

} // namespace

QString FontFamily() {
    return Read(FontFamilySetting).trimmed();
}

QString ApkUpdateSignalUrl() {
    return Read(ApkUpdateSignalSetting).trimmed();
}

QString ApkCloseSignalUrl() {
    return Read(ApkCloseSignalSetting).trimmed();
}

QString SupportName() {
    return Read(SupportNameSetting);
}

QString SupportTel() {
    return Read(SupportTelSetting);
}

QString SupportMail() {
    return Read(SupportMailSetting);
}

QString MakerSiteUrl() {
    QString url = Read(MakerSiteSetting).trimmed();
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

QString MakerSitePageUrl(const QString& APath) {
    const QString site = MakerSiteUrl();
    if (site.isEmpty())
        return {};
    return APath.startsWith(u'/') ? site + APath : site + u'/' + APath;
}

} // namespace UiSettings
