/*
 * Builds a page of one wrapped plain-text label, held at the top by a stretch, and fills it with
 * LF line breaks.
 */
#include "updater/UnitInfoFrame.h"

TInfoFrame::TInfoFrame(QWidget* Parent) : TBaseFrame(Parent) {
    LBInfo = new QLabel(PnlBase());
    LBInfo->setWordWrap(true);
    LBInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LBInfo->setTextFormat(Qt::PlainText);
    BaseLayout()->addWidget(LBInfo);
    BaseLayout()->addStretch(1);
}

void TInfoFrame::SetInfoText(const QString& Text) {
    FInfoText = Text;
    LBInfo->setText(DisplayText(Text));
}
