/*
 * Runs a small HTTP or HTTPS server on its own thread, so that a test can block in its client code
 * while requests are answered. The constructor makes the certificates if needed, starts the thread
 * and returns once the port is known; the destructor raises a stop flag and joins. Each complete
 * request is recorded and passed to the handler, whose reply decides how the body goes out: whole,
 * cut short, stalled or byte by byte. Sockets stay on the server thread; the port and the request
 * list are shared with the test under a mutex.
 */
#include "LoopbackHttpServer.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

struct TTestCertificate {
    QString CertFile;
    QString KeyFile;
};

struct TTestCertificates {
    TTestCertificate Loopback;  // for 127.0.0.1 and localhost
    TTestCertificate OtherName; // for other.invalid only
    QString CaFile;             // both, as trusted authorities
};

// Runs openssl through posix_spawn rather than QProcess: ThreadSanitizer
// cannot follow the way QProcess forks, and the web tests also run under it.
TTestCertificate MakeCertificate(const QTemporaryDir& dir, const QString& name, const QString& subject,
                                 const QString& altNames) {
    TTestCertificate made{dir.filePath(name + ".pem"), dir.filePath(name + "-key.pem")};
    const QStringList arguments = {
        "openssl", "req",        "-x509", "-newkey",    "ec",    "-pkeyopt", "ec_paramgen_curve:prime256v1",
        "-nodes",  "-days",      "2",     "-subj",      subject, "-addext",  "subjectAltName=" + altNames,
        "-keyout", made.KeyFile, "-out",  made.CertFile};
    std::vector<QByteArray> bytes;
    for (const QString& argument : arguments)
        bytes.push_back(QFile::encodeName(argument));
    // The pointers lead into bytes, so that list must be complete by now and outlive the spawn.
    // posix_spawnp() needs the closing null pointer.
    std::vector<char*> argv;
    for (QByteArray& argument : bytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    int status = -1;
    const int spawned = posix_spawnp(&child, "openssl", &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    // posix_spawnp() returns its error directly, and the child is waited for only when there is
    // one. An end by signal or an exit code other than 0 counts as failure too.
    if (spawned != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        throw std::runtime_error("openssl could not make the test certificate " + name.toStdString());
    return made;
}

// Self-signed certificates that also serve as their own authorities; made
// once per run, in the build folder because the tests move the temporary
// folder into each test's own home.
const TTestCertificates& TestCertificates() {
    static QTemporaryDir dir(QStringLiteral(TARVISOL_BINARY_DIR "/test-certificate-XXXXXX"));
    // A static local is set up by one thread while others wait for it. If the set-up throws, it
    // stays unset and the next call tries again.
    static const TTestCertificates certificates = [] {
        TTestCertificates made{
            MakeCertificate(dir, "loopback", "/CN=127.0.0.1", "IP:127.0.0.1,DNS:localhost"),
            MakeCertificate(dir, "other", "/CN=other.invalid", "DNS:other.invalid"), dir.filePath("ca.pem")};
        QFile bundle(made.CaFile);
        QFile loopback(made.Loopback.CertFile);
        QFile other(made.OtherName.CertFile);
        if (!bundle.open(QIODevice::WriteOnly) || !loopback.open(QIODevice::ReadOnly) ||
            !other.open(QIODevice::ReadOnly) || bundle.write(loopback.readAll() + other.readAll()) <= 0)
            throw std::runtime_error("the test authorities could not be written");
        // The bundle is flushed when its QFile goes out of scope here, before a caller can get the
        // path.
        return made;
    }();
    return certificates;
}

QByteArray ReasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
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

// The first match wins. A missing header and one with an empty value both give an empty result;
// HasHeader() tells them apart.
QByteArray THttpExchange::Header(const QByteArray& name) const {
    for (const auto& [key, value] : Headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

class TLoopbackHttpServer::TThread {
public:
    TThread(THandler handler, TScheme scheme) : FHandler(std::move(handler)), FScheme(scheme) {}
    ~TThread() { Stop(); }

    void Start() {
        FThread = std::thread([this] { Run(); });
        std::unique_lock lock(FMutex);
        // The predicate also covers a port that was set before the wait began. If listen() fails
        // the port is 0, which ends the wait as well.
        FListening.wait(lock, [this] { return FPort >= 0; });
    }
    // Ends the server and its thread; the thread is gone when this returns.
    void Stop() {
        if (!FThread.joinable())
            return;
        FStop = true;
        FThread.join();
    }

    int Port() const {
        std::lock_guard lock(FMutex);
        return FPort;
    }

    QList<THttpExchange> Requests() const {
        std::lock_guard lock(FMutex);
        return FRequests;
    }

private:
    void Run() {
        // First, so that the thread has its event dispatcher before any socket.
        QEventLoop loop;
        std::unique_ptr<QTcpServer> server;
        if (FScheme == TScheme::Http) {
            server = std::make_unique<QTcpServer>();
        } else {
            const TTestCertificate& made =
                FScheme == TScheme::Https ? TestCertificates().Loopback : TestCertificates().OtherName;
            auto ssl = std::make_unique<QSslServer>();
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            QFile cert(made.CertFile);
            QFile key(made.KeyFile);
            if (cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly)) {
                config.setLocalCertificate(QSslCertificate(cert.readAll()));
                config.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
            }
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            ssl->setSslConfiguration(config);
            server = std::move(ssl);
        }
        // Encrypted connections join the queue only after their handshake.
        QObject::connect(server.get(), &QTcpServer::pendingConnectionAvailable, server.get(),
                         [this, s = server.get()] {
                             while (QTcpSocket* socket = s->nextPendingConnection())
                                 Serve(socket);
                         });
        // Port 0 lets the system pick a free port, so servers running side by side do not clash.
        server->listen(QHostAddress::LocalHost, 0);
        // The test's thread only raises a flag, which the loop looks at now and then.
        QTimer stopCheck;
        QObject::connect(&stopCheck, &QTimer::timeout, &loop, [this, &loop] {
            if (FStop)
                loop.quit();
        });
        // The interval bounds how long Stop() waits when the loop is idle: about 5 ms.
        stopCheck.start(5);
        {
            std::lock_guard lock(FMutex);
            FPort = server->serverPort();
        }
        FListening.notify_all();
        loop.exec();
        server.reset(); // closes stalled connections with the server
    }

private:
    void Serve(QTcpSocket* socket) {
        // Shared because connect() stores a copy of the lambda and the direct call below uses
        // another; both must add to the same bytes.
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
            // Waits for the whole body; nothing has been recorded yet, so the next read parses
            // from the start again. With "GET / HTTP/1.1", "Content-Length: 5" and the body
            // "hello", headEnd is 33 and the request is complete at 33 + 4 + 5 = 42 bytes.
            if (buffer->size() < headEnd + 4 + length)
                return;
            request.Body = buffer->mid(headEnd + 4, length);
            buffer->clear();
            int index = 0;
            {
                std::lock_guard lock(FMutex);
                // The index counts requests over all connections, from 0. The lock ends before the
                // handler runs, so a handler may call Requests() without a deadlock. It runs on
                // the server thread and holds up other connections while it works.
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

    // TrickleMs is looked at first, then StallAfter, then CutAfter, and the first one set wins.
    // With SendContentLength and no AnnouncedLength, a 100-byte body cut at 10 is still announced
    // as 100, so the client can notice the loss.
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
        if (reply.TrickleMs > 0) {
            socket->flush();
            // A child of the socket, so it goes away with it when the client hangs up early.
            auto* timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket,
                             [socket, timer, body = reply.Body, sent = qsizetype(0)]() mutable {
                                 // The connection closes one tick after the last byte: 3 bytes at
                                 // 10 ms take about 40 ms.
                                 if (sent >= body.size()) {
                                     timer->stop();
                                     socket->disconnectFromHost();
                                     return;
                                 }
                                 socket->write(body.mid(sent++, 1));
                                 socket->flush();
                             });
            timer->start(reply.TrickleMs);
            return;
        }
        if (reply.StallAfter >= 0) {
            socket->write(reply.Body.left(reply.StallAfter));
            socket->flush();
            // The connection stays open until the client leaves or Run() destroys the server.
            return;
        }
        socket->write(reply.CutAfter >= 0 ? reply.Body.left(reply.CutAfter) : reply.Body);
        // Closes after the bytes already written have gone out.
        socket->disconnectFromHost();
    }

    THandler FHandler;
    TScheme FScheme;
    std::thread FThread;
    std::atomic<bool> FStop{false};
    // Guards FPort and FRequests, which both threads use; mutable for the const getters.
    mutable std::mutex FMutex;
    std::condition_variable FListening;
    int FPort = -1;
    QList<THttpExchange> FRequests;
};

TLoopbackHttpServer::TLoopbackHttpServer(THandler handler, TScheme scheme)
    : FThread(std::make_unique<TThread>(std::move(handler), scheme)), FScheme(scheme) {
    // Made here so that a failing openssl throws to the caller; an exception leaving the server
    // thread would end the process.
    if (scheme != TScheme::Http)
        TestCertificates();
    FThread->Start();
}

TLoopbackHttpServer::~TLoopbackHttpServer() {
    FThread->Stop();
}

int TLoopbackHttpServer::Port() const {
    return FThread->Port();
}

// The address matches the Loopback certificate and not the OtherName one, so a client that checks
// names refuses the latter. The path goes in last, so percent signs in it are not taken for
// placeholders.
QString TLoopbackHttpServer::Url(const QString& path) const {
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(FScheme == TScheme::Http ? "http" : "https")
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
    return TestCertificates().CaFile;
}

} // namespace testsupport
