/*
 * Holds one pending boot command, a mode and a path, and decides which edition of the program
 * carries it out. The process arguments are parsed into it on the first call of State(), and
 * command lines from other processes come in through SetCmdLineData. HandOverBootCommand compares
 * the boot times kept in the registry and, when the other edition's is later, starts that program
 * with the same command. It has to run before WriteBootDateTime, whose new time would make this
 * edition the latest. A process that finds another instance running can use ShowConnectWindow to
 * raise that window and send it the arguments.
 */
#include "foundation/UnitBootUtils.h"

#include "foundation/UnitCopyDataUtils.h"

#include "Log/UnitCorvelLogFile.h"
#include "TarvisolVersion.h"
#include "platform/CommandLine.h"
#include "platform/Registry.h"
#include "platform/StringList.h"
#include "platform/SysUtils.h"

#include <QMutex>
#include <QProcess>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

using TConnectAppType = TBootUtils::TConnectAppType;

// The edition table: each edition's installer application id (a build setting).
const std::array<QString, 2> AppIds = {QStringLiteral(TARVISOL_APP_ID),
                                       QStringLiteral(TARVISOL_OTHER_EDITION_APP_ID)};
const QString AppTitle = QString::fromUtf16(u"Tarvisolコネクト");

const QString LogCategory = QStringLiteral("TBootUtils");
// One per-user key holds a value per edition, named by its application id, so each boot time can
// be compared with the other.
const QString BootKey = QStringLiteral("Software\\Morvi\\Connect\\Boot");
const QString UninstallKeyFormat =
    QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s_is1");
const QString DisplayIcon = QStringLiteral("DisplayIcon");
const QString OpenKeyFailed = QStringLiteral("Reg.OpenKey(%s) failed.");
const QString ValueMissing = QStringLiteral("Reg.Value not exists.(%s)");
const QString StepFailed = QStringLiteral("%s failed.(%s raised : %s)");
const QString LockNotTaken = QStringLiteral("CreateBootMutex: the lock was not taken.(%s)");

// These two names serve both Parse and StartConnectApp, so a change here alters what is understood
// and also what the other edition is sent.
const QString ModeName = QStringLiteral("mode");
const QString PathName = QStringLiteral("path");
const QString CreateBlackboard = QStringLiteral("createBlackboard");
const QString RegisterPhoto = QStringLiteral("registerPhoto");

// The pending command and the unit's lock.
struct TUnitState {
    // Guards the command and also serialises the registry steps below. It is not recursive, so a
    // method that takes it must not be called while it is held.
    QMutex Lock;
    // Atomic because CommandPending reads it without Lock. Outside a locked section both texts are
    // filled when it is true and empty when it is false.
    std::atomic<bool> Pending{false};
    QString Mode;
    QString BksPath;
};

TUnitState& RawState() {
    static TUnitState state;
    return state;
}

// Works on the state it is given instead of calling State(), because it also runs inside State()'s
// call_once, where such a call would wait for itself.
void Parse(TUnitState& state, const QStringList& params) {
    rtl::TStringList list;
    for (const QString& p : params)
        list.Add(p);
    const QString mode = list.Values(ModeName);
    const QString path = list.Values(PathName);
    // An incomplete command returns before anything is touched: "mode=createBlackboard" alone
    // leaves an earlier pending command as it was, while a complete pair replaces it.
    if (mode.isEmpty() || path.isEmpty())
        return;
    QMutexLocker lock(&state.Lock);
    state.Mode = mode;
    state.BksPath = path;
    // Set after both texts, so a thread that sees true finds them already stored.
    state.Pending = true;
}

// The unit's initialisation: the process command line becomes the pending command.
TUnitState& State() {
    static std::once_flag initialised;
    // Threads that come in during the first parse wait for it. The start arguments are therefore
    // in place first and cannot overwrite a command received later.
    std::call_once(initialised, [] { Parse(RawState(), CommandLineParams()); });
    return RawState();
}

// The enum value is the index, with no range check: a new edition needs its id at the same
// position in AppIds.
const QString& AppId(TConnectAppType type) {
    return AppIds[size_t(type)];
}

void LogFailure(const QString& step, const std::exception& e) {
    AddLog(LogCategory, Format(StepFailed, {step, ExceptionClassName(e), ExceptionMessage(e)}));
}

