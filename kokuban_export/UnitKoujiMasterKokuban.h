#pragma once
// A blackboard attached to a class of the classification tree. The CALS grid
// attaches the boards it makes to their classes (the class then owns them),
// and the blackboard exports read them back from the tree.

#include "album/UnitKoujiMaster.h"
#include "kokuban/UnitKokubanDataItem.h"

#include <memory>
#include <vector>

class TKoujiMasterKokubanData : public TKoujiMasterData {
public:
    explicit TKoujiMasterKokubanData(std::unique_ptr<TKokubanDataItem> AItem);
    ~TKoujiMasterKokubanData() override;

    TKokubanDataItem* KokubanDataItem() const { return FItem.get(); }

    // An export handed the board to the tablet and it has not changed since, so
    // sending again would only put a second copy on the tablet.
    bool Delivered() const { return FDelivered && !FItem->Modified(); }
    // Marks the board as handed over: the board's own modified marks are cleared.
    void MarkDelivered();

    // The blackboards among the node's attached objects, in order.
    static std::vector<TKoujiMasterKokubanData*> Listup(const TKoujiMasterItem& ANode);

private:
    std::unique_ptr<TKokubanDataItem> FItem;
    bool FDelivered = false;
};
