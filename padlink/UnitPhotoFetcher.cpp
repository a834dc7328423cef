/*
 * Fetches planned photos on a worker thread, ahead of the import that asks for them. Plan hands
 * over the list; Run takes it from the front, asks FRoom for space and puts finished files into
 * FReady, at most MaxWaiting of them. RoomFor and Fetch wait for a planned photo and drop those
 * passed by. FLock guards this shared state, and FChanged wakes the waiting side.
 */
#include "padlink/UnitPhotoFetcher.h"

#include <algorithm>

TPhotoFetcher::TPhotoFetcher(TWPDStorage& AStorage, const QString& AWorkFolder, TRoomProc ARoom)
    : FStorage(AStorage), FWorkFolder(AWorkFolder), FRoom(std::move(ARoom)), FThread([this] { Run(); }) {}

TPhotoFetcher::~TPhotoFetcher() {
    {
        // Without the lock the worker could miss the flag between testing its condition and
        // falling asleep. A running transfer still ends before join returns.
        std::lock_guard lock(FLock);
        FStop = true;
    }
    FChanged.notify_all();
    FThread.join();
}

void TPhotoFetcher::Plan(const std::vector<TPlanned>& APhotos) {
    std::deque<TReady> dropped;
    {
        std::lock_guard lock(FLock);
        // Makes Run discard a successful fetch still in flight for the old plan.
        ++FGeneration;
        FPlan.assign(APhotos.begin(), APhotos.end());
        dropped.swap(FReady);
    }
    FChanged.notify_all();
}

// The caller must hold FLock.
bool TPhotoFetcher::Planned(const QString& AObjectId) const {
    return FInFlight == AObjectId || std::any_of(FPlan.begin(), FPlan.end(),
                                                 [&](const TPlanned& p) { return p.ObjectId == AObjectId; });
}

void TPhotoFetcher::Run() {
    std::unique_lock lock(FLock);
    for (;;) {
        FChanged.wait(lock, [this] { return FStop || (!FPlan.empty() && FReady.size() < MaxWaiting); });
        if (FStop)
            return;
        const TPlanned next = FPlan.front();
        FPlan.pop_front();
        const uint64_t generation = FGeneration;
        FInFlight = next.ObjectId;
        lock.unlock();
        TReady ready{next.ObjectId, false, {}};
        // Without room the photo is left to the import, which reports the full drive.
        const bool room = FRoom(next.Size);
        lock.lock();
        // Published before the transfer, so RoomFor can answer while it runs.
        FRoomFound.insert(next.ObjectId, room);
        FChanged.notify_all();
        lock.unlock();
        if (room) {
            try {
                ready.Whole = ready.File.Fetch(FStorage, next.ObjectId, FWorkFolder);
            } catch (...) {
                ready.Whole = false;
            }
        }
        lock.lock();
        // Shares one lock with the push below, so a waiter does not find the photo neither planned
        // nor ready.
        FInFlight.clear();
        if (!room)
            FPlan.clear();
        else if (generation == FGeneration)
            FReady.push_back(std::move(ready));
        FChanged.notify_all();
    }
}

// Needs FLock held. Emptying FReady lets a worker stopped at MaxWaiting go on; otherwise it and
// the caller would wait for each other.
void TPhotoFetcher::DropReady(std::deque<TReady>& ADropped) {
    std::move(FReady.begin(), FReady.end(), std::back_inserter(ADropped));
    FReady.clear();
    FChanged.notify_all();
}

std::optional<bool> TPhotoFetcher::RoomFor(const QString& AObjectId) {
    // Declared before the lock, so the dropped files are destroyed after its release.
    std::deque<TReady> dropped;
    std::unique_lock lock(FLock);
    for (;;) {
        if (const auto found = FRoomFound.constFind(AObjectId); found != FRoomFound.constEnd())
            return *found;
        if (FStop || !Planned(AObjectId))
            return std::nullopt;
        // What waits was planned before this one and passed by.
        DropReady(dropped);
        FChanged.wait(lock);
    }
}

bool TPhotoFetcher::Fetch(TWPDStorage& AStorage, const QString& AObjectId, const QString& AWorkFolder,
                          TFetchedPhotoFile& AFile) {
    std::deque<TReady> dropped;
    std::unique_lock lock(FLock);
    for (;;) {
        const auto found = std::find_if(FReady.begin(), FReady.end(),
                                        [&](const TReady& ready) { return ready.ObjectId == AObjectId; });
        if (found != FReady.end()) {
            // Photos planned before this one were not asked for: the import passed them by.
            std::move(FReady.begin(), found, std::back_inserter(dropped));
            const bool whole = found->Whole;
            AFile = std::move(found->File);
            // With A, B, C and D ready, asking for C drops A and B and keeps D.
            FReady.erase(FReady.begin(), found + 1);
            FChanged.notify_all();
            return whole;
        }
        if (!Planned(AObjectId))
            break;
        // What waits was planned before this one and passed by.
        DropReady(dropped);
        FChanged.wait(lock);
    }
    lock.unlock();
    return AFile.Fetch(AStorage, AObjectId, AWorkFolder);
}
