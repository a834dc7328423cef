#pragma once
// An owner-drawn list of rows of their own heights, scrolled vertically: the
// box page and the target-album page draw their rows on it and hear clicks
// with the row and the point inside it.

#include <QAbstractScrollArea>
#include <functional>
#include <vector>

class TRowListView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TRowListView(QWidget* parent);

    // Rows drawn between these margins of the list.
    void SetMargins(int left, int top, int bottom);
    void SetRowHeights(std::vector<int> heights);
    int RowCount() const { return int(FHeights.size()); }
    // The row's rectangle in the list's viewport (scrolled), from the left margin to the right edge.
    QRect RowRect(int row) const;
    // The row at a viewport point; -1 when none.
    int RowAt(QPoint point) const;
    // A click of the left button on the point of a row (the point relative to the row).
    void ClickAt(QPoint viewportPoint);

    std::function<void(QPainter&, int row, const QRect& rect)> OnDrawRow;
    std::function<void(int row, QPoint inRow)> OnClickRow;
    std::function<void(int row, QPoint inRow, bool down)> OnPressRow;
    std::function<bool(int row, QPoint inRow)> IsHot; // the hand cursor there

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void UpdateScroll();
    int RowTop(int row) const;

    std::vector<int> FHeights;
    int FLeft = 0, FTop = 0, FBottom = 0;
    int FPressedRow = -1;
};
