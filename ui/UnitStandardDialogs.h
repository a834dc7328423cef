#pragma once
// The platform's own modal dialogs: the message box, the file open and save
// dialogs and the folder choice. Forms ask them through StandardDialogs(), the
// process-wide current implementation; tests put in their own for a scope
// (TScopedStandardDialogs) to answer them and see what was asked.

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };
enum class TMsgDlgButtons { mbOK, mbOKCancel, mbYesNo, mbYesNoCancel };
enum class TModalResult { mrNone, mrOk, mrCancel, mrYes, mrNo };

struct TMessageBoxRequest {
    QWidget* Owner = nullptr;
    QString Text;    // "\r\n" breaks lines
    QString Caption; // empty: the application's title
    TMsgDlgType Type = TMsgDlgType::mtInformation;
    TMsgDlgButtons Buttons = TMsgDlgButtons::mbOK;
};

struct TOpenFileRequest {
    QWidget* Owner = nullptr;
    QString Title;
    // "description|patterns|description|patterns", patterns separated by ";".
    QString Filter;
    QString InitialDir;
    QString FileName;
    bool MultiSelect = false;
};

struct TSaveFileRequest {
    QWidget* Owner = nullptr;
    QString Title;
    QString Filter; // as for opening
    QString InitialDir;
    QString FileName;
    QString DefaultExt; // without the dot; added to a name without extension
    // Asked with the chosen name before the dialog closes; false keeps it
    // open. Empty: the dialog asks itself before replacing a file.
    std::function<bool(const QString& FileName)> CanClose;
};

struct TSelectFolderRequest {
    QWidget* Owner = nullptr;
    QString Caption;
    QString InitialDir;
};

class TStandardDialogs {
public:
    virtual ~TStandardDialogs() = default;
    // mrOk, mrYes, mrNo or mrCancel (closing the box answers mrCancel, or
    // mrNo for Yes/No).
    virtual TModalResult MessageBox(const TMessageBoxRequest& ARequest) = 0;
    // The chosen existing files; empty when canceled.
    virtual QStringList OpenFiles(const TOpenFileRequest& ARequest) = 0;
    // The chosen name; empty when canceled.
    virtual QString SaveFile(const TSaveFileRequest& ARequest) = 0;
    // The chosen folder; empty when canceled.
    virtual QString SelectFolder(const TSelectFolderRequest& ARequest) = 0;
};

// The current implementation: the platform's dialogs unless a test put in its
// own. Asked and replaced on the UI thread only.
TStandardDialogs& StandardDialogs();

// Puts ADialogs in as the current implementation for the object's lifetime.
class TScopedStandardDialogs {
public:
    explicit TScopedStandardDialogs(TStandardDialogs& ADialogs);
    ~TScopedStandardDialogs();
    TScopedStandardDialogs(const TScopedStandardDialogs&) = delete;
    TScopedStandardDialogs& operator=(const TScopedStandardDialogs&) = delete;

private:
    TStandardDialogs* FPrevious;
};

// Shorthands over StandardDialogs().
TModalResult MessageDlg(QWidget* AOwner, const QString& AText, const QString& ACaption, TMsgDlgType AType,
                        TMsgDlgButtons AButtons);
void ShowMessageInfo(QWidget* AOwner, const QString& AText, const QString& ACaption = QString());
QString OpenFileDialog(const TOpenFileRequest& ARequest); // the first chosen file, or empty
QString SaveFileDialog(const TSaveFileRequest& ARequest);
QString SelectFolderDialog(QWidget* AOwner, const QString& ACaption, const QString& AInitialDir);

// A filter of the "description|patterns|..." form as Qt's file dialogs take it.
QStringList QtNameFilters(const QString& AFilter);
