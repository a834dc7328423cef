/*
 * Shows a tree of kouji master items as an indented list in which branches open and close and
 * items are checked. The model flattens the open part of the tree into rows of node and level,
 * while the Selected and Expanded marks live in the nodes themselves and so outlast the rows. The
 * delegate and the mouse handler both take a row's rectangles from RowLayoutOf, so clicks land on
 * what is drawn. A click on the toggle changes the rows in place; one on the check mark changes
 * the tree, repaints and reports.
 */
#include "ui/pages/UnitSelectOrganizeInfo.h"

#include "ui/UnitSkinResources.h"
#include "ui/pages/UnitPageDrawing.h"

#include <QMouseEvent>
#include <QPainter>

namespace OrganizeTree {

namespace {
// Reaches every descendant but not the node itself, which the callers set on their own.
void SetBelow(TKoujiMasterItem& ANode, bool AValue) {
    for (TKoujiMasterItem* child : ANode.ListupChilds()) {
        child->SetSelected(AValue);
        SetBelow(*child, AValue);
    }
}

// The node's own mark is left out. That matters for the root, which ToggleSelected marks as an
// ancestor although it has no row.
bool AnySelectedBelow(const TKoujiMasterItem& ANode) {
    for (const TKoujiMasterItem* child : ANode.ListupChilds())
        if (child->Selected() || AnySelectedBelow(*child))
            return true;
    return false;
}
} // namespace

TCheckMark CheckMark(const TKoujiMasterItem& ANode) {
    if (!ANode.Selected())
        return TCheckMark::Off;
    return ANode.HasSelectedChild() ? TCheckMark::Gray : TCheckMark::On;
}

// Selecting marks the whole branch below and each ancestor up to the root; clearing leaves the
// ancestors alone. With B under A, selecting B marks both, and clearing B again leaves A selected.
// A selected node thus keeps selected ancestors.
void ToggleSelected(TKoujiMasterItem& ANode) {
    const bool select = !ANode.Selected();
    ANode.SetSelected(select);
    SetBelow(ANode, select);
    if (select)
        for (TKoujiMasterItem* parent = ANode.Parent(); parent != nullptr; parent = parent->Parent())
            parent->SetSelected(true);
}

bool HasSelected(const TKoujiMasterItem& ARoot) {
    return AnySelectedBelow(ARoot);
}

void ClearAll(TKoujiMasterItem& ARoot) {
    ARoot.SetSelected(false);
    SetBelow(ARoot, false);
}

// Follows the first child that has children, level by level, and opens it; siblings and the root's
// own mark are left as they are. If the root holds a leaf A and a branch B with leaves only, B is
// opened and the walk ends.
void OpenFirstBranch(TKoujiMasterItem& ARoot) {
    TKoujiMasterItem* node = &ARoot;
    while (node != nullptr) {
        TKoujiMasterItem* next = nullptr;
        for (TKoujiMasterItem* child : node->ListupChilds())
            if (child->HasChild()) {
                next = child;
                break;
            }
        if (next != nullptr)
            next->SetExpanded(true);
        node = next;
    }
}

TRowLayout RowLayout(const QRect& ARow, int ALevel, QSize AToggleSize, QSize ACheckSize, QSize ALevelSize) {
    constexpr int Gap = 10;
    auto centred = [&ARow](int left, QSize size) {
        return QRect(QPoint(left, ARow.top() + (ARow.height() - size.height()) / 2), size);
    };
    TRowLayout layout;
    // For level 2 in a row starting at 0 the toggle stands at 16 + 100 = 116. With pictures 24
    // wide and gaps of 10, the check mark follows at 150, the level picture at 184 and the name at
    // 218.
    int left = ARow.left() + 16 + 50 * ALevel;
    layout.Toggle = centred(left, AToggleSize);
    left += AToggleSize.width() + Gap;
    layout.Check = centred(left, ACheckSize);
    left += ACheckSize.width() + Gap;
    // Without a level picture its rectangle stays empty, which tells the delegate to skip it, and
    // the name moves up to its place.
    if (!ALevelSize.isEmpty()) {
        layout.Level = centred(left, ALevelSize);
        left += ALevelSize.width() + Gap;
    }
    layout.Name = QRect(left, ARow.top(), std::max(0, ARow.right() - left), ARow.height());
    return layout;
}

// The position in the list is the tree level, so the order matters: LevelPicture indexes the
// loaded pictures by a row's level.
QStringList LevelPictureNames(bool IsEizen) {
    if (IsEizen)
        return {QStringLiteral("EIZEN_SHUMOKU"), QStringLiteral("EIZEN_SEKOU"),
                QStringLiteral("EIZEN_SHOUSAI"), QStringLiteral("CALS_TITLE")};
    return {QStringLiteral("CALS_BUNRUI"),  QStringLiteral("CALS_KUBUN"),   QStringLiteral("CALS_KOUSHU"),
            QStringLiteral("CALS_SHUBETU"), QStringLiteral("CALS_SAIBETU"), QStringLiteral("CALS_TITLE")};
}

} // namespace OrganizeTree

