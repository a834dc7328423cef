#pragma once
// The box plan of a custom-sorted kouji: each box as one row, or, while it is
// used as a box of sub-albums, as the rows of its children; the toggle on the
// right switches between the two.

#include "ui/daichou/UnitRowList.h"

#include "album/UnitBoxItems.h"

#include <QWidget>
#include <vector>

class TSelectBox2Frame : public QWidget {
    Q_OBJECT
public:
    struct TRow {
        TBoxItem* Box = nullptr;
        TBoxChild* Child = nullptr; // none for a box row
    };
    static constexpr int BoxRowHeight = 56;
    static constexpr int ChildRowHeight = 40;
    static constexpr int ToggleWidth = 200;

    explicit TSelectBox2Frame(QWidget* parent);

    TBoxItems* BoxItems() const { return FBoxItems; }
    void SetBoxItems(TBoxItems* Value);
    const std::vector<TRow>& Rows() const { return FRows; }
    static int RowHeight(const TRow& ARow);
    // What a click on a row's toggle does.
    void ToggleRow(int ARow);

    TRowListView* LBBox;

private:
    void BuildRows();
    QRect BandRect(int ARow, const QRect& rect) const;
    bool InToggle(int ARow, QPoint inRow) const;

    TBoxItems* FBoxItems = nullptr;
    std::vector<TRow> FRows;
    int FDownRow = -1;
};
