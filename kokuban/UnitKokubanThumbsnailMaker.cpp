/*
 * Fetches blackboard template thumbnails on a worker thread, so that callers only hand over cache
 * items and get a callback for each one that has its picture. SetNextItems fills a queue under
 * FLock, and run takes items from it one at a time through NextItem. An item whose image is
 * already cached is reported at once; otherwise its PNG is downloaded, checked against size
 * limits, shrunk and put in the cache before the report. Failures are logged and end only that
 * item's turn, so the thread goes on with the next one.
 */
#include "kokuban/UnitKokubanThumbsnailMaker.h"

#include "foundation/UnitWinInetUtils.h"

#include "BufferedStream/UnitBoundedMemoryStream.h"
#include "Image/UnitJpegUtils.h"
#include "Image/UnitResample.h"
#include "Log/UnitCorvelLogFile.h"
#include "platform/Bitmap.h"
#include "platform/SysUtils.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QImageReader>
#include <QMutexLocker>
#include <QPainter>
#include <QUrl>

namespace {

namespace Text {
const QString LogCategory = QStringLiteral("TKokubanThumbsnailMaker");
const QString MakeFailed = QStringLiteral("MakeThumbsnail(id=%d) failed.(%s raised : %s)");
const QString GetFailed = QStringLiteral("GetThmbsnailBmp(id=%d) failed.(%s raised : %s)");
const QString DownloadFailed = QStringLiteral("download image failed.");
const QString DownloadEmpty = QStringLiteral("downloaded image empty.");
const QString NotFetchable = QStringLiteral("thumbnail address is not http or https.");
const QString TooManyBytes = QStringLiteral("downloaded image is larger than %d bytes.");
const QString TooManyPixels = QStringLiteral("downloaded image of %d x %d is too large.");
const QString InvalidPng = QStringLiteral("The PNG image is not valid.");
} // namespace Text

constexpr int JobWaitMs = 100;
constexpr int RetryPauseMs = 50;

QString ItemFailed(const QString& format, const TTmplCacheItem* item, const std::exception& e) {
    return Format(format, {item->Id(), ExceptionClassName(e), ExceptionMessage(e)});
}

} // namespace

TKokubanThumbsnailMaker::TKokubanThumbsnailMaker(TCallback ACallback, QObject* AParent)
    : TThread(AParent), FCallback(std::move(ACallback)) {
    SilenceReportsOnTerminate();
}

TKokubanThumbsnailMaker::~TKokubanThumbsnailMaker() {
    // The queue and its lock go with this part of the object: end the thread first.
    TerminateAndWait();
}

// Replaces the queue rather than adding to it: items still waiting are dropped, while one already
// taken by the thread is finished. An empty list just clears the queue. FSignalled is true exactly
// while the queue holds items, and NextItem relies on that when it calls front().
void TKokubanThumbsnailMaker::SetNextItems(const TTmplCacheItemArray& AItems) {
    QMutexLocker lock(&FLock);
    FQueue.assign(AItems.begin(), AItems.end());
    FSignalled = !FQueue.empty();
    if (FSignalled)
        FNextJob.wakeAll();
}

