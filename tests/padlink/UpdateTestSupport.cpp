/*
 * Keeps canned replies by path and lets a loopback HTTPS server answer from them. PutTemplate
 * fills in a whole template, and the fixture's constructor starts the server before pointing the
 * web settings at it, because the address contains the port.
 */
#include "UpdateTestSupport.h"

#include <QMutexLocker>

namespace updatetest {

void CannedFiles::Put(const QByteArray& path, const QByteArray& bytes) {
    testsupport::TServerReply reply;
    reply.Body = bytes;
    // Called without holding the lock: PutReply takes it, and a QMutex is not recursive, so
    // locking here as well would hang.
    PutReply(path, reply);
}

void CannedFiles::PutReply(const QByteArray& path, const testsupport::TServerReply& reply) {
    QMutexLocker lock(&FLock);
    FReplies[path] = reply;
}

testsupport::TServerReply CannedFiles::Answer(const testsupport::THttpExchange& request) const {
    // Cuts the query off before the lookup, so "/t/21.xml?x=1" finds the reply stored for
    // "/t/21.xml".
    const qsizetype query = request.Target.indexOf('?');
    const QByteArray path = query < 0 ? request.Target : request.Target.left(query);
    QMutexLocker lock(&FLock);
    const auto found = FReplies.find(path);
    if (found != FReplies.end())
        return *found;
    testsupport::TServerReply notFound;
    notFound.Status = 404;
    notFound.Body = "<html><body>Not Found</body></html>";
    return notFound;
}

QByteArray TemplateXml(int type) {
    // One arg call fills every %1, so the type and the picture paths agree.
    return QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<kokubanTmpl version="3" type="%1">
  <colors>
    <_ type="black" foreground="tmpl/%1/black.png" background="tmpl/%1/black_bg.png"/>
    <_ type="white" foreground="tmpl/%1/white.png" background="default"/>
  </colors>
</kokubanTmpl>
)")
        .arg(type)
        .toUtf8();
}

void PutTemplate(CannedFiles& files, int type) {
    const QByteArray tmpl = "/tmpl/" + QByteArray::number(type);
    files.Put("/t/" + QByteArray::number(type) + ".xml", TemplateXml(type));
    files.Put(tmpl + "/black.png", "front-black-" + QByteArray::number(type));
    files.Put(tmpl + "/black_bg.png", "back-black-" + QByteArray::number(type));
    files.Put(tmpl + "/white.png", "front-white-" + QByteArray::number(type));
    files.Put("/t/" + QByteArray::number(type) + ".png", "thumbnail-" + QByteArray::number(type));
}

// The handler reads Files on each request. Files is declared before FServer, so it is built first
// and destroyed last; swapping them would break that.
UpdateWebTest::UpdateWebTest()
    : FServer(std::make_unique<testsupport::TLoopbackHttpServer>(
          [this](const testsupport::THttpExchange& request, int) { return Files.Answer(request); },
          testsupport::TLoopbackHttpServer::TScheme::Https)) {
    FBaseUrl = std::make_unique<testsupport::ScopedEnv>("TARVISOL_WEB_BASE_URL", FServer->Url(""));
    FCaFile = std::make_unique<testsupport::ScopedEnv>("TARVISOL_CA_FILE",
                                                       testsupport::TLoopbackHttpServer::CaFile());
    FDownloadHosts = std::make_unique<testsupport::ScopedEnv>("TARVISOL_DOWNLOAD_HOSTS", "");
}

QString UpdateWebTest::LocalhostUrl(const QString& path) const {
    return QStringLiteral("https://localhost:%1%2").arg(FServer->Port()).arg(path);
}

} // namespace updatetest
