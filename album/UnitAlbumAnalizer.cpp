/*
 * Loads every album folder of one book shelf on a worker thread and reports each album's first two
 * Kaisou lines with the progress in percent. Once started, a run ends in a finished, aborted or
 * failed report; with no shelf name or folder it ends without any report.
 */
#include "album/UnitAlbumAnalizer.h"

#include "album/UnitOstrabelBookShelf.h"
#include "platform/SysUtils.h"

TAlbumAnalizer::TAlbumAnalizer(QObject* AParent) : TThread(AParent) {}

TAlbumAnalizer::~TAlbumAnalizer() {
    // Waits for run to end, since it uses members that are about to be destroyed.
    TerminateAndWait();
}

void TAlbumAnalizer::Report(TCallbackType AType, const QString& AFirstName, const QString& ASecondName,
                            int32_t AProgress) {
    if (!FCallback)
        return;
    const TCallbackRecord record{AType, AFirstName, ASecondName, AProgress};
    // The record is captured by reference, so Synchronize must not return before the callback has
    // run.
    Synchronize([&] { FCallback(this, record); });
}

void TAlbumAnalizer::run() {
    if (FBookShelfName.isEmpty())
        return;
    try {
        const QString folder = FindBookShelfDataPath(FBookShelfName);
        if (folder.isEmpty() || !DirectoryExists(folder))
            return;
        Report(TCallbackType::aactStarted);
        const QStringList albums = ListSubFolders(folder);
        const qsizetype count = albums.size();
        for (qsizetype i = 0; i < count; ++i) {
            TOstrabelAlbum album;
            album.LoadAlbumData(albums[i]);
            QString firstName;
            QString secondName;
            if (!album.AlbumName().isEmpty()) {
                firstName = album.GetKaisouLine(0);
                secondName = album.GetKaisouLine(1);
            }
            if (Canceled())
                break;
            // (i + 1) * 100 / count, rounded half up.
            const int32_t progress = int32_t(((i + 1) * 200 + count) / (2 * count));
            // Three albums report 33, 67 and 100.
            Report(TCallbackType::aactInterrim, firstName, secondName, progress);
        }
        // Asked again here, so a cancel during the last report also counts as aborted.
        Report(Canceled() ? TCallbackType::aactAborted : TCallbackType::aactFinished);
    } catch (const std::exception&) {
        Report(TCallbackType::aactFailed);
    }
}
