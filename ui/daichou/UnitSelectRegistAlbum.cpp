/*
 * Builds a plan of albums from a kouji's photos and shows one row per album, with a mark that says
 * whether it is to be registered. SetData flags where each group of albums begins and ends, and
 * those flags then decide row heights, gaps, headers and the clickable area. A click on a mark
 * changes the album inside the plan, and the listener is told whether the plan still has an album
 * to register. SetupNeedRegist hands the choices on to the plan, so it belongs after the user has
 * chosen.
 */
#include "ui/daichou/UnitSelectRegistAlbum.h"

#include "ui/UnitSkinResources.h"
#include "ui/pages/UnitPageDrawing.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr uint32_t RowColor = 3289650; // $323232
// Counted from the row's left edge, while DrawRow places the mark at Inset + 16; a change to
// either concerns the other.
constexpr int MarkOffset = 80;

// For the two types named here each album forms a group of its own.
bool GroupsByBox(TAlbumRegistType AType) {
    return AType != TAlbumRegistType::artNormal && AType != TAlbumRegistType::artCalsKubun;
}

bool HeaderType(TAlbumRegistType AType) {
    using enum TAlbumRegistType;
    return AType == artCalsKoushu || AType == artCalsShubetu || AType == artCalsSaibetu;
}

// The largest size from AStart down to the floor at which the text is narrower than AWidth.
QFont FittingFont(QFont font, int AStart, const QString& text, int AWidth) {
    int points = AStart;
    for (;; --points) {
        font.setPointSize(points);
        if (points <= TSelectRegistAlbumFrame::MinFontPoints || QFontMetrics(font).horizontalAdvance(text) < AWidth)
            break;
    }
    return font;
}
} // namespace

TSelectRegistAlbumFrame::TSelectRegistAlbumFrame(QWidget* parent)
    : QWidget(parent), LBAlbum(new TRowListView(this)) {
    setFont(UiFontPt(16));
    LBAlbum->setFont(font());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(LBAlbum);
    LBAlbum->OnDrawRow = [this](QPainter& painter, int row, const QRect& rect) { DrawRow(painter, row, rect); };
    LBAlbum->IsHot = [this](int row, QPoint inRow) { return InMark(row, inRow); };
    LBAlbum->OnClickRow = [this](int row, QPoint inRow) {
        if (InMark(row, inRow))
            ToggleRow(row);
    };
}

TSelectRegistAlbumFrame::~TSelectRegistAlbumFrame() = default;

void TSelectRegistAlbumFrame::SetData(TKoujiItem* AKoujiItem, TAlbumRegistType art, bool IsEizen,
                                      const TBoxItems* ABoxItems) {
    // The albums were listed from the plan, so both go together. LBAlbum keeps its old row count
    // until SetRowHeights, so nothing may repaint it in between.
    FPlan.reset();
    FAlbums.clear();
    FType = art;
    FIsEizen = IsEizen;
    if (AKoujiItem && AKoujiItem->ItemCount() > 0) {
        std::vector<TKoujiInfoItem*> items;
        AKoujiItem->GetAllItems(items);
        FPlan = CreateRegistAlbums(AKoujiItem->KoujiName(), items, art, ABoxItems, IsEizen);
        FPlan->ListupAlbums(FAlbums);
        for (size_t i = 0; i < FAlbums.size(); ++i) {
            // Only neighbours are compared, without regard to case. Box texts A, a, B give first
            // flags on rows 0 and 2 and last flags on rows 1 and 2; an equal text further down
            // starts a new group.
            const bool newGroup = i == 0 || !GroupsByBox(art) ||
                                  FAlbums[i]->BoxText().compare(FAlbums[i - 1]->BoxText(), Qt::CaseInsensitive) != 0;
            const bool endGroup = i + 1 == FAlbums.size() || !GroupsByBox(art) ||
                                  FAlbums[i]->BoxText().compare(FAlbums[i + 1]->BoxText(), Qt::CaseInsensitive) != 0;
            FAlbums[i]->SetIsFirst(newGroup);
            FAlbums[i]->SetIsLast(endGroup);
        }
    }
    std::vector<int> heights;
    // RowHeight reads the first and last flags, so they must be set by now.
    for (int row = 0; row < int(FAlbums.size()); ++row)
        heights.push_back(RowHeight(row));
    LBAlbum->SetRowHeights(std::move(heights));
    // Clearing with no kouji is silent, while a kouji without photos reports false.
    if (AKoujiItem)
        Changed();
}

void TSelectRegistAlbumFrame::SetupNeedRegist() {
    if (!FPlan)
        return;
    FPlan->SetNeedRegistData();
    FPlan->SaveHistory();
}

bool TSelectRegistAlbumFrame::HasHeader(int ARow) const {
    return FAlbums[size_t(ARow)]->IsFirst() && HeaderType(FType);
}

