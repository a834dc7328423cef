#pragma once
// Settings of the updates: the key the update-information request sends, the
// hosts besides the web service's own from which a program or an app package
// without a digest is accepted, and the machine-wide update mode. The first
// two come from their environment variable when that is set, else from the
// registry stand-in (current user, "Software\Morvi\TarvisolConnect\WebService",
// beside the web service's address), else from the built-in default.

#include <QString>
#include <QStringList>

enum class TUpdateType { utNormal, utMessage, utSkip };

namespace UpdateSettings {

// The "x-api-key" of the update-information request. TARVISOL_UPDATER_API_KEY
// / "UpdaterApiKey"; empty when not configured.
QString UpdaterApiKey();

// Further hosts that may serve the desktop installer and app packages, beside
// the web service's own host. TARVISOL_DOWNLOAD_HOSTS / "DownloadHosts": host
// names separated by commas, semicolons or blanks; none by default.
QStringList DownloadHosts();

// The machine-wide update mode: the string value "UpdateMode" of the machine
// key "SOFTWARE\Morvi\TarvisolConnect" (opened read-only), "1" the message
// mode, "2" the skip mode, anything else or nothing the normal mode.
TUpdateType ReadUpdateMode();

} // namespace UpdateSettings
