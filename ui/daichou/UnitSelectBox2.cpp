/*
 * Turns the box items into a flat list of rows and draws them on a row list, each with a band, an
 * icon and a name. A click on a toggle changes the state in the box itself and then rebuilds the
 * rows from the items, so the box is the source and the rows are derived. Row indices in FRows and
 * in the list must agree, which is why BuildRows refills both. The rows hold plain pointers, so
 * the items have to outlive their display.
 */
#include "ui/daichou/UnitSelectBox2.h"

#include "ui/UnitSkinResources.h"
#include "ui/pages/UnitPageDrawing.h"

#include <QApplication>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr uint32_t BandColor = 3355443; // $333333
}

TSelectBox2Frame::TSelectBox2Frame(QWidget* parent) : QWidget(parent), LBBox(new TRowListView(this)) {
    setFont(UiFontPx(22));
    LBBox->setFont(font());
    // InToggle adds the left margin of 52 back to its points, so the two numbers must change
    // together.
    LBBox->SetMargins(52, 26, 26);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(LBBox);
    LBBox->OnDrawRow = [this](QPainter& painter, int row, const QRect& rect) {
        const TRow& r = FRows[size_t(row)];
        const QRect band = BandRect(row, rect);
        painter.fillRect(band, BgrColor(BandColor));
        const QImage icon = TryLoadBitmap(QStringLiteral("BOOK_ICON"));
        int x = band.left() + 16;
        if (!icon.isNull()) {
            painter.drawImage(x, band.center().y() - icon.height() / 2 + 1, icon);
            x += icon.width();
        }
        x += 16;
        painter.setPen(Qt::white);
        painter.setFont(LBBox->font());
        const QString name = r.Child ? r.Child->DisplayName() : r.Box->DisplayName();
        const QRect textRect(x, band.top(), qMax(0, rect.right() - ToggleWidth - x), band.height());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(name, Qt::ElideRight, textRect.width()));
        // The children of a box share one toggle, drawn at the first of them; InToggle applies the
        // same condition.
        if (!r.Child || r.Child->IsFirst()) {
            const QImage toggle = TryLoadBitmap(r.Box->UseBox() ? "BTN_NOTUSEBOX" : "BTN_USEBOX");
            if (!toggle.isNull()) {
                // The picture moves one pixel right and down while its row is held.
                const int shift = FDownRow == row ? 1 : 0;
                painter.drawImage(LBBox->viewport()->width() - ToggleWidth + shift,
                                  band.center().y() - toggle.height() / 2 + 1 + shift, toggle);
            }
        }
    };
    LBBox->IsHot = [this](int row, QPoint inRow) { return InToggle(row, inRow); };
    LBBox->OnPressRow = [this](int row, QPoint inRow, bool down) {
        // A release passes down as false and so clears the pressed row, wherever the pointer is.
        FDownRow = down && InToggle(row, inRow) ? row : -1;
        LBBox->viewport()->update();
    };
    LBBox->OnClickRow = [this](int row, QPoint inRow) {
        if (InToggle(row, inRow))
            ToggleRow(row);
    };
}

// The first and the last child each carry 8 pixels of gap to the neighbouring box: a middle child
// is 40 high, a first or last one 48, and an only child 56, the same as a box row.
int TSelectBox2Frame::RowHeight(const TRow& ARow) {
    if (!ARow.Child)
        return BoxRowHeight;
    return ChildRowHeight + (ARow.Child->IsFirst() ? 8 : 0) + (ARow.Child->IsLast() ? 8 : 0);
}

void TSelectBox2Frame::SetBoxItems(TBoxItems* Value) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FBoxItems = Value;
    BuildRows();
    QApplication::restoreOverrideCursor();
}

void TSelectBox2Frame::BuildRows() {
    FRows.clear();
    if (FBoxItems) {
        for (TBoxItem* box : FBoxItems->GetItems()) {
            // A box in use but without children still gets a row of its own, otherwise it would
            // vanish from the list.
            if (!box->UseBox() || box->ChildCount() == 0) {
                FRows.push_back({box, nullptr});
                continue;
            }
            for (TBoxChild* child : box->GetChilds())
                FRows.push_back({box, child});
        }
    }
    std::vector<int> heights;
    for (const TRow& row : FRows)
        heights.push_back(RowHeight(row));
    // Handed over once FRows is complete, because the list calls back with indices into it.
    LBBox->SetRowHeights(std::move(heights));
}

// The band leaves out the gaps that RowHeight adds, so a box row of 56 has a band of 40 and the
// bands of one box's children touch. In a viewport 1000 wide it runs from 112 to 780, which leaves
// 20 pixels before the toggle column.
QRect TSelectBox2Frame::BandRect(int ARow, const QRect& rect) const {
    const TRow& r = FRows[size_t(ARow)];
    const int left = rect.left() + 60;
    QRect band(left, rect.top(), qMax(0, LBBox->viewport()->width() - 220 - left), rect.height());
    if (!r.Child)
        return band.adjusted(0, 8, 0, -8);
    if (r.Child->IsFirst())
        band.setTop(band.top() + 8);
    if (r.Child->IsLast())
        band.setBottom(band.bottom() - 8);
    return band;
}

// The hand cursor, the pressed look and the click all ask here, so they agree on the area.
bool TSelectBox2Frame::InToggle(int ARow, QPoint inRow) const {
    if (ARow < 0 || ARow >= int(FRows.size()))
        return false;
    const TRow& r = FRows[size_t(ARow)];
    if (r.Child && !r.Child->IsFirst())
        return false;
    const int height = RowHeight(r);
    int top = 0, bottom = height;
    if (!r.Child) {
        top = 8;
        bottom = height - 8;
    } else {
        // Only a first child gets this far, so the gap above is certain.
        top = 8;
        if (r.Child->IsLast())
            bottom = height - 8;
    }
    // The point is relative to the row, which starts at the list's left margin.
    const int x = inRow.x() + 52;
    // In a viewport 1000 wide the toggle starts at 800, which is 748 within the row.
    return inRow.y() >= top && inRow.y() < bottom && x >= LBBox->viewport()->width() - ToggleWidth;
}

void TSelectBox2Frame::ToggleRow(int ARow) {
    if (ARow < 0 || ARow >= int(FRows.size()))
        return;
    // This reference dies when BuildRows clears FRows, so it is used only before that call.
    TRow& r = FRows[size_t(ARow)];
    if (!r.Child)
        r.Box->SetUseBox(true);
    else if (r.Child->IsFirst())
        r.Box->SetUseBox(false);
    else
        return;
    BuildRows();
}
