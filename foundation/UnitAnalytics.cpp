/*
 * Posts one request to the web service with the program's file version, a client id and the
 * encoded program title in the query string. The address and API key come from WebSettings, the id
 * from the first MAC address. SendStartupAnalytics does all of it inside one try block, which
 * turns a std::exception into an error log entry.
 */
#include "foundation/UnitAnalytics.h"

#include "foundation/UnitMacAddress.h"
#include "foundation/UnitWebSettings.h"
#include "foundation/UnitWinInetUtils.h"

#include "Log/UnitCorvelLogFile.h"
#include "VersionInfo/UnitVersionInfo.h"
#include "platform/CommandLine.h"
#include "platform/SysUtils.h"

#include <QUrl>

namespace {

const QString StartupPath = QStringLiteral("/connect/analytics/startup");
const QString QueryFormat = QStringLiteral("%s?el=%s&cid=%s&ec=%s");
const QString ApiKeyHeader = QStringLiteral("x-api-key: ");
const QString AppTitle = QStringLiteral("Tarvisolコネクト");
const QString NoAdapterAddress = QStringLiteral("10-10-10-10-10-10");
const QString StepName = QStringLiteral("Analytics");

} // namespace

QString EncodeAppTitle(const QString& title) {
    // The encoded form is plain ASCII, so fromLatin1 loses nothing: コ becomes %E3%82%B3, while the
    // letters of Tarvisol stay as they are.
    return QString::fromLatin1(QUrl::toPercentEncoding(title));
}

void SendStartupAnalytics() {
    try {
        const QString base = WebSettings::WebServiceBaseUrl();
        if (base.isEmpty())
            throw EArgumentException(QStringLiteral("The web service address is not set."));
        QString clientId = GetFirstMacAddress();
        // Keeps cid filled when no adapter address is found; all such machines share this one id.
        if (clientId.isEmpty())
            clientId = NoAdapterAddress;
        const QString url =
            Format(QueryFormat, {base + StartupPath,
                                 GetFileVersionInfoValue(ApplicationExeName(), TVersionInfoKey::FileVersion),
                                 clientId, EncodeAppTitle(AppTitle)});
        TWinInetUtils::HttpPost(url, ApiKeyHeader + WebSettings::AnalyticsApiKey(), QString());
    } catch (const std::exception& e) {
        AddErrorLog(StepName, e);
    }
}
