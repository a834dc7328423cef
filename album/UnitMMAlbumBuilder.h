#pragma once
// The album program's album builder "OstraAlbumBuilder.exe", a command in
// this program's own folder: it makes a new album folder in a bookshelf, and
// registers photos that already lie in an album folder. The builder's exit
// code is the result; -1 when it is missing, cannot be started, or anything
// else fails.
//
// The builder is never stopped part-way through an album: the caller waits as
// long as it runs. Each time it has run another longest wait, the watches hear
// that it is still working. A caller on a thread that is asked to stop (its
// interruption request) stops waiting and gets -1, while the builder runs on
// to its end on its own.
//
// The values go to the builder as separate arguments, so a name can never
// change what the command does. The list of photos is written to a file of
// its own in a private temporary folder, which goes when the builder is done.

#include "platform/DateUtils.h"
#include "platform/Exceptions.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class QThread;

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

    // Whether a builder started by this program still works in the folder or
    // in a folder inside it, also when its caller has stopped waiting for it.
    static bool WorksIn(const QString& AFolder);

    // The builder in this program's own folder.
    static QString BuilderPath();
    // The name of the next list file for the local time ANow: "MMATemp_",
    // yyyymmddhhnnss, ".", zzz and a three-digit counter that starts at 1 for
    // each new time text.
    static QString NextListFileName(TDateTime ANow);

    // Hears, while it lives, every wait that outlasts another longest wait:
    // the waiting thread and the builder's time so far. Called on the waiting
    // thread; the watch's end waits for a call under way.
    using TStillWorking = std::function<void(QThread* AWaitingThread, int64_t AElapsedMs)>;
    class TStillWorkingWatch {
    public:
        explicit TStillWorkingWatch(TStillWorking AHandler);
        ~TStillWorkingWatch();
        TStillWorkingWatch(const TStillWorkingWatch&) = delete;
        TStillWorkingWatch& operator=(const TStillWorkingWatch&) = delete;
    };
};
