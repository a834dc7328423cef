#pragma once
// The CALS blackboard grid page: for every selected class of the kouji's
// classification tree a title band with the class path, then its boards,
// each with a plus button (a copy below) and a minus button. The rules live
// in TCalsKokubanDataModel; the page draws them and turns clicks, keys and
// the clipboard into its calls.

#include "ui/QWCommon/UnitQWZDrawGrid.h"
#include "ui/kokuban/UnitCalsKokubanDataModel.h"

#include <QAbstractTableModel>
#include <QImage>
#include <QMap>
#include <QWidget>
#include <functional>

class QMouseEvent;
class TCalsKokubanDataFrame;

using TCalsKokubanDataCallback =
    std::function<void(QObject* Sender, TCalsKokubanDataCallbackType AType, int AProgress)>;

// The grid's view of the model: column 0 is the fixed column, column c + 1
// the model's column c.
class TCalsGridItemModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TCalsGridItemModel(TCalsKokubanDataModel& AModel, QObject* AParent);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // Tells the view; true when rows or columns changed.
    bool Reset();
    std::function<void(int AMax)> OnLimit;

private:
    TCalsKokubanDataModel& FModel;
    int FShownRows = 0;
    int FShownCols = 0;
};

class TCalsKokubanDataFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int FixedColWidth = 47;
    static constexpr int TextColWidth = 120;
    static constexpr int CommentColWidth = 500;
    static constexpr int MamezuColWidth = 120;
    static constexpr int TitleRowHeight = 54;
    static constexpr int DataRowHeight = 58;
    static constexpr int BandHeight = 32;
    static constexpr int PathLeft = 58;
    static constexpr int MaxBoxWidth = 300;
    static constexpr uint32_t CaptionBack = 0xE7E7E7;
    static constexpr uint32_t CaptionColor = 0x666666;

    // The box colours ($BBGGRR) and separators of the shown path levels.
    static const QList<uint32_t>& LevelColors(bool AIsEizen);
    static const QStringList& Separators(bool AIsEizen);

    explicit TCalsKokubanDataFrame(QWidget* AParent = nullptr);
    ~TCalsKokubanDataFrame() override;

    void SetCallback(TCalsKokubanDataCallback Value) { FCallback = std::move(Value); }
    void SetData(TKoujiMasterItem* AKoujiMasterRoot, bool AIsEizenKouji, int32_t AKokubanType,
                 TKokubanColor AKokubanColor);
    void SetMamezuFiles(const QStringList& AFiles);
    void RegistKokubanData() { FModel.RegistKokubanData(); }
    void LitupKokubanData(std::vector<TKokubanDataItem*>& AList) { FModel.LitupKokubanData(AList); }
    int KokubanCount() const { return FModel.KokubanCount(); }
    int NewKokubanCount() const { return FModel.NewKokubanCount(); }
    const TKokubanTextInfo& KokubanTextInfo() const { return FModel.KokubanTextInfo(); }
    void SetKokubanTextInfo(const TKokubanTextInfo& Value) { FModel.SetKokubanTextInfo(Value); }

    TCalsKokubanDataModel& Model() { return FModel; }
    TQWZDrawGrid* Grid() const { return DGKokuban; }

    void Copy();
    void Cut();
    void Clear();
    void Paste();
    void SelectAll();
    void Undo();
    void PickMamezu(int ARow);
    // The selection in model rows and columns.
    TKokubanGridRange SelectedRange() const;

    // Where a click or key move that lands on a title row takes the current
    // cell: past the title in the direction moved (Shift extends the selection).
    // False when it stays.
    bool MoveCurrentPastTitle(int AFromRow, int AToRow, int ACol, Qt::KeyboardModifiers AModifiers);
    // Widens the text columns to their longest lines.
    void WidenColumns();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TCalsGridDelegate;
    using THit = TCalsKokubanDataModel::THit;
    struct TCellAt {
        int Row = -1;
        int Col = -1; // the grid's column: 0 is the fixed one
        QRect Rect;   // the column's cell of that row, in the viewport
        THit Hit = THit::hNone;
    };
    TCellAt CellAt(const QPoint& APoint) const;
    bool MousePressed(const QMouseEvent& AEvent);
    bool MouseMoved(const QMouseEvent& AEvent);
    bool MouseReleased(const QMouseEvent& AEvent);
    bool Held(THit AHit, int ARow) const { return FPressedHit == AHit && FPressedRow == ARow; }
    void Rebuild();
    void ShowLimitMessage(int AMax);
    QImage Picture(const QString& AName);

    TCalsKokubanDataModel FModel;
    TCalsGridItemModel* FItemModel = nullptr;
    TQWZDrawGrid* DGKokuban = nullptr;
    TCalsKokubanDataCallback FCallback;
    QMap<QString, QImage> FPictures;
    bool FForceLayout = false; // the rows' types changed, their count perhaps not
    // While the grid is built: told of each row whose height is set.
    std::function<void(int ADone, int ARows)> FRowHeightProgress;
    // The button held down and its row.
    THit FPressedHit = THit::hNone;
    int FPressedRow = -1;
    // Column sizing: the grid's column, its left edge and the line that follows the mouse.
    int FSizingCol = -1;
    int FSizingLeft = 0;
    QWidget* FSizeLine = nullptr;
};
