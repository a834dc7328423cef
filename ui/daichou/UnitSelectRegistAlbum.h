#pragma once
// The target albums of the kouji's photos: every album of the plan with its
// mark for registration, grouped under headers of their box for the
// public-standard types that make boxes.

#include "ui/daichou/UnitRowList.h"

#include "album/UnitBoxItems.h"
#include "album/UnitRegistAlbums.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class TSelectRegistAlbumFrame : public QWidget {
    Q_OBJECT
public:
    using TSelectChanged = std::function<void(QObject* Sender, bool HasRegistAlbum)>;
    static constexpr int Inset = 64;
    static constexpr int MinFontPoints = 9;

    explicit TSelectRegistAlbumFrame(QWidget* parent);
    ~TSelectRegistAlbumFrame() override;

    void SetData(TKoujiItem* AKoujiItem, TAlbumRegistType art, bool IsEizen, const TBoxItems* ABoxItems);
    void SetupNeedRegist();
    void SetOnSelectChanged(TSelectChanged Value) { FOnSelectChanged = std::move(Value); }

    const std::vector<TRegistAlbum*>& Albums() const { return FAlbums; }
    TRegistAlbums* Plan() const { return FPlan.get(); }
    bool HasHeader(int ARow) const;
    int RowHeight(int ARow) const;
    // The group header's text of a first row.
    QString HeaderText(int ARow) const;
    // What a click on a row's mark does.
    void ToggleRow(int ARow);

    TRowListView* LBAlbum;

private:
    bool InMark(int ARow, QPoint inRow) const;
    void DrawRow(QPainter& painter, int row, const QRect& rect);
    void Changed();

    std::unique_ptr<TRegistAlbums> FPlan;
    std::vector<TRegistAlbum*> FAlbums;
    TAlbumRegistType FType = TAlbumRegistType::artNormal;
    bool FIsEizen = false;
    TSelectChanged FOnSelectChanged;
};
