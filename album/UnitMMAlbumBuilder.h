#pragma once
// The album program's album builder "OstraAlbumBuilder.exe", a command in
// this program's own folder: it makes a new album folder in a bookshelf, and
// registers photos that already lie in an album folder. The builder's exit
// code is the result; -1 when it is missing, cannot be started, does not end
// within the longest wait, or anything else fails.
//
// The values go to the builder as separate arguments, so a name can never
// change what the command does. The list of photos is written to a file of
// its own in a private temporary folder, which goes when the builder is done.

#include "platform/DateUtils.h"
#include "platform/Exceptions.h"

#include <QString>
#include <QStringList>
#include <cstdint>

class TMMAlbumBuilder {
public:
    TARVISOL_EXCEPTION(EInnerError, Exception);
    TMMAlbumBuilder() = delete;

    // "-makeAlbumRoot <bookshelf> -makeAlbumName <name>".
    static int32_t CreateAlbum(const QString& BksDirPath, const QString& AlbumName);
    // "-addPhotoAlbumRoot <album> -addPhotoCsv <list>", the list holding the
    // file names in the system code page, joined by ",". A name that holds
    // "," or a line break would add names to the list, and is refused (-1).
    static int32_t AddPhoto(const QString& AlbumPath, const QStringList& FileNames);

    // The builder in this program's own folder.
    static QString BuilderPath();
    // The name of the next list file for the local time ANow: "MMATemp_",
    // yyyymmddhhnnss, ".", zzz and a three-digit counter that starts at 1 for
    // each new time text.
    static QString NextListFileName(TDateTime ANow);
};
