#pragma once
// A page with a heading text and a memo that lists installs by their state.

#include "updater/UnitBaseFrame.h"

#include "album/UnitOstra18Utils.h"

#include <QLabel>
#include <QList>
#include <QPlainTextEdit>
#include <QStringList>

class TConfirmUpdateFrame : public TBaseFrame {
    Q_OBJECT
public:
    explicit TConfirmUpdateFrame(QWidget* Parent = nullptr);

    QString TitleText() const { return FTitleText; }
    void SetTitleText(const QString& Text);
    // Lists the installs whose state is one of UseStatus, grouped by state.
    void SetOstra18AppItems(const TOstra18AppArray& AppArray, const QList<TOstra18UpdateStatus>& UseStatus);

    // The memo's lines for these installs.
    static QStringList AppItemLines(const TOstra18AppArray& AppArray,
                                    const QList<TOstra18UpdateStatus>& UseStatus);

    QLabel* LBInfo;
    QPlainTextEdit* Memo1;

private:
    QString FTitleText;
};
