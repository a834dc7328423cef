/*
 * Declares a page that keeps its text as given and shows a copy with line breaks made fit for a
 * label.
 */
#pragma once
// A page with one word-wrapped text.

#include "updater/UnitBaseFrame.h"

#include <QLabel>

class TInfoFrame : public TBaseFrame {
    Q_OBJECT
public:
    explicit TInfoFrame(QWidget* Parent = nullptr);

    QString InfoText() const { return FInfoText; }
    void SetInfoText(const QString& Text);

    QLabel* LBInfo;

private:
    QString FInfoText;
};
