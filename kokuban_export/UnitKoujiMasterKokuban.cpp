/*
 * Ties one blackboard to a class of the classification tree: construction refuses a null board, so
 * the other methods dereference it unchecked, and Listup picks such boards out of a node's mixed
 * attachments by their dynamic type.
 */
#include "kokuban_export/UnitKoujiMasterKokuban.h"

TKoujiMasterKokubanData::TKoujiMasterKokubanData(std::unique_ptr<TKokubanDataItem> AItem)
    : FItem(std::move(AItem)) {
    if (!FItem)
        throw EArgumentException(QStringLiteral("TKoujiMasterKokubanData needs a blackboard."));
}

TKoujiMasterKokubanData::~TKoujiMasterKokubanData() = default;

void TKoujiMasterKokubanData::MarkDelivered() {
    FItem->ResetModified();
    FDelivered = true;
}

std::vector<TKoujiMasterKokubanData*> TKoujiMasterKokubanData::Listup(const TKoujiMasterItem& ANode) {
    std::vector<TKoujiMasterKokubanData*> boards;
    for (TKoujiMasterData* data : ANode.ListupDatas())
        if (auto* board = dynamic_cast<TKoujiMasterKokubanData*>(data))
            boards.push_back(board);
    return boards;
}
