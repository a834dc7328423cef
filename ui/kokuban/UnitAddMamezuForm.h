#pragma once
// Choosing mamezu pictures: a folder button and a close cross over the
// darkened owner window; a folder chosen or folders dropped on the dialog
// give their pictures.

#include "ui/UnitAddFromFolderForm.h"

#include <QStringList>

using TAddMamezuAnyCallback = TAddFromFolderForm::TCallback;

class TAddMamezuAnyForm : public TAddFromFolderForm {
    Q_OBJECT
public:
    static inline const QString SelectFolderCaption = QStringLiteral("豆図のフォルダを選択してください。");
    static inline const QString NoPicturesText = QStringLiteral("豆図のファイルが見つかりません。");

    explicit TAddMamezuAnyForm(QWidget* AOwner);

protected:
    QStringList TakeFromFolder(const QString& AFolder) const override;
    QStringList TakeFromDrop(const QStringList& AItems) const override;
    void ForgetShown() override;
};

// The pictures (".jpg", ".jpeg", ".bmp", any case) directly in AFolder, as
// full paths in the order the file system lists them; none for a path that
// is no folder.
QStringList MamezuPicturesOfFolder(const QString& AFolder);
// The pictures of every dropped folder, in the order dropped; dropped files
// themselves are not taken.
QStringList MamezuPicturesOfDrop(const QStringList& AItems);
// Where the folder choice starts: ALastChosen, or the user's pictures folder
// while nothing was chosen in this run.
QString MamezuStartFolder(const QString& ALastChosen);
// The folder last chosen in the dialog during this run.
QString MamezuLastFolder();

bool ShowAddMamezuForm(QWidget* AOwner, TAddMamezuAnyCallback Callback);
void CloseAddMamezuForm();
bool AddMamezuFormShown();
TAddMamezuAnyForm* ShownAddMamezuForm();
