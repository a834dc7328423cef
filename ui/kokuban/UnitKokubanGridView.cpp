#include "ui/kokuban/UnitKokubanGridView.h"

#include "ui/QWCommon/UnitQWZDrawGrid.h"
#include "ui/UnitSkinResources.h"
#include "ui/UnitStandardDialogs.h"

#include "platform/SpecialFolders.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>

namespace KokubanGridView {

void AddActions(TQWZDrawGrid* AGrid, QObject* AContext, std::initializer_list<TAction> AActions) {
    for (const TAction& item : AActions) {
        auto* action = new QAction(item.Text, AGrid);
        action->setShortcut(item.Keys);
        action->setShortcutContext(Qt::WidgetShortcut);
        QObject::connect(action, &QAction::triggered, AContext, item.Run);
        AGrid->addAction(action);
    }
    AGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
}

bool ToEditor(TQWZDrawGrid* AGrid, TEditorAction AAction) {
    TQWZInplaceEdit* editor = AGrid->InplaceEditor();
    if (!editor)
        return false;
    switch (AAction) {
    case TEditorAction::eaCopy:
        editor->copy();
        break;
    case TEditorAction::eaCut:
        editor->cut();
        break;
    case TEditorAction::eaClear:
        editor->textCursor().removeSelectedText();
        break;
    case TEditorAction::eaPaste:
        editor->paste();
        break;
    case TEditorAction::eaSelectAll:
        editor->selectAll();
        break;
    case TEditorAction::eaUndo:
        editor->undo();
        break;
    }
    return true;
}

void CloseEditor(TQWZDrawGrid* AGrid) {
    if (TQWZInplaceEdit* editor = AGrid->InplaceEditor()) {
        emit AGrid->itemDelegate()->commitData(editor);
        emit AGrid->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

QString PickPicture(const QString& ACurrent, QString& ALastFolder) {
    QString folder = ALastFolder;
    if (folder.isEmpty()) {
        const QFileInfo current(ACurrent);
        folder = !ACurrent.isEmpty() && current.dir().exists() ? current.absolutePath()
                                                               : SpecialFolderPath(TSpecialFolder::MyPictures);
    }
    TOpenFileRequest request;
    request.Owner = QApplication::activeWindow();
    request.Filter = PictureFilter;
    request.InitialDir = folder;
    const QString file = OpenFileDialog(request);
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return {};
    ALastFolder = QFileInfo(file).absolutePath();
    return file;
}

void DrawCellText(QPainter& APainter, const QRect& ARect, const QString& AText) {
    const QString shown = DisplayText(AText);
    const bool oneLine = !shown.contains(u'\n') && APainter.fontMetrics().horizontalAdvance(shown) <= ARect.width();
    APainter.drawText(ARect,
                      oneLine ? int(Qt::AlignLeft | Qt::AlignVCenter)
                              : int(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere),
                      shown);
}

} // namespace KokubanGridView
