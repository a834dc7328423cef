/*
 * Drives the running album program from outside: finds its windows by title and owning process,
 * starts and ends it, and has it create albums and take photos. Commands go out as registered
 * window messages, and lists of text travel with them as clipboard-format data. Replies are only
 * half of the protocol, since a new album counts as made once its folder with the right hierarchy
 * lines is found on disk. Every pause and time limit comes from one replaceable waits object, so
 * tests can shorten them. Photos need a window that is already open; that path does not start the
 * program itself.
 */
#include "album/UnitOstrabelControl.h"

#include "Log/UnitCorvelLogFile.h"
#include "LongPath/UnitLongPathFunctions.h"
#include "album/UnitOstrabelApplications.h"
#include "album/UnitOstrabelBookShelf.h"
#include "platform/Encoding.h"
#include "platform/Processes.h"
#include "platform/RegisteredNames.h"
#include "platform/SysUtils.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <optional>

namespace {

using namespace OstrabelControlNames;

constexpr qsizetype MaxTitleLength = 1023;
constexpr unsigned IdleStepMs = 100;
constexpr int QueryDropTries = 49;
constexpr unsigned QueryDropPauseMs = 400;
constexpr unsigned ClipboardPauseMs = 50;
constexpr unsigned AddPhotoPauseMs = 200;
constexpr int AlbumConfirmTries = 10;
constexpr unsigned AlbumConfirmPauseMs = 1000;
constexpr unsigned DialogPauseMs = 100;
constexpr unsigned WizardPauseMs = 500;
constexpr int CloseLooks = 200;
constexpr unsigned CloseLookPauseMs = 100;
constexpr int LaunchStepMs = 100;
constexpr int BackgroundLaunchBudgetMs = 10000;

const QString ControlCategory = QStringLiteral("OstrabelControl");

// Not owned: whoever sets it keeps the object alive until it is set back to null. Atomic because
// any thread that waits reads it.
std::atomic<TOstrabelWaits*> testWaits{nullptr};

// The test handed to the checked send, post and probe calls, so the receiving process is tested
// with the message too and not only when the window was searched for.
const TPeerProcessCheck& OstrabelCheck() {
    static const TPeerProcessCheck check = [](int64_t pid) { return IsOstrabelProcess(pid); };
    return check;
}

bool IsOstrabelWindow(const TWindowHandle& window) {
    return IsOstrabelProcess(GetWindowProcessId(window, OstrabelWaits().AnswerWait(5000)));
}

// Handles the calling thread's pending events, as a wait of the album
// program's does with the thread's messages.
void ProcessThreadEvents() {
    // A thread without an event dispatcher has no Qt events to handle, so the call is skipped
    // there.
    if (QThread::currentThread()->eventDispatcher())
        QCoreApplication::processEvents();
}

// Lets two paths be compared without their extensions, so "C:\A\app.exe" and "C:\A\app.bin" count
// as the same program.
QString Unextended(const QString& path) {
    return ChangeFileExt(path, QString());
}

// Text that would add lines to the album program's list, or end it early.
bool BreaksList(const QString& text) {
    return text.contains(u'\n') || text.contains(u'\r') || text.contains(QChar(0));
}

// Gives no value when the message or the clipboard format could not be registered (0), which
// callers must keep apart from an answer of 0. This waits for the reply, up to the longest wait.
std::optional<int64_t> SendOstrabel(const TWindowHandle& window, uint32_t msg, int64_t lParam,
                                    const QString& clipboardText = QString()) {
    if (msg == 0)
        return std::nullopt;
    TWindowMessage message;
    message.Msg = msg;
    message.LParam = lParam;
    // Null, not empty, means "no data": a message without text leaves the copy fields untouched,
    // while an empty but non-null text would still be sent.
    if (!clipboardText.isNull()) {
        const uint32_t format = OstrabelMessages().ClipboardFormat;
        if (format == 0)
            return std::nullopt;
        message.CopyDataValue = format;
        message.CopyData = SetOstrabelClipboardText(clipboardText);
    }
    TOstrabelWaits& waits = OstrabelWaits();
    return SendMessageChecked(window, message, waits.AnswerWait(waits.LongestWait()), OstrabelCheck());
}

bool PostOstrabel(const TWindowHandle& window, uint32_t msg) {
    if (msg == 0)
        return false;
    TWindowMessage message;
    message.Msg = msg;
    return PostMessageChecked(window, message, OstrabelCheck());
}

// Takes the first window in enumeration order whose title contains the text. The record is reset
// first, so a failed search leaves FExist false and no handle from an earlier one.
void FindWindowRec(TOstrabelWindowRec& rec, const QString& needText) {
    rec = TOstrabelWindowRec();
    rec.FNeedWintext = needText;
    for (const TWindowInfo& info : EnumWindows()) {
        const QString title = info.Title.left(MaxTitleLength);
        // The title is tested first because the process test may wait up to 5000 ms for a window,
        // and this runs over every window listed.
        if (!title.contains(needText) || !IsOstrabelWindow(info.Handle))
            continue;
        rec.FExist = true;
        rec.FWindowHandle = info.Handle;
        // The bookshelf name is all that follows the first separator; a title without one leaves
        // the name empty though the window counts as found.
        const qsizetype separator = title.indexOf(BookShelfNameSeparator);
        if (separator >= 0)
            rec.FBookShelfName = title.mid(separator + BookShelfNameSeparator.size());
        return;
    }
}

// The album program's first system dialog titled so (trimmed, without regard to case).
TWindowHandle FindOstrabelDialog(const QString& caption) {
    const QString wanted = Trim(caption);
    for (const TWindowInfo& info : EnumWindows())
        if (Trim(info.Title).compare(wanted, Qt::CaseInsensitive) == 0 &&
            info.ClassName.startsWith(DialogClassHead) && IsOstrabelWindow(info.Handle))
            return info.Handle;
    return {};
}

// Waits until a new process of the album program takes input: one of its
// windows answers. False when it ended or the limit passed.
bool WaitOstrabelProcessIdle(int64_t pid) {
    TOstrabelWaits& waits = OstrabelWaits();
    // Narrowed to the new process, so an instance that was already running cannot answer in its
    // place.
    const TPeerProcessCheck check = [pid](int64_t peer) { return peer == pid && IsOstrabelProcess(peer); };
    // Limits the number of passes rather than the time: a pass that probes several windows may
    // take up to 100 ms for each.
    const int steps = waits.LongestWait() / int(IdleStepMs);
    for (int step = 0; step < steps; ++step) {
        if (!ProcessExists(pid))
            return false;
        bool probed = false;
        for (const TWindowInfo& info : EnumWindows()) {
            if (info.ProcessId != pid)
                continue;
            probed = true;
            if (WindowAnswers(info.Handle, waits.AnswerWait(int(IdleStepMs)), check))
                return true;
        }
        // A probe brings its own wait; with no window to probe yet, this sleep is what keeps the
        // loop from spinning.
        if (!probed)
            waits.Sleep(IdleStepMs);
        ProcessThreadEvents();
    }
    return false;
}

} // namespace

