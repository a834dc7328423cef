#pragma once
// Qt's own dialogs in a Japanese program: the file and folder dialogs and
// Qt's standard texts speak Japanese through Qt's own translations, and the
// file dialogs' columns are wide enough for their Japanese titles and values.

class QCoreApplication;
class QFileDialog;

// Loads Qt's Japanese translations into the application, whatever the
// desktop's language. Where they are not installed Qt speaks English; the log
// says so. Gives whether they were loaded.
bool InstallQtTranslations(QCoreApplication& AApp);

// Widens the columns of a file dialog's detail list (Qt's own dialog; a
// desktop's native one is left alone) to their titles and to the longest
// size, type and date they show, and gives the name column the rest.
void FitFileDialogColumns(QFileDialog& ADialog);
