#pragma once
// Driving the album program Ostrabel, a program of its own: finding its
// windows, starting it, waiting for it, closing its notices and dialogs, and
// handing it albums to create and photos to add through its registered
// messages. Everything runs on the caller's thread.
//
// The album program is reached over the user's message bus. Its windows are
// taken only when the process behind them runs the album program of the
// install in use, and every message is checked so again on its way, so no
// other program can pose as the album program. What the album program reads
// from the clipboard travels inside the message itself.

#include "platform/Exceptions.h"
#include "platform/WindowMessages.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

TARVISOL_EXCEPTION(EOstrabelControlError, Exception);

// The result of a window search.
struct TOstrabelWindowRec {
    bool FExist = false;
    TWindowHandle FWindowHandle;
    QString FBookShelfName;
    // What the window title must contain.
    QString FNeedWintext;
};

namespace OstrabelControlNames {
inline const QString ClipboardFormat = QStringLiteral("TarvisolKoujiKaisouClipboard");
inline const QString SelectMessage = QStringLiteral("TarvisolKoujiSelect");
inline const QString QueryDropKaisouMessage = QStringLiteral("TarvisolKoujiQueryDropKaisou");
inline const QString DoDropKaisouMessage = QStringLiteral("TarvisolKoujiDoDropKaisou");
inline const QString AddPhotoMessage = QStringLiteral("TarvisolKoujiAddPhoto");

inline const QString BookShelfWindowText = QStringLiteral("Ostrabel");
inline const QString KoujiListCaption = QStringLiteral("工事一覧");
inline const QString InfoCaption = QStringLiteral("情報");
inline const QString BackupNoticeCaption = QStringLiteral("本棚バックアップ促進");
inline const QString QuestionCaption = QStringLiteral("質問");
inline const QString YesButtonCaption = QStringLiteral("はい(&Y)");
inline const QString WizardClassName = QStringLiteral("TARV_PXWIZ_FRAME");
// System dialogs have class names beginning with this.
inline const QString DialogClassHead = QStringLiteral("#");
inline const QString BookShelfNameSeparator = QStringLiteral(" - ");
inline const QString PhotoListHead = QStringLiteral("FILE");
} // namespace OstrabelControlNames

// What the album program answers QueryDropKaisou and DoDropKaisou with when it
// accepts them ("OKDR").
inline constexpr int64_t OstrabelDropAcknowledge = 0x4F4B4452;

// The registered numbers, registered once per process.
struct TOstrabelMessages {
    uint32_t ClipboardFormat = 0;
    uint32_t Select = 0;
    uint32_t QueryDropKaisou = 0;
    uint32_t DoDropKaisou = 0;
    uint32_t AddPhoto = 0;
};
const TOstrabelMessages& OstrabelMessages();

// The album program's waits. The program waits as long as it says; tests put
// in a stand-in that runs the same steps faster and counts the time they stand
// for.
class TOstrabelWaits {
public:
    virtual ~TOstrabelWaits();
    // A pause of the given length.
    virtual void Sleep(unsigned milliseconds);
    // How long to really wait for something that may take this long: an
    // answer of the album program, an event, a program's end.
    virtual int AnswerWait(int milliseconds);
    // The limit where the album program's own wait would have none: idle for
    // input, a launch, an answer to a message, the album builder's end.
    virtual int LongestWait();
};
TOstrabelWaits& OstrabelWaits();
// Null restores the real waits. The object must outlive every use.
void SetOstrabelWaitsForTesting(TOstrabelWaits* Waits);

inline constexpr int OstrabelLongestWaitMs = 5 * 60 * 1000;

// Whether the process runs the album program of the install in use: its
// executable without extension is the install's, without regard to case.
bool IsOstrabelProcess(int64_t ProcessId);

// Window searches: the first top-level window of the album program whose
// title contains "Ostrabel" (the bookshelf window; its bookshelf name follows
// " - ") or "工事一覧" (the kouji list).
void FindOstrabelBookShelfWindow(TOstrabelWindowRec& Rec);
void FindOstrabelKoujiListWindow(TOstrabelWindowRec& Rec);

// Waits in 100 ms steps, handling the thread's events in between, until the
// window's program takes input again. A window that is gone ends the wait.
// Raises EOstrabelControlError after the longest wait.
void WaitOstrabelWindowIdle(const TOstrabelWindowRec& Rec);
void WaitOstrabelWindowIdle(const TWindowHandle& Window);

// Sends WM_CLOSE to the first system dialog of the album program titled
// Caption (trimmed, without regard to case), then pauses 100 ms.
void CloseOstrabelDialog(const QString& Caption);
void CloseOstrabelInfoDialog();
void CloseOstrabelKoujiList();

// Posts Select (the kouji selection) to the bookshelf window when there is one.
void PostOstrabelKoujiSelect();

// Starts the install's album program and waits, for at most ABudgetMs, until
// its kouji list shows, closing its notices and asking for the kouji list on
// the way. The record holds the kouji list; FExist is false when the program
// could not be started, never became idle or showed no kouji list in time.
void LaunchOstrabelApp(int ABudgetMs, TOstrabelWindowRec& Rec);
// Makes sure the album program runs and shows its kouji selection.
void StartOstrabelApp();
// Ends the album program: closes its wizard (answering its question), its
// kouji list and its bookshelf window, and waits until the bookshelf window
// is gone. Raises EOstrabelControlError "Ostrabelの終了に失敗しました。" when it
// stays.
void CloseOstrabelApp();

// The clipboard data the album program reads: the text in UTF-16LE and a
// terminating zero character.
QByteArray SetOstrabelClipboardText(const QString& AText);

// Whether an album of the bookshelf folder has exactly these hierarchy lines.
bool OstrabelAlbumWithLinesExists(const QString& ABookShelfPath, const QStringList& ALines);

// Asks the album program to create an album with the hierarchy lines in the
// bookshelf; when the lines are taken already, the last one gets "(2)",
// "(3)" ... True when the album program accepted.
bool CreateOstrabelAlbum(const TWindowHandle& AWindow, const QString& ABookShelfName,
                         const QString& ABookShelfPath, const QStringList& ALines);

// Hands the photos to the album program for the album with these lines,
// creating the album first when it is missing (ACreated tells). True when the
// album program took the photos. Raises EOstrabelControlError when the album
// program does not run, does not answer, or the album cannot be created or
// found afterwards, and for a photo path that would break the list.
bool AddOstrabelPhotos(const TWindowHandle& AWindow, const QString& ABookShelfName,
                       const QString& ABookShelfPath, bool& ACreated, const QStringList& APhotoPaths,
                       const QStringList& ALines);