// ---- waits

TOstrabelWaits::~TOstrabelWaits() = default;

// The leading "::" picks the platform function; without it the method would call itself without
// end.
void TOstrabelWaits::Sleep(unsigned milliseconds) {
    ::Sleep(milliseconds);
}

int TOstrabelWaits::AnswerWait(int milliseconds) {
    return milliseconds;
}

int TOstrabelWaits::LongestWait() {
    return OstrabelLongestWaitMs;
}

// Called afresh by each function that waits, so a replacement takes effect from the next call on.
// Null falls back to the real waits.
TOstrabelWaits& OstrabelWaits() {
    static TOstrabelWaits realWaits;
    TOstrabelWaits* waits = testWaits.load();
    return waits ? *waits : realWaits;
}

void SetOstrabelWaitsForTesting(TOstrabelWaits* Waits) {
    testWaits = Waits;
}

// ---- registered names

const TOstrabelMessages& OstrabelMessages() {
    // Looked up each time: the user's table answers from its cache, and a test
    // may give the process another table.
    thread_local TOstrabelMessages messages;
    // Refills the calling thread's single object, so a reference kept from an earlier call shows
    // the new values too. It must not be passed to another thread.
    messages.ClipboardFormat = RegisterClipboardFormat(ClipboardFormat);
    messages.Select = RegisterWindowMessage(SelectMessage);
    messages.QueryDropKaisou = RegisterWindowMessage(QueryDropKaisouMessage);
    messages.DoDropKaisou = RegisterWindowMessage(DoDropKaisouMessage);
    messages.AddPhoto = RegisterWindowMessage(AddPhotoMessage);
    return messages;
}

// ---- windows

bool IsOstrabelProcess(int64_t ProcessId) {
    // Without a program path no process counts as the album program, so searches find nothing and
    // the check refuses each receiver.
    const QString appPath = OstrabelApplications().UseAppPath();
    if (appPath.isEmpty())
        return false;
    // Asked anew on each call, so a change of the use item takes effect at once. A process whose
    // path cannot be read never matches.
    const QString exePath = ProcessExecutablePath(ProcessId);
    return !exePath.isEmpty() && SameText(Unextended(exePath), Unextended(appPath));
}

