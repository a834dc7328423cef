#pragma once
// The station's share as a file system. Paths keep the form the system has
// always used for a share, "\\host\share\folder\file" with backslashes; each
// part must be a plain name that a share holds as it is: not "." or "..", no
// separator, no character below U+0020, none of : * ? " < > | (a share refuses
// them) and no half of a surrogate pair.
// Implementations: TSmbStationFileSystem (libsmbclient, a real station) and
// TFolderStationFileSystem (a local folder standing for stations in tests).
//
// Which one the program uses: the one registered last (tests register theirs
// with TRegisteredStationFileSystem), otherwise the local folder named by
// TARVISOL_STATION_DIR when that is set (demonstrations), otherwise libsmbclient.

#include "platform/DateUtils.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// A failure on the share; ErrorCode is the errno value (ENOENT, EEXIST, ...).
TARVISOL_EXCEPTION_WITH_CODE(EStationFileError, Exception);

// A share path taken apart.
struct TStationPath {
    QString Host;
    QString Share;
    QStringList Parts; // below the share root, in order

    // Raises EStationFileError (EINVAL) for anything but "\\host\share[\part...]"
    // with plain parts; a trailing backslash is allowed.
    static TStationPath Parse(const QString& path);
    // Whether every part of a path below the root is a plain name.
    static bool IsPlainName(const QString& name);
    QString Root() const; // "\\host\share"
    QString ToString() const;
};

struct TStationEntry {
    QString Name;
    bool IsDirectory = false;
    int64_t Size = 0;
    TDateTime Modified = 0; // local time
};

struct TStationSpace {
    uint64_t FreeBytesAvailable = 0; // free to this account
    uint64_t TotalBytes = 0;
};

enum class TStationOpenMode {
    Read,             // an existing file, reading
    CreateNew,        // a new file only: an existing one raises EEXIST
    CreateOrTruncate, // writing from an empty file
};

class TStationFileSystem {
public:
    virtual ~TStationFileSystem();

    // Log-on to the share of rootPath ("\\host\share") with the account; true
    // when the station accepted it and the share can be opened. Until the
    // matching Disconnect, paths below the root use that log-on. Never raises.
    virtual bool Connect(const QString& rootPath, const QString& user, const QString& password) = 0;
    // Ends one log-on of Connect; false when there was none.
    virtual bool Disconnect(const QString& rootPath) = 0;

    // The entry of a path; nullopt when it does not exist or cannot be reached.
    virtual std::optional<TStationEntry> Stat(const QString& path) = 0;
    // The entries of a folder ("." and ".." left out), in the station's order.
    virtual std::vector<TStationEntry> ListDirectory(const QString& path) = 0;
    // One level; raises EEXIST when the name is taken.
    virtual void CreateDirectory(const QString& path) = 0;
    virtual void RemoveDirectory(const QString& path) = 0; // an empty folder
    virtual void DeleteFile(const QString& path) = 0;
    // Replaces an existing file at to.
    virtual void Rename(const QString& from, const QString& to) = 0;
    // The stream stays valid after the file system's log-on has ended, but
    // fails then. Write errors raise EWriteError through WriteBuffer.
    virtual std::unique_ptr<TStream> OpenFile(const QString& path, TStationOpenMode mode) = 0;
    virtual std::optional<TStationSpace> DiskSpace(const QString& path) = 0;

    // Built on the operations above.
    bool DirectoryExists(const QString& path);
    bool FileExists(const QString& path);
    // Every missing level below the share root; true when the folder exists afterwards.
    bool ForceDirectories(const QString& path);
    // A file, or a folder with all it holds; true when nothing is left.
    bool DeleteTree(const QString& path);
    // Every byte of a file; a file above maxBytes raises EFBIG.
    QByteArray ReadWholeFile(const QString& path, int64_t maxBytes);
};

// The folders one job makes on a share, each asked about or made once: a job
// that writes many files into few folders does not look up every level of
// every folder again. Another PC that takes a folder away meanwhile is not
// noticed here (the job's next file there fails).
class TStationFolders {
public:
    explicit TStationFolders(TStationFileSystem& fileSystem) : FFileSystem(fileSystem) {}
    // ForceDirectories without asking again about levels seen before.
    bool Force(const QString& path);
    // A folder known to exist (one the job made itself).
    void Add(const QString& path);

private:
    static QString Key(const QString& path) { return path.toCaseFolded(); }

    TStationFileSystem& FFileSystem;
    QSet<QString> FKnown;
};

// The file system the program uses now; a job keeps it for its whole run.
std::shared_ptr<TStationFileSystem> StationFileSystem();

// Makes a file system the one in use for the lifetime of the object.
class TRegisteredStationFileSystem {
public:
    explicit TRegisteredStationFileSystem(std::shared_ptr<TStationFileSystem> fileSystem);
    ~TRegisteredStationFileSystem();
    TRegisteredStationFileSystem(const TRegisteredStationFileSystem&) = delete;
    TRegisteredStationFileSystem& operator=(const TRegisteredStationFileSystem&) = delete;

private:
    std::shared_ptr<TStationFileSystem> FFileSystem;
};
