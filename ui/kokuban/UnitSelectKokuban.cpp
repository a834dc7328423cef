/*
 * Shows the templates of one colour as a grid of pictures and keeps one selected. InitKokubans
 * builds the owned items in FAllGridTmplItems; SetKokubanColor then fills FViewGridTmplItems with
 * raw pointers to those that support the colour, and a cell index means a place in that second
 * list. Clicks, colour changes and SetKokubanType all change the selection through Select, which
 * raises the select event. The grid calls back into the page to draw, click and lay out its cells.
 */
#include "ui/kokuban/UnitSelectKokuban.h"

#include "ui/UnitOptionalPicture.h"
#include "ui/UnitSkinResources.h"
#include "ui/kokuban/UnitKokubanGrid.h"

#include <QDebug>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <exception>

TGridTmplItem::TGridTmplItem(int32_t AType) : FType(AType) {
    const TKokubanTmpl tmpl(AType);
    FSupportColors = tmpl.SupportColors();
}

QImage TGridTmplItem::getThumbsnail(TKokubanColor AColor) const {
    return TKokubanTmpl::GetKokubanSmallImage(FType, AColor);
}

QImage TGridTmplItem::getMiddleImage(TKokubanColor AColor) const {
    return TKokubanTmpl::GetKokubanMiddleImage(FType, AColor);
}

namespace KokubanGridLayout {
int Columns(int AClientWidth) {
    return qMax(1, AClientWidth / CellWidth);
}

TKokubanGrid* MakeGrid(QWidget* AParent, std::function<void(QPainter&, const QRect&, int)> ADrawCell,
                       std::function<void(int)> ACellReleased, std::function<void()> AResized) {
    auto* grid = new TKokubanGrid(AParent);
    QPalette palette = grid->palette();
    palette.setColor(QPalette::Base, BgrColor(2763048));
    grid->setPalette(palette);
    grid->OnDrawCell = std::move(ADrawCell);
    grid->OnCellReleased = std::move(ACellReleased);
    grid->OnResized = std::move(AResized);
    return grid;
}

int LayCells(TKokubanGrid& AGrid, int ACount, int ATagHeight) {
    const int clientWidth = AGrid.ClientWidth();
    const int columns = Columns(clientWidth);
    // Width left over by whole columns widens the cells: 650 px give 650 / 210 = 3 columns of 216.
    // Under 210 px the single column stays 210 wide, wider than the grid.
    AGrid.SetCells(ACount, columns, qMax(CellWidth, clientWidth / columns), ATagHeight + ThumbHeight);
    return columns;
}
} // namespace KokubanGridLayout

// ANotUse wins over both sources. Downloaded {20, 3, 20} with {5} hidden gives 20, 3, then 0, 1,
// 2, 4 and 6 to 13.
TKokubanTypes OfferedKokubanTypes(const TKokubanTypes& ADownloaded, const TKokubanTypes& ANotUse) {
    const auto contains = [](const TKokubanTypes& list, int32_t type) {
        return std::find(list.begin(), list.end(), type) != list.end();
    };
    TKokubanTypes offered;
    for (int32_t type : ADownloaded)
        if (!contains(ANotUse, type) && !contains(offered, type))
            offered.push_back(type);
    for (int32_t type = 0; type <= 13; ++type)
        if (!contains(ANotUse, type) && !contains(offered, type))
            offered.push_back(type);
    return offered;
}

TSelectKokubanFrame::TSelectKokubanFrame(QWidget* parent)
    : QWidget(parent),
      DGKokuban(KokubanGridLayout::MakeGrid(
          this, [this](QPainter& p, const QRect& r, int i) { DrawCell(p, r, i); },
          [this](int index) { CellReleased(index); }, [this] { LayoutGrid(); })),
      FTagBmp(OptionalBitmap(QStringLiteral("KOKUBAN_TAG"))), FTagHeight(FTagBmp.height()) {}

TSelectKokubanFrame::~TSelectKokubanFrame() = default;