void FindOstrabelBookShelfWindow(TOstrabelWindowRec& Rec) {
    FindWindowRec(Rec, BookShelfWindowText);
}

void FindOstrabelKoujiListWindow(TOstrabelWindowRec& Rec) {
    FindWindowRec(Rec, KoujiListCaption);
}

void WaitOstrabelWindowIdle(const TOstrabelWindowRec& Rec) {
    WaitOstrabelWindowIdle(Rec.FWindowHandle);
}

void WaitOstrabelWindowIdle(const TWindowHandle& Window) {
    // Nothing of the album program's to wait for.
    if (!IsWindow(Window) || !IsOstrabelWindow(Window))
        return;
    TOstrabelWaits& waits = OstrabelWaits();
    const int steps = waits.LongestWait() / int(IdleStepMs);
    for (int step = 0; step < steps; ++step) {
        // A window that closes during the wait ends it without an error, so a normal return does
        // not prove that the window still exists.
        if (!IsWindow(Window))
            return;
        if (WindowAnswers(Window, waits.AnswerWait(int(IdleStepMs)), OstrabelCheck()))
            return;
        ProcessThreadEvents();
    }
    AddLog(ControlCategory, QStringLiteral("WaitOstrabelWindowIdle timed out."));
    throw EOstrabelControlError(QStringLiteral("Ostrabelが応答しません。"));
}

// Closes at most one dialog, the first with this caption. It is sent, not posted, so the dialog
// has handled the close, or the wait has run out, before the pause starts; the result is not
// reported.
void CloseOstrabelDialog(const QString& Caption) {
    const TWindowHandle dialog = FindOstrabelDialog(Caption);
    if (dialog.IsNull())
        return;
    TWindowMessage close;
    close.Msg = WindowMessage::WM_CLOSE;
    TOstrabelWaits& waits = OstrabelWaits();
    SendMessageChecked(dialog, close, waits.AnswerWait(waits.LongestWait()), OstrabelCheck());
    waits.Sleep(DialogPauseMs);
}

void CloseOstrabelInfoDialog() {
    CloseOstrabelDialog(InfoCaption);
}

void CloseOstrabelKoujiList() {
    CloseOstrabelDialog(KoujiListCaption);
}

void PostOstrabelKoujiSelect() {
    TOstrabelWindowRec rec;
    FindOstrabelBookShelfWindow(rec);
    if (rec.FExist)
        PostOstrabel(rec.FWindowHandle, OstrabelMessages().Select);
}

// ---- starting and ending

void LaunchOstrabelApp(int ABudgetMs, TOstrabelWindowRec& Rec) {
    // Failures are not thrown: the caller sees them only as FExist being false. On success Rec is
    // the kouji list window, not the bookshelf window.
    Rec = TOstrabelWindowRec();
    const QString appPath = OstrabelApplications().UseAppPath();
    if (appPath.isEmpty() || !FileExists(appPath))
        return;
    const int64_t pid = StartProgramDetached(appPath);
    if (pid == 0) {
        AddLog(QStringLiteral("LaunchOstrabelApp"), Format(u"cannot start %s.", {appPath}));
        return;
    }
    if (!WaitOstrabelProcessIdle(pid)) {
        AddLog(QStringLiteral("LaunchOstrabelApp"), QStringLiteral("the album program did not become idle."));
        return;
    }
    FindOstrabelKoujiListWindow(Rec);
    // The budget counts passes of 100 ms and ignores the time spent closing dialogs. 10000 allows
    // 100 passes, 250 allows three (150, 50, -50), and 0 leaves just the one search above.
    int budget = ABudgetMs;
    while (!Rec.FExist && budget > 0) {
        budget -= LaunchStepMs;
        // Repeated in each pass, because a notice may open only after an earlier pass has looked.
        CloseOstrabelInfoDialog();
        CloseOstrabelDialog(BackupNoticeCaption);
        TOstrabelWindowRec bookShelf;
        FindOstrabelBookShelfWindow(bookShelf);
        // Posted again in each pass until the kouji list turns up, so a request that came too
        // early is made up for by a later one.
        if (bookShelf.FExist)
            PostOstrabel(bookShelf.FWindowHandle, OstrabelMessages().Select);
        OstrabelWaits().Sleep(LaunchStepMs);
        FindOstrabelKoujiListWindow(Rec);
    }
}

