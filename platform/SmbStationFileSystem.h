#pragma once
// The station's share over SMB through libsmbclient. Each log-on is a client
// context of its own holding the account, which libsmbclient asks for through
// the authentication callback; it speaks SMB2 or later, never falls back to an
// anonymous log-on and keeps the library's signing defaults. One lock
// serialises every call into the library, which keeps global state.

#include "platform/StationFileSystem.h"

#include <QHash>
#include <cstdint>
#include <memory>
#include <mutex>

class TSmbConnection;

class TSmbStationFileSystem : public TStationFileSystem {
public:
    // port 0: the library's default (445).
    explicit TSmbStationFileSystem(uint16_t port = 0);
    ~TSmbStationFileSystem() override;

    bool Connect(const QString& rootPath, const QString& user, const QString& password) override;
    bool Disconnect(const QString& rootPath) override;
    std::optional<TStationEntry> Stat(const QString& path) override;
    std::vector<TStationEntry> ListDirectory(const QString& path) override;
    void CreateDirectory(const QString& path) override;
    void RemoveDirectory(const QString& path) override;
    void DeleteFile(const QString& path) override;
    void Rename(const QString& from, const QString& to) override;
    std::unique_ptr<TStream> OpenFile(const QString& path, TStationOpenMode mode) override;
    std::optional<TStationSpace> DiskSpace(const QString& path) override;

    // The URL libsmbclient is given for a path ("smb://host/share/a%20b").
    static QByteArray Url(const TStationPath& path);

private:
    struct TLogOn {
        std::shared_ptr<TSmbConnection> Connection;
        int Count = 0;
    };
    // The log-on of the path's share; raises EACCES when there is none.
    std::shared_ptr<TSmbConnection> ConnectionOf(const TStationPath& path);
    static QString Key(const TStationPath& path);

    const uint16_t FPort;
    std::mutex FLock;
    QHash<QString, TLogOn> FLogOns;
};
