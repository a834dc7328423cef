/*
 * Turns dialog requests into Qt's message box and file dialogs and their outcome into plain
 * results. The free functions at the end build or pass on a request and send it to whatever
 * implementation Current() points at, at first the TPlatformDialogs object. TScopedStandardDialogs
 * swaps that pointer and puts the former one back. Each call blocks until the user has answered,
 * and the dialog objects live only for the call.
 */
#include "ui/UnitStandardDialogs.h"

#include "ui/UnitQtDialogTexts.h"
#include "ui/UnitSkinResources.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace {

const QString YesText = QStringLiteral("はい(&Y)");
const QString NoText = QStringLiteral("いいえ(&N)");
const QString CancelText = QStringLiteral("キャンセル");
const QString OkText = QStringLiteral("OK");

QMessageBox::Icon IconOf(TMsgDlgType type) {
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QMessageBox::Warning;
    case TMsgDlgType::mtError:
        return QMessageBox::Critical;
    case TMsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    case TMsgDlgType::mtInformation:
        // Shares the return after the switch, which also gives any value outside the enumeration a
        // valid icon.
        break;
    }
    return QMessageBox::Information;
}

class TPlatformDialogs final : public TStandardDialogs {
public:
    TModalResult MessageBox(const TMessageBoxRequest& ARequest) override {
        QMessageBox box(IconOf(ARequest.Type),
                        ARequest.Caption.isEmpty() ? QApplication::applicationDisplayName() : ARequest.Caption,
                        DisplayText(ARequest.Text), QMessageBox::NoButton, ARequest.Owner);
        // The order of adding carries meaning: the first button becomes the default and the last
        // one the escape button. Each set of buttons must therefore add at least one, and a new
        // set needs its own case, or front() and back() would read an empty vector.
        std::vector<std::pair<QAbstractButton*, TModalResult>> buttons;
        const auto add = [&](const QString& text, QMessageBox::ButtonRole role, TModalResult result) {
            buttons.emplace_back(box.addButton(text, role), result);
        };
        switch (ARequest.Buttons) {
        case TMsgDlgButtons::mbOK:
            add(OkText, QMessageBox::AcceptRole, TModalResult::mrOk);
            break;
        case TMsgDlgButtons::mbOKCancel:
            add(OkText, QMessageBox::AcceptRole, TModalResult::mrOk);
            add(CancelText, QMessageBox::RejectRole, TModalResult::mrCancel);
            break;
        case TMsgDlgButtons::mbYesNo:
            add(YesText, QMessageBox::YesRole, TModalResult::mrYes);
            add(NoText, QMessageBox::NoRole, TModalResult::mrNo);
            break;
        case TMsgDlgButtons::mbYesNoCancel:
            add(YesText, QMessageBox::YesRole, TModalResult::mrYes);
            add(NoText, QMessageBox::NoRole, TModalResult::mrNo);
            add(CancelText, QMessageBox::RejectRole, TModalResult::mrCancel);
            break;
        }
        box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front().first));
        // Escape thus answers Cancel where there is such a button, No for Yes/No, and OK when OK
        // stands alone.
        box.setEscapeButton(buttons.back().first);
        box.exec();
        for (const auto& [button, result] : buttons)
            if (box.clickedButton() == button)
                return result;
        // Reached when none of the added buttons was clicked, for instance when code closes the
        // box. Yes/No callers get mrNo, as they offered no Cancel.
        return ARequest.Buttons == TMsgDlgButtons::mbYesNo ? TModalResult::mrNo : TModalResult::mrCancel;
    }

    QStringList OpenFiles(const TOpenFileRequest& ARequest) override {
        // The start path may end in a file name; Qt then opens its folder and preselects the file.
        QFileDialog dialog(ARequest.Owner, ARequest.Title, StartPath(ARequest.InitialDir, ARequest.FileName));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(ARequest.MultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        SetNameFilters(dialog, ARequest.Filter);
        FitFileDialogColumns(dialog);
        if (dialog.exec() != QDialog::Accepted)
            return {};
        return dialog.selectedFiles();
    }

    QString SaveFile(const TSaveFileRequest& ARequest) override {
        QString start = StartPath(ARequest.InitialDir, ARequest.FileName);
        // Each round uses a new dialog. The previous one has already been accepted when CanClose
        // is asked; a refusal leads to another dialog that starts at the refused name, so folder
        // and name are kept. The loop ends on cancel, on consent, or at the first choice when
        // there is no CanClose.
        for (;;) {
            QFileDialog dialog(ARequest.Owner, ARequest.Title, start);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            SetNameFilters(dialog, ARequest.Filter);
            dialog.setDefaultSuffix(ARequest.DefaultExt);
            // The caller's question replaces the dialog's own.
            dialog.setOption(QFileDialog::DontConfirmOverwrite, bool(ARequest.CanClose));
            FitFileDialogColumns(dialog);
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return {};
            const QString name = dialog.selectedFiles().constFirst();
            if (!ARequest.CanClose || ARequest.CanClose(name))
                return name;
            start = name;
        }
    }

    QString SelectFolder(const TSelectFolderRequest& ARequest) override {
        QFileDialog dialog(ARequest.Owner, ARequest.Caption, ARequest.InitialDir);
        dialog.setFileMode(QFileDialog::Directory);
        // Files are hidden, so a folder can look empty although it holds some.
        dialog.setOption(QFileDialog::ShowDirsOnly);
        FitFileDialogColumns(dialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().constFirst();
    }

private:
    // The kinds show as the caller words them: the patterns Qt needs at the
    // end of each are not shown a second time.
    static void SetNameFilters(QFileDialog& ADialog, const QString& AFilter) {
        ADialog.setOption(QFileDialog::HideNameFilterDetails);
        ADialog.setNameFilters(QtNameFilters(AFilter));
    }
    static QString StartPath(const QString& dir, const QString& fileName) {
        // An absolute file name wins over the folder. "C:/data" with "a.txt" gives
        // "C:/data/a.txt"; with "D:/b.txt" it gives "D:/b.txt". Without a file name the folder
        // alone is the start, and both empty give an empty path.
        if (fileName.isEmpty())
            return dir;
        if (dir.isEmpty() || QFileInfo(fileName).isAbsolute())
            return fileName;
        return dir + u'/' + fileName;
    }
};

// Returns a reference to the pointer itself, so that a scope can replace it. As function statics,
// the object and the pointer are set up on first use, independent of the initialization order of
// other source files.
TStandardDialogs*& Current() {
    static TPlatformDialogs platform;
    static TStandardDialogs* current = &platform;
    return current;
}

} // namespace

