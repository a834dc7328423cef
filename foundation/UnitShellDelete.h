#pragma once
// Deleting a file or a whole folder as the desktop does, into the trash when the
// caller allows an undo. The backup removes its work folders with it.

#include <QString>

// Deletes the file or folder (with all it holds) at Path, or moves it to the
// trash when AllowUndo is set. Only an absolute path below the root is taken:
// an empty, relative or root path is refused, and wildcards are never expanded
// (a "*" is a character of the name). A symbolic link is removed itself, never
// what it points to. True when the path was removed.
bool ShellDeleteFiles(const QString& Path, bool AllowUndo);
