#pragma once
// Settings of the program's screens: the UI font that stands in for Meiryo,
// the two addresses the app-update page navigates to for its answers, the
// texts of the support card and the maker's web site. Each comes from its environment variable when
// that is set, else from the registry stand-in (current user,
// "Software\Morvi\TarvisolConnect\Screens"), else from the built-in default.

#include <QString>

namespace UiSettings {

// The font family of every form. TARVISOL_UI_FONT / "FontFamily"; default
// "IPAPGothic" (Debian's fonts-ipafont-gothic).
QString FontFamily();

// The page's "update" and "close" answers, compared with the whole address
// without regard to case. TARVISOL_APK_UPDATE_SIGNAL_URL / "ApkUpdateSignalUrl"
// and TARVISOL_APK_CLOSE_SIGNAL_URL / "ApkCloseSignalUrl".
QString ApkUpdateSignalUrl();
QString ApkCloseSignalUrl();

// The support card's lines. TARVISOL_SUPPORT_NAME / "SupportName",
// TARVISOL_SUPPORT_TEL / "SupportTel", TARVISOL_SUPPORT_MAIL / "SupportMail".
QString SupportName();
QString SupportTel();
QString SupportMail();

// The maker's web site ("https://host[:port]"), without a trailing "/"; the
// download and product pages open on it. TARVISOL_MAKER_SITE_URL /
// "MakerSiteUrl"; empty when not configured.
QString MakerSiteUrl();
// The address of the page at APath ("/download/connect2/") on the maker's
// web site; empty when the site is not configured.
QString MakerSitePageUrl(const QString& APath);

} // namespace UiSettings
