/*
 * Builds the panel and the vertical layout that derived pages fill, and holds two helpers they
 * share: one has wrapped labels measured again, the other turns CR LF into LF.
 */
#include "updater/UnitBaseFrame.h"

#include <QLabel>

namespace {
constexpr int SideMargin = 40;
constexpr int TopMargin = 14;
constexpr int BottomMargin = 10;
} // namespace

TBaseFrame::TBaseFrame(QWidget* Parent) : QWidget(Parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    FPnlBase = new QWidget(this);
    FPnlBase->setObjectName(QStringLiteral("PnlBase"));
    outer->addWidget(FPnlBase);
    FBaseLayout = new QVBoxLayout(FPnlBase);
    FBaseLayout->setContentsMargins(SideMargin, TopMargin, SideMargin, BottomMargin);
    FBaseLayout->setSpacing(10);
}

void TBaseFrame::UpdateControls() {
    // The search is recursive, so labels in nested containers are reached too. A wrapped label's
    // height depends on its width, so the layout has to ask for it again.
    for (QLabel* label : FPnlBase->findChildren<QLabel*>())
        if (label->wordWrap())
            label->updateGeometry();
    if (layout())
        layout()->activate();
}

QString TBaseFrame::DisplayText(const QString& Text) {
    QString text = Text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}
