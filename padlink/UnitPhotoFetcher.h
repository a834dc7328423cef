#pragma once
// Fetches the photos of an import from the tablet ahead of the import, on a
// thread of its own: while the import reads a photo's information, places the
// photo and reports it (waiting for the wizard), the next photos already come
// over. At most two fetched photos wait in the work folder; a fetch is only
// started while the PC's drive has room for it.

#include "padlink/UnitLocalPhotoFolders.h"

#include <QHash>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class TWPDStorage;

class TPhotoFetcher : public TFetchSource {
public:
    // Whether the drive takes a photo of that many bytes now.
    using TRoomProc = std::function<bool(int64_t ASize)>;
    struct TPlanned {
        QString ObjectId;
        int64_t Size = 0;
    };

    TPhotoFetcher(TWPDStorage& AStorage, const QString& AWorkFolder, TRoomProc ARoom);
    // Stops after the fetch under way; every photo fetched ahead is removed.
    ~TPhotoFetcher() override;
    TPhotoFetcher(const TPhotoFetcher&) = delete;
    TPhotoFetcher& operator=(const TPhotoFetcher&) = delete;

    // The photos the import will ask for next, in that order. Replaces an
    // earlier plan and drops what was fetched for it.
    void Plan(const std::vector<TPlanned>& APhotos);
    // The object fetched into AFile: the one fetched ahead when it was planned,
    // else fetched now. Photos planned before it and not asked for are dropped.
    bool Fetch(TWPDStorage& AStorage, const QString& AObjectId, const QString& AWorkFolder,
               TFetchedPhotoFile& AFile) override;

    // Whether the drive had room for a planned object when its fetch was to
    // begin, waiting for the fetcher to ask; none for an object not planned.
    std::optional<bool> RoomFor(const QString& AObjectId);

private:
    struct TReady {
        QString ObjectId;
        bool Whole = false;
        TFetchedPhotoFile File;
    };
    static constexpr size_t MaxWaiting = 4;

    void Run();
    bool Planned(const QString& AObjectId) const;
    // Hands every fetched photo waiting to ADropped (to be removed outside the lock).
    void DropReady(std::deque<TReady>& ADropped);

    TWPDStorage& FStorage;
    QString FWorkFolder;
    TRoomProc FRoom;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<TPlanned> FPlan;
    QString FInFlight;
    QHash<QString, bool> FRoomFound;
    uint64_t FGeneration = 0;
    std::deque<TReady> FReady;
    bool FStop = false;
    std::thread FThread;
};
