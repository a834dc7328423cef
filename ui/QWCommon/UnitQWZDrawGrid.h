#pragma once
// The editable draw grid: a table view whose in-place editor wraps its text at
// the cell width and keeps the arrow keys for the caret. Ctrl with an arrow key
// moves to the neighbouring cell and goes on editing there; F2 and Enter open
// the editor with the caret at the end of the text instead of the whole text
// selected, and Enter in the editor ends the edit.

#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QTableView>

class TQWZDrawGrid;

class TQWZInplaceEdit : public QPlainTextEdit {
    Q_OBJECT

public:
    TQWZInplaceEdit(TQWZDrawGrid* grid, QWidget* parent);
    // Removes the selection and puts the caret at the end of the text.
    void Deselect();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TQWZDrawGrid* FGrid;
};

// Makes TQWZInplaceEdit the editor of every cell. Like the platform's editor it
// opens with its whole text selected; derived delegates may paint the cells.
class TQWZDrawGridDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit TQWZDrawGridDelegate(TQWZDrawGrid* grid);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    TQWZDrawGrid* FGrid;
};

class TQWZDrawGrid : public QTableView {
    Q_OBJECT
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)

public:
    explicit TQWZDrawGrid(QWidget* parent = nullptr);

    bool WordWrap() const { return wordWrap(); }
    // A new value repaints the grid.
    void SetWordWrap(bool value);
    // The open in-place editor of the current cell, or none.
    TQWZInplaceEdit* InplaceEditor() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class TQWZInplaceEdit;
    // An arrow key the editor hands over: the current cell moves as for the
    // key without modifier, and editing goes on in the new cell.
    void MoveFromEditor(int key);
    // Enter in the editor: the edit is stored and the editor closed.
    void CloseEditorFrom(TQWZInplaceEdit* editor);
    void OpenEditorWithoutSelection(const QModelIndex& index);
};
