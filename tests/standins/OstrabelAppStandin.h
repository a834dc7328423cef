#pragma once
// A stand-in for the running album program and its album builder.
//
// The album program (program tests/standins/programs/ostrabel_app): installed
// as the native "QVADRIM" beside an install's "QVADRIM.EXE", it registers on
// the user's message bus what the album program shows: its bookshelf window
// ("Ostrabel", or "Ostrabel - <bookshelf>" once one is open), and when asked
// its notices "情報" and "本棚バックアップ促進", its kouji list "工事一覧"
// and its wizard window, whose closing asks "質問" with the buttons "はい(&Y)"
// and "いいえ(&N)". It answers the registered messages:
//  - "TarvisolKoujiSelect" (posted): shows the kouji list, unless a notice or
//    the wizard is open; with PickOnSelect it then opens that bookshelf as a user would
//    and closes the list;
//  - "TarvisolKoujiQueryDropKaisou": the drop acknowledgement when it accepts;
//  - "TarvisolKoujiDoDropKaisou": reads "bookshelf LF line LF line ..." from
//    the clipboard data in the message, creates an album folder (the next
//    number) in that bookshelf with "MMalbum" (named after the last line) and
//    "kphotoInf.ini", and answers the acknowledgement;
//  - "TarvisolKoujiAddPhoto" (lParam: the photo count): reads "bookshelf LF
//    lines LF FILE LF path ...", copies each photo into the album with these
//    lines and answers 0; 1 when it refuses, 2 without such an album, 3 when
//    the count differs, 4 for a missing photo;
//  - WM_CLOSE: a notice, the kouji list or the question closes; the wizard
//    asks its question; the bookshelf window ends the program, unless the
//    wizard is open.
// It reads its bookshelves from the script's data folder with its own code,
// not the system's readers. Its script is read again before each message, so
// a test can change it while the program runs; what it did goes to its
// journal, one line per event.
//
// The album builder (program tests/standins/programs/ostra_album_builder):
//   -makeAlbumRoot <bookshelf> -makeAlbumName <name>   a new album folder
//   -addPhotoAlbumRoot <album> -addPhotoCsv <list>     registers the listed
//        files (names in the system code page, joined by ",") of the album
// Exit codes: 0 done, 1 bad switches, 2 no such bookshelf or album, 3 no list
// file, 4 a listed file missing. Scripted through the environment.

#include "standins/OstrabelInstall.h"

#include <QByteArray>
#include <QFileDevice>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

class TBusWindow;
struct TWindowMessage;

namespace standins {

// What the album-program stand-in does.
struct TOstrabelAppScript {
    QString DataFolder;    // where its bookshelf folders lie
    QString OpenBookShelf; // the bookshelf open at start
    bool ShowInfo = false; // "情報" at start
    bool ShowBackupNotice = false;
    bool ShowWizard = false;                      // its wizard window at start
    bool WizardAsks = true;                       // closing the wizard asks "質問"
    int StartDelayMs = 0;                         // before any window exists
    int NoticeDelayMs = 0;                        // its notices and wizard come up this much later
    int BusyAfterStartMs = 0;                     // windows there but no input taken; -1: never again
    int AnswerDelayMs = 0;                        // before each answer to a sent message
    int QueryDropZeros = 0;                       // QueryDropKaisou answered 0 this many times first
    QString QueryDrop = QStringLiteral("accept"); // accept, refuse, hang
    QString DoDrop = QStringLiteral("accept");    // accept, refuse, ignore (acknowledge, make nothing), hang
    QString AddPhoto = QStringLiteral("accept");  // accept, refuse, hang
    int AlbumDelayMs = 0;                         // a new album folder appears this much later
    bool RefuseClose = false;                     // the bookshelf window ignores WM_CLOSE
    QString PickOnSelect;                         // the bookshelf the "user" opens from the kouji list
    int LifetimeMs = 180000;                      // the program ends by itself at the latest

    QByteArray ToJson() const;
    static TOstrabelAppScript FromJson(const QByteArray& json);
};

// The album program inside the stand-in program.
class TOstrabelAppStandin : public QObject {
public:
    TOstrabelAppStandin(QString scriptPath, QString journalPath);
    ~TOstrabelAppStandin() override;

