#pragma once
// The ledger wizard's kouji list: the tablet's koujis with photos, the most
// recently used first, one chosen with its check mark; a note instead of the
// list when there is none.

#include "ui/pages/UnitPageDrawing.h"

#include "album/UnitKoujiInfo.h"

#include <QLabel>
#include <QWidget>
#include <functional>
#include <vector>

class TSelectKoujiFrame : public QWidget {
    Q_OBJECT
public:
    using TSelectedEvent = std::function<void(QObject* Sender, TKoujiItem* AKoujiItem)>;

    static constexpr int RowHeight = 60;
    static inline const QString EmptyText = QStringLiteral("台帳にする写真がありません。");

    explicit TSelectKoujiFrame(QWidget* parent);

    // Lists the koujis newest first, none selected; an empty list shows the note.
    void SetKoujiItems(std::vector<TKoujiItem*> AItems);
    TKoujiItem* KoujiItem() const;
    // Selects the item's row; an item that is not listed leaves none selected.
    void SetKoujiItem(TKoujiItem* Value);
    void SetOnSelected(TSelectedEvent Value) { FOnSelected = std::move(Value); }
    // What a click on the list does.
    void ListClick();

    QLabel* Label1;
    TCheckListView* LBKoujiName;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TSelectedEvent FOnSelected;
};
