/*
 * Turns drag and drop on a widget into a list of local paths. TFileDropTarget is the widget's
 * child and event filter; it refuses drags without local files and passes the paths of a drop to
 * OnDropFiles. DropFilesOn sends the enter and drop events itself, so it runs through the same
 * filter.
 */
#include "ui/UnitFileDrop.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace {

QStringList LocalFiles(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    return files;
}

} // namespace

TFileDropTarget::TFileDropTarget(QWidget* AWidget, TDropFilesEvent AOnDropFiles)
    : QObject(AWidget), OnDropFiles(std::move(AOnDropFiles)) {
    AWidget->setAcceptDrops(true);
    AWidget->installEventFilter(this);
}

bool TFileDropTarget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != parent())
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both event types.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (LocalFiles(drag->mimeData()).isEmpty())
            drag->ignore();
        else
            drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = LocalFiles(drop->mimeData());
        drop->acceptProposedAction();
        if (!files.isEmpty() && OnDropFiles) {
            // Runs a copy, so a handler that replaces OnDropFiles or deletes this object does not
            // destroy the function while it runs.
            const TDropFilesEvent handler = OnDropFiles;
            handler(files);
        }
        return true;
    }
    default:
        return false;
    }
}

bool DropFilesOn(QWidget* AWidget, const QStringList& AFiles) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : AFiles)
        urls << QUrl::fromLocalFile(file);
    data.setUrls(urls);
    const QPoint at = AWidget->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(AWidget, &enter);
    // As in a real drag, a refused enter means that no drop is sent; with the filter installed, an
    // empty AFiles ends here.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(AWidget, &drop);
    return drop.isAccepted();
}