TStandardDialogs& StandardDialogs() {
    return *Current();
}

TScopedStandardDialogs::TScopedStandardDialogs(TStandardDialogs& ADialogs) : FPrevious(Current()) {
    // Only the address is kept, so ADialogs must outlive this object. Nested scopes must end in
    // reverse order, since each one puts back what it found.
    Current() = &ADialogs;
}

TScopedStandardDialogs::~TScopedStandardDialogs() {
    Current() = FPrevious;
}

TModalResult MessageDlg(QWidget* AOwner, const QString& AText, const QString& ACaption, TMsgDlgType AType,
                        TMsgDlgButtons AButtons) {
    // The values follow the field order of TMessageBoxRequest. Text and caption are both strings,
    // so swapping them, or reordering the fields, would still compile.
    return StandardDialogs().MessageBox({AOwner, AText, ACaption, AType, AButtons});
}

void ShowMessageInfo(QWidget* AOwner, const QString& AText, const QString& ACaption) {
    MessageDlg(AOwner, AText, ACaption, TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
}

QString OpenFileDialog(const TOpenFileRequest& ARequest) {
    const QStringList files = StandardDialogs().OpenFiles(ARequest);
    // With MultiSelect set, the other chosen files are dropped here; callers who want them all use
    // OpenFiles.
    return files.isEmpty() ? QString() : files.constFirst();
}

QString SaveFileDialog(const TSaveFileRequest& ARequest) {
    return StandardDialogs().SaveFile(ARequest);
}

QString SelectFolderDialog(QWidget* AOwner, const QString& ACaption, const QString& AInitialDir) {
    return StandardDialogs().SelectFolder({AOwner, ACaption, AInitialDir});
}

QStringList QtNameFilters(const QString& AFilter) {
    QStringList filters;
    const QStringList parts = AFilter.split(u'|');
    // Takes the parts in pairs: "Text|*.txt;*.log|All|*.*" gives "Text (*.txt *.log)" and "All
    // (*.*)". A last description without patterns is left out, and an empty filter gives an empty
    // list.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& pattern : patterns)
            pattern = pattern.trimmed();
        filters << parts[i].trimmed() + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return filters;
}
