/*
 * Keeps the row heights and works out row positions from them on demand, with the scroll offset
 * taken in, so painting and hit tests share one geometry. Mouse events become callbacks with a row
 * index and a point inside the row; a click is reported only when the button goes down and up on
 * the same row. The owner keeps its own data in step with these indices and passes new heights
 * whenever its rows change.
 */
#include "ui/daichou/UnitRowList.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <numeric>

TRowListView::TRowListView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, moves arrive only while a button is held, and the cursor could not follow
    // the pointer.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
}

void TRowListView::SetMargins(int left, int top, int bottom) {
    FLeft = left;
    FTop = top;
    FBottom = bottom;
    UpdateScroll();
}

void TRowListView::SetRowHeights(std::vector<int> heights) {
    FHeights = std::move(heights);
    // The index may mean another row now, so a press begun on the old rows must not end as a click
    // on the new ones.
    FPressedRow = -1;
    UpdateScroll();
    viewport()->update();
}

// Expects a valid row. With a top margin of 26, heights of 56 and 40 and a scroll value of 30, row
// 2 starts at 26 + 96 - 30 = 92.
int TRowListView::RowTop(int row) const {
    return FTop + std::accumulate(FHeights.begin(), FHeights.begin() + row, 0) - verticalScrollBar()->value();
}

QRect TRowListView::RowRect(int row) const {
    // The empty rectangle contains no point.
    if (row < 0 || row >= RowCount())
        return {};
    return QRect(FLeft, RowTop(row), qMax(0, viewport()->width() - FLeft), FHeights[size_t(row)]);
}

int TRowListView::RowAt(QPoint point) const {
    for (int row = 0; row < RowCount(); ++row)
        if (RowRect(row).contains(point))
            return row;
    return -1;
}

void TRowListView::ClickAt(QPoint viewportPoint) {
    const int row = RowAt(viewportPoint);
    if (row >= 0 && OnClickRow)
        OnClickRow(row, viewportPoint - RowRect(row).topLeft());
}

void TRowListView::UpdateScroll() {
    const int total = FTop + FBottom + std::accumulate(FHeights.begin(), FHeights.end(), 0);
    // A content height of 612 in a viewport of 400 gives a range of 0 to 212; content that fits
    // gives 0 to 0.
    verticalScrollBar()->setRange(0, qMax(0, total - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(20);
}

void TRowListView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    for (int row = 0; row < RowCount(); ++row) {
        const QRect rect = RowRect(row);
        if (rect.bottom() < 0 || rect.top() > viewport()->height())
            continue;
        if (OnDrawRow) {
            // Keeps the pen and font set for one row from reaching the next.
            painter.save();
            OnDrawRow(painter, row, rect);
            painter.restore();
        }
    }
}

void TRowListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScroll();
}

void TRowListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    FPressedRow = RowAt(event->position().toPoint());
    if (FPressedRow >= 0 && OnPressRow)
        OnPressRow(FPressedRow, event->position().toPoint() - RowRect(FPressedRow).topLeft(), true);
}

void TRowListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const int pressed = FPressedRow;
    // Cleared before the callbacks run, since they may replace the rows.
    FPressedRow = -1;
    // The release is reported even when it happens off the row, so that the owner can end its
    // pressed look.
    if (pressed >= 0 && OnPressRow)
        OnPressRow(pressed, event->position().toPoint() - RowRect(pressed).topLeft(), false);
    if (pressed >= 0 && RowAt(event->position().toPoint()) == pressed)
        ClickAt(event->position().toPoint());
}

void TRowListView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const int row = RowAt(point);
    const bool hot = row >= 0 && IsHot && IsHot(row, point - RowRect(row).topLeft());
    viewport()->setCursor(hot ? Qt::PointingHandCursor : Qt::ArrowCursor);
}