// The platform's date-time registry form: the double's 8 bytes as binary data.
TDateTime ReadDateTime(const TRegistry& reg, const QString& name) {
    const QByteArray bytes = reg.ReadBinaryData(name);
    // The copy below needs exactly 8 bytes. Any other length ends as an exception, which
    // ReadBootLog turns into 0.
    if (bytes.size() != qsizetype(sizeof(TDateTime)))
        throw ERegistryException(QStringLiteral("Invalid data type for '%1'").arg(name));
    TDateTime value;
    std::memcpy(&value, bytes.constData(), sizeof value);
    return value;
}

void WriteDateTime(TRegistry& reg, const QString& name, TDateTime value) {
    reg.WriteBinaryData(name, QByteArray(reinterpret_cast<const char*>(&value), sizeof value));
}

// Doubling the inner quotes lets SetCommaText recover the text: a"b becomes "a""b".
QString Quoted(const QString& text) {
    QString doubled = text;
    doubled.replace(u'"', QStringLiteral("\"\""));
    return u'"' + doubled + u'"';
}

} // namespace

void TBootUtils::ParseBootParams(const QStringList& Params) {
    Parse(State(), Params);
}

void TBootUtils::SetCmdLineData(const QString& CSVCmdText) {
    rtl::TStringList list;
    list.SetCommaText(CSVCmdText);
    ParseBootParams(QStringList(list.begin(), list.end()));
}

// Texts and flag are taken under one lock, so of two callers only one gets the command. The other
// gets false and two empty strings.
bool TBootUtils::ExtractCommand(QString& AMode, QString& ABksPath) {
    TUnitState& state = State();
    QMutexLocker lock(&state.Lock);
    AMode = std::exchange(state.Mode, {});
    ABksPath = std::exchange(state.BksPath, {});
    return state.Pending.exchange(false);
}

void TBootUtils::ClearCommand() {
    TUnitState& state = State();
    QMutexLocker lock(&state.Lock);
    state.Pending = false;
    state.Mode.clear();
    state.BksPath.clear();
}

bool TBootUtils::CommandPending() {
    return State().Pending;
}

bool TBootUtils::IsCreateBlackboard(const QString& AModeText) {
    return SameText(AModeText, CreateBlackboard);
}

bool TBootUtils::IsRegisterPhoto(const QString& AModeText) {
    return SameText(AModeText, RegisterPhoto);
}

// With nothing pending the mode is empty and matches neither name, which gives the last text.
QString TBootUtils::GetCommandModeText() {
    const QString mode = GetCommandMode();
    if (IsCreateBlackboard(mode))
        return QString::fromUtf16(u"黒板の作成");
    if (IsRegisterPhoto(mode))
        return QString::fromUtf16(u"台帳の作成");
    return QString::fromUtf16(u"不明な処理");
}

QString TBootUtils::GetCommandMode() {
    return State().Mode;
}

QString TBootUtils::GetCommandBksPath() {
    return State().BksPath;
}

// The 0 for a missing record loses to any positive time in FindLatestConnectApp, so an edition
// without a record is not chosen over one that has a time.
TDateTime TBootUtils::ReadBootLog(TConnectAppType AppType) {
    QMutexLocker lock(&State().Lock);
    try {
        TRegistry reg(TRootKey::HKEY_CURRENT_USER, RegAccess::KEY_READ);
        if (!reg.OpenKeyReadOnly(BootKey))
            throw EInnerError(Format(OpenKeyFailed, {BootKey}));
        if (!reg.ValueExists(AppId(AppType)))
            throw EInnerError(Format(ValueMissing, {AppId(AppType)}));
        return ReadDateTime(reg, AppId(AppType));
    } catch (const std::exception& e) {
        LogFailure(QStringLiteral("ReadBootLog"), e);
        return 0;
    }
}

// A failure is only logged and the caller goes on; the previously recorded time then stays in
// force.
void TBootUtils::WriteBootLog(TConnectAppType AppType, TDateTime Value) {
    QMutexLocker lock(&State().Lock);
    try {
        TRegistry reg(TRootKey::HKEY_CURRENT_USER);
        if (!reg.OpenKey(BootKey, true))
            throw EInnerError(Format(OpenKeyFailed, {BootKey}));
        WriteDateTime(reg, AppId(AppType), Value);
    } catch (const std::exception& e) {
        LogFailure(QStringLiteral("WriteBootLog"), e);
    }
}

void TBootUtils::WriteBootDateTime() {
    WriteBootLog(TConnectAppType::catQPad, Now());
}

