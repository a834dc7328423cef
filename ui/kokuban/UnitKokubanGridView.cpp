/*
 * Holds the view helpers of the grid pages: popup actions, clipboard work inside an open cell
 * editor, the picture dialog and text drawing. ToEditor decides who handles an action; its false
 * means that no editor was open or that a block of values has closed it, which leaves the action
 * to the grid. RouteEditorPaste hands the editor's paste keys to the page, and LimitEditor
 * corrects the text after each change.
 */
#include "ui/kokuban/UnitKokubanGridView.h"

#include "ui/QWCommon/UnitQWZDrawGrid.h"
#include "ui/UnitSkinResources.h"
#include "ui/UnitStandardDialogs.h"
#include "ui/kokuban/UnitKokubanDataModel.h"

#include "platform/SpecialFolders.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>

namespace KokubanGridView {

void AddActions(TQWZDrawGrid* AGrid, QObject* AContext, std::initializer_list<TAction> AActions) {
    for (const TAction& item : AActions) {
        auto* action = new QAction(item.Text, AGrid);
        action->setShortcut(item.Keys);
        // The keys answer only while the grid itself has the focus, so an open editor keeps its
        // own keys.
        action->setShortcutContext(Qt::WidgetShortcut);
        QObject::connect(action, &QAction::triggered, AContext, item.Run);
        AGrid->addAction(action);
    }
    AGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
}

namespace {

bool PasteToEditor(TQWZDrawGrid* AGrid, TQWZInplaceEdit* AEditor) {
    const std::vector<QStringList> records = SplitTsvRecords(QGuiApplication::clipboard()->text());
    // One record with one field is the text of a cell; two values with a TAB between them are one
    // record of two fields and already count as a block. Closing the editor stores its text before
    // the caller pastes into the grid.
    if (records.size() > 1 || (records.size() == 1 && records.front().size() > 1)) {
        CloseEditor(AGrid);
        return false;
    }
    QString value = records.empty() || records.front().isEmpty() ? QString() : records.front().front();
    // A line break inside a quoted cell may come as CR LF; only the LF is kept.
    value.remove(u'\r');
    AEditor->insertPlainText(value);
    return true;
}

// Catches the paste keys before the editor takes them.
class TEditorPasteKeys final : public QObject {
public:
    // The edit is the parent, so the filter is deleted together with the editor.
    TEditorPasteKeys(QPlainTextEdit* AEdit, std::function<void()> APaste)
        : QObject(AEdit), FPaste(std::move(APaste)) {
        AEdit->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The type is tested first because the cast holds only for key events.
        if (event->type() != QEvent::KeyPress || !static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste))
            return QObject::eventFilter(watched, event);
        FPaste();
        // True ends the event here; passed on, it would make the editor paste as well.
        return true;
    }

private:
    std::function<void()> FPaste;
};

} // namespace

void RouteEditorPaste(QPlainTextEdit* AEdit, std::function<void()> APaste) {
    new TEditorPasteKeys(AEdit, std::move(APaste));
    // The grid's own menu, whose paste comes here, serves the editor too.
    AEdit->setContextMenuPolicy(Qt::NoContextMenu);
}

bool ToEditor(TQWZDrawGrid* AGrid, TEditorAction AAction) {
    TQWZInplaceEdit* editor = AGrid->InplaceEditor();
    if (!editor)
        return false;
    // Only the selection goes. QPlainTextEdit::clear would empty the whole text, so this action is
    // not in the table below.
    if (AAction == TEditorAction::eaClear) {
        editor->textCursor().removeSelectedText();
        return true;
    }
    if (AAction == TEditorAction::eaPaste)
        return PasteToEditor(AGrid, editor);
    using TSlot = void (QPlainTextEdit::*)();
    static const std::pair<TEditorAction, TSlot> editorSlots[] = {
        {TEditorAction::eaCopy, &QPlainTextEdit::copy},
        {TEditorAction::eaCut, &QPlainTextEdit::cut},
        {TEditorAction::eaSelectAll, &QPlainTextEdit::selectAll},
        {TEditorAction::eaUndo, &QPlainTextEdit::undo},
    };
    for (const auto& [action, run] : editorSlots)
        if (action == AAction)
            (editor->*run)();
    return true;
}

void LimitEditor(QPlainTextEdit* AEdit, std::function<std::optional<int>(const QString&)> APassed,
                 std::function<QString(const QString&)> ACut, std::function<void(int AMax)> AShow) {
    QObject::connect(AEdit, &QPlainTextEdit::textChanged, AEdit, [AEdit, APassed, ACut, AShow] {
        const QString text = AEdit->toPlainText();
        const std::optional<int> max = APassed(text);
        if (!max)
            return;
        // Read before setPlainText, which moves the caret to the start.
        const int caret = AEdit->textCursor().position();
        {
            // Without the blocker setPlainText would raise textChanged and enter this handler
            // again.
            const QSignalBlocker block(AEdit);
            AEdit->setPlainText(ACut(text));
            QTextCursor cursor = AEdit->textCursor();
            // A caret beyond the cut is brought back to the end: at 405 in a text cut to 400 it
            // lands on 400.
            cursor.setPosition(std::min(caret, int(AEdit->toPlainText().size())));
            AEdit->setTextCursor(cursor);
        }
        AShow(*max);
    });
}

void CloseEditor(TQWZDrawGrid* AGrid) {
    if (TQWZInplaceEdit* editor = AGrid->InplaceEditor()) {
        // The commit comes first, since closing lets the view drop the editor and the text in it.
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
    // A cancelled dialog, or a name that is no file, leaves ALastFolder as it was.
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return {};
    ALastFolder = QFileInfo(file).absolutePath();
    return file;
}

void DrawCellText(QPainter& APainter, const QRect& ARect, const QString& AText) {
    const QString shown = DisplayText(AText);
    // The width is measured in the painter's current font, so the caller sets the font before this
    // call. A line break in the text rules out the one-line form whatever the width.
    const bool oneLine = !shown.contains(u'\n') && APainter.fontMetrics().horizontalAdvance(shown) <= ARect.width();
    APainter.drawText(ARect,
                      oneLine ? int(Qt::AlignLeft | Qt::AlignVCenter)
                              : int(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere),
                      shown);
}

} // namespace KokubanGridView
