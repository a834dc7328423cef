#pragma once
// The thread that makes the thumbnails of offered templates for the page that
// lets the user pick templates to add: it downloads each queued template's
// picture from the address the web service gave, scales it to fit 200 x 200
// and keeps it in the offer cache's thumbnail cache, then tells its form.
//
// The form replaces the queue whenever the templates it shows change
// (SetNextItems), and terminates the thread when it closes; with
// SetFreeOnTerminate it may then forget the thread at once.

#include "kokuban/UnitKokubanTmplCache.h"
#include "platform/Thread.h"

#include "platform/Exceptions.h"

#include <QImage>
#include <QMutex>
#include <QWaitCondition>
#include <deque>
#include <functional>

class TKokubanThumbsnailMaker : public TThread {
    Q_OBJECT
public:
    TARVISOL_EXCEPTION(EInnerError, Exception);

    // Runs on the creating (UI) thread with a template whose thumbnail is cached.
    using TCallback = std::function<void(TKokubanThumbsnailMaker* Sender, TTmplCacheItem* AItem)>;

    // A downloaded picture is at most this many bytes and pixels.
    static constexpr int64_t MaxPictureBytes = 16 * 1024 * 1024;
    static constexpr int64_t MaxPicturePixels = int64_t(1) << 26;

    explicit TKokubanThumbsnailMaker(TCallback ACallback, QObject* AParent = nullptr);
    ~TKokubanThumbsnailMaker() override;

    // The queue becomes a copy of AItems (empty: nothing more to do); the items
    // are worked from the front.
    void SetNextItems(const TTmplCacheItemArray& AItems);

    // Whether a thumbnail address may be fetched: http and https only.
    static bool IsFetchableUrl(const QString& AUrl);

protected:
    void run() override;
    void WakeUp() override;

private:
    // Waits up to 100 ms for work; the next item, or none.
    TTmplCacheItem* NextItem();
    void MakeThumbsnail(TTmplCacheItem* AItem);
    // The downloaded picture, or a null image after logging why.
    QImage GetThmbsnailBmp(const TTmplCacheItem* AItem);
    QImage DownloadPicture(const TTmplCacheItem* AItem);
    void Report(TTmplCacheItem* AItem);

    TCallback FCallback;
    QMutex FLock;
    QWaitCondition FNextJob;
    bool FSignalled = false; // the wake-up of this thread alone
    std::deque<TTmplCacheItem*> FQueue;
};
