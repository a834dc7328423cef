#pragma once
// A local folder standing for stations: "\\host\share\a\b" is the folder
// "<base>/<host>/<share>/a/b". A share exists when its folder does. Links are
// never followed: an entry that is a symbolic link is refused (ELOOP).
//
// For tests: an account the share demands, a fixed free space, and the share
// going away (every operation then fails with EHOSTDOWN, as a station that was
// switched off).

#include "platform/StationFileSystem.h"

#include <QHash>
#include <mutex>

class TFolderStationFileSystem : public TStationFileSystem {
public:
    explicit TFolderStationFileSystem(QString baseFolder);

    const QString& BaseFolder() const { return FBase; }
    // The local folder of a share path.
    QString LocalPath(const QString& stationPath) const;

    // Log-ons are refused unless they give this account; default: any account.
    void SetAccount(const QString& user, const QString& password);
    // The free space reported from now on; nullopt: the file system's figures.
    void SetFreeSpace(std::optional<uint64_t> bytes);
    // Reporting no space at all (the query fails).
    void SetDiskSpaceFails(bool fails);
    void SetGone(bool gone);
    // Log-ons now held.
    int LogOnCount(const QString& rootPath) const;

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

private:
    // The local path of a share path after checking that the station is there
    // and no level of it is a link; raises EStationFileError.
    QString Resolve(const QString& path) const;
    void RequireReachable(const QString& path) const;

    QString FBase;
    mutable std::mutex FLock;
    bool FCheckAccount = false;
    QString FUser;
    QString FPassword;
    std::optional<uint64_t> FFreeSpace;
    bool FDiskSpaceFails = false;
    bool FGone = false;
    QHash<QString, int> FLogOns;
};
