#include "LoopbackHttpServer.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QMutexLocker>
#include <QProcess>
#include <QSemaphore>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <stdexcept>

namespace testsupport {

namespace {

struct TTestCertificate {
    QString CertFile;
    QString KeyFile;
};

// A self-signed certificate for 127.0.0.1 that also serves as its own
// authority; made once per run, in the build folder because the tests move
// the temporary folder into each test's own home.
const TTestCertificate& TestCertificate() {
    static QTemporaryDir dir(QStringLiteral(TARVISOL_BINARY_DIR "/test-certificate-XXXXXX"));
    static const TTestCertificate certificate = [] {
        TTestCertificate made{dir.filePath("ca.pem"), dir.filePath("key.pem")};
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                  "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                  "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", made.KeyFile,
                                  "-out", made.CertFile});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            throw std::runtime_error("openssl could not make the test certificate: " +
                                     openssl.readAllStandardError().toStdString());
        return made;
    }();
    return certificate;
}

QByteArray ReasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 407:
        return "Proxy Authentication Required";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

bool THttpExchange::HasHeader(const QByteArray& name) const {
    for (const auto& [key, value] : Headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray THttpExchange::Header(const QByteArray& name) const {
    for (const auto& [key, value] : Headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

class TLoopbackHttpServer::TThread : public QThread {
public:
    TThread(THandler handler, TScheme scheme) : FHandler(std::move(handler)), FScheme(scheme) {}

    int Port() const { return FPort; }
    void WaitUntilListening() { FListening.acquire(); }

    QList<THttpExchange> Requests() const {
        QMutexLocker lock(&FMutex);
        return FRequests;
    }

protected:
    void run() override {
        std::unique_ptr<QTcpServer> server;
        if (FScheme == TScheme::Https) {
            auto ssl = std::make_unique<QSslServer>();
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            QFile cert(TestCertificate().CertFile);
            QFile key(TestCertificate().KeyFile);
            if (cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly)) {
                config.setLocalCertificate(QSslCertificate(cert.readAll()));
                config.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
            }
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            ssl->setSslConfiguration(config);
            server = std::move(ssl);
        } else {
            server = std::make_unique<QTcpServer>();
        }
        // Encrypted connections join the queue only after their handshake.
        QObject::connect(server.get(), &QTcpServer::pendingConnectionAvailable, server.get(),
                         [this, s = server.get()] {
                             while (QTcpSocket* socket = s->nextPendingConnection())
                                 Serve(socket);
                         });
        server->listen(QHostAddress::LocalHost, 0);
        FPort = server->serverPort();
        FListening.release();
        exec();
        server.reset(); // closes stalled connections with the server
    }

private:
    void Serve(QTcpSocket* socket) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto onReadyRead = [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            THttpExchange request;
            const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.Method = first.value(0);
            request.Target = first.value(1);
            qint64 length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon < 0)
                    continue;
                request.Headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
                if (request.Headers.last().first.compare("Content-Length", Qt::CaseInsensitive) == 0)
                    length = request.Headers.last().second.toLongLong();
            }
            if (buffer->size() < headEnd + 4 + length)
                return;
            request.Body = buffer->mid(headEnd + 4, length);
            buffer->clear();
            int index = 0;
            {
                QMutexLocker lock(&FMutex);
                index = int(FRequests.size());
                FRequests.append(request);
            }
            Answer(socket, FHandler(request, index));
        };
        QObject::connect(socket, &QTcpSocket::readyRead, socket, onReadyRead);
        // An encrypted socket may hold the request already when it is handed over.
        if (socket->bytesAvailable() > 0)
            onReadyRead();
    }

    static void Answer(QTcpSocket* socket, const TServerReply& reply) {
        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(reply.Status) + ' ' + ReasonPhrase(reply.Status) + "\r\n";
        for (const auto& [name, value] : reply.Headers)
            head += name + ": " + value + "\r\n";
        if (reply.SendContentLength)
            head +=
                "Content-Length: " +
                QByteArray::number(reply.AnnouncedLength >= 0 ? reply.AnnouncedLength : reply.Body.size()) +
                "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        if (reply.StallAfter >= 0) {
            socket->write(reply.Body.left(reply.StallAfter));
            socket->flush();
            return;
        }
        socket->write(reply.CutAfter >= 0 ? reply.Body.left(reply.CutAfter) : reply.Body);
        socket->disconnectFromHost();
    }

    THandler FHandler;
    TScheme FScheme;
    int FPort = 0;
    QSemaphore FListening;
    mutable QMutex FMutex;
    QList<THttpExchange> FRequests;
};

TLoopbackHttpServer::TLoopbackHttpServer(THandler handler, TScheme scheme)
    : FThread(std::make_unique<TThread>(std::move(handler), scheme)), FScheme(scheme) {
    if (scheme == TScheme::Https)
        TestCertificate();
    FThread->start();
    FThread->WaitUntilListening();
}

TLoopbackHttpServer::~TLoopbackHttpServer() {
    FThread->quit();
    FThread->wait();
}

int TLoopbackHttpServer::Port() const {
    return FThread->Port();
}

QString TLoopbackHttpServer::Url(const QString& path) const {
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(FScheme == TScheme::Https ? "https" : "http")
        .arg(Port())
        .arg(path);
}

QList<THttpExchange> TLoopbackHttpServer::Requests() const {
    return FThread->Requests();
}

int TLoopbackHttpServer::RequestCount() const {
    return int(FThread->Requests().size());
}

QString TLoopbackHttpServer::CaFile() {
    return TestCertificate().CertFile;
}

} // namespace testsupport
