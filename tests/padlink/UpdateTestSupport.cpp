#include "UpdateTestSupport.h"

#include <QMutexLocker>

namespace updatetest {

void CannedFiles::Put(const QByteArray& path, const QByteArray& bytes) {
    testsupport::TServerReply reply;
    reply.Body = bytes;
    PutReply(path, reply);
}

void CannedFiles::PutReply(const QByteArray& path, const testsupport::TServerReply& reply) {
    QMutexLocker lock(&FLock);
    FReplies[path] = reply;
}

testsupport::TServerReply CannedFiles::Answer(const testsupport::THttpExchange& request) const {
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
