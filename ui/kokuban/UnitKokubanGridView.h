#pragma once
// What the two blackboard grid pages share in their views: the popup menu's
// actions, the clipboard actions that belong to an open cell editor, the
// picture dialog of a row and a cell's text as drawn.

#include <QKeySequence>
#include <QString>
#include <functional>
#include <optional>
#include <initializer_list>

class QObject;
class QPainter;
class QPlainTextEdit;
class QRect;
class TQWZDrawGrid;

namespace KokubanGridView {

inline const QString PictureFilter = QStringLiteral(
    "すべてのファイル (*.jpg;*.jpeg;*.bmp)|*.jpg;*.jpeg;*.bmp|JPEG イメージファイル|*.jpg;*.jpeg|"
    "ビットマップ (*.bmp)|*.bmp");

struct TAction {
    QString Text;
    QKeySequence Keys;
    std::function<void()> Run;
};
// The actions, in order, become the grid's popup menu and its keys.
void AddActions(TQWZDrawGrid* AGrid, QObject* AContext, std::initializer_list<TAction> AActions);

enum class TEditorAction { eaCopy, eaCut, eaClear, eaPaste, eaSelectAll, eaUndo };
// While the cell editor is open an action is the editor's own: true when it
// was done there. The clipboard text is split as the grid's paste splits it:
// a single value goes into the editor as the text of one cell (without its
// quotes and the closing line break a spreadsheet gives it); a block of
// values is the grid's, so the editor is closed with what it holds and false
// answered.
bool ToEditor(TQWZDrawGrid* AGrid, TEditorAction AAction);

// The editor's paste keys (and its menu) run APaste, the page's paste,
// instead of the editor's own, which would put a block in one cell.
void RouteEditorPaste(QPlainTextEdit* AEdit, std::function<void()> APaste);

// Watches an editor's text as it is typed: a text that passes the limit
// (APassed gives it) is put back cut (ACut), the caret kept where it was,
// and AShow is told the limit.
void LimitEditor(QPlainTextEdit* AEdit, std::function<std::optional<int>(const QString&)> APassed,
                 std::function<QString(const QString&)> ACut, std::function<void(int AMax)> AShow);

// Stores what the open cell editor holds and closes it.
void CloseEditor(TQWZDrawGrid* AGrid);

// The picture dialog of a row whose picture is ACurrent. It opens in
// ALastFolder, or while that is empty in the current picture's folder when
// that is there, else in the user's pictures. Gives the existing file chosen,
// whose folder becomes ALastFolder; empty for none.
QString PickPicture(const QString& ACurrent, QString& ALastFolder);

// A cell's text: on one line, vertically centred, when it fits; otherwise
// wrapped from the top left.
void DrawCellText(QPainter& APainter, const QRect& ARect, const QString& AText);

} // namespace KokubanGridView