void TSelectKokubanFrame::InitKokubans(const TKokubanTypes& ADownloaded, const TKokubanTypes& ANotUse,
                                       TKokubanColor AColor) {
    FAllGridTmplItems.clear();
    FViewGridTmplItems.clear();
    // The items it pointed to are gone. A null selection also makes Select see a change, and so
    // raise the event, even when the first template has the same type as before.
    FSelectedItem = nullptr;
    for (int32_t type : OfferedKokubanTypes(ADownloaded, ANotUse)) {
        // A template that fails to load is logged and left out, so the others still show.
        try {
            FAllGridTmplItems.push_back(std::make_unique<TGridTmplItem>(type));
        } catch (const std::exception&) {
            qDebug().noquote() << QStringLiteral("------------------ %1 --------------").arg(type);
        }
    }
    // Puts downloaded and built-in types in one ascending order. The sort moves the owning
    // pointers, not the items, and the raw pointers are taken only afterwards, in SetKokubanColor.
    std::stable_sort(FAllGridTmplItems.begin(), FAllGridTmplItems.end(),
                     [](const auto& a, const auto& b) { return a->KokubanType() < b->KokubanType(); });
    SetKokubanColor(AColor);
    Select(FViewGridTmplItems.empty() ? nullptr : FViewGridTmplItems.front());
}

int32_t TSelectKokubanFrame::KokubanType() const {
    return FSelectedItem ? FSelectedItem->KokubanType() : -1;
}

// A type not shown in the current colour leaves the selection as it is and raises no event.
void TSelectKokubanFrame::SetKokubanType(int32_t Value) {
    for (const TGridTmplItem* item : FViewGridTmplItems)
        if (item->KokubanType() == Value) {
            Select(item);
            break;
        }
    // The template remembered for a kouji may lie rows below the first one.
    ShowSelectedRow();
    DGKokuban->viewport()->update();
}

// FKokubanColor is set first because the event raised by Select reports it. When the selected
// template also supports the new colour, Select is not called, so the colour change alone raises
// no event.
void TSelectKokubanFrame::SetKokubanColor(TKokubanColor Value) {
    FKokubanColor = Value;
    FViewGridTmplItems.clear();
    for (const auto& item : FAllGridTmplItems)
        if (item->IsSupportColor(Value))
            FViewGridTmplItems.push_back(item.get());
    LayoutGrid();
    const bool kept = std::find(FViewGridTmplItems.begin(), FViewGridTmplItems.end(), FSelectedItem) !=
                      FViewGridTmplItems.end();
    if (!kept)
        Select(FViewGridTmplItems.empty() ? nullptr : FViewGridTmplItems.front());
    DGKokuban->viewport()->update();
}

QImage TSelectKokubanFrame::GetSelectedKokubanImage() const {
    return FSelectedItem ? FSelectedItem->getMiddleImage(FKokubanColor) : QImage();
}

std::vector<int32_t> TSelectKokubanFrame::OfferedTypes() const {
    std::vector<int32_t> types;
    for (const auto& item : FAllGridTmplItems)
        types.push_back(item->KokubanType());
    return types;
}

std::vector<int32_t> TSelectKokubanFrame::ShownTypes() const {
    std::vector<int32_t> types;
    for (const TGridTmplItem* item : FViewGridTmplItems)
        types.push_back(item->KokubanType());
    return types;
}

void TSelectKokubanFrame::CellReleased(int AIndex) {
    Select(AIndex >= 0 && AIndex < int(FViewGridTmplItems.size()) ? FViewGridTmplItems[size_t(AIndex)] : nullptr);
}

// The comparison keeps a repeated click from raising the event again. The selection is stored
// before the event, so a handler reading KokubanType() gets the new type. Nothing is scrolled
// here.
void TSelectKokubanFrame::Select(const TGridTmplItem* AItem) {
    if (AItem == FSelectedItem)
        return;
    FSelectedItem = AItem;
    DGKokuban->viewport()->update();
    if (FSelectEvent)
        FSelectEvent(this, KokubanType(), FKokubanColor);
}

