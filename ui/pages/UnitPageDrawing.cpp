/*
 * Draws picture buttons and check rows, and provides the list view made of such rows.
 * TCheckListView creates its own model and delegate; the delegate passes each row's text,
 * selection and focus to DrawCheckRow together with the look it keeps. Callers fill the list
 * through Rows()->SetRows and read the choice with SelectedRow. OnClick is run from the mouse and
 * key handlers, so a selection made by code does not call it.
 */
#include "ui/pages/UnitPageDrawing.h"

#include "ui/UnitSkinResources.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

QImage TryLoadBitmap(const QString& name) {
    try {
        return LoadBitmapResource(name);
    } catch (const std::exception&) {
        // A load that throws becomes a null image, which the drawing functions here leave out.
        return QImage();
    }
}

void DrawPictureButton(QPainter& painter, const QImage& picture, bool pressed) {
    if (!picture.isNull())
        painter.drawImage(pressed ? QPoint(1, 1) : QPoint(0, 0), picture);
}

namespace {
constexpr int CheckLeft = 16;
constexpr int TextGap = 32;
} // namespace

void DrawFocusRect(QPainter& painter, const QRect& rect, const QColor& background) {
    // By the colour's brightness to the eye: the chosen rows' yellow is light
    // and carries black text, though its HSL lightness is just under half.
    QPen pen(qGray(background.rgb()) > 128 ? Qt::black : Qt::white);
    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
}

void DrawCheckRow(QPainter& painter, const QRect& rect, const QString& text, bool chosen, bool focused,
                  const TCheckRowLook& look) {
    // The pen and brush change below and the view uses one painter for many rows, so its state is
    // put back at the end.
    painter.save();
    const QColor background = chosen ? BgrColor(PageColor::Chosen) : look.ListColor;
    painter.fillRect(rect, background);
    const QImage& check = chosen ? look.CheckOn : look.CheckOff;
    const int checkLeft = rect.left() + CheckLeft;
    if (!check.isNull())
        painter.drawImage(checkLeft, rect.top() + (rect.height() - check.height()) / 2, check);
    // A null check picture has width 0, so the text then starts 16 + 32 = 48 pixels from the left;
    // with a 24-pixel picture it starts at 72. A very narrow row gives width 0 instead of a
    // negative one.
    const QRect textRect(checkLeft + check.width() + TextGap, rect.top(),
                         std::max(0, rect.right() - (checkLeft + check.width() + TextGap)), rect.height());
    painter.setPen(chosen ? Qt::black : Qt::white);
    const QString shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    if (look.Lines && !chosen) {
        painter.setPen(BgrColor(PageColor::RowTopLine));
        painter.drawLine(rect.topLeft(), rect.topRight());
        painter.setPen(Qt::black);
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    }
    // Drawn last, so the row's top and bottom lines do not cover the frame.
    if (focused)
        DrawFocusRect(painter, rect, background);
    painter.restore();
}

void TNamedObjectListModel::SetRows(std::vector<TRow> rows) {
    // The reset makes attached views drop their selection and current row, so the caller has to
    // select again afterwards.
    beginResetModel();
    FRows = std::move(rows);
    endResetModel();
}

int TNamedObjectListModel::FindName(const QString& name) const {
    for (size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].Name == name)
            return int(i);
    return -1;
}

// Compares addresses only; a null argument finds the first row without an object.
int TNamedObjectListModel::FindObject(const void* object) const {
    for (size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].Object == object)
            return int(i);
    return -1;
}

int TNamedObjectListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: only the root has rows.
    return parent.isValid() ? 0 : int(FRows.size());
}

QVariant TNamedObjectListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(FRows.size()) || role != Qt::DisplayRole)
        return {};
    return FRows[size_t(index.row())].Name;
}

TCheckRowDelegate::TCheckRowDelegate(QObject* parent, int rowHeight, bool lines)
    : QStyledItemDelegate(parent), FRowHeight(rowHeight) {
    FLook.ListColor = BgrColor(PageColor::ListBackground);
    // Loaded once here, as paint runs for every visible row.
    FLook.CheckOn = TryLoadBitmap(QStringLiteral("CHECK_S_IMAGE"));
    FLook.CheckOff = TryLoadBitmap(QStringLiteral("CHECK_N_IMAGE"));
    FLook.Lines = lines;
}

void TCheckRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // DrawCheckRow measures and draws with the painter's font, so it must be set first.
    painter->setFont(option.font);
    DrawCheckRow(*painter, option.rect, index.data(Qt::DisplayRole).toString(),
                 option.state.testFlag(QStyle::State_Selected), option.state.testFlag(QStyle::State_HasFocus),
                 FLook);
}

QSize TCheckRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), FRowHeight};
}

TCheckListView::TCheckListView(QWidget* parent, int rowHeight, bool lines)
    : QListView(parent), FModel(new TNamedObjectListModel(this)) {
    // Creates the selection model that SelectedRow and SelectRow rely on.
    setModel(FModel);
    setItemDelegate(new TCheckRowDelegate(this, rowHeight, lines));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Lets the view measure one row for all, which holds because sizeHint gives a fixed height.
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, BgrColor(PageColor::ListBackground));
    setPalette(colours);
}

int TCheckListView::SelectedRow() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TCheckListView::SelectRow(int row) {
    if (row < 0 || row >= FModel->rowCount()) {
        // Clears only the selection; the current row, where the keys go on from, stays.
        selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = FModel->index(row);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}

void TCheckListView::mouseReleaseEvent(QMouseEvent* event) {
    // The base class goes first, so OnClick sees the finished selection. A release on the empty
    // area below the rows also calls it, possibly with no row selected.
    QListView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick)
        OnClick();
}

void TCheckListView::keyPressEvent(QKeyEvent* event) {
    // Compared with the row after the key, so an arrow pressed at the end of the list, which moves
    // nothing, does not call OnClick.
    const int before = SelectedRow();
    QListView::keyPressEvent(event);
    if (SelectedRow() != before && OnClick)
        OnClick();
}

void TCheckListView::contextMenuEvent(QContextMenuEvent* event) {
    // Left unaccepted, so the parent widget gets the event.
    event->ignore();
}
