#pragma once
// The template choice page of the blackboard wizard: the templates the tablet
// can use as a grid of thumbnails of the chosen colour, one of them selected.

#include "kokuban/UnitKokubanTmpl.h"

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class TKokubanGrid;

// One template cell.
class TGridTmplItem {
public:
    // Loads the template of that type; raises when it cannot be loaded.
    explicit TGridTmplItem(int32_t AType);
    int32_t KokubanType() const { return FType; }
    TKokubanColors SupportColors() const { return FSupportColors; }
    bool IsSupportColor(TKokubanColor AColor) const { return FSupportColors.Contains(AColor); }
    QImage getThumbsnail(TKokubanColor AColor) const;
    QImage getMiddleImage(TKokubanColor AColor) const;

private:
    int32_t FType;
    TKokubanColors FSupportColors;
};

namespace KokubanGridLayout {
inline constexpr int CellWidth = 210;
inline constexpr int ThumbHeight = 214; // below the tag
inline constexpr uint32_t HighlightColor = 52479;
inline constexpr uint32_t NumberColor = 7631988;
// The grid's columns for a width; at least one.
int Columns(int AClientWidth);
// A template grid on its dark ground, drawn and clicked through the page.
TKokubanGrid* MakeGrid(QWidget* AParent, std::function<void(QPainter&, const QRect&, int)> ADrawCell,
                       std::function<void(int)> ACellReleased, std::function<void()> AResized);
// Lays ACount template cells out over the grid's width; gives the columns.
int LayCells(TKokubanGrid& AGrid, int ACount, int ATagHeight);
} // namespace KokubanGridLayout

class QPainter;
// A template cell: the tag above the picture, both centred horizontally and
// together vertically, with "No.<number>" on the tag.
void DrawTmplCell(QPainter& APainter, const QRect& ARect, const QImage& ATag, const QImage& AThumb, int ANumber);
// The rounded highlight of a chosen cell.
void DrawChosenFrame(QPainter& APainter, const QRect& ARect);

// The offered types: each downloaded type the tablet does not hide, once, in
// list order, then each built-in type 0 to 13 neither hidden nor offered yet.
TKokubanTypes OfferedKokubanTypes(const TKokubanTypes& ADownloaded, const TKokubanTypes& ANotUse);

class TSelectKokubanFrame : public QWidget {
    Q_OBJECT
public:
    using TKokubanSelectEvent = std::function<void(QObject* Sender, int32_t AKokubanType, TKokubanColor AColor)>;

    explicit TSelectKokubanFrame(QWidget* parent);
    ~TSelectKokubanFrame() override;

    void InitKokubans(const TKokubanTypes& ADownloaded, const TKokubanTypes& ANotUse, TKokubanColor AColor);
    // The selected template's type; -1 when none. Writing selects the shown
    // template of that type, when there is one, and scrolls it into view.
    int32_t KokubanType() const;
    void SetKokubanType(int32_t Value);
    TKokubanColor KokubanColor() const { return FKokubanColor; }
    // Shows the templates of the colour; the selection stays when its
    // template still shows, else it moves to the first shown one.
    void SetKokubanColor(TKokubanColor Value);
    void SetOnSelectKokuban(TKokubanSelectEvent Value) { FSelectEvent = std::move(Value); }
    // The middle picture of the selected template in the colour; null when none.
    QImage GetSelectedKokubanImage() const;

    std::vector<int32_t> OfferedTypes() const;
    std::vector<int32_t> ShownTypes() const;
    // What releasing the mouse over a shown cell does (-1: an empty place).
    void CellReleased(int AIndex);

    TKokubanGrid* DGKokuban;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayoutGrid();
    // Scrolls the selected template's row into view.
    void ShowSelectedRow();
    void Select(const TGridTmplItem* AItem);
    void DrawCell(QPainter& APainter, const QRect& ARect, int AIndex);

    std::vector<std::unique_ptr<TGridTmplItem>> FAllGridTmplItems;
    std::vector<const TGridTmplItem*> FViewGridTmplItems;
    const TGridTmplItem* FSelectedItem = nullptr;
    QImage FTagBmp;
    int FTagHeight = 0;
    TKokubanSelectEvent FSelectEvent;
    TKokubanColor FKokubanColor = TKokubanColor::kcWhite;
};