void TSelectKokubanFrame::resizeEvent(QResizeEvent*) {
    DGKokuban->setGeometry(rect().adjusted(8, 8, -8, -8));
}

void TSelectKokubanFrame::LayoutGrid() {
    KokubanGridLayout::LayCells(*DGKokuban, int(FViewGridTmplItems.size()), FTagHeight);
    ShowSelectedRow();
}

void TSelectKokubanFrame::ShowSelectedRow() {
    const auto found = std::find(FViewGridTmplItems.begin(), FViewGridTmplItems.end(), FSelectedItem);
    if (found == FViewGridTmplItems.end())
        return;
    // With 3 columns, index 10 lies in row 3. If the top row is 0 and 2 rows are visible, the top
    // becomes 3 - 2 + 1 = 2, which makes row 3 the last visible one. The qMax calls prevent a
    // division by zero columns and count a grid too low for one row as showing one.
    const int row = int(found - FViewGridTmplItems.begin()) / qMax(1, DGKokuban->ColCount());
    if (row < DGKokuban->TopRow())
        DGKokuban->SetTopRow(row);
    else if (row >= DGKokuban->TopRow() + qMax(1, DGKokuban->VisibleRowCount()))
        DGKokuban->SetTopRow(row - qMax(1, DGKokuban->VisibleRowCount()) + 1);
}

// The tag and the picture, together centred in the cell; "No." and the number on the tag.
void DrawTmplCell(QPainter& APainter, const QRect& ARect, const QImage& ATag, const QImage& AThumb, int ANumber) {
    // A tag 30 high and a picture of 214 exactly fill a cell of 244. A null picture has height 0,
    // so the tag alone is centred, 107 px down.
    const int height = ATag.height() + AThumb.height();
    const int top = ARect.top() + (ARect.height() - height) / 2;
    const QRect tag(ARect.left() + (ARect.width() - ATag.width()) / 2, top, ATag.width(), ATag.height());
    APainter.drawImage(tag.topLeft(), ATag);
    APainter.drawImage(ARect.left() + (ARect.width() - AThumb.width()) / 2, tag.bottom() + 1, AThumb);
    APainter.setPen(BgrColor(KokubanGridLayout::NumberColor));
    APainter.setFont(UiFontPt(11));
    APainter.drawText(tag.adjusted(10, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QStringLiteral("No.%1").arg(ANumber));
}

void DrawChosenFrame(QPainter& APainter, const QRect& ARect) {
    APainter.save();
    APainter.setRenderHint(QPainter::Antialiasing);
    APainter.setPen(QPen(BgrColor(KokubanGridLayout::HighlightColor), 4));
    APainter.setBrush(Qt::NoBrush);
    // A pen 4 wide reaches 2 px to either side of its path, so the inset of 2 keeps the line
    // inside the cell.
    APainter.drawRoundedRect(QRectF(ARect.adjusted(2, 2, -2, -2)), 10, 10);
    APainter.restore();
}

void TSelectKokubanFrame::DrawCell(QPainter& APainter, const QRect& ARect, int AIndex) {
    // Painted before the index check so that places without a template get the ground colour too.
    APainter.fillRect(ARect, DGKokuban->palette().color(QPalette::Base));
    if (AIndex < 0 || AIndex >= int(FViewGridTmplItems.size()))
        return;
    const TGridTmplItem* item = FViewGridTmplItems[size_t(AIndex)];
    if (item == FSelectedItem)
        DrawChosenFrame(APainter, ARect);
    QImage thumb;
    try {
        thumb = item->getThumbsnail(FKokubanColor);
    } catch (const std::exception&) {
        // A picture that cannot be decoded leaves the cell without one.
    }
    // Types count from 0 but the numbers shown from 1: type 0 reads No.1.
    DrawTmplCell(APainter, ARect, FTagBmp, thumb, item->KokubanType() + 1);
}
