/*
 * Divides the keyboard between a table view and the text editor it opens inside a cell. The
 * delegate creates the editor, fills it from the model and writes its text back. While a cell is
 * edited the editor gets each key first, and either keeps it for the caret or calls back into the
 * grid, which moves to another cell or commits and closes. The delegate selects the whole text
 * while edit() loads it, so the grid can drop that selection only after edit() has returned.
 */
#include "ui/QWCommon/UnitQWZDrawGrid.h"

#include <QKeyEvent>

namespace {

bool IsArrowKey(int key) {
    return key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down;
}

bool IsEnterKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The modifiers that count for the grid's keys (the keypad flag does not).
Qt::KeyboardModifiers KeyModifiers(const QKeyEvent* event) {
    // Keypad Enter arrives with KeypadModifier set; left in, it would make the comparisons with
    // NoModifier and ControlModifier fail.
    return event->modifiers() & ~Qt::KeypadModifier;
}

} // namespace

// ---- TQWZInplaceEdit -------------------------------------------------------

TQWZInplaceEdit::TQWZInplaceEdit(TQWZDrawGrid* grid, QWidget* parent) : QPlainTextEdit(parent), FGrid(grid) {
    // No horizontal scrolling: the text wraps at the cell width.
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A word longer than the cell is broken too; with both scroll bars off its end would otherwise
    // be out of sight.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
}

void TQWZInplaceEdit::Deselect() {
    QTextCursor cursor = textCursor();
    // The default move mode takes the anchor along with the caret, which is what clears the
    // selection. textCursor() returns a copy, so the result has to be set back.
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
}

void TQWZInplaceEdit::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = KeyModifiers(event);
    if (IsArrowKey(key) && modifiers == Qt::NoModifier) {
        // The caret moves; the grid never sees the key, even at the text's edge.
        QPlainTextEdit::keyPressEvent(event);
        // Comes after the base call, which may leave the event ignored; an ignored key would
        // travel on to the parent widgets.
        event->accept();
        return;
    }
    if (IsArrowKey(key) && modifiers == Qt::ControlModifier) {
        event->accept();
        // A successful move closes this editor, so nothing here may use it afterwards.
        FGrid->MoveFromEditor(key);
        return;
    }
    if (IsEnterKey(key) && modifiers == Qt::NoModifier) {
        event->accept();
        FGrid->CloseEditorFrom(this);
        return;
    }
    if (IsEnterKey(key) && modifiers == Qt::ControlModifier) {
        insertPlainText(QStringLiteral("\n")); // a line break inside the cell
        event->accept();
        return;
    }
    // Other combinations, such as Shift with an arrow key, match no case above and keep their
    // usual editing meaning.
    QPlainTextEdit::keyPressEvent(event);
}

// ---- TQWZDrawGridDelegate ----------------------------------------------------

TQWZDrawGridDelegate::TQWZDrawGridDelegate(TQWZDrawGrid* grid) : QStyledItemDelegate(grid), FGrid(grid) {}

QWidget* TQWZDrawGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                            const QModelIndex&) const {
    auto* editor = new TQWZInplaceEdit(FGrid, parent);
    editor->setFont(option.font);
    return editor;
}

void TQWZDrawGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    // The unchecked cast holds because createEditor() makes no other type; a derived delegate with
    // a different editor must override this method and setModelData() too.
    auto* edit = static_cast<TQWZInplaceEdit*>(editor);
    edit->setPlainText(index.data(Qt::EditRole).toString());
    edit->selectAll();
}

void TQWZDrawGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                        const QModelIndex& index) const {
    model->setData(index, static_cast<TQWZInplaceEdit*>(editor)->toPlainText(), Qt::EditRole);
}

void TQWZDrawGridDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                const QModelIndex&) const {
    editor->setGeometry(option.rect);
}

// ---- TQWZDrawGrid ------------------------------------------------------------

TQWZDrawGrid::TQWZDrawGrid(QWidget* parent) : QTableView(parent) {
    setItemDelegate(new TQWZDrawGridDelegate(this));
    QTableView::setWordWrap(false);
}

void TQWZDrawGrid::SetWordWrap(bool value) {
    if (value == wordWrap())
        return;
    QTableView::setWordWrap(value);
    viewport()->update();
}

TQWZInplaceEdit* TQWZDrawGrid::InplaceEditor() const {
    // Gives null when no cell is current, when the cell has no widget, or when its widget is of
    // another type.
    return qobject_cast<TQWZInplaceEdit*>(indexWidget(currentIndex()));
}

void TQWZDrawGrid::OpenEditorWithoutSelection(const QModelIndex& index) {
    // edit() with only an index opens an editor whatever the triggers say, so a grid set to
    // NoEditTriggers has to be turned away here.
    if (!index.isValid() || !(index.flags() & Qt::ItemIsEditable) || editTriggers() == NoEditTriggers)
        return;
    edit(index);
    if (TQWZInplaceEdit* editor = InplaceEditor())
        editor->Deselect();
}

void TQWZDrawGrid::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool plain = KeyModifiers(event) == Qt::NoModifier;
    if (plain && IsEnterKey(key) && state() != EditingState) {
        event->accept();
        OpenEditorWithoutSelection(currentIndex());
        return;
    }
    QTableView::keyPressEvent(event);
    // The base class opens the editor for F2 if the triggers allow it, so there is nothing to
    // deselect before that call.
    if (plain && key == Qt::Key_F2) {
        if (TQWZInplaceEdit* editor = InplaceEditor())
            editor->Deselect();
    }
}

void TQWZDrawGrid::MoveFromEditor(int key) {
    static const std::pair<int, CursorAction> actions[] = {
        {Qt::Key_Left, MoveLeft}, {Qt::Key_Up, MoveUp}, {Qt::Key_Right, MoveRight}, {Qt::Key_Down, MoveDown}};
    CursorAction action = MoveRight;
    for (const auto& [k, a] : actions) {
        if (k == key)
            action = a;
    }
    // moveCursor() only computes the target. In a one-column grid Ctrl+Right yields no new cell,
    // so the editor stays open and merely loses its selection.
    const QModelIndex next = moveCursor(action, Qt::NoModifier);
    if (!next.isValid() || next == currentIndex()) {
        if (TQWZInplaceEdit* editor = InplaceEditor())
            editor->Deselect();
        return;
    }
    // Leaving the cell stores the edit and closes the editor.
    selectionModel()->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect);
    // If the new cell is not editable it still becomes current, but no editor opens.
    OpenEditorWithoutSelection(next);
}

void TQWZDrawGrid::CloseEditorFrom(TQWZInplaceEdit* editor) {
    // Committing comes first because closing with NoHint stores nothing; NoHint also keeps the
    // grid from going on to another cell.
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    setFocus();
}
