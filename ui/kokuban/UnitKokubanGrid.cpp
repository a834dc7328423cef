/*
 * Lays equal cells out in rows and columns and turns painting, scrolling and mouse releases into
 * calls on the page's callbacks. SetCells fixes the measures, and the scroll bar's value is the
 * number of the top row, so CellRect, CellAt and paintEvent work from that one number. Column
 * count and cell sizes are kept at 1 or more, which the divisions here rely on.
 */
#include "ui/kokuban/UnitKokubanGrid.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

TKokubanGrid::TKokubanGrid(QWidget* parent) : QAbstractScrollArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    verticalScrollBar()->setTracking(true);
    viewport()->setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

// Rounds up so that a part-filled last row counts: 10 cells in 4 columns give (10 + 3) / 4 = 3
// rows.
int TKokubanGrid::RowCount() const {
    return FColumns > 0 ? (FCount + FColumns - 1) / FColumns : 0;
}

void TKokubanGrid::SetCells(int ACount, int AColumns, int AColumnWidth, int ARowHeight) {
    FCount = qMax(0, ACount);
    FColumns = qMax(1, AColumns);
    FColumnWidth = qMax(1, AColumnWidth);
    FRowHeight = qMax(1, ARowHeight);
    UpdateScrollBar();
    viewport()->update();
}

void TKokubanGrid::UpdateScrollBar() {
    // The range is in rows: 10 rows with 3 wholly visible scroll from 0 to 7. A viewport lower
    // than one row counts as showing one, so the range still ends on the last row.
    const int hidden = qMax(0, RowCount() - qMax(1, VisibleRowCount()));
    verticalScrollBar()->setRange(0, hidden);
    verticalScrollBar()->setPageStep(qMax(1, VisibleRowCount()));
    verticalScrollBar()->setSingleStep(1);
}

int TKokubanGrid::TopRow() const {
    return verticalScrollBar()->value();
}

void TKokubanGrid::SetTopRow(int ARow) {
    verticalScrollBar()->setValue(ARow);
}

int TKokubanGrid::VisibleRowCount() const {
    return viewport()->height() / FRowHeight;
}

int TKokubanGrid::VisibleColCount() const {
    return qMin(FColumns, qMax(1, (viewport()->width() + FColumnWidth - 1) / FColumnWidth));
}

int TKokubanGrid::ClientWidth() const {
    return viewport()->width();
}

QRect TKokubanGrid::CellRect(int AIndex) const {
    const int row = AIndex / FColumns - TopRow();
    const int column = AIndex % FColumns;
    return QRect(column * FColumnWidth, row * FRowHeight, FColumnWidth, FRowHeight);
}

int TKokubanGrid::CellAt(const QPoint& APos) const {
    // Negative points are refused first, because integer division would turn -5 / 210 into 0 and
    // hit the first column.
    if (APos.x() < 0 || APos.y() < 0 || APos.x() >= FColumns * FColumnWidth)
        return -1;
    const int index = (APos.y() / FRowHeight + TopRow()) * FColumns + APos.x() / FColumnWidth;
    return index < FCount ? index : -1;
}

void TKokubanGrid::RepaintCell(int AIndex) {
    viewport()->update(CellRect(AIndex));
}

void TKokubanGrid::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    if (!OnDrawCell)
        return;
    // One row more than fits covers the row cut off at the bottom edge.
    const int rows = VisibleRowCount() + 1;
    for (int row = TopRow(); row < TopRow() + rows; ++row)
        for (int column = 0; column < FColumns; ++column) {
            const int index = row * FColumns + column;
            painter.save();
            OnDrawCell(painter, CellRect(index), index);
            painter.restore();
        }
}

void TKokubanGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && OnCellReleased)
        OnCellReleased(CellAt(event->position().toPoint()));
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void TKokubanGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The page may lay the cells out anew here, so the scroll range is worked out afterwards.
    if (OnResized)
        OnResized();
    UpdateScrollBar();
}

void TKokubanGrid::scrollContentsBy(int, int) {
    viewport()->update();
    if (OnTopRowChanged)
        OnTopRowChanged();
}
