/*
 * Shows the cached templates in a grid and gathers those the user picks. The constructor lists the
 * templates and starts a worker; each layout or scroll then records the templates in view and
 * hands the worker a new queue, and finished thumbnails come back as repaints of single cells.
 * Releasing the mouse over a chosen template drops it at once, while any other goes through a
 * confirmation first, and both ways end in a report of the whole selection. The lists hold plain
 * pointers to cache items, which this code does not delete.
 */
#include "ui/kokuban/UnitAddKokubanFrame.h"

#include "ui/UnitOptionalPicture.h"
#include "ui/UnitSkinResources.h"
#include "ui/kokuban/UnitConfirmKokubanForm2.h"
#include "ui/kokuban/UnitKokubanGrid.h"
#include "ui/kokuban/UnitSelectKokuban.h"

#include "Image/UnitPngImage.h"
#include "Image/UnitResample.h"
#include "foundation/UnitWinInetUtils.h"
#include "kokuban/UnitKokubanThumbsnailMaker.h"
#include "platform/Stream.h"

#include <QApplication>
#include <QPainter>
#include <algorithm>

// For 100 templates, top index 20 and 10 visible, the queue is 20..29 and then 30..49, or 19 down
// to 0 after a scroll up.
TTmplCacheItemArray ThumbnailQueue(const TTmplCacheItemArray& AAll, int ATopIndex, int AVisibleCount,
                                   bool AScrolledUp) {
    const int count = int(AAll.size());
    // The bounds keep both iterators inside the list: a top index past the end or a negative count
    // gives an empty visible part.
    const int a = qBound(0, ATopIndex, count);
    const int end = qMin(count, a + qMax(0, AVisibleCount));
    TTmplCacheItemArray queue(AAll.begin() + a, AAll.begin() + end);
    const int more = 2 * qMax(0, AVisibleCount);
    if (AScrolledUp) {
        for (int i = a - 1; i >= 0 && i >= a - more; --i)
            queue.push_back(AAll[size_t(i)]);
    } else {
        for (int i = a + AVisibleCount; i < count && i < a + AVisibleCount + more; ++i)
            queue.push_back(AAll[size_t(i)]);
    }
    return queue;
}

// Returns a reference to one static function object, so an assignment replaces the source for all
// frames. An empty function is allowed and gives a null picture.
TAddKokubanFrame::TPictureSource& TAddKokubanFrame::PictureSource() {
    static TPictureSource source = &TAddKokubanFrame::DownloadConfirmPicture;
    return source;
}

// Returns a null image for a missing item, an address that may not be fetched, a failed or empty
// download, and bytes that are no picture. The caller waits until the download is over.
QImage TAddKokubanFrame::DownloadConfirmPicture(const TTmplCacheItem* AItem) {
    if (AItem == nullptr || !TKokubanThumbsnailMaker::IsFetchableUrl(AItem->ThumbsUrl()))
        return {};
    rtl::TMemoryStream stream;
    if (!TWinInetUtils::UrlDownloadToStream(AItem->ThumbsUrl(), stream, {}) || stream.GetSize() == 0)
        return {};
    return QImage::fromData(stream.Bytes());
}

TAddKokubanFrame::TAddKokubanFrame(QWidget* parent)
    : QWidget(parent),
      DGKokuban(KokubanGridLayout::MakeGrid(
          this, [this](QPainter& p, const QRect& r, int i) { DrawCell(p, r, i); },
          [this](int index) { CellReleased(index); }, [this] { LayoutGrid(); })),
      FTagBmp(OptionalBitmap(QStringLiteral("KOKUBAN_TAG"))), FTagHeight(FTagBmp.height()) {
    DGKokuban->OnTopRowChanged = [this] { RenewVisible(); };
    // The list must be filled before LayoutGrid counts the cells and RenewVisible builds a queue
    // from it.
    ListupTmplCacheItems(FAllTmpls);
    auto* maker = new TKokubanThumbsnailMaker(
        [this](TKokubanThumbsnailMaker* sender, TTmplCacheItem* item) { ThumbnailMade(sender, item); }, this);
    // The maker deletes itself when it ends. FThumbsnailMaker is a QPointer for that reason and
    // turns null by itself.
    maker->SetFreeOnTerminate(true);
    FThumbsnailMaker = maker;
    maker->start();
    // Gives the maker its first queue by way of RenewVisible, so FThumbsnailMaker must be set by
    // now.
    LayoutGrid();
}

TAddKokubanFrame::~TAddKokubanFrame() {
    if (TKokubanThumbsnailMaker* maker = FThumbsnailMaker.data()) {
        // Cleared before Abandon, so that a late ThumbnailMade from this maker fails the sender
        // check.
        FThumbsnailMaker = nullptr;
        maker->Abandon();
    }
}

void TAddKokubanFrame::ThumbnailMade(TKokubanThumbsnailMaker* ASender, TTmplCacheItem* AItem) {
    if (ASender != FThumbsnailMaker)
        return;
    // A template out of view needs no repaint, since DrawCell fetches the thumbnail when the cell
    // is next drawn. The visible list is copied from FAllTmpls, so the second search finds its
    // item.
    const auto visible = std::find(FVisibleTmpls.begin(), FVisibleTmpls.end(), AItem);
    if (visible == FVisibleTmpls.end())
        return;
    const auto found = std::find(FAllTmpls.begin(), FAllTmpls.end(), AItem);
    DGKokuban->RepaintCell(int(found - FAllTmpls.begin()));
}

