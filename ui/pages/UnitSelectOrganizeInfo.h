#pragma once
// The classification tree as a list with open/close and check marks: the user
// marks the photo classes to make blackboards for. Marking a class marks its
// ancestors and everything below it; clearing it clears everything below it.

#include "album/UnitKoujiMaster.h"

#include <QAbstractListModel>
#include <QImage>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <vector>

namespace OrganizeTree {

enum class TCheckMark { Off, Gray, On };

// "CALS_CHECK_OFF" when not selected, "CALS_CHECK_GRAY" when selected with a
// selected child, "CALS_CHECK_ON" when selected without.
TCheckMark CheckMark(const TKoujiMasterItem& ANode);
// A selected node is cleared with all its descendants; any other is set
// with all its ancestors and all its descendants.
void ToggleSelected(TKoujiMasterItem& ANode);
// Some node below the root is selected.
bool HasSelected(const TKoujiMasterItem& ARoot);
// Clears every node, the root included.
void ClearAll(TKoujiMasterItem& ARoot);
// Among the root's children the first with children is expanded, and so on
// within it down to the deepest level.
void OpenFirstBranch(TKoujiMasterItem& ARoot);

// The places in a row of the list: indent 16 plus 50 per level below the
// root's children, then the open/close picture (its width left free for a
// node without children), the check picture, the level picture when there is
// one, and the name, each followed by a 10-pixel gap; pictures vertically
// centred.
struct TRowLayout {
    QRect Toggle;
    QRect Check;
    QRect Level;
    QRect Name;
};
TRowLayout RowLayout(const QRect& ARow, int ALevel, QSize AToggleSize, QSize ACheckSize, QSize ALevelSize);

// The level pictures of a tree: for building works "EIZEN_SHUMOKU",
// "EIZEN_SEKOU", "EIZEN_SHOUSAI", "CALS_TITLE"; otherwise "CALS_BUNRUI",
// "CALS_KUBUN", "CALS_KOUSHU", "CALS_SHUBETU", "CALS_SAIBETU", "CALS_TITLE".
QStringList LevelPictureNames(bool IsEizen);

} // namespace OrganizeTree

// The visible rows of a tree: the root's children in id order, each followed
// by its own rows while it is expanded. The root is not shown.
class TOrganizeInfoModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct TRow {
        TKoujiMasterItem* Node;
        int Level; // 0 for the root's children
    };

    using QAbstractListModel::QAbstractListModel;

    void SetRoot(TKoujiMasterItem* ARoot);
    TKoujiMasterItem* Root() const { return FRoot; }
    const std::vector<TRow>& Rows() const { return FRows; }
    // The row of a node; -1 when it is not shown.
    int RowOf(const TKoujiMasterItem* ANode) const;
    // Opens a closed node with children (its visible rows go below it) or
    // closes an open one (the rows of all its descendants go).
    void ToggleExpanded(int ARow);
    // Every shown row changed its look.
    void Repaint();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void AppendRows(TKoujiMasterItem* ANode, int ALevel, std::vector<TRow>& ARows) const;

    TKoujiMasterItem* FRoot = nullptr;
    std::vector<TRow> FRows;
};

class TSelectOrganizeInfoFrame;

class TOrganizeInfoDelegate : public QStyledItemDelegate {
public:
    explicit TOrganizeInfoDelegate(TSelectOrganizeInfoFrame* frame);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TSelectOrganizeInfoFrame* FFrame;
};

class TOrganizeInfoListView : public QListView {
    Q_OBJECT
public:
    explicit TOrganizeInfoListView(QWidget* parent);
    std::function<void(const QPoint&)> OnMouseUp;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TSelectOrganizeInfoFrame : public QWidget {
    Q_OBJECT
public:
    using TChangedEvent = std::function<void(QObject* Sender, bool Selected)>;
    static constexpr int RowHeight = 42;
    static constexpr uint32_t ListColor = 0xFAFAFA;
    static constexpr uint32_t NameColor = 0x202020;
    static inline const QString EmptyName = QStringLiteral("(未記入)");

    explicit TSelectOrganizeInfoFrame(QWidget* parent);

    // Rebuilds the list when the root or a flag differs from what is shown.
    void SetKoujiMasterRoot(TKoujiMasterItem* AKoujiMasterRoot, bool IsCals, bool IsEizen);
    TKoujiMasterItem* KoujiMasterRoot() const { return FModel->Root(); }
    bool HasSelected() const;
    void ClearAll();
    void SetOnChanged(TChangedEvent Value) { FOnChanged = std::move(Value); }

    // The places of the row's parts as the list draws them.
    OrganizeTree::TRowLayout RowLayoutOf(int ARow) const;
    // What a mouse-up at that point of the list does.
    void ListMouseUp(const QPoint& APos);

    TOrganizeInfoModel* Model() const { return FModel; }
    TOrganizeInfoListView* LBInfo;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TOrganizeInfoDelegate;
    void Changed();
    QImage LevelPicture(int ALevel) const;

    TOrganizeInfoModel* FModel;
    bool FIsCals = false;
    bool FIsEizen = false;
    bool FShown = false;
    QImage FCollapsed, FExpanded, FCheckOn, FCheckOff, FCheckGray;
    std::vector<QImage> FLevelPictures;
    TChangedEvent FOnChanged;
};