    // Registers the windows (after the script's delays); false when the bus
    // cannot be used.
    bool Start();

private:
    TOstrabelAppScript Script() const;
    void Journal(const QString& event, const QString& detail = QString()) const;
    TBusWindow* AddWindow(const QString& className, const QString& title, TBusWindow* parent = nullptr);
    void RemoveWindow(TBusWindow*& window);
    void ShowKoujiList();
    void CloseWindowFor(TBusWindow* window);
    void Quit();
    [[noreturn]] void Hang() const;
    int64_t Answer(TBusWindow* window, const TWindowMessage& message);
    int64_t OnDoDrop(const TOstrabelAppScript& script, const TWindowMessage& message);
    int64_t OnAddPhoto(const TOstrabelAppScript& script, const TWindowMessage& message);
    QString FindBookShelfFolder(const QString& dataFolder, const QString& name) const;

    QString FScriptPath;
    QString FJournalPath;
    int64_t FStartedMs = 0;
    uint32_t FClipboardFormat = 0, FSelect = 0, FQueryDrop = 0, FDoDrop = 0, FAddPhoto = 0;
    int FZerosGiven = 0;
    std::vector<std::unique_ptr<TBusWindow>> FWindows;
    TBusWindow* FBookShelf = nullptr;
    TBusWindow* FKoujiList = nullptr;
    TBusWindow* FInfo = nullptr;
    TBusWindow* FBackupNotice = nullptr;
    TBusWindow* FWizard = nullptr;
    TBusWindow* FQuestion = nullptr;
    TBusWindow* FYes = nullptr;
    TBusWindow* FNo = nullptr;
    TBusWindow* FPressed = nullptr;
};

// The album builder inside its stand-in program; returns the exit code.
int RunAlbumBuilderStandin(const QStringList& arguments);

// The environment the album-builder stand-in reads: its script (JSON with
// "ExitCode" to force a code, "DelayMs", "HangMs", "UntilFile" (busy until
// that file exists, at most two minutes), "MakeNothing") and its
// journal (one JSON line per run: the arguments, the list file's bytes in
// hexadecimal and the permissions of its folder).
inline constexpr const char* AlbumBuilderScriptVariable = "TARVISOL_ALBUM_BUILDER_SCRIPT";
inline constexpr const char* AlbumBuilderJournalVariable = "TARVISOL_ALBUM_BUILDER_JOURNAL";

// ---- the test side

// The album-program stand-in installed into an install folder, with its
// script and journal beside it. Every process of it still running is ended
// when the object goes.
class TOstrabelAppProgram {
public:
    explicit TOstrabelAppProgram(const TOstrabelInstall& install);
    ~TOstrabelAppProgram();
    TOstrabelAppProgram(const TOstrabelAppProgram&) = delete;
    TOstrabelAppProgram& operator=(const TOstrabelAppProgram&) = delete;

    // The native program beside "QVADRIM.EXE".
    QString ProgramPath() const;
    void WriteScript(const TOstrabelAppScript& script) const;
    // Starts the program as the user would, not through the system; its process id.
    int64_t Start() const;
    // Waits until it has come up as a user sees it: its bookshelf window is
    // on the bus and takes input, so what it shows at start is there too.
    bool WaitUntilRunning(int timeoutMs = 20000) const;
    QStringList Journal() const;
    void ClearJournal() const;
    // The journal lines of one event ("Select", "DoDropKaisou", ...).
    QStringList JournalOf(const QString& event) const;
    // The processes running the program now.
    std::vector<int64_t> Processes() const;
    void KillAll() const;

    // The built stand-in program.
    static QString BuiltProgram();

private:
    QString FProgramPath;
};

// The album-builder stand-in placed as "OstraAlbumBuilder" in a program
// folder, with its script and journal there.
class TAlbumBuilderProgram {
public:
    // folder: where the system looks for the builder (its own program folder).
    explicit TAlbumBuilderProgram(const QString& folder);

    QString ScriptPath() const;
    QString JournalPath() const;
    void WriteScript(const QByteArray& json) const;
    // Each run: its arguments and the list file's bytes.
    struct TRun {
        QStringList Arguments;
        QByteArray ListBytes;
        // Of the folder that held the list file.
        QFileDevice::Permissions ListFolderPermissions;
    };
    std::vector<TRun> Runs() const;

    static QString BuiltProgram();

private:
    QString FFolder;
};

} // namespace standins
