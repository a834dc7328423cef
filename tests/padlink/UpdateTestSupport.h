#pragma once
// What the update tests share: a web service on loopback HTTPS that the
// settings point at, answering canned files by path.

#include "LoopbackHttpServer.h"
#include "WebTestSupport.h"

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <memory>

namespace updatetest {

// Canned answers by request path (without the query): 200 with the bytes, 404
// for anything else. A path can be given a whole reply instead.
class CannedFiles {
public:
    void Put(const QByteArray& path, const QByteArray& bytes);
    void PutReply(const QByteArray& path, const testsupport::TServerReply& reply);
    testsupport::TServerReply Answer(const testsupport::THttpExchange& request) const;

private:
    mutable QMutex FLock;
    QMap<QByteArray, testsupport::TServerReply> FReplies;
};

// A template of the given type as the web service serves it: green with its
// own background and white with the plain one. Its pictures lie under
// "/tmpl/<type>/" on the service, its XML at "/t/<type>.xml" and its
// thumbnail at "/t/<type>.png" (PutTemplate).
QByteArray TemplateXml(int type);
void PutTemplate(CannedFiles& files, int type);

// A web test whose web service is an HTTPS loopback server with canned files.
class UpdateWebTest : public testsupport::WebTest {
protected:
    UpdateWebTest();

    // "https://127.0.0.1:<port>" followed by path.
    QString Url(const QString& path) const { return FServer->Url(path); }
    // The same file on the other name of the host, "localhost".
    QString LocalhostUrl(const QString& path) const;

    CannedFiles Files;
    std::unique_ptr<testsupport::TLoopbackHttpServer> FServer;

private:
    std::unique_ptr<testsupport::ScopedEnv> FBaseUrl, FCaFile, FDownloadHosts;
};

} // namespace updatetest
