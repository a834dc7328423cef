#pragma once
// A small HTTP/1.1 server on a free loopback port for the web tests, on its own
// thread (the client under test blocks the test's thread). Each request is
// answered by the test's handler, which can also cut the answer off or stall
// it; HTTPS uses a certificate made for the run, trusted through CaFile().
// The test's thread never touches the server's Qt objects: it waits for the
// port and, at the end, raises a flag and joins the server's thread.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <utility>

namespace testsupport {

// One request as the server received it.
struct THttpExchange {
    QByteArray Method;
    QByteArray Target; // the path and query, or the whole address when sent to a proxy
    QList<std::pair<QByteArray, QByteArray>> Headers;
    QByteArray Body;

    bool HasHeader(const QByteArray& name) const;
    QByteArray Header(const QByteArray& name) const;
};

// How to answer one request.
struct TServerReply {
    int Status = 200;
    QList<std::pair<QByteArray, QByteArray>> Headers;
    QByteArray Body;
    bool SendContentLength = true;
    qint64 AnnouncedLength = -1; // the Content-Length to announce instead of the body's size
    qint64 CutAfter = -1;        // close the connection after this many body bytes
    qint64 StallAfter = -1;      // send this many body bytes, then nothing more
    int TrickleMs = 0;           // send the body a byte at a time, one every so many ms
};

class TLoopbackHttpServer {
public:
    using THandler = std::function<TServerReply(const THttpExchange& request, int index)>;
    // HttpsOtherName: a trusted certificate issued for another host name
    // ("other.invalid"), which a client must refuse for 127.0.0.1.
    enum class TScheme { Http, Https, HttpsOtherName };

    explicit TLoopbackHttpServer(THandler handler, TScheme scheme = TScheme::Http);
    ~TLoopbackHttpServer();
    TLoopbackHttpServer(const TLoopbackHttpServer&) = delete;
    TLoopbackHttpServer& operator=(const TLoopbackHttpServer&) = delete;

    int Port() const;
    // "http://127.0.0.1:<port>" followed by path.
    QString Url(const QString& path) const;
    QList<THttpExchange> Requests() const;
    int RequestCount() const;

    // The PEM file of the certificate authorities that HTTPS servers use
    // (made once per test run with openssl), both certificates trusted.
    static QString CaFile();

    class TThread;

private:
    std::unique_ptr<TThread> FThread;
    TScheme FScheme;
};

} // namespace testsupport
