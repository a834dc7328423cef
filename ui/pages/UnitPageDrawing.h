#pragma once
// What the shared pages draw alike: pictures that may not be carried yet, the
// check rows of the kouji lists, picture buttons, and the list of names with
// their objects behind those lists.

#include <QAbstractListModel>
#include <QImage>
#include <QListView>
#include <QStyledItemDelegate>
#include <cstdint>
#include <functional>
#include <vector>

class QPainter;

namespace PageColor {
inline constexpr uint32_t Chosen = 52479;           // $00CCFF, with black text
inline constexpr uint32_t RowTopLine = 3355443;     // $333333 along an unchosen row's top
inline constexpr uint32_t ListBackground = 2763048; // the wizards' dark background
} // namespace PageColor

// The named picture of the program, or a null image while it does not carry it.
QImage TryLoadBitmap(const QString& name);

// A picture button's picture at its place, 1 pixel right and down while held.
void DrawPictureButton(QPainter& painter, const QImage& picture, bool pressed);

// The dotted frame of a list's focused row, black on light rows (the chosen
// yellow included) and white on dark ones.
void DrawFocusRect(QPainter& painter, const QRect& rect, const QColor& background);

// One row of a kouji list: the chosen row in the chosen colour with black text
// and the check mark on, others in the list colour with white text and the
// mark off; the mark 16 pixels from the left, the text 32 pixels right of it,
// both vertically centred, the text on one line with an end ellipsis. With
// lines, an unchosen row gets a $333333 line along its top and a black one
// along its bottom.
struct TCheckRowLook {
    QColor ListColor;
    QImage CheckOn;
    QImage CheckOff;
    bool Lines = false;
};
void DrawCheckRow(QPainter& painter, const QRect& rect, const QString& text, bool chosen, bool focused,
                  const TCheckRowLook& look);

// Names with the objects the caller hangs on them, in the caller's order. The
// model does not own the objects.
class TNamedObjectListModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct TRow {
        QString Name;
        const void* Object = nullptr;
    };

    using QAbstractListModel::QAbstractListModel;

    void SetRows(std::vector<TRow> rows);
    const std::vector<TRow>& Rows() const { return FRows; }
    // The first row of that name (case-sensitive) or object; -1 when none.
    int FindName(const QString& name) const;
    int FindObject(const void* object) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<TRow> FRows;
};

// The list view of the kouji lists: owner-drawn check rows of a fixed height,
// no border, single selection. OnClick runs after a left click in the list
// and after the keys move the selection, as the list's click does.
class TCheckListView : public QListView {
    Q_OBJECT
public:
    TCheckListView(QWidget* parent, int rowHeight, bool lines);

    TNamedObjectListModel* Rows() const { return FModel; }
    // The selected row; -1 when none.
    int SelectedRow() const;
    // Selects the row (none for -1) without reporting.
    void SelectRow(int row);

    std::function<void()> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    TNamedObjectListModel* FModel;
};

class TCheckRowDelegate : public QStyledItemDelegate {
public:
    TCheckRowDelegate(QObject* parent, int rowHeight, bool lines);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int FRowHeight;
    TCheckRowLook FLook;
};