void TAddKokubanFrame::resizeEvent(QResizeEvent*) {
    DGKokuban->setGeometry(rect().adjusted(8, 8, -8, -8));
}

void TAddKokubanFrame::LayoutGrid() {
    KokubanGridLayout::LayCells(*DGKokuban, int(FAllTmpls.size()), FTagHeight);
    RenewVisible();
}

void TAddKokubanFrame::RenewVisible() {
    const int columns = DGKokuban->ColCount();
    // One row more than fits is counted, for the row cut off at the bottom. With 5 columns, 3 full
    // rows and top row 2 that makes 20 templates from index 10.
    const int n = DGKokuban->VisibleColCount() * (DGKokuban->VisibleRowCount() + 1);
    const int top = DGKokuban->TopRow();
    const int a = top * columns;
    FVisibleTmpls.clear();
    for (int i = a; i < int(FAllTmpls.size()) && i < a + n; ++i)
        FVisibleTmpls.push_back(FAllTmpls[size_t(i)]);
    // The scroll direction comes from comparing with the former top row, so FPreTopRow may change
    // only afterwards.
    if (FThumbsnailMaker)
        FThumbsnailMaker->SetNextItems(ThumbnailQueue(FAllTmpls, a, n, top < FPreTopRow));
    FPreTopRow = top;
}

void TAddKokubanFrame::Report() {
    if (FSelectedEvent)
        FSelectedEvent(this, FSelectedTmpls);
}

void TAddKokubanFrame::CellReleased(int AIndex) {
    // FConfirmTmpl is set while a confirmation is open, and clicks are ignored until it is
    // answered.
    if (AIndex < 0 || AIndex >= int(FAllTmpls.size()) || FConfirmTmpl)
        return;
    TTmplCacheItem* item = FAllTmpls[size_t(AIndex)];
    const auto chosen = std::find(FSelectedTmpls.begin(), FSelectedTmpls.end(), item);
    if (chosen != FSelectedTmpls.end()) {
        FSelectedTmpls.erase(chosen);
        DGKokuban->RepaintCell(AIndex);
        Report();
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Set before the form is shown, because the answer is what clears it.
    FConfirmTmpl = item;
    const QImage picture = PictureSource() ? PictureSource()(item) : QImage();
    QWidget* owner = window();
    // The form belongs to the window and can outlive this page; the guarded pointer lets a late
    // answer end quietly.
    QPointer<TAddKokubanFrame> self(this);
    const bool shown = ShowConfirmKokubanForm(owner, picture, [self, item, AIndex](QObject*, bool yes) {
        if (!self)
            return;
        self->FConfirmTmpl = nullptr;
        if (!yes)
            return;
        if (std::find(self->FSelectedTmpls.begin(), self->FSelectedTmpls.end(), item) == self->FSelectedTmpls.end())
            self->FSelectedTmpls.push_back(item);
        self->DGKokuban->RepaintCell(AIndex);
        self->Report();
    });
    // With no form there is no answer to clear the mark, and all later clicks would be refused.
    if (!shown)
        FConfirmTmpl = nullptr;
    QApplication::restoreOverrideCursor();
}

void TAddKokubanFrame::DrawCell(QPainter& APainter, const QRect& ARect, int AIndex) {
    APainter.fillRect(ARect, DGKokuban->palette().color(QPalette::Base));
    if (AIndex < 0 || AIndex >= int(FAllTmpls.size()))
        return;
    const TTmplCacheItem* item = FAllTmpls[size_t(AIndex)];
    const bool chosen = std::find(FSelectedTmpls.begin(), FSelectedTmpls.end(), item) != FSelectedTmpls.end();
    // Drawn ahead of the thumbnail test, so a chosen cell shows its frame even while its picture
    // is still being made.
    if (chosen)
        DrawChosenFrame(APainter, ARect);
    QImage thumb;
    if (!GetTmplCacheImage(item, thumb))
        return;
    const bool onTablet = item->Downloaded() && !item->NotUse();
    if (onTablet)
        AdjustBitmapColor(thumb, -40, -40, -40, 0, -30, 100);
    DrawTmplCell(APainter, ARect, FTagBmp, thumb, item->Id() + 1);
    if (onTablet) {
        // Tag and thumbnail are centred as one stack. In a cell 300 high, a tag of 40 and a
        // thumbnail of 200 leave 30 above, so the thumbnail and its text start at 70.
        const int height = FTagBmp.height() + thumb.height();
        const int top = ARect.top() + (ARect.height() - height) / 2 + FTagBmp.height();
        const QRect below(ARect.left(), top, ARect.width(), thumb.height());
        QFont font = UiFontPt(12);
        font.setBold(true);
        APainter.setFont(font);
        APainter.setPen(Qt::white);
        APainter.drawText(below, Qt::AlignCenter | Qt::TextSingleLine, DownloadedText);
    }
    if (chosen)
        DrawKokubanCheckPng(APainter, QRect(ARect.right() - 60, ARect.top(), 60, 60));
}
