/*
 * Shows one text label as the whole page and lays it out again on each resize.
 */
#include "ui/kokuban/UnitFinishedRegistKokubanFrame.h"

TFinishedRegistKokubanFrame::TFinishedRegistKokubanFrame(QWidget* parent)
    : QWidget(parent), LBNotInstalled(new TPageTextLabel(this, FinishedText)) {}

void TFinishedRegistKokubanFrame::resizeEvent(QResizeEvent*) {
    LBNotInstalled->LayoutInPage(size());
}
