/*
 * Runs a private smbd on a loopback port, with its configuration, password database, logs and
 * share all under FDir. The constructor calls Start, which picks a port, writes smb.conf, makes
 * the account on the first attempt, launches smbd and waits until it accepts a connection. The
 * order matters, as smbpasswd finds the password database through the smb.conf just written. When
 * Start fails, its reason goes into FReason and Stop clears away any process left.
 */
#include "SambaServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

// The account smbd serves when the tests run as root; made once per machine.
const QString RootRunUser = QStringLiteral("tarvsmbtest");
// Searched when PATH has no match, since an ordinary user's PATH often leaves these folders out.
const QStringList SystemBins = {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"),
                                QStringLiteral("/sbin")};

QString FindProgram(const QString& name) {
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, SystemBins);
    return path;
}

// A port nobody listens on now.
uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    // The port stays 0 in the address, which makes bind choose a free one, and getsockname then
    // tells which. Closing the socket releases the port for smbd, but also for any other process,
    // so Start must be ready to retry. 0 is returned on failure.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool Accepts(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Only a completed connection proves that smbd is listening. It is closed again at once,
    // without a word of SMB.
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Runs a program to its end; false with what it said when it fails.
bool Run(const QString& program, const QStringList& arguments, const QByteArray& input, QString& output) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        output = process.errorString();
        return false;
    }
    process.write(input);
    // The end of input, so that a program reading stdin to its end does not wait for more.
    process.closeWriteChannel();
    process.waitForFinished(30000);
    output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString RandomPassword() {
    // Leaves out I, O, l, 0 and 1, which are easily mistaken for one another. The array's size
    // counts the closing NUL, and bounded() excludes its upper bound, so the - 1 below keeps NUL
    // out of the password.
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    QString password;
    for (int i = 0; i < 8; ++i)
        password += QChar(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))]);
    return password;
}

QString CurrentUserName() {
    // A user id without an entry in the user database gives an empty name.
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

} // namespace

SambaServer::SambaServer() {
    QString reason;
    FAvailable = Start(reason);
    if (!FAvailable) {
        FReason = QStringLiteral("the loopback Samba server cannot run here: ") + reason;
        Stop();
    }
}

SambaServer::~SambaServer() {
    Stop();
}

QString SambaServer::RootPath() {
    return QStringLiteral("\\\\") + Host() + u'\\' + ShareName();
}

QString SambaServer::ShareFolder() const {
    return FDir.File(QStringLiteral("share"));
}

bool SambaServer::MakeAccount(QString& reason) {
    if (::geteuid() != 0) {
        reason = QStringLiteral("smbd needs root to serve files as the share's user (running as %1)")
                     .arg(CurrentUserName());
        return false;
    }
    FUser = RootRunUser;
    // Test processes running side by side may make it at the same moment; the
    // one that loses finds /etc/passwd locked or the user there, and looks again.
    QString output;
    // The account is looked up before each try, so useradd is not run at all once it exists. Fifty
    // failed tries sleep 5 seconds in all.
    for (int attempt = 0; attempt < 50 && !::getpwnam(FUser.toLocal8Bit().constData()); ++attempt) {
        if (!Run(FindProgram(QStringLiteral("useradd")),
                 {QStringLiteral("-M"), QStringLiteral("-s"), QStringLiteral("/usr/sbin/nologin"), FUser}, {}, output))
            QThread::msleep(100);
    }
    // The lookup decides, not useradd's exit code: a useradd that failed because another process
    // was quicker still counts as success.
    if (!::getpwnam(FUser.toLocal8Bit().constData())) {
        reason = QStringLiteral("useradd failed: ") + output;
        return false;
    }
    // New for each server. Servers running side by side share the system user, but each keeps its
    // password in the database under its own FDir, so they don't disturb each other.
    FPassword = RandomPassword();
    const QString smbpasswd = FindProgram(QStringLiteral("smbpasswd"));
    if (smbpasswd.isEmpty()) {
        reason = QStringLiteral("smbpasswd is not installed (scripts/setup installs samba)");
        return false;
    }
    // With -s, smbpasswd reads the new password and its repetition from stdin, a line each.
    const QByteArray twice = (FPassword + u'\n' + FPassword + u'\n').toLocal8Bit();
    if (!Run(smbpasswd,
             {QStringLiteral("-c"), FDir.File(QStringLiteral("smb.conf")), QStringLiteral("-s"), QStringLiteral("-a"),
              FUser},
             twice, output)) {
        reason = QStringLiteral("smbpasswd failed: ") + output;
        return false;
    }
    return true;
}

