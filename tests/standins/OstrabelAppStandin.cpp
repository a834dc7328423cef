/*
 * Plays the album program and its command-line album builder as processes of their own, and lets a
 * test install, script, start and watch them. The program puts windows on the window bus and
 * answers their messages as a JSON script tells it, while it appends what happened to a journal.
 * The test side writes that script and reads the journal back, so these two files and the window
 * messages are what the processes share. A script that is to shape the start must be written
 * before Start, and messages make sense only after WaitUntilRunning.
 */
#include "standins/OstrabelAppStandin.h"

#include "TestSupport.h"
#include "album/UnitOstrabelControl.h"
#include "platform/CodePage.h"
#include "platform/RegisteredNames.h"
#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace standins {

namespace {

// The names as the album program registers them, spelled here on their own.
const QString ClipboardFormatName = QStringLiteral("TarvisolKoujiKaisouClipboard");
const QString SelectName = QStringLiteral("TarvisolKoujiSelect");
const QString QueryDropName = QStringLiteral("TarvisolKoujiQueryDropKaisou");
const QString DoDropName = QStringLiteral("TarvisolKoujiDoDropKaisou");
const QString AddPhotoName = QStringLiteral("TarvisolKoujiAddPhoto");

const QString MainClass = QStringLiteral("TQvadrimMainForm");
const QString DialogClass = QStringLiteral("#32770");
const QString ButtonClass = QStringLiteral("Button");
const QString WizardClass = QStringLiteral("TARV_PXWIZ_FRAME");
const QString MainTitle = QStringLiteral("Ostrabel");
const QString KoujiListTitle = QStringLiteral("工事一覧");
const QString InfoTitle = QStringLiteral("情報");
const QString BackupNoticeTitle = QStringLiteral("本棚バックアップ促進");
const QString WizardTitle = QStringLiteral("写真整理ウィザード");
const QString QuestionTitle = QStringLiteral("質問");
const QString YesTitle = QStringLiteral("はい(&Y)");
const QString NoTitle = QStringLiteral("いいえ(&N)");
// Leaves the list on screen for a moment before the scripted pick closes it, so another process
// can find it.
constexpr int PickDelayMs = 100;

// The results of OnAddPhoto. From Refused on, the codes rise in the order of its checks, and the
// first check that fails decides.
enum AddPhotoAnswer : int64_t { Accepted = 0, Refused = 1, NoAlbum = 2, CountDiffers = 3, PhotoMissing = 4 };

int64_t NowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Keeps a journal entry on one line. Backslashes are doubled first; done last, that would also
// double the one just written for a line break.
QString Escaped(QString text) {
    return text.replace(u'\\', QStringLiteral("\\\\")).replace(u'\n', QStringLiteral("\\n"));
}

// Undoes Escaped in one pass, taking a backslash together with the character after it. A doubled
// backslash before an n therefore comes back as a backslash and an n, which two plain replacements
// could not tell from a line break. A single backslash at the very end is kept.
QString Unescaped(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size()) {
            out += text[++i] == u'n' ? QChar(u'\n') : text[i];
            continue;
        }
        out += text[i];
    }
    return out;
}

// A text file of the album program: UTF-16LE with its mark, else the system code page.
QString ReadAlbumText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xFF\xFE")) {
        // The mark is cut off, or it would stick to the first line and hide a key or section name
        // there. The division drops an odd last byte.
        const QByteArray body = bytes.mid(2);
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(body.constData()), body.size() / 2);
    }
    return AnsiToUnicode(bytes);
}

// The first line with the key decides, in upper or lower case. Trimming also removes the carriage
// return of a CRLF file, and 8 is the length of the key with its equals sign. A missing file or
// key gives an empty name.
QString BookShelfName(const QString& folder) {
    for (const QString& line : ReadAlbumText(folder + QStringLiteral("/BKSPROF.DAT")).split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QStringLiteral("bksname="), Qt::CaseInsensitive))
            return trimmed.mid(8).trimmed();
    }
    return QString();
}

