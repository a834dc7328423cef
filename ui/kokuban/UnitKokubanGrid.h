#pragma once
// The thumbnail grid of the template pages: cells of one size in rows and
// columns, drawn by the page, scrolled a row at a time with a vertical scroll
// bar that follows the thumb.

#include <QAbstractScrollArea>
#include <functional>

class TKokubanGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TKokubanGrid(QWidget* parent);

    // Lays the cells out: ACount cells in rows of AColumns.
    void SetCells(int ACount, int AColumns, int AColumnWidth, int ARowHeight);
    int CellCount() const { return FCount; }
    int ColCount() const { return FColumns; }
    int RowCount() const;
    int ColWidth() const { return FColumnWidth; }
    int RowHeight() const { return FRowHeight; }
    int TopRow() const;
    void SetTopRow(int ARow);
    // Rows wholly inside the grid (at least 0).
    int VisibleRowCount() const;
    // The columns that show.
    int VisibleColCount() const;
    // The cell's place in the viewport.
    QRect CellRect(int AIndex) const;
    // The cell under a viewport point; -1 outside every cell.
    int CellAt(const QPoint& APos) const;
    void RepaintCell(int AIndex);
    // The width the cells may fill: the viewport without the scroll bar's room.
    int ClientWidth() const;

    // Draws a cell: the index of its template place (may be past the last cell).
    std::function<void(QPainter&, const QRect&, int AIndex)> OnDrawCell;
    // A left button released over a cell (-1 over none).
    std::function<void(int AIndex)> OnCellReleased;
    std::function<void()> OnTopRowChanged;
    std::function<void()> OnResized;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void UpdateScrollBar();
    int FCount = 0;
    int FColumns = 1;
    int FColumnWidth = 210;
    int FRowHeight = 214;
};
