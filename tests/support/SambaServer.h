#pragma once
// A private Samba server on 127.0.0.1 standing for a station: its own
// configuration, password database, state folders and share folder under a
// temporary folder, a free non-privileged port, the share "Tarv_And" and an
// account made for it. smbd runs in its own process group and is stopped by
// its own process id.
//
// Running smbd needs root (it becomes the account's user for file access);
// where it cannot run, Available() is false and Reason() tells why, for a
// GTEST_SKIP: a test never passes without the server.

#include "TestSupport.h"

#include <QProcess>
#include <QString>
#include <cstdint>
#include <memory>

namespace testsupport {

class SambaServer {
public:
    SambaServer();
    ~SambaServer();
    SambaServer(const SambaServer&) = delete;
    SambaServer& operator=(const SambaServer&) = delete;

    bool Available() const { return FAvailable; }
    const QString& Reason() const { return FReason; }

    static QString Host() { return QStringLiteral("127.0.0.1"); }
    static QString ShareName() { return QStringLiteral("Tarv_And"); }
    // "\\127.0.0.1\Tarv_And"
    static QString RootPath();
    uint16_t Port() const { return FPort; }
    const QString& UserName() const { return FUser; }
    const QString& Password() const { return FPassword; }
    // The local folder behind the share.
    QString ShareFolder() const;

    bool Running() const;
    // Stops smbd and every process it started; the share is gone afterwards.
    void Stop();

private:
    bool Start(QString& reason);
    bool MakeAccount(QString& reason);
    bool WriteConfiguration(QString& reason);

    TempDir FDir;
    uint16_t FPort = 0;
    QString FUser;
    QString FPassword;
    std::unique_ptr<QProcess> FSmbd;
    bool FAvailable = false;
    QString FReason;
};

} // namespace testsupport