// The root gets no row; its children form level 0. A null root gives an empty list.
void TOrganizeInfoModel::SetRoot(TKoujiMasterItem* ARoot) {
    beginResetModel();
    FRoot = ARoot;
    FRows.clear();
    if (FRoot != nullptr)
        for (TKoujiMasterItem* child : FRoot->ListupChilds())
            AppendRows(child, 0, FRows);
    endResetModel();
}

// Puts a node directly before its shown descendants, which all have a higher level. ToggleExpanded
// relies on this order to find the end of a branch.
void TOrganizeInfoModel::AppendRows(TKoujiMasterItem* ANode, int ALevel, std::vector<TRow>& ARows) const {
    ARows.push_back({ANode, ALevel});
    if (ANode->Expanded())
        for (TKoujiMasterItem* child : ANode->ListupChilds())
            AppendRows(child, ALevel + 1, ARows);
}

// A node inside a closed branch has no row and gives -1.
int TOrganizeInfoModel::RowOf(const TKoujiMasterItem* ANode) const {
    for (size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].Node == ANode)
            return int(i);
    return -1;
}

void TOrganizeInfoModel::ToggleExpanded(int ARow) {
    if (ARow < 0 || ARow >= int(FRows.size()))
        return;
    const TRow row = FRows[size_t(ARow)];
    if (!row.Node->HasChild())
        return;
    if (row.Node->Expanded()) {
        // Stops at the first row that is not deeper. For levels 0, 1, 2, 1, 0 and row 0 the end is
        // 4, so rows 1 to 3 go.
        int end = ARow + 1;
        while (end < int(FRows.size()) && FRows[size_t(end)].Level > row.Level)
            ++end;
        row.Node->SetExpanded(false);
        if (end > ARow + 1) {
            // Qt wants the first and last row inclusive, hence end - 1, and wants the call before
            // the rows change.
            beginRemoveRows({}, ARow + 1, end - 1);
            FRows.erase(FRows.begin() + ARow + 1, FRows.begin() + end);
            endRemoveRows();
        }
    } else {
        row.Node->SetExpanded(true);
        // Closing a branch clears only its own mark, so branches further down that were open
        // appear open again here.
        std::vector<TRow> shown;
        for (TKoujiMasterItem* child : row.Node->ListupChilds())
            AppendRows(child, row.Level + 1, shown);
        if (!shown.empty()) {
            beginInsertRows({}, ARow + 1, ARow + int(shown.size()));
            FRows.insert(FRows.begin() + ARow + 1, shown.begin(), shown.end());
            endInsertRows();
        }
    }
    // The row itself stays, but its toggle picture has changed and needs painting.
    emit dataChanged(index(ARow), index(ARow));
}

// For changed marks with the same rows. It covers the whole list because one toggle can alter rows
// above and below the clicked one; an empty list has no index to name.
void TOrganizeInfoModel::Repaint() {
    if (!FRows.empty())
        emit dataChanged(index(0), index(int(FRows.size()) - 1));
}

int TOrganizeInfoModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(FRows.size());
}

QVariant TOrganizeInfoModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(FRows.size()) || role != Qt::DisplayRole)
        return {};
    return FRows[size_t(index.row())].Node->Name();
}

TOrganizeInfoDelegate::TOrganizeInfoDelegate(TSelectOrganizeInfoFrame* frame)
    : QStyledItemDelegate(frame), FFrame(frame) {}

void TOrganizeInfoDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    using namespace OrganizeTree;
    // Level and marks do not come through data(), so the delegate reads the frame's model directly
    // and fits only a view showing that model.
    const TOrganizeInfoModel::TRow& row = FFrame->FModel->Rows()[size_t(index.row())];
    const TRowLayout layout = FFrame->RowLayoutOf(index.row());
    painter->save();
    painter->fillRect(option.rect, BgrColor(TSelectOrganizeInfoFrame::ListColor));
    if (row.Node->HasChild()) {
        const QImage& toggle = row.Node->Expanded() ? FFrame->FExpanded : FFrame->FCollapsed;
        painter->drawImage(layout.Toggle.topLeft(), toggle);
    }
    const TCheckMark mark = CheckMark(*row.Node);
    painter->drawImage(layout.Check.topLeft(), mark == TCheckMark::On     ? FFrame->FCheckOn
                                               : mark == TCheckMark::Gray ? FFrame->FCheckGray
                                                                          : FFrame->FCheckOff);
    if (!layout.Level.isEmpty())
        painter->drawImage(layout.Level.topLeft(), FFrame->LevelPicture(row.Level));
    QFont font = UiFontPt(13);
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(BgrColor(TSelectOrganizeInfoFrame::NameColor));
    const QString name = row.Node->Name().isEmpty() ? TSelectOrganizeInfoFrame::EmptyName : row.Node->Name();
    painter->drawText(layout.Name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      painter->fontMetrics().elidedText(name, Qt::ElideRight, layout.Name.width()));
    painter->restore();
}

QSize TOrganizeInfoDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), TSelectOrganizeInfoFrame::RowHeight};
}

TOrganizeInfoListView::TOrganizeInfoListView(QWidget* parent) : QListView(parent) {
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Holds because sizeHint gives the same height for every row; Qt may then measure one row for
    // all.
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, BgrColor(TSelectOrganizeInfoFrame::ListColor));
    setPalette(colours);
}

void TOrganizeInfoListView::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    // The position is in viewport coordinates, the same that indexAt and visualRect use.
    if (event->button() == Qt::LeftButton && OnMouseUp)
        OnMouseUp(event->position().toPoint());
}

namespace {
// Where a picture is not carried yet, its place keeps this size so the list
// still lines up and answers clicks.
QSize PlaceOf(const QImage& picture) {
    return picture.isNull() ? QSize(24, 24) : picture.size();
}

// Shared by all pages of this type and only compared, not followed, as the tree may be freed by
// then.
const void* LastShownRoot = nullptr; // the root this page type showed last in this run
} // namespace

TSelectOrganizeInfoFrame::TSelectOrganizeInfoFrame(QWidget* parent)
    : QWidget(parent), LBInfo(new TOrganizeInfoListView(this)), FModel(new TOrganizeInfoModel(this)),
      FCollapsed(TryLoadBitmap(QStringLiteral("CALS_COLLAPSED"))),
      FExpanded(TryLoadBitmap(QStringLiteral("CALS_EXPANDED"))),
      FCheckOn(TryLoadBitmap(QStringLiteral("CALS_CHECK_ON"))),
      FCheckOff(TryLoadBitmap(QStringLiteral("CALS_CHECK_OFF"))),
      FCheckGray(TryLoadBitmap(QStringLiteral("CALS_CHECK_GRAY"))) {
    LBInfo->setModel(FModel);
    LBInfo->setItemDelegate(new TOrganizeInfoDelegate(this));
    LBInfo->OnMouseUp = [this](const QPoint& pos) { ListMouseUp(pos); };
}