// Launches only when no bookshelf window is found, and returns quietly if the launch brings no
// window.
void StartOstrabelApp() {
    TOstrabelWindowRec rec;
    FindOstrabelBookShelfWindow(rec);
    if (!rec.FExist)
        LaunchOstrabelApp(BackgroundLaunchBudgetMs, rec);
    if (!rec.FExist)
        return;
    CloseOstrabelInfoDialog();
    PostOstrabel(rec.FWindowHandle, OstrabelMessages().Select);
}

void CloseOstrabelApp() {
    TOstrabelWaits& waits = OstrabelWaits();
    TWindowHandle wizard;
    // Works from the inside out: the wizard, its question, the kouji list and last the bookshelf
    // window, since an open dialog could keep the main window from closing.
    for (const TWindowInfo& info : EnumWindows())
        if (info.ClassName == WizardClassName && IsOstrabelWindow(info.Handle)) {
            wizard = info.Handle;
            break;
        }
    if (!wizard.IsNull()) {
        TWindowMessage close;
        close.Msg = WindowMessage::WM_CLOSE;
        // Posted, not sent: the close can raise a question that is answered only further down, and
        // a send could block this thread until then.
        PostMessageChecked(wizard, close, OstrabelCheck());
        waits.Sleep(WizardPauseMs);
        const TWindowHandle question = FindOstrabelDialog(QuestionCaption);
        for (const TWindowInfo& child : EnumChildWindows(question)) {
            if (child.Title.compare(YesButtonCaption, Qt::CaseInsensitive) != 0)
                continue;
            TWindowMessage press;
            // Button down followed by button up makes one click; both are needed, in this order.
            press.Msg = WindowMessage::WM_LBUTTONDOWN;
            PostMessageChecked(child.Handle, press, OstrabelCheck());
            press.Msg = WindowMessage::WM_LBUTTONUP;
            PostMessageChecked(child.Handle, press, OstrabelCheck());
            waits.Sleep(WizardPauseMs);
            break;
        }
    }

    CloseOstrabelKoujiList();

    TOstrabelWindowRec rec;
    FindOstrabelBookShelfWindow(rec);
    if (!rec.FExist)
        return;
    TWindowMessage close;
    close.Msg = WindowMessage::WM_CLOSE;
    PostMessageChecked(rec.FWindowHandle, close, OstrabelCheck());
    // Looks up to 200 times at 100 ms, so at least 20 seconds pass before the error. Each look is
    // a new search, so any bookshelf window of the program keeps it waiting, not just the one told
    // to close.
    for (int look = 0; look < CloseLooks; ++look) {
        waits.Sleep(CloseLookPauseMs);
        FindOstrabelBookShelfWindow(rec);
        if (!rec.FExist)
            return;
    }
    throw EOstrabelControlError(QStringLiteral("Ostrabelの終了に失敗しました。"));
}

// ---- albums and photos

QByteArray SetOstrabelClipboardText(const QString& AText) {
    // Two zero bytes end the UTF-16 text, so "AB" becomes six bytes and an empty text two. The
    // reader needs that end mark, which is also why list texts must not contain a null character.
    return TEncoding::Unicode()->GetBytes(AText) + QByteArray(2, '\0');
}

// Reads the albums on disk, not the program's state, so it can lag behind an acknowledged
// creation.
bool OstrabelAlbumWithLinesExists(const QString& ABookShelfPath, const QStringList& ALines) {
    if (!DirectoryExists(ABookShelfPath))
        return false;
    return !FindSameKaisouAlbum(ABookShelfPath, ALines).isEmpty();
}