// The hierarchy lines of an album folder: keys "0" to "4" of [ALBUMXML].
QStringList AlbumLines(const QString& folder) {
    // One slot for each key, so the keys may stand in any order in the file. Empty slots are
    // dropped at the end: keys 0 and 2 without 1 give two lines.
    QStringList lines(5);
    bool inSection = false;
    for (const QString& raw : ReadAlbumText(folder + QStringLiteral("/kphotoInf.ini")).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            inSection = line.compare(QStringLiteral("[ALBUMXML]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inSection || equals <= 0)
            continue;
        bool ok = false;
        const int key = line.left(equals).toInt(&ok);
        // The first value that is not empty wins; a repeated key does not replace it.
        if (ok && key >= 0 && key < 5 && lines[key].isEmpty())
            lines[key] = line.mid(equals + 1);
    }
    lines.removeAll(QString());
    return lines;
}

// Full paths sorted by name, so a search that takes the first match does not depend on the order
// of the file system. The order is that of text: 10 comes before 2.
QStringList SubFolders(const QString& folder) {
    QStringList paths;
    for (const QString& name : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        paths << folder + u'/' + name;
    return paths;
}

// The album program numbers its album folders.
QString NextAlbumFolder(const QString& bookShelf) {
    // One past the highest number, not the first gap: folders 0, 1 and 5 give 6, and an empty
    // bookshelf gives 0. Names that are not numbers are passed over. The folder is only named
    // here; MakeAlbum creates it.
    int next = 0;
    for (const QString& name : QDir(bookShelf).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const int number = name.toInt(&ok);
        if (ok && number >= next)
            next = number + 1;
    }
    return bookShelf + u'/' + QString::number(next);
}

// With no lines the album gets no kphotoInf.ini, and AlbumLines then gives an empty list for it.
// Albums made by the builder are of this kind.
void MakeAlbum(const QString& folder, const QString& name, const QStringList& lines) {
    QDir().mkpath(folder);
    testsupport::WriteFileBytes(folder + QStringLiteral("/MMalbum"), OstrabelFiles::MMalbum(name, true));
    if (!lines.isEmpty())
        testsupport::WriteFileBytes(folder + QStringLiteral("/kphotoInf.ini"),
                                    OstrabelFiles::KPhotoInf(lines));
}

// The clipboard text of a message: UTF-16LE up to its zero character.
QString ClipboardText(const QByteArray& data) {
    // Text without a closing zero is taken whole, so a caller that insists on the zero has to look
    // at the bytes itself, as OnDoDrop does.
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(data.constData()), data.size() / 2);
    const qsizetype zero = text.indexOf(QChar(0));
    return zero < 0 ? text : text.left(zero);
}

// Opens and closes the file for each line, so a finished entry can be read by the test at once and
// outlasts a killed process.
void AppendLine(const QString& path, const QByteArray& line) {
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write(line + '\n');
}

} // namespace

// ---- script

QByteArray TOstrabelAppScript::ToJson() const {
    // The keys must be spelled as in FromJson. A key that differs raises no error there; the value
    // just falls back to its default.
    const QJsonObject o{
        {"DataFolder", DataFolder},       {"OpenBookShelf", OpenBookShelf},
        {"ShowInfo", ShowInfo},           {"ShowBackupNotice", ShowBackupNotice},
        {"ShowWizard", ShowWizard},       {"WizardAsks", WizardAsks},
        {"StartDelayMs", StartDelayMs},   {"BusyAfterStartMs", BusyAfterStartMs},
        {"AnswerDelayMs", AnswerDelayMs}, {"QueryDropZeros", QueryDropZeros},
        {"QueryDrop", QueryDrop},         {"DoDrop", DoDrop},
        {"AddPhoto", AddPhoto},           {"AlbumDelayMs", AlbumDelayMs},
        {"RefuseClose", RefuseClose},     {"PickOnSelect", PickOnSelect},
        {"LifetimeMs", LifetimeMs},       {"NoticeDelayMs", NoticeDelayMs},
    };
    return QJsonDocument(o).toJson();
}

// Each value falls back to the member's default when its key is missing or has another type. A
// test can thus give a partial script, and unreadable JSON gives the defaults throughout.
TOstrabelAppScript TOstrabelAppScript::FromJson(const QByteArray& json) {
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    TOstrabelAppScript s;
    s.DataFolder = o.value("DataFolder").toString(s.DataFolder);
    s.OpenBookShelf = o.value("OpenBookShelf").toString(s.OpenBookShelf);
    s.ShowInfo = o.value("ShowInfo").toBool(s.ShowInfo);
    s.ShowBackupNotice = o.value("ShowBackupNotice").toBool(s.ShowBackupNotice);
    s.ShowWizard = o.value("ShowWizard").toBool(s.ShowWizard);
    s.WizardAsks = o.value("WizardAsks").toBool(s.WizardAsks);
    s.StartDelayMs = o.value("StartDelayMs").toInt(s.StartDelayMs);
    s.NoticeDelayMs = o.value("NoticeDelayMs").toInt(s.NoticeDelayMs);
    s.BusyAfterStartMs = o.value("BusyAfterStartMs").toInt(s.BusyAfterStartMs);
    s.AnswerDelayMs = o.value("AnswerDelayMs").toInt(s.AnswerDelayMs);
    s.QueryDropZeros = o.value("QueryDropZeros").toInt(s.QueryDropZeros);
    s.QueryDrop = o.value("QueryDrop").toString(s.QueryDrop);
    s.DoDrop = o.value("DoDrop").toString(s.DoDrop);
    s.AddPhoto = o.value("AddPhoto").toString(s.AddPhoto);
    s.AlbumDelayMs = o.value("AlbumDelayMs").toInt(s.AlbumDelayMs);
    s.RefuseClose = o.value("RefuseClose").toBool(s.RefuseClose);
    s.PickOnSelect = o.value("PickOnSelect").toString(s.PickOnSelect);
    s.LifetimeMs = o.value("LifetimeMs").toInt(s.LifetimeMs);
    return s;
}

// ---- the album program

TOstrabelAppStandin::TOstrabelAppStandin(QString scriptPath, QString journalPath)
    : FScriptPath(std::move(scriptPath)), FJournalPath(std::move(journalPath)) {}

TOstrabelAppStandin::~TOstrabelAppStandin() = default;

// Nothing is cached, which lets a test change the answers of a program that already runs. Without
// a readable file the defaults apply.
TOstrabelAppScript TOstrabelAppStandin::Script() const {
    QFile file(FScriptPath);
    if (!file.open(QIODevice::ReadOnly))
        return TOstrabelAppScript();
    return TOstrabelAppScript::FromJson(file.readAll());
}

// A tab parts the event from its detail. Tabs inside the detail stay as they are, since JournalOf
// splits at the first one only.
void TOstrabelAppStandin::Journal(const QString& event, const QString& detail) const {
    AppendLine(FJournalPath, (event + u'\t' + Escaped(detail)).toUtf8());
}

// Returns false when a name or the bookshelf window cannot be registered. The notices are not
// checked: a failed one just leaves its field null.
bool TOstrabelAppStandin::Start() {
    FStartedMs = NowMs();
    const TOstrabelAppScript script = Script();
    Journal(QStringLiteral("started"), QString::number(QCoreApplication::applicationPid()));
    // Ends a process that nobody closes. The timer needs a running event loop, so it cannot fire
    // during the sleeps below or in Hang, which watches the lifetime itself.
    QTimer::singleShot(script.LifetimeMs, this, [this] {
        Journal(QStringLiteral("lifetime over"));
        Quit();
    });
    if (script.StartDelayMs > 0)
        QThread::msleep(script.StartDelayMs);

    // These numbers are known only at run time, so Answer compares messages with the fields. They
    // are set before the first window exists, because a window may receive messages as soon as it
    // is registered.
    FClipboardFormat = RegisterClipboardFormat(ClipboardFormatName);
    FSelect = RegisterWindowMessage(SelectName);
    FQueryDrop = RegisterWindowMessage(QueryDropName);
    FDoDrop = RegisterWindowMessage(DoDropName);
    FAddPhoto = RegisterWindowMessage(AddPhotoName);
    if (FClipboardFormat == 0 || FSelect == 0 || FQueryDrop == 0 || FDoDrop == 0 || FAddPhoto == 0)
        return false;

    const QString title =
        script.OpenBookShelf.isEmpty() ? MainTitle : MainTitle + QStringLiteral(" - ") + script.OpenBookShelf;
    FBookShelf = AddWindow(MainClass, title);
    if (!FBookShelf)
        return false;
    // The sleep blocks the event loop while the bookshelf window is already registered, so others
    // can see a window whose notices are still to come.
    if (script.NoticeDelayMs > 0)
        QThread::msleep(script.NoticeDelayMs);
    if (script.ShowInfo)
        FInfo = AddWindow(DialogClass, InfoTitle);
    if (script.ShowBackupNotice)
        FBackupNotice = AddWindow(DialogClass, BackupNoticeTitle);
    if (script.ShowWizard)
        FWizard = AddWindow(WizardClass, WizardTitle);

    // A negative value means the program does not recover: Hang does not return, and neither does
    // Start. A positive one only delays the event loop by that time.
    if (script.BusyAfterStartMs < 0)
        Hang();
    if (script.BusyAfterStartMs > 0)
        QThread::msleep(script.BusyAfterStartMs);
    return true;
}

// FWindows owns the window and the caller gets a plain pointer, or null when registration fails.
// Parent and handler are set before Register, so the window is complete when others first see it.
TBusWindow* TOstrabelAppStandin::AddWindow(const QString& className, const QString& title,
                                           TBusWindow* parent) {
    auto window = std::make_unique<TBusWindow>(className, title);
    if (parent)
        window->SetParentWindow(parent->Handle());
    TBusWindow* raw = window.get();
    // The plain pointer stays good when the unique_ptr moves into FWindows, as the window itself
    // does not move.
    window->SetHandler(
        [this, raw](const TWindowMessage& m) -> std::optional<int64_t> { return Answer(raw, m); });
    if (!window->Register())
        return nullptr;
    Journal(QStringLiteral("window"), className + u' ' + title);
    FWindows.push_back(std::move(window));
    return raw;
}

// Takes the field by reference and clears it, so that it does not keep pointing to a window that
// is about to be deleted.
void TOstrabelAppStandin::RemoveWindow(TBusWindow*& window) {
    if (!window)
        return;
    for (auto it = FWindows.begin(); it != FWindows.end(); ++it)
        if (it->get() == window) {
            // Its own handler may be running: it goes once the event loop is back.
            it->release()->deleteLater();
            FWindows.erase(it);
            break;
        }
    window = nullptr;
}

// There is one list at a time; a further Select while it is open neither adds a window nor starts
// another pick.
void TOstrabelAppStandin::ShowKoujiList() {
    if (FKoujiList)
        return;
    FKoujiList = AddWindow(DialogClass, KoujiListTitle);
    const QString pick = Script().PickOnSelect;
    if (pick.isEmpty())
        return;
    // By the time the timer fires the list may have been closed or the program told to quit, so
    // both windows are checked again.
    QTimer::singleShot(PickDelayMs, this, [this, pick] {
        if (!FBookShelf || !FKoujiList)
            return;
        Journal(QStringLiteral("picked"), pick);
        // The title changes before the list goes, so whoever waits for the list to vanish finds
        // the new bookshelf in the title.
        FBookShelf->SetTitle(MainTitle + QStringLiteral(" - ") + pick);
        RemoveWindow(FKoujiList);
    });
}

void TOstrabelAppStandin::CloseWindowFor(TBusWindow* window) {
    // The title is read while the window is still in use, before it is given up below.
    Journal(QStringLiteral("closed"), window->Title());
    // Goes through the addresses of the fields, so RemoveWindow clears the very field that held
    // the window.
    for (TBusWindow** slot : {&FKoujiList, &FInfo, &FBackupNotice, &FWizard})
        if (*slot == window)
            RemoveWindow(*slot);
    if (window == FQuestion) {
        // May point to one of the two buttons, so it is cleared along with them.
        FPressed = nullptr;
        RemoveWindow(FYes);
        RemoveWindow(FNo);
        RemoveWindow(FQuestion);
    }
}

void TOstrabelAppStandin::Quit() {
    Journal(QStringLiteral("quit"));
    // Deletion is put off because the call may come from the handler of one of these windows, as
    // with WM_CLOSE on the bookshelf. The fields only point into FWindows and are cleared with it.
    // The timer of zero lets the handler return its result before the event loop ends.
    while (!FWindows.empty()) {
        FWindows.back().release()->deleteLater();
        FWindows.pop_back();
    }
    FBookShelf = FKoujiList = FInfo = FBackupNotice = FWizard = FQuestion = FYes = FNo = FPressed = nullptr;
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void TOstrabelAppStandin::Hang() const {
    Journal(QStringLiteral("hanging"));
    // Counted from the start of the program, not from this call: with a lifetime of 60000, a hang
    // that begins after 20000 lasts another 40000.
    const int64_t end = FStartedMs + Script().LifetimeMs;
    while (NowMs() < end)
        QThread::msleep(50);
    // Leaves without destructors and without a quit line in the journal, so a hang can be told
    // from an orderly end.
    std::_Exit(3);
}

// Handles the messages of all windows: first the window decides, then the message. The script is
// read anew for each message. Anything not handled is answered with 0.
int64_t TOstrabelAppStandin::Answer(TBusWindow* window, const TWindowMessage& message) {
    using namespace WindowMessage;
    const TOstrabelAppScript script = Script();
    if (window == FBookShelf) {
        if (message.Msg == FSelect) {
            // An open notice or wizard blocks the bookshelf as a modal dialog would. The sender
            // gets the same 0 either way, so only the journal shows the difference.
            if (FInfo || FBackupNotice || FWizard) {
                Journal(QStringLiteral("Select"), QStringLiteral("ignored behind a dialog"));
                return 0;
            }
            Journal(QStringLiteral("Select"));
            ShowKoujiList();
            return 0;
        }
        // The delay blocks the thread, so the sender waits for it. Select and WM_CLOSE are not
        // delayed.
        if (message.Msg == FQueryDrop || message.Msg == FDoDrop || message.Msg == FAddPhoto) {
            if (script.AnswerDelayMs > 0)
                QThread::msleep(script.AnswerDelayMs);
        }
        if (message.Msg == FQueryDrop) {
            if (script.QueryDrop == u"hang")
                Hang();
            int64_t answer = script.QueryDrop == u"accept" ? OstrabelDropAcknowledge : 1;
            // The first queries get 0 whatever QueryDrop says. With QueryDropZeros at 2 and the
            // counter at 0, the third query is the first to get the scripted answer. A new script
            // does not reset the counter.
            if (FZerosGiven < script.QueryDropZeros) {
                ++FZerosGiven;
                answer = 0;
            }
            Journal(QStringLiteral("QueryDropKaisou"), QString::number(answer));
            return answer;
        }
        if (message.Msg == FDoDrop)
            return OnDoDrop(script, message);
        if (message.Msg == FAddPhoto)
            return OnAddPhoto(script, message);
        if (message.Msg == WM_CLOSE) {
            // An open wizard holds the bookshelf open even when RefuseClose is off, so it has to
            // be closed first.
            if (FWizard || script.RefuseClose) {
                Journal(QStringLiteral("close refused"), window->Title());
                return 0;
            }
            Journal(QStringLiteral("closed"), window->Title());
            Quit();
        }
        return 0;
    }
    // The wizard closes at once or asks first. While the question is open, a further WM_CLOSE adds
    // no second one.
    if (window == FWizard && message.Msg == WM_CLOSE) {
        if (!script.WizardAsks) {
            CloseWindowFor(window);
        } else if (!FQuestion) {
            FQuestion = AddWindow(DialogClass, QuestionTitle);
            FYes = AddWindow(ButtonClass, YesTitle, FQuestion);
            FNo = AddWindow(ButtonClass, NoTitle, FQuestion);
        }
        return 0;
    }
    if (window == FYes || window == FNo) {
        if (message.Msg == WM_LBUTTONDOWN)
            FPressed = window;
        // A click counts only when the button goes down and up on the same window; down on one and
        // up on the other does nothing.
        if (message.Msg == WM_LBUTTONUP && FPressed == window) {
            // Kept before the question is closed, since that clears FYes and FNo and the
            // comparison would then fail for either button.
            const bool yes = window == FYes;
            Journal(QStringLiteral("button"), window->Title());
            CloseWindowFor(FQuestion);
            if (yes && FWizard)
                CloseWindowFor(FWizard);
        }
        return 0;
    }
    // Closing the question this way answers nothing, and the wizard stays open.
    if (message.Msg == WM_CLOSE &&
        (window == FKoujiList || window == FInfo || window == FBackupNotice || window == FQuestion))
        CloseWindowFor(window);
    return 0;
}

int64_t TOstrabelAppStandin::OnDoDrop(const TOstrabelAppScript& script, const TWindowMessage& message) {
    if (script.DoDrop == u"hang")
        Hang();
    const QString text = ClipboardText(message.CopyData);
    // Looks at the raw bytes, because ClipboardText gives the same text with or without the
    // closing zero.
    const bool terminated = message.CopyData.endsWith(QByteArray(2, '\0'));
    if (message.CopyDataValue != FClipboardFormat || !terminated || script.DoDrop == u"refuse") {
        Journal(QStringLiteral("DoDropKaisou"), QStringLiteral("0\t") + text);
        return 0;
    }
    // The first line names the bookshelf and the rest are the hierarchy lines of the album. At
    // least one of them is needed, since the last one becomes the album's name.
    QStringList lines = text.split(u'\n');
    const QString bookShelf = FindBookShelfFolder(script.DataFolder, lines.takeFirst());
    if (bookShelf.isEmpty() || lines.isEmpty()) {
        Journal(QStringLiteral("DoDropKaisou"), QStringLiteral("0\t") + text);
        return 0;
    }
    // Acknowledged before any album exists. With "ignore" it ends there: the sender is told yes,
    // but no album appears.
    Journal(QStringLiteral("DoDropKaisou"), QString::number(OstrabelDropAcknowledge) + u'\t' + text);
    if (script.DoDrop == u"ignore")
        return OstrabelDropAcknowledge;
    // The number is chosen now, even when the album is made later. The text Shelf, A, B gives an
    // album named B with the lines A and B.
    const QString folder = NextAlbumFolder(bookShelf);
    // Captures copies, because the timer may run it after this call has returned.
    const auto make = [folder, lines] { MakeAlbum(folder, lines.last(), lines); };
    if (script.AlbumDelayMs > 0)
        QTimer::singleShot(script.AlbumDelayMs, this, make);
    else
        make();
    return OstrabelDropAcknowledge;
}

int64_t TOstrabelAppStandin::OnAddPhoto(const TOstrabelAppScript& script, const TWindowMessage& message) {
    if (script.AddPhoto == u"hang")
        Hang();
    const QString text = ClipboardText(message.CopyData);
    // Every result goes through here, so the journal holds the count sent, the code and the text
    // for refusals too.
    const auto answer = [&](int64_t code) {
        Journal(QStringLiteral("AddPhoto"),
                QString::number(message.LParam) + u'\t' + QString::number(code) + u'\t' + text);
        return code;
    };
    if (message.CopyDataValue != FClipboardFormat || script.AddPhoto == u"refuse")
        return answer(Refused);
    QStringList parts = text.split(u'\n');
    // The text is the bookshelf, the hierarchy lines, the word FILE and the photo paths. For
    // Shelf, A, B, FILE, p1, p2 the index is 3, so the lines are A and B and the photos start at
    // 4. An index of 0 leaves no bookshelf name and -1 means no FILE line; both are refused.
    const qsizetype fileHead = parts.indexOf(QStringLiteral("FILE"));
    if (fileHead < 1)
        return answer(Refused);
    const QString bookShelf = FindBookShelfFolder(script.DataFolder, parts.first());
    const QStringList lines = parts.mid(1, fileHead - 1);
    const QStringList photos = parts.mid(fileHead + 1);
    QString album;
    // An album matches only when its lines agree in number, order and spelling. The first match in
    // folder order is taken.
    if (!bookShelf.isEmpty())
        for (const QString& folder : SubFolders(bookShelf))
            if (AlbumLines(folder) == lines) {
                album = folder;
                break;
            }
    if (album.isEmpty())
        return answer(NoAlbum);
    // LParam carries the sender's own count, which must agree with the paths in the text.
    if (photos.size() != message.LParam)
        return answer(CountDiffers);
    // All paths are checked before the first copy, so a missing photo leaves the album as it was.
    for (const QString& photo : photos)
        if (!QFileInfo(photo).isFile())
            return answer(PhotoMissing);
    for (const QString& photo : photos) {
        const QFileInfo source(photo);
        QString target = album + u'/' + source.fileName();
        // A name already taken gets a number instead of replacing the file: p.jpg becomes
        // p(1).jpg, then p(2).jpg. This also keeps apart photos of one name from different
        // folders.
        for (int n = 1; QFileInfo::exists(target); ++n)
            target =
                album + u'/' + source.completeBaseName() + QStringLiteral("(%1).").arg(n) + source.suffix();
        QFile::copy(photo, target);
        // Looks beside the source photo, not in the album: the xml and txt files of the same base
        // name are noted but not copied.
        const QString base = source.path() + u'/' + source.completeBaseName();
        Journal(QStringLiteral("photo"), photo + QStringLiteral("\txml=%1\ttxt=%2")
                                                     .arg(QFileInfo::exists(base + QStringLiteral(".xml")))
                                                     .arg(QFileInfo::exists(base + QStringLiteral(".txt"))));
    }
    return answer(Accepted);
}

// Compares names without outer blanks but with case. An empty data folder must stop here, because
// QDir takes an empty path for the current folder.
QString TOstrabelAppStandin::FindBookShelfFolder(const QString& dataFolder, const QString& name) const {
    if (dataFolder.isEmpty())
        return QString();
    for (const QString& folder : SubFolders(dataFolder))
        if (BookShelfName(folder) == name.trimmed())
            return folder;
    return QString();
}

// ---- the album builder

int RunAlbumBuilderStandin(const QStringList& arguments) {
    QJsonObject script;
    if (const QString path = qEnvironmentVariable(AlbumBuilderScriptVariable); !path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            script = QJsonDocument::fromJson(file.readAll()).object();
    }
    // Read before any waiting, so the journal shows the list as it was when the builder was
    // called.
    QByteArray listBytes;
    int listFolderPermissions = 0;
    if (arguments.size() == 4 && arguments[2] == u"-addPhotoCsv") {
        QFile list(arguments[3]);
        if (list.open(QIODevice::ReadOnly))
            listBytes = list.readAll();
        listFolderPermissions = int(QFileInfo(QFileInfo(arguments[3]).path()).permissions());
    }
    // Written before the waits and the scripted exit, so a run that is killed or made to fail is
    // still recorded. The list is code page text and goes in as hex to keep its bytes exact;
    // compact JSON keeps a run on one line.
    if (const QString journal = qEnvironmentVariable(AlbumBuilderJournalVariable); !journal.isEmpty())
        AppendLine(journal, QJsonDocument(QJsonObject{{"args", QJsonArray::fromStringList(arguments)},
                                                      {"list", QString::fromLatin1(listBytes.toHex())},
                                                      {"listFolder", listFolderPermissions}})
                                .toJson(QJsonDocument::Compact));
    if (const int delay = script.value("DelayMs").toInt(); delay > 0)
        QThread::msleep(delay);
    if (const int hang = script.value("HangMs").toInt(); hang > 0)
        QThread::msleep(hang);
    // A slow builder: busy until the test lets it go, two minutes at the most.
    if (const QString until = script.value("UntilFile").toString(); !until.isEmpty())
        for (int waited = 0; waited < 120000 && !QFileInfo::exists(until); waited += 20)
            QThread::msleep(20);
    // Asks for the key rather than its value, so a scripted 0 also ends the run here, with no
    // album made and no argument checked.
    if (script.contains("ExitCode"))
        return script.value("ExitCode").toInt();

    if (arguments.size() != 4)
        return 1;
    if (arguments[0] == u"-makeAlbumRoot" && arguments[2] == u"-makeAlbumName") {
        const QString bookShelf = arguments[1];
        if (!QFileInfo(bookShelf + QStringLiteral("/BKSPROF.DAT")).isFile())
            return 2;
        // With MakeNothing the run still reports success, though no album appears.
        if (!script.value("MakeNothing").toBool())
            MakeAlbum(NextAlbumFolder(bookShelf), arguments[3], {});
        return 0;
    }
    if (arguments[0] == u"-addPhotoAlbumRoot" && arguments[2] == u"-addPhotoCsv") {
        const QString album = arguments[1];
        if (!QFileInfo(album + QStringLiteral("/MMalbum")).isFile())
            return 2;
        if (!QFileInfo(arguments[3]).isFile())
            return 3;
        // The names are relative to the album and the photos must already lie there, as nothing is
        // copied. An empty list gives one empty name, which is no file, and so ends with 4.
        for (const QString& name : AnsiToUnicode(listBytes).split(u','))
            if (!QFileInfo(album + u'/' + name).isFile())
                return 4;
        return 0;
    }
    return 1;
}

// ---- the test side

TOstrabelAppProgram::TOstrabelAppProgram(const TOstrabelInstall& install)
    : FProgramPath(install.Folder() + QStringLiteral("/QVADRIM")) {
    // Neither link nor QFile::copy replaces an existing file, so one left from before has to go
    // first.
    QFile::remove(FProgramPath);
    // A link of the same file, so the running process's executable is the install's.
    if (::link(QFile::encodeName(BuiltProgram()).constData(), QFile::encodeName(FProgramPath).constData()) !=
            0 &&
        !QFile::copy(BuiltProgram(), FProgramPath))
        throw std::runtime_error("cannot install the album-program stand-in");
    QFile::setPermissions(FProgramPath, QFile::permissions(FProgramPath) | QFileDevice::ExeOwner);
}

TOstrabelAppProgram::~TOstrabelAppProgram() {
    // Start detaches the process, so without this it would outlive the object until its lifetime
    // runs out.
    KillAll();
}

QString TOstrabelAppProgram::BuiltProgram() {
    return QStringLiteral(TARVISOL_BINARY_DIR "/tests/ostrabel_app");
}

QString TOstrabelAppProgram::ProgramPath() const {
    return FProgramPath;
}

void TOstrabelAppProgram::WriteScript(const TOstrabelAppScript& script) const {
    // Written aside and renamed: the running program reads it before each message.
    const QString path = FProgramPath + QStringLiteral(".script.json");
    testsupport::WriteFileBytes(path + QStringLiteral(".new"), script.ToJson());
    // QFile::rename does not overwrite, so the old script has to make way first.
    QFile::remove(path);
    QFile::rename(path + QStringLiteral(".new"), path);
}

// A process id means only that the process was launched, not that it takes messages yet; 0 means
// the launch failed.
int64_t TOstrabelAppProgram::Start() const {
    qint64 pid = 0;
    return QProcess::startDetached(FProgramPath, {}, QString(), &pid) ? pid : 0;
}

bool TOstrabelAppProgram::WaitUntilRunning(int timeoutMs) const {
    // Its bookshelf window comes before its notices; only once it takes input
    // has it shown everything it shows at start.
    const TPeerProcessCheck ours = [this](int64_t pid) {
        // Compares the executable of the process, so the window of another install with the same
        // class is not taken for this one.
        return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == FProgramPath;
    };
    // Limits a single try. A program that is still busy just leads to another try until timeoutMs
    // is over.
    constexpr int AnswerWaitMs = 1000;
    return testsupport::WaitUntil(
        [&] {
            for (const TWindowInfo& info : EnumWindows())
                if (info.ClassName == MainClass && ours(info.ProcessId) &&
                    WindowAnswers(info.Handle, AnswerWaitMs, ours))
                    return true;
            return false;
        },
        timeoutMs);
}

// Removing the file is enough: Journal reads a missing one as no lines, and the next entry creates
// it again.
void TOstrabelAppProgram::ClearJournal() const {
    QFile::remove(FProgramPath + QStringLiteral(".journal"));
}

QStringList TOstrabelAppProgram::Journal() const {
    QFile file(FProgramPath + QStringLiteral(".journal"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // The line break after the last entry leaves an empty piece behind, which is no entry.
    lines.removeAll(QString());
    return lines;
}

QStringList TOstrabelAppProgram::JournalOf(const QString& event) const {
    QStringList found;
    // The detail is everything after the first tab. An entry of AddPhoto thus comes back as count,
    // code and text, still parted by tabs.
    for (const QString& line : Journal())
        if (line.section(u'\t', 0, 0) == event)
            found << Unescaped(line.section(u'\t', 1));
    return found;
}

std::vector<int64_t> TOstrabelAppProgram::Processes() const {
    std::vector<int64_t> found;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        // Only the folders of /proc whose names are numbers stand for processes. When the exe link
        // cannot be read, the comparison fails and the process is left out.
        const int64_t pid = name.toLongLong(&ok);
        if (ok && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == FProgramPath)
            found.push_back(pid);
    }
    return found;
}

// Uses SIGKILL because a hanging program would not react to WM_CLOSE. It then waits up to ten
// seconds for the processes to go, so a following start does not meet the old windows.
void TOstrabelAppProgram::KillAll() const {
    for (const int64_t pid : Processes())
        ::kill(pid_t(pid), SIGKILL);
    testsupport::WaitUntil([this] { return Processes().empty(); }, 10000);
}

TAlbumBuilderProgram::TAlbumBuilderProgram(const QString& folder) : FFolder(folder) {
    QDir().mkpath(folder);
    QFile::link(BuiltProgram(), folder + QStringLiteral("/OstraAlbumBuilder"));
    // The builder inherits these variables from this process, so they must be set before it is
    // launched. They hold for the whole process: a later instance turns them to its own folder.
    qputenv(AlbumBuilderScriptVariable, ScriptPath().toUtf8());
    qputenv(AlbumBuilderJournalVariable, JournalPath().toUtf8());
}

QString TAlbumBuilderProgram::BuiltProgram() {
    return QStringLiteral(TARVISOL_BINARY_DIR "/tests/ostra_album_builder");
}

QString TAlbumBuilderProgram::ScriptPath() const {
    return FFolder + QStringLiteral("/OstraAlbumBuilder.script.json");
}

QString TAlbumBuilderProgram::JournalPath() const {
    return FFolder + QStringLiteral("/OstraAlbumBuilder.journal");
}

void TAlbumBuilderProgram::WriteScript(const QByteArray& json) const {
    testsupport::WriteFileBytes(ScriptPath(), json);
}

// Gives the runs in the order they were journaled, or none when the builder has not been called.
// The list bytes come back from hex exactly as the builder read them.
std::vector<TAlbumBuilderProgram::TRun> TAlbumBuilderProgram::Runs() const {
    std::vector<TRun> runs;
    QFile file(JournalPath());
    if (!file.open(QIODevice::ReadOnly))
        return runs;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        TRun run;
        for (const QJsonValue& v : o.value("args").toArray())
            run.Arguments << v.toString();
        run.ListBytes = QByteArray::fromHex(o.value("list").toString().toLatin1());
        run.ListFolderPermissions = QFileDevice::Permissions(o.value("listFolder").toInt());
        runs.push_back(run);
    }
    return runs;
}

} // namespace standins