void TSelectOrganizeInfoFrame::SetKoujiMasterRoot(TKoujiMasterItem* AKoujiMasterRoot, bool IsCals,
                                                  bool IsEizen) {
    // The same tree and flags keep the rows and the scroll position. FShown lets the first call
    // through even when its arguments equal the starting values.
    if (FShown && AKoujiMasterRoot == FModel->Root() && IsCals == FIsCals && IsEizen == FIsEizen)
        return;
    FShown = true;
    FIsCals = IsCals;
    FIsEizen = IsEizen;
    FLevelPictures.clear();
    for (const QString& name : OrganizeTree::LevelPictureNames(IsEizen))
        FLevelPictures.push_back(TryLoadBitmap(name));
    // The root itself is never shown, so its Expanded mark tells a tree this
    // page has opened from a new one made where a freed tree used to be.
    if (AKoujiMasterRoot != nullptr && (AKoujiMasterRoot != LastShownRoot || !AKoujiMasterRoot->Expanded())) {
        OrganizeTree::OpenFirstBranch(*AKoujiMasterRoot);
        AKoujiMasterRoot->SetExpanded(true);
    }
    LastShownRoot = AKoujiMasterRoot;
    // Has to follow the opening of the branches, since SetRoot reads the Expanded marks while it
    // builds the rows.
    FModel->SetRoot(AKoujiMasterRoot);
    LBInfo->scrollToTop();
}

bool TSelectOrganizeInfoFrame::HasSelected() const {
    return FModel->Root() != nullptr && OrganizeTree::HasSelected(*FModel->Root());
}

// Reports even without a root, and then with false.
void TSelectOrganizeInfoFrame::ClearAll() {
    if (FModel->Root() != nullptr)
        OrganizeTree::ClearAll(*FModel->Root());
    FModel->Repaint();
    Changed();
}

QImage TSelectOrganizeInfoFrame::LevelPicture(int ALevel) const {
    if (!FIsCals || ALevel < 0 || ALevel >= int(FLevelPictures.size()))
        return {};
    return FLevelPictures[size_t(ALevel)];
}

// The sizes come from the collapsed and unchecked pictures whatever the row's state, so nothing
// shifts when the state changes. A level beyond the loaded pictures, such as 4 with the four eizen
// ones, gets no picture place.
OrganizeTree::TRowLayout TSelectOrganizeInfoFrame::RowLayoutOf(int ARow) const {
    const TOrganizeInfoModel::TRow& row = FModel->Rows()[size_t(ARow)];
    QSize levelSize;
    if (FIsCals && row.Level < int(FLevelPictures.size()))
        levelSize = PlaceOf(FLevelPictures[size_t(row.Level)]);
    return OrganizeTree::RowLayout(LBInfo->visualRect(FModel->index(ARow)), row.Level, PlaceOf(FCollapsed),
                                   PlaceOf(FCheckOff), levelSize);
}

void TSelectOrganizeInfoFrame::ListMouseUp(const QPoint& APos) {
    const QModelIndex index = LBInfo->indexAt(APos);
    if (!index.isValid())
        return;
    const int row = index.row();
    const OrganizeTree::TRowLayout layout = RowLayoutOf(row);
    TKoujiMasterItem* node = FModel->Rows()[size_t(row)].Node;
    // A childless node keeps the empty toggle place so that names line up, but a click there does
    // nothing, nor does one on the name.
    if (layout.Toggle.contains(APos) && node->HasChild()) {
        FModel->ToggleExpanded(row);
    } else if (layout.Check.contains(APos)) {
        OrganizeTree::ToggleSelected(*node);
        FModel->Repaint();
        Changed();
    }
}

void TSelectOrganizeInfoFrame::Changed() {
    if (FOnChanged)
        FOnChanged(this, HasSelected());
}

void TSelectOrganizeInfoFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LBInfo->setGeometry(rect());
}