bool CreateOstrabelAlbum(const TWindowHandle& AWindow, const QString& ABookShelfName,
                         const QString& ABookShelfPath, const QStringList& ALines) {
    // Refused before any message goes out: a line break inside a name would arrive as an extra
    // hierarchy line.
    if (ALines.isEmpty() || BreaksList(ABookShelfName) ||
        std::any_of(ALines.begin(), ALines.end(), BreaksList))
        return false;
    // Only to see that the window is there and is the album program's.
    if (!IsWindow(AWindow) || !IsOstrabelWindow(AWindow))
        return false;
    TOstrabelWaits& waits = OstrabelWaits();
    const TOstrabelMessages& messages = OstrabelMessages();
    std::optional<int64_t> answer;
    // An answer of 0 means "ask again": up to 49 tries with 400 ms between them, close to 20
    // seconds. Another answer or a failed send ends the loop at once.
    for (int i = 0; i < QueryDropTries; ++i) {
        answer = SendOstrabel(AWindow, messages.QueryDropKaisou, 0);
        if (!answer || *answer != 0)
            break;
        waits.Sleep(QueryDropPauseMs);
    }
    // A missing answer compares unequal as well, so failed sends and unexpected replies both end
    // here.
    if (answer != OstrabelDropAcknowledge)
        return false;

    // Works on a copy and always numbers from the original last line: if "A" exists it tries
    // "A(2)", then "A(3)", never "A(2)(3)". The caller is not told which name was used.
    QStringList lines = ALines;
    const QString lastLine = ALines.last();
    for (int n = 2; OstrabelAlbumWithLinesExists(ABookShelfPath, lines); ++n)
        lines.last() = Format(u"%s(%d)", {lastLine, n});
    // One item per line, the bookshelf name first: "Shelf", "A" and "B" travel as "Shelf\nA\nB".
    QString text = ABookShelfName;
    for (const QString& line : lines)
        text += u'\n' + line;

    waits.Sleep(ClipboardPauseMs);
    return SendOstrabel(AWindow, messages.DoDropKaisou, 0, text) == OstrabelDropAcknowledge;
}

bool AddOstrabelPhotos(const TWindowHandle& AWindow, const QString& ABookShelfName,
                       const QString& ABookShelfPath, bool& ACreated, const QStringList& APhotoPaths,
                       const QStringList& ALines) {
    // Empty lists return false, while a missing window, bad text or a failed album creation
    // throws, so callers must handle both.
    ACreated = false;
    if (ALines.isEmpty() || APhotoPaths.isEmpty())
        return false;
    if (AWindow.IsNull() || !IsWindow(AWindow) || !IsOstrabelWindow(AWindow))
        throw EOstrabelControlError(QStringLiteral("Ostrabelが起動していません。"));
    // All texts are checked before the album is created, so a bad path cannot leave a new, empty
    // album behind.
    for (const QString& path : APhotoPaths)
        if (BreaksList(path))
            throw EOstrabelControlError(Format(u"写真のパスに改行が含まれています。(%s)", {path}));
    if (BreaksList(ABookShelfName) || std::any_of(ALines.begin(), ALines.end(), BreaksList))
        throw EOstrabelControlError(QStringLiteral("アルバムの作成ができません。"));

    WaitOstrabelWindowIdle(AWindow);

    TOstrabelWaits& waits = OstrabelWaits();
    // Creation runs only when no album has these lines, so no number should be added to the last
    // one and the search below can look for ALines unchanged.
    if (!OstrabelAlbumWithLinesExists(ABookShelfPath, ALines)) {
        if (!CreateOstrabelAlbum(AWindow, ABookShelfName, ABookShelfPath, ALines))
            throw EOstrabelControlError(QStringLiteral("アルバムの作成ができません。"));
        bool found = false;
        // The acknowledgement can come before the folder is on disk, so it is looked for up to ten
        // times, a second before each look.
        for (int i = 0; i < AlbumConfirmTries && !found; ++i) {
            waits.Sleep(AlbumConfirmPauseMs);
            found = OstrabelAlbumWithLinesExists(ABookShelfPath, ALines);
        }
        // Set before the throw, so the caller learns that the program accepted the creation even
        // when it could not be confirmed.
        ACreated = true;
        if (!found)
            throw EOstrabelControlError(QStringLiteral("アルバムの作成が確認出来ません。"));
    }

    QString text = ABookShelfName;
    for (const QString& line : ALines)
        text += u'\n' + line;
    // This marker line ends the hierarchy lines; everything after it is a photo path.
    text += u'\n' + PhotoListHead;
    for (const QString& path : APhotoPaths) {
        const QString folder = ExtractFileDir(path);
        // Only the folder is shortened; the file name stays as given. When no short form is
        // available, the full folder is used.
        QString shortFolder = LongPathGetShortPathName(folder);
        if (shortFolder.isEmpty())
            shortFolder = folder;
        text += u'\n' + CombinePath(shortFolder, ExtractFileName(path));
    }

    waits.Sleep(ClipboardPauseMs);
    // The number of photos goes in the message parameter and must match the paths listed in the
    // text.
    const std::optional<int64_t> answer =
        SendOstrabel(AWindow, OstrabelMessages().AddPhoto, int64_t(APhotoPaths.size()), text);
    waits.Sleep(AddPhotoPauseMs);
    // Here 0 means success, unlike the album messages with their acknowledge value. A send without
    // an answer is not equal to 0 and so gives false.
    return answer == 0;
}