QString TBootUtils::GetConnectAppPath(TConnectAppType AppType) {
    QMutexLocker lock(&State().Lock);
    try {
        // The flag selects the 32-bit registry view, so a 64-bit process also finds an entry
        // written by a 32-bit installer.
        TRegistry reg(TRootKey::HKEY_LOCAL_MACHINE, RegAccess::KEY_READ | RegAccess::KEY_WOW64_32KEY);
        const QString key = Format(UninstallKeyFormat, {AppId(AppType)});
        if (!reg.OpenKeyReadOnly(key))
            throw EInnerError(Format(OpenKeyFailed, {key}));
        if (!reg.ValueExists(DisplayIcon))
            throw EInnerError(Format(ValueMissing, {DisplayIcon}));
        // The value is used whole as a path. With an icon index such as ",0" behind it, the
        // FileExists test in FindLatestConnectApp would fail and the command would stay here.
        return reg.ReadString(DisplayIcon);
    } catch (const std::exception& e) {
        LogFailure(QStringLiteral("GetConnectAppPath"), e);
        return {};
    }
}

TBootUtils::TConnectAppInfo TBootUtils::FindLatestConnectApp() {
    // Read before this start is recorded: the time of this edition's previous start.
    TConnectAppInfo latest{TConnectAppType::catQPad, ReadBootLog(TConnectAppType::catQPad),
                           ApplicationExeName()};
    const TConnectAppInfo other{TConnectAppType::catOtherEdition,
                                ReadBootLog(TConnectAppType::catOtherEdition),
                                GetConnectAppPath(TConnectAppType::catOtherEdition)};
    // With 45000.25 here and 45000.50 there the other edition wins; equal times, such as 0 and 0,
    // keep this one. The path is tested as well because the boot record is separate from the
    // uninstall entry and can exist without it.
    if (other.FBootTime > latest.FBootTime && !other.FAppPath.isEmpty() && FileExists(other.FAppPath))
        latest = other;
    return latest;
}

// Reads the command without taking it, so it is still pending for this instance when the start
// fails.
bool TBootUtils::StartConnectApp(const TConnectAppInfo& Info) {
    // The arguments go to the program as they are; no command line is put together.
    return QProcess::startDetached(
        Info.FAppPath, {ModeName + u'=' + GetCommandMode(), PathName + u'=' + GetCommandBksPath()});
}

bool TBootUtils::HandOverBootCommand() {
    if (!CommandPending())
        return true;
    const TConnectAppInfo latest = FindLatestConnectApp();
    if (latest.FAppType == TConnectAppType::catQPad)
        return true;
    // A failed start lets this instance handle the command itself.
    return !StartConnectApp(latest);
}

std::unique_ptr<TNamedMutex> TBootUtils::CreateBootMutex() {
    auto mutex = std::make_unique<TNamedMutex>(AppId(TConnectAppType::catQPad));
    // Without the lock the program shows nothing, so the log says why.
    if (mutex->State() != TNamedMutex::TState::Created)
        AddLog(LogCategory,
               Format(LockNotTaken, {mutex->FileName().isEmpty()
                                         ? mutex->ErrorText()
                                         : mutex->ErrorText() + QStringLiteral(": ") + mutex->FileName()}));
    // A mutex that another instance holds is still returned, so callers must test its state and
    // not just the pointer.
    if (mutex->State() == TNamedMutex::TState::Failed)
        return nullptr;
    return mutex;
}

QString TBootUtils::GetConnectAppTitle() {
    return AppTitle;
}

TWindowHandle TBootUtils::ActivateWindow(const QString& CName, const QString& WTitle) {
    const TWindowHandle window = FindWindow(CName, WTitle);
    if (window.IsNull())
        return window;
    // SetForegroundWindow alone would leave a minimised window minimised. The restore is limited
    // to that case because it would also take a maximised window back to its normal size.
    if (IsIconic(window)) {
        TWindowMessage restore;
        restore.Msg = WindowMessage::WM_SYSCOMMAND;
        restore.WParam = WindowMessage::SC_RESTORE;
        SendMessage(window, restore);
    }
    SetForegroundWindow(window);
    return window;
}

// An EQWCopyDataError from the sending is not caught here and reaches the caller.
void TBootUtils::ShowConnectWindow(const QString& CName, const QString& WTitle) {
    const TWindowHandle window = ActivateWindow(CName, WTitle);
    if (window.IsNull())
        return;
    const QString text = GetCmdLineCommaText();
    if (!text.isEmpty())
        CopyDataToHWnd(window, text, 0);
}

// Every argument is quoted because comma text also splits at blanks: path=C:\a b is sent as
// "path=C:\a b" and comes out of SetCmdLineData as one item.
QString TBootUtils::GetCmdLineCommaText() {
    QStringList quoted;
    const QStringList params = CommandLineParams();
    for (qsizetype i = 1; i < params.size(); ++i)
        quoted << Quoted(params[i]);
    return quoted.join(u',');
}
