#pragma once
// Shell and file-time services: computer and user name, special folders, the
// temporary folder, opening a file or web page with the desktop, file times and
// the long form of a path.

#include "platform/DateUtils.h"
#include "platform/Exceptions.h"
#include "platform/SpecialFolders.h"

#include <QString>
#include <QUrl>
#include <cstdint>
#include <exception>
#include <functional>

TARVISOL_EXCEPTION(EFileFunctionsError, Exception);

// A file time: 100-nanosecond steps since 1601-01-01 00:00 UTC.
struct TFileTime {
    uint64_t Value = 0;
    friend bool operator==(TFileTime, TFileTime) = default;
};

// Raises EFileFunctionsError "<class> Raised in <Step>. ( <message> )".
[[noreturn]] void RaiseFileFunctionsError(const QString& Step, const std::exception& E);

// The computer's name (at most 15 characters, as the network shows it) and the
// logged-on user's name; "Unknown" when they cannot be read.
QString GetLocalComputerName();
QString GetLocalUserName();

// The special folder's path without a trailing delimiter; empty when unknown.
QString GetSpecialFolderPath(TSpecialFolder Folder);
QString GetMyPicturesFolder();
QString GetDesktopFolder();
// The system's temporary folder with its trailing delimiter.
QString GetTempFolder();

// Open a local file or folder with the desktop's program for it, or a web page
// (http or https only) in the browser. Anything else is refused and logged.
// False when the text was refused or the desktop could not start a program
// for it (no launcher, no browser); that is logged too.
bool ShellOpenEx(const QString& Path);
bool ShellOpen(const QString& PathOrAddress);
// Where the two hand the address (the desktop by default) and learn whether it
// was taken; tests catch it here. An empty handler restores the desktop.
using TShellOpenHandler = std::function<bool(const QUrl&)>;
void SetShellOpenHandler(TShellOpenHandler Handler);

// UTC file time to local date-time (to the millisecond) and back. Times outside
// the years 1601 to 9999 raise EFileFunctionsError.
TDateTime FileTimeToDateTimeEx(TFileTime FileTime);
TFileTime DateTimeToFileTimeEx(TDateTime DateTime);
// Sets the existing file's access and write times to the local DateTime and
// returns that time as a file time gives it back; a DateTime of 0 or less does
// nothing and returns 0. Raises EFileFunctionsError when the file cannot be
// opened for writing or its times cannot be set.
TDateTime SetFileUpdateDateTime(const QString& Path, TDateTime DateTime);
// The same for a file the caller holds open for writing, by its descriptor.
TDateTime SetOpenFileUpdateDateTime(int Descriptor, TDateTime DateTime);

// The long form of an existing path without a trailing delimiter (there are no
// short names here, so the path itself); empty when it does not exist.
QString ExpandLongPathName(const QString& Path);