// The extras are an 8 pixel gap above a first row, 32 for a header and 8 below a last row, so that
// the band is always 42 high. A middle row is 42, a first row with a header 82, and a single album
// with a header 90.
int TSelectRegistAlbumFrame::RowHeight(int ARow) const {
    const TRegistAlbum* album = FAlbums[size_t(ARow)];
    int height = album->IsFirst() ? 50 : 42;
    if (HasHeader(ARow))
        height += 32;
    if (album->IsLast())
        height += 8;
    return height;
}

QString TSelectRegistAlbumFrame::HeaderText(int ARow) const {
    const TRegistAlbum* album = FAlbums[size_t(ARow)];
    // This flag goes before the type, so the text comes from level 0 even where the type would ask
    // for two levels.
    if (FIsEizen)
        return QStringLiteral("【工事種目】%1").arg(album->GetKaisou(0));
    if (FType == TAlbumRegistType::artCalsSaibetu)
        return QStringLiteral("【写真区分】%1　- 【工種】%2").arg(album->GetKaisou(1), album->GetKaisou(2));
    return QStringLiteral("【写真区分】%1").arg(album->GetKaisou(1));
}

void TSelectRegistAlbumFrame::DrawRow(QPainter& painter, int row, const QRect& rect) {
    const TRegistAlbum* album = FAlbums[size_t(row)];
    const int right = rect.right() - Inset;
    int top = rect.top() + (album->IsFirst() ? 8 : 0);
    if (HasHeader(row)) {
        const QRect header(rect.left() + Inset, rect.top() + 8, right - rect.left() - Inset, 32);
        const QString text = HeaderText(row);
        // Eight tenths of the list's size, rounded: 16 points give (128 + 5) / 10 = 13.
        const int start = (LBAlbum->font().pointSize() * 8 + 5) / 10;
        painter.setFont(FittingFont(LBAlbum->font(), start, text, header.width()));
        painter.setPen(Qt::white);
        painter.drawText(header, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(text, Qt::ElideRight, header.width()));
        top += 32;
    }
    // QRect::bottom is the last row of pixels inside, hence the + 1 in the band's height. A single
    // album with a header, at 100 and 90 high, has a bottom of 189 and a band from 140 to 181,
    // which is 42.
    const int bottom = rect.bottom() - (album->IsLast() ? 8 : 0);
    const QRect band(rect.left() + Inset, top, right - rect.left() - Inset, bottom - top + 1);
    const bool need = album->NeedRegist();
    painter.fillRect(band, need ? BgrColor(PageColor::Chosen) : BgrColor(RowColor));
    int x = band.left() + 16;
    const QImage check = TryLoadBitmap(need ? "PDF_CHECK_ON" : "PDF_CHECK_OFF");
    // A picture that is not found takes no width, and what follows moves left.
    if (!check.isNull()) {
        painter.drawImage(x, band.center().y() - check.height() / 2 + 1, check);
        x += check.width();
    }
    x += 16;
    const QImage regist = TryLoadBitmap(need ? "REGIST_ALBUM_ON" : "REGIST_ALBUM_Off");
    if (!regist.isNull()) {
        painter.drawImage(x, band.center().y() - regist.height() / 2 + 1, regist);
        x += regist.width();
    }
    x += 16;
    const QRect textRect(x, band.top(), qMax(0, band.right() - x), band.height());
    const QString name = album->AlbumName();
    // A long name is first made smaller and is shortened with an ellipsis only if it is still too
    // wide at the floor.
    painter.setFont(FittingFont(LBAlbum->font(), LBAlbum->font().pointSize(), name, textRect.width()));
    painter.setPen(need ? Qt::black : Qt::white);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(name, Qt::ElideRight, textRect.width()));
}

bool TSelectRegistAlbumFrame::InMark(int ARow, QPoint inRow) const {
    if (ARow < 0 || ARow >= int(FAlbums.size()))
        return false;
    const TRegistAlbum* album = FAlbums[size_t(ARow)];
    // The width of the checked picture serves for both states, so the area stays the same when the
    // mark changes; without the picture it is 32 wide, from 80 to 111.
    const QImage check = TryLoadBitmap(QStringLiteral("PDF_CHECK_ON"));
    const int width = check.isNull() ? 32 : check.width();
    const int top = album->IsFirst() ? 8 : 0;
    const int bottom = RowHeight(ARow) - (album->IsLast() ? 8 : 0);
    return inRow.x() >= MarkOffset && inRow.x() < MarkOffset + width && inRow.y() >= top && inRow.y() < bottom;
}

void TSelectRegistAlbumFrame::ToggleRow(int ARow) {
    if (ARow < 0 || ARow >= int(FAlbums.size()))
        return;
    // The mark does not affect the row's height, so a repaint is enough.
    FAlbums[size_t(ARow)]->SetNeedRegist(!FAlbums[size_t(ARow)]->NeedRegist());
    LBAlbum->viewport()->update();
    Changed();
}

void TSelectRegistAlbumFrame::Changed() {
    // Without a plan the listener is told false.
    if (FOnSelectChanged)
        FOnSelectChanged(this, FPlan && FPlan->HasRegistAlbum());
}