bool TKokubanThumbsnailMaker::IsFetchableUrl(const QString& AUrl) {
    const QUrl url(AUrl, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme();
    return SameText(scheme, QStringLiteral("http")) || SameText(scheme, QStringLiteral("https"));
}

// Taking the lock keeps the wake from falling between NextItem's test of its conditions and its
// wait, where it would be lost.
void TKokubanThumbsnailMaker::WakeUp() {
    QMutexLocker lock(&FLock);
    FNextJob.wakeAll();
}

TTmplCacheItem* TKokubanThumbsnailMaker::NextItem() {
    QMutexLocker lock(&FLock);
    const QDeadlineTimer deadline(JobWaitMs);
    // A wake may come without a job, so the conditions are tested again. The deadline is fixed
    // before the loop, so repeated wakes cannot stretch the wait beyond JobWaitMs.
    while (!FSignalled && !Terminated() && !deadline.hasExpired())
        FNextJob.wait(&FLock, deadline);
    if (!FSignalled || Terminated())
        return nullptr;
    TTmplCacheItem* item = FQueue.front();
    FQueue.pop_front();
    if (FQueue.empty())
        FSignalled = false;
    return item;
}

void TKokubanThumbsnailMaker::run() {
    while (!Terminated()) {
        TTmplCacheItem* item = NextItem();
        if (!item)
            continue;
        if (HasTmplCacheImage(item))
            Report(item);
        else
            MakeThumbsnail(item);
    }
}

// A null picture gets one second try after a short pause. A refused address throws past the retry
// and is logged once.
void TKokubanThumbsnailMaker::MakeThumbsnail(TTmplCacheItem* AItem) {
    try {
        // The address comes from the web service's answer.
        if (!IsFetchableUrl(AItem->ThumbsUrl()))
            throw EInnerError(Text::NotFetchable);
        QImage picture = GetThmbsnailBmp(AItem);
        if (picture.isNull()) {
            if (!Pause(RetryPauseMs))
                return;
            picture = GetThmbsnailBmp(AItem);
        }
        if (picture.isNull() || Terminated())
            return;
        const QSize size =
            CalcAspectFitSize(TmplThumbsnailSize, TmplThumbsnailSize, picture.width(), picture.height());
        QImage thumbsnail = NewBitmap24(size.width(), size.height());
        ResampleBitmap(picture, thumbsnail, ResampleFilter::Sinc);
        if (AddTmplCacheImage(AItem, thumbsnail))
            Report(AItem);
    } catch (const std::exception& e) {
        AddLog(Text::LogCategory, ItemFailed(Text::MakeFailed, AItem, e));
    }
}

// Turns an exception into a log entry and a null image, which is what lets MakeThumbsnail try
// again.
QImage TKokubanThumbsnailMaker::GetThmbsnailBmp(const TTmplCacheItem* AItem) {
    try {
        return DownloadPicture(AItem);
    } catch (const std::exception& e) {
        AddLog(Text::LogCategory, ItemFailed(Text::GetFailed, AItem, e));
        return QImage();
    }
}

QImage TKokubanThumbsnailMaker::DownloadPicture(const TTmplCacheItem* AItem) {
    TBoundedMemoryStream stream(MaxPictureBytes);
    bool downloaded = false;
    try {
        downloaded = TWinInetUtils::UrlDownloadToStream(
            AItem->ThumbsUrl(), stream, [this](int, bool& CanContinue) { CanContinue = !Terminated(); });
    } catch (const std::exception&) {
        // An overflow surfaces as an exception from the download, so it is replaced by one that
        // names the limit; other errors pass on unchanged.
        if (stream.Overflowed())
            throw EInnerError(Format(Text::TooManyBytes, {MaxPictureBytes}));
        throw;
    }
    if (!downloaded)
        throw EInnerError(Text::DownloadFailed);
    if (stream.Size() == 0)
        throw EInnerError(Text::DownloadEmpty);
    if (Terminated())
        return QImage();

    QByteArray bytes = stream.Bytes();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // The size in the header bounds what decoding allocates.
    const QSize declared = reader.size();
    // Widened before multiplying: 65536 x 65536 is 4294967296, which does not fit in 32 bits.
    if (declared.isValid() && int64_t(declared.width()) * declared.height() > MaxPicturePixels)
        throw EInnerError(Format(Text::TooManyPixels, {declared.width(), declared.height()}));
    const QImage png = reader.read();
    if (png.isNull())
        throw EInvalidGraphic(Text::InvalidPng);
    QImage bitmap = NewBitmap24(png.width(), png.height());
    if (bitmap.isNull())
        return QImage();
    QPainter painter(&bitmap);
    painter.drawImage(0, 0, png);
    painter.end();
    return bitmap;
}

void TKokubanThumbsnailMaker::Report(TTmplCacheItem* AItem) {
    Synchronize([this, AItem] {
        if (FCallback)
            FCallback(this, AItem);
    });
}
