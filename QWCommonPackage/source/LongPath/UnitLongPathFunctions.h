#pragma once
// File functions and the same-named stream and string-list classes that take
// paths of any length. Album, kouji and backup trees often run past the classic
// 260-character limit. Native paths here have no such limit, so no "\\?\" prefix
// is put in front of them; a prefix that comes with stored data is removed with
// DeleteLongPathPrefix. Callers pass absolute paths.
//
// The functions report failure only through their results (false, -1, empty);
// the streams and the string list raise the platform's file errors.

#include "platform/Stream.h"
#include "platform/StringList.h"

#include <QString>
#include <cstdint>

// Whether path names a file (not a folder). Without followLink a symbolic link
// counts as existing whatever it points to.
bool LongPathFileExists(const QString& path, bool followLink = true);
// Whether path names a folder (through a symbolic link too).
bool LongPathDirectoryExists(const QString& path, bool followLink = true);
// Creates every missing level; true when the folder exists afterwards.
bool LongPathForceDirectories(const QString& path);
// The space of the file system that holds path: free for this user, total, and
// free in all. False when path cannot be looked at.
bool LongPathGetDiskFreeSpaceEx(const QString& path, uint64_t& freeBytesAvailable,
                                uint64_t& totalNumberOfBytes, uint64_t& totalNumberOfFreeBytes);
// The short form of an existing folder path without a trailing delimiter. There
// are no short (8.3) names here, so this is the path itself; empty for an empty
// path or one that does not exist.
QString LongPathGetShortPathName(const QString& folderPath);
// The size of the file in bytes; a folder gives 0, a missing entry -1.
int64_t LongPathGetFileSize(const QString& path);
// Removes a leading "\\?\" from a path that came with stored data.
void DeleteLongPathPrefix(QString& path);

// The file stream of the system. Mode is the 16-bit open and share mode.
class TFileStream : public rtl::TFileStream {
public:
    TFileStream(const QString& fileName, uint16_t mode) : rtl::TFileStream(fileName, mode, 0) {}
    TFileStream(const QString& fileName, uint16_t mode, uint32_t rights)
        : rtl::TFileStream(fileName, mode, rights) {}
};

// The memory stream of the system; LoadFromFile and SaveToFile take any path.
class TMemoryStream : public rtl::TMemoryStream {
public:
    using rtl::TMemoryStream::TMemoryStream;
};

// The string list of the system; LoadFromFile and SaveToFile take any path.
class TStringList : public rtl::TStringList {
public:
    using rtl::TStringList::TStringList;
};
