#pragma once
// Files dropped onto a widget: the widget accepts drags that carry local
// files or folders, and a drop hands their paths, in the order they were
// dropped, to OnDropFiles. The drop is always finished, whatever the handler
// does with it. Tests drop through DropFilesOn, the same path a real drop takes.

#include <QObject>
#include <QStringList>
#include <functional>

class QWidget;

using TDropFilesEvent = std::function<void(const QStringList& AFiles)>;

class TFileDropTarget : public QObject {
    Q_OBJECT
public:
    // Lives as AWidget's child and watches its drag and drop events.
    TFileDropTarget(QWidget* AWidget, TDropFilesEvent AOnDropFiles);

    TDropFilesEvent OnDropFiles;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Drags AFiles over AWidget and drops them there, as a file manager would.
// True when the widget took the drop.
bool DropFilesOn(QWidget* AWidget, const QStringList& AFiles);
