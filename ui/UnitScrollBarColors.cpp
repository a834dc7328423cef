#include "ui/UnitScrollBarColors.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QPointer>
#include <QScrollBar>

void TScrollBarColors::Install() {
    static QPointer<TScrollBarColors> installed;
    if (installed)
        return;
    installed = new TScrollBarColors(qApp);
    qApp->installEventFilter(installed);
}

void TScrollBarColors::Apply(QScrollBar* ABar) {
    // Only the glyph colours: the bar and its handle are drawn from the button
    // colour, which no form changes, and keep the page's outline.
    const QPalette desktop = QApplication::palette(ABar);
    QPalette colours = ABar->palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (const auto role : {QPalette::WindowText, QPalette::ButtonText})
            colours.setBrush(group, role, desktop.brush(group, role));
    ABar->setPalette(colours);
}

bool TScrollBarColors::eventFilter(QObject* AWatched, QEvent* AEvent) {
    // A widget is polished once, before it is first shown.
    if (AEvent->type() == QEvent::Polish)
        if (auto* bar = qobject_cast<QScrollBar*>(AWatched))
            Apply(bar);
    return false;
}