bool SambaServer::WriteConfiguration(QString& reason) {
    // Made before anything is launched: smbpasswd writes its database into "private", and smbd's
    // output goes to a file in "log".
    for (const char* folder : {"private", "lock", "state", "cache", "pid", "ncalrpc", "log", "share"})
        if (!QDir().mkpath(FDir.File(QString::fromLatin1(folder)))) {
            reason = QStringLiteral("cannot make the server's folders");
            return false;
        }
    const QString base = FDir.Path();
    // The first arg() fills %1 with the port; the second fills %2, %3 and %4 in one pass, so a
    // percent sign in the folder's path is not taken for a placeholder. "%m" has no digit, so it
    // reaches Samba as it is. Clients log in as RootRunUser, while "force user" makes the file
    // accesses run as the user of the tests.
    const QString text = QStringLiteral("[global]\n"
                                        "server role = standalone server\n"
                                        "interfaces = 127.0.0.1\n"
                                        "bind interfaces only = yes\n"
                                        "smb ports = %1\n"
                                        "disable netbios = yes\n"
                                        "server min protocol = SMB2_10\n"
                                        "passdb backend = tdbsam:%2/private/passdb.tdb\n"
                                        "private dir = %2/private\n"
                                        "lock directory = %2/lock\n"
                                        "state directory = %2/state\n"
                                        "cache directory = %2/cache\n"
                                        "pid directory = %2/pid\n"
                                        "ncalrpc dir = %2/ncalrpc\n"
                                        "log file = %2/log/log.%m\n"
                                        "load printers = no\n"
                                        "printing = bsd\n"
                                        "printcap name = /dev/null\n"
                                        "disable spoolss = yes\n"
                                        "[Tarv_And]\n"
                                        "path = %2/share\n"
                                        "read only = no\n"
                                        "valid users = %3\n"
                                        // Files belong to whoever runs the tests, who reads them back.
                                        "force user = %4\n")
                             .arg(FPort)
                             .arg(base, RootRunUser, CurrentUserName());
    // The file is flushed and closed when it goes out of scope, so smb.conf is complete by the
    // time smbpasswd or smbd reads it.
    QFile file(FDir.File(QStringLiteral("smb.conf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0) {
        reason = QStringLiteral("cannot write smb.conf");
        return false;
    }
    return true;
}

bool SambaServer::Start(QString& reason) {
    const QString smbd = FindProgram(QStringLiteral("smbd"));
    if (smbd.isEmpty()) {
        reason = QStringLiteral("smbd is not installed (scripts/setup installs samba)");
        return false;
    }
    // Each attempt takes a new port and therefore writes smb.conf again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        FPort = FreePort();
        if (FPort == 0 || !WriteConfiguration(reason))
            return false;
        // Once is enough, because the password database stays in FDir across the attempts. It
        // can't come earlier, since smbpasswd is given the smb.conf written just above.
        if (attempt == 0 && !MakeAccount(reason))
            return false;

        FSmbd = std::make_unique<QProcess>();
        FSmbd->setProcessChannelMode(QProcess::MergedChannels);
        FSmbd->setStandardOutputFile(FDir.File(QStringLiteral("log/smbd.out")));
        // In the foreground smbd remains the direct child that QProcess started, so its state and
        // process id stay valid for Running and Stop.
        FSmbd->start(smbd, {QStringLiteral("--foreground"), QStringLiteral("--configfile=") + FDir.File("smb.conf"),
                            QStringLiteral("--debug-stdout")});
        if (!FSmbd->waitForStarted(10000)) {
            reason = QStringLiteral("smbd did not start: ") + FSmbd->errorString();
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        // A started process is not yet a listening one, so the port is tried about every 20 ms,
        // for up to 15 seconds.
        while (timer.elapsed() < 15000 && FSmbd->state() == QProcess::Running) {
            if (Accepts(FPort))
                return true;
            QThread::msleep(20);
        }
        // Most likely another process took the port in between: try another.
        Stop();
    }
    reason = QStringLiteral("smbd did not accept connections; see ") + FDir.File(QStringLiteral("log/smbd.out"));
    return false;
}

bool SambaServer::Running() const {
    return FSmbd && FSmbd->state() == QProcess::Running;
}

void SambaServer::Stop() {
    // Nothing was started, or it has been stopped already. Start, the constructor and the
    // destructor can thus each call Stop without checking.
    if (!FSmbd)
        return;
    // A negative id signals a whole group. That is used only if smbd leads its group; otherwise no
    // group bears its id, and the process alone is signalled.
    const pid_t pid = pid_t(FSmbd->processId());
    if (pid > 0 && FSmbd->state() == QProcess::Running) {
        // smbd leads its own process group, which holds its children.
        const pid_t group = ::getpgid(pid);
        ::kill(group == pid ? -pid : pid, SIGTERM);
        // SIGTERM gives smbd 10 seconds to end by itself before SIGKILL. The second wait collects
        // the killed process before the QProcess is deleted.
        if (!FSmbd->waitForFinished(10000)) {
            ::kill(group == pid ? -pid : pid, SIGKILL);
            FSmbd->waitForFinished(5000);
        }
    }
    FSmbd.reset();
}

} // namespace testsupport
