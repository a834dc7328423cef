#pragma once
// The end page of the blackboard wizard: whether to register more boards.

#include "ui/pages/UnitAbortedFrame.h"

#include <QWidget>

class TFinishedRegistKokubanFrame : public QWidget {
    Q_OBJECT
public:
    static inline const QString FinishedText =
        QStringLiteral("続けて、他の黒板を登録しますか？\r\n\r\n続ける場合には「次へ」をクリックして下さい");

    explicit TFinishedRegistKokubanFrame(QWidget* parent);

    TPageTextLabel* LBNotInstalled;

protected:
    void resizeEvent(QResizeEvent* event) override;
};
