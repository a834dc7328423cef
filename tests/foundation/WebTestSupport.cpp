#include "WebTestSupport.h"

#include "foundation/UnitWinInetUtils.h"

#include "Log/UnitCorvelLogFile.h"
#include "platform/Encoding.h"

#include <QDir>
#include <QHostAddress>
#include <QTcpServer>

namespace testsupport {

namespace {
const QString LogFileName = QStringLiteral("web.log");
}

WebTest::WebTest()
    : FNoProxy("no_proxy", "127.0.0.1,localhost"), FHttpProxy("http_proxy", ""),
      FHttpsProxy("https_proxy", ""), FAllProxy("ALL_PROXY", ""), FLogFolder(Home.Path() + "/log") {
    TWinInetUtils::SetSleepForTesting([this](unsigned milliseconds) { Pauses.push_back(milliseconds); });
    QDir().mkpath(FLogFolder);
    StartLogFile(FLogFolder, LogFileName);
}

WebTest::~WebTest() {
    EndLogFile();
    TWinInetUtils::ResetForTesting();
}

QString WebTest::LogText() const {
    return TEncoding::Unicode()->GetString(ReadFileBytes(FLogFolder + "/" + LogFileName));
}

QStringList WebTest::LogEntries() const {
    QStringList entries;
    for (const QString& line : LogText().split("\r\n")) {
        // "yyyy/mm/dd hh:nn:ss.zzz<TAB>entry"; the banners have no such time.
        const qsizetype tab = line.indexOf(u'\t');
        if (tab == 23 && !line.endsWith("\tEND") && !line.contains("\tSTART\t"))
            entries << line.mid(tab + 1);
    }
    return entries;
}

int WebTest::ClosedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace testsupport
