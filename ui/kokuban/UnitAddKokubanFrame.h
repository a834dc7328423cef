#pragma once
// The template download page of the blackboard wizard: every template the web
// service offers as a grid, their thumbnails made by a worker while the page
// shows, the rows in view first; the user chooses several, each after a
// confirmation with its picture.

#include "kokuban/UnitKokubanTmplCache.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>

class TKokubanGrid;
#include "kokuban/UnitKokubanThumbsnailMaker.h"

// The thumbnail queue: the visible set (AVisibleCount templates from index
// ATopIndex), then up to twice as many more: those before ATopIndex, nearest
// first, after a scroll up, else those after the visible set.
TTmplCacheItemArray ThumbnailQueue(const TTmplCacheItemArray& AAll, int ATopIndex, int AVisibleCount,
                                   bool AScrolledUp);

class TAddKokubanFrame : public QWidget {
    Q_OBJECT
public:
    using TDlKokubanSelectEvent = std::function<void(QObject* Sender, const TTmplCacheItemArray& ASelected)>;
    // The confirmation picture of a template (none when it cannot be had).
    using TPictureSource = std::function<QImage(const TTmplCacheItem* AItem)>;
    static inline const QString DownloadedText = QStringLiteral("ダウンロード済み");

    explicit TAddKokubanFrame(QWidget* parent);
    ~TAddKokubanFrame() override;

    const TTmplCacheItemArray& AllTmpls() const { return FAllTmpls; }
    const TTmplCacheItemArray& SelectedTmpls() const { return FSelectedTmpls; }
    const TTmplCacheItemArray& VisibleTmpls() const { return FVisibleTmpls; }
    void SetOnSelect(TDlKokubanSelectEvent Value) { FSelectedEvent = std::move(Value); }
    // What releasing the mouse over a cell does (-1: an empty place).
    void CellReleased(int AIndex);
    // The thumbnail PNG downloaded from the template's address.
    static QImage DownloadConfirmPicture(const TTmplCacheItem* AItem);
    // Tests put in their own source of confirmation pictures.
    static TPictureSource& PictureSource();
    bool ThumbnailMakerRunning() const { return FThumbsnailMaker != nullptr; }

    TKokubanGrid* DGKokuban;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayoutGrid();
    void RenewVisible();
    void DrawCell(QPainter& APainter, const QRect& ARect, int AIndex);
    void ThumbnailMade(TKokubanThumbsnailMaker* ASender, TTmplCacheItem* AItem);
    void Report();

    TTmplCacheItemArray FAllTmpls;
    TTmplCacheItemArray FSelectedTmpls;
    TTmplCacheItemArray FVisibleTmpls;
    TDlKokubanSelectEvent FSelectedEvent;
    const TTmplCacheItem* FConfirmTmpl = nullptr;
    QPointer<TKokubanThumbsnailMaker> FThumbsnailMaker;
    QImage FTagBmp;
    int FTagHeight = 0;
    int FPreTopRow = 0;
};
