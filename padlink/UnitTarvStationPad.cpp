/*
 * Runs jobs on a tablet by exchanging small files over its WPD storage: the PC writes a request,
 * the app answers by deleting or writing files, and the code looks for that by polling.
 * FindPadFolders has to run first, as it connects and fills in the folder ids the other steps use.
 * LockTarvisolPad then announces a backup or restore and UnLockTarvisolPad ends it. FIsPad3
 * chooses between two layouts, JSON action files in the connect folder or files in the exchange
 * folder. ScanPadFiles picks the matching wait and carries its progress on to 100.
 */
#include "padlink/UnitTarvStationPad.h"

#include "Log/UnitCorvelLogFile.h"
#include "WPD/WPDStorage.h"
#include "padlink/UnitPad3ActionJson.h"
#include "padlink/UnitPad3Utils.h"
#include "padlink/UnitPadLayout.h"
#include "padlink/UnitPadStorage.h"
#include "padlink/UnitTarvStationUtils.h"
#include "platform/DateUtils.h"
#include "platform/Json.h"
#include "platform/ProcForTesting.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <cmath>

namespace {

namespace Text {
const char16_t* const UnknownLockType = u"unknown pad Lock type.";
const char16_t* const UnknownTodoType = u"unknown pad todo type.";
const char16_t* const FolderNotFound = u"%s folder not found.";
const char16_t* const DcimNotFound = u"DCIM folder not found.";
const char16_t* const TarvisolPadNotFound = u"TarvisolPad folder not found.";
const char16_t* const GetFolderIdFailed = u"get %s folderId is failed.";
const char16_t* const Busy = u"TarvisolPadが作業中です。";
const char16_t* const NoAnswer = u"TarvisolPadの応答がありません。";
const char16_t* const SendStartFailed = u"can not send action_start.json.";
const char16_t* const SendConnectFailed = u"can not send TarvStation_connect.";
const char16_t* const SendResumeFailed = u"can not send action_resume.json.";
const char16_t* const SendToDoFailed = u"can not send scanFileRequest.";
const char16_t* const SendMediaScanFailed = u"can not send action_mediascan.json.";
const char16_t* const ScanFailed = u"TarvisolPad scanFile failed.";
const char16_t* const SendStreamFailed = u"send stream failed. (%s raised : %s)";
} // namespace Text

const QString Category = QStringLiteral("TTarvStationPad");
// One look every 100 ms makes ten a second. The factors of 10 that turn seconds into polls in the
// waits below rest on this value.
constexpr unsigned PollMs = 100;
// Looks at the tablet before a job counts as not taken, and for the app's time-out.
constexpr int64_t TakePolls = 50;
// About 10 seconds of polling.
constexpr int MediaScanPolls = 100;
// The climb after the app's scan.
constexpr int RampSteps = 20;
// With 20 steps the climb takes about one second.
constexpr unsigned RampSleepMs = 50;
// The files the PC itself writes into tarvisol/connect.
const QStringList PcHandshakeFiles = {Pad3Layout::ActionStartFile, Pad3Layout::ActionResumeFile,
                                      Pad3Layout::ActionMediaScanFile};

QString T(const char16_t* text) {
    return QString::fromUtf16(text);
}

TProcForTesting<TTarvStationPad::TSleepProc> SleepForTesting;

QString LockTypeText(TPadLockType plt) {
    switch (plt) {
    case TPadLockType::pltBackup:
        return QStringLiteral("backup");
    case TPadLockType::pltRestore:
        return QStringLiteral("restore");
    }
    throw ETarvStationPadError(T(Text::UnknownLockType));
}

QString TodoTypeText(TPadTodoType ptd) {
    switch (ptd) {
    case TPadTodoType::ptdRestart:
        return QStringLiteral("restart_removeLastKokubanInfo");
    case TPadTodoType::ptdScanFile:
        return QStringLiteral("scanfile");
    }
    throw ETarvStationPadError(T(Text::UnknownTodoType));
}

// The progress of the waits: polls against the current limit.
class TWaitProgress {
public:
    explicit TWaitProgress(const TPadToDoCallback& callback) : FCallback(callback) {}
    // Gives the share of the limit used so far in percent, rounded. With a limit of 60 seconds,
    // poll 300 is 30 seconds in: 300 * 10 / 60 = 50. A limit of 0 or less reports nothing.
    void Report(int64_t polls, int64_t limitSeconds) {
        if (limitSeconds <= 0)
            return;
        const auto p = int64_t(std::trunc(double(polls) * 10.0 / double(limitSeconds) + 0.5));
        // The app may raise the limit during a wait, which makes the percentage fall. Lower or
        // equal values are held back, so the progress does not run backwards. FLast starts at -1
        // to let the first 0 through.
        if (p <= FLast)
            return;
        FLast = std::min<int64_t>(p, 100);
        if (FCallback)
            FCallback(int32_t(FLast));
    }

private:
    // Held by reference, so the callback has to outlive this object; in the waits below it is the
    // caller's own argument.
    const TPadToDoCallback& FCallback;
    int64_t FLast = -1;
};

// Bounds a time that came from the tablet. A negative one becomes 0, which RequestPadToDo takes as
// no time given.
int64_t CapAppSeconds(int64_t seconds) {
    return std::clamp<int64_t>(seconds, 0, TTarvStationPad::MaxAppLimitSeconds);
}

} // namespace

TTarvStationPad::TTarvStationPad(const QString& ADeviceId, const QString& ASerial, bool IsPad3)
    : FDevicePnpId(ADeviceId), FDeviceSerial(ASerial), FIsPad3(IsPad3),
      FStorage(std::make_unique<TWPDStorage>(ADeviceId)) {}

TTarvStationPad::~TTarvStationPad() = default;

QString TTarvStationPad::TarvCameraFolderName() {
    return Pad2Layout::CameraFolder;
}

QString TTarvStationPad::TarvisolFolderName() {
    return Pad3Layout::TarvisolFolder;
}

QString TTarvStationPad::MamezuFolderName() {
    return Pad2StationFiles::MamezuFolder;
}

void TTarvStationPad::SetSleepProcForTesting(TSleepProc Proc) {
    SleepForTesting.Set(std::move(Proc));
}

void TTarvStationPad::Sleep(unsigned milliseconds) {
    if (const TSleepProc proc = SleepForTesting.Get())
        proc(milliseconds);
    else
        ::Sleep(milliseconds);
}

// The exchange folder's id is filled in only for the older layout, so a Pad3 tablet, or one whose
// folders have not been looked up yet, answers false. A look that fails also counts as not
// working.
bool TTarvStationPad::IsWorking() {
    if (FExchangeFolderId.isEmpty())
        return false;
    return FileThere(FExchangeFolderId, Pad2StationFiles::PadWorking, false);
}

QString TTarvStationPad::FindOrCreateFolder(const QString& AParentId, const QString& AName) {
    QString id = FStorage->FindSubFolderId(AParentId, AName);
    if (id.isEmpty())
        id = FStorage->CreateNewFolder(AParentId, AName);
    if (id.isEmpty())
        throw ETarvStationPadError(Format(Text::GetFolderIdFailed, {AName}));
    return id;
}

QString TTarvStationPad::FindFile(const QString& AFolderId, const QString& AName) {
    return FStorage->FindSubFileId(AFolderId, AName);
}

// FailingAnswer is what a failed look counts as. Waits for a file to vanish pass true, so that a
// read error is not mistaken for the app having taken the file; waits for one to appear pass false
// and simply look again.
bool TTarvStationPad::FileThere(const QString& AFolderId, const QString& AName, bool FailingAnswer) {
    try {
        return !FindFile(AFolderId, AName).isEmpty();
    } catch (const std::exception&) {
        return FailingAnswer;
    }
}

void TTarvStationPad::DeleteFile(const QString& AFolderId, const QString& AName) {
    // Same-named copies may lie there; each goes. The bound keeps a device
    // that refuses the delete from holding us here.
    for (int i = 0; i < 16; ++i) {
        const QString id = FindFile(AFolderId, AName);
        if (id.isEmpty() || !FStorage->Delete(id, false))
            return;
    }
}

// Logs an exception and returns false instead of passing it on, so each caller can raise the error
// that names its own file.
bool TTarvStationPad::SendBytes(const QString& AFolderId, const QString& AName, const QByteArray& ABytes) {
    try {
        rtl::TMemoryStream stream;
        stream.WriteBuffer(ABytes);
        // Writing left the position at the end; the send has to start at the first byte.
        stream.SetPosition(0);
        return FStorage->SendStream(AFolderId, AName, &stream);
    } catch (const Exception& e) {
        AddLog(Category, Format(Text::SendStreamFailed, {e.ClassName(), e.Message()}));
    } catch (const std::exception& e) {
        AddLog(Category, Format(Text::SendStreamFailed, {QStringLiteral("Exception"), QString::fromLocal8Bit(e.what())}));
    }
    return false;
}

void TTarvStationPad::FindPadFolders(bool NeedMamezuFolder) {
    // Each call makes a new connection and looks the ids up again. A missing Tarvisol folder on a
    // Pad3 tablet or a missing DCIM folder on an older one is an error, while the folders below
    // them, and the older layout's root TarvisolPad folder, are created when absent.
    FStorage = PadStorage::Connect<ETarvStationPadError>(FDevicePnpId);
    if (FIsPad3) {
        FTarvisolFolderId = FStorage->FindRootFolderId(Pad3Layout::TarvisolFolder);
        if (FTarvisolFolderId.isEmpty())
            throw ETarvStationPadError(Format(Text::FolderNotFound, {Pad3Layout::TarvisolFolder}));
        FConnectFolderId = FindOrCreateFolder(FTarvisolFolderId, Pad3Layout::ConnectFolder);
        return;
    }
    FDcimFolderId = FStorage->FindRootFolderId(Pad2Layout::DcimFolder);
    if (FDcimFolderId.isEmpty())
        throw ETarvStationPadError(T(Text::DcimNotFound));
    FTarvCameraFolderId = FindOrCreateFolder(FDcimFolderId, Pad2Layout::CameraFolder);
    FTarvPadFolderId = FStorage->FindRootFolderId(Pad2Layout::TarvisolPadFolder);
    if (FTarvPadFolderId.isEmpty())
        FTarvPadFolderId = FStorage->CreateNewRootFolder(Pad2Layout::TarvisolPadFolder);
    if (FTarvPadFolderId.isEmpty())
        throw ETarvStationPadError(T(Text::TarvisolPadNotFound));
    FExchangeFolderId = FindOrCreateFolder(FTarvPadFolderId, Pad2StationFiles::ExchangeFolder);
    // Emptied when not asked for, so that an id from an earlier call does not linger.
    FMamezuFolderId = NeedMamezuFolder ? FindOrCreateFolder(FTarvPadFolderId, Pad2StationFiles::MamezuFolder)
                                       : QString();
}

void TTarvStationPad::LockTarvisolPad(TPadLockType plt, int LimitSecond) {
    if (FIsPad3) {
        // The busy check comes before the deletes, so a job the app is working on keeps its files
        // when this call is refused.
        if (TPad3Utils::PadIsWorking(*FStorage, true))
            throw ETarvStationPadBussy(T(Text::Busy));
        // Only what the PC left from an earlier job goes; the app's files and
        // packages waiting to be installed stay.
        for (const QString& name : PcHandshakeFiles)
            DeleteFile(FConnectFolderId, name);
        const auto start = TPad3ActionJson::StationStart(
            plt == TPadLockType::pltBackup ? TPad3StationJob::psjBackup : TPad3StationJob::psjRestore, LimitSecond);
        if (!SendBytes(FConnectFolderId, Pad3Layout::ActionStartFile, TPad3ActionJson::Bytes(*start)))
            throw ETarvStationPadError(T(Text::SendStartFailed));
        return;
    }
    if (FileThere(FExchangeFolderId, Pad2StationFiles::PadWorking, false))
        throw ETarvStationPadBussy(T(Text::Busy));
    // The old request files go first, since a send could otherwise leave two files of the same
    // name for the app to find.
    DeleteFile(FExchangeFolderId, Pad2StationFiles::Connect);
    DeleteFile(FExchangeFolderId, Pad2StationFiles::ToDo);
    if (!SendBytes(FExchangeFolderId, Pad2StationFiles::Connect,
                   ConnectFileBytes(plt, TPad3ActionJson::LimitDate(LimitSecond))))
        throw ETarvStationPadError(T(Text::SendConnectFailed));
}

// On a Pad3 tablet the result is sent to the app in the resume file. In the older layout the
// removal of the connect file is the whole message, and AResult plays no part.
void TTarvStationPad::UnLockTarvisolPad(bool AResult) {
    if (FIsPad3) {
        const auto resume = TPad3ActionJson::Resume(AResult);
        if (!SendBytes(FConnectFolderId, Pad3Layout::ActionResumeFile, TPad3ActionJson::Bytes(*resume)))
            throw ETarvStationPadError(T(Text::SendResumeFailed));
        return;
    }
    DeleteFile(FExchangeFolderId, Pad2StationFiles::Connect);
}

// For a backup this gives {"version":1,"date":"...","type":"backup"} followed by one zero byte.
// ADate goes in as it is, without escaping, so it must hold no quotes or backslashes.
QByteArray TTarvStationPad::ConnectFileBytes(TPadLockType plt, const QString& ADate) {
    QByteArray bytes = (QStringLiteral("{\"version\":1,\"date\":\"") + ADate + QStringLiteral("\",\"type\":\"") +
                        LockTypeText(plt) + QStringLiteral("\"}"))
                           .toUtf8();
    bytes.append('\0');
    return bytes;
}

QByteArray TTarvStationPad::ToDoFileBytes(TPadTodoType ptd, const QString& ADate) {
    return (QStringLiteral("{\"version\":1,\"action\":\"") + TodoTypeText(ptd) + QStringLiteral("\",\"date\":\"") +
            ADate + QStringLiteral("\"}"))
        .toUtf8();
}

// Takes the text apart at commas and colons instead of parsing it as JSON, which is enough for a
// flat object: {"version":1,"timeout":120} gives the parts "version":1 and "timeout":120, and so
// 120. A missing timeout or one that is not a number gives 0.
int64_t TTarvStationPad::ReadToDoTimeout(const QByteArray& ABytes) {
    QString text = QString::fromUtf8(ABytes);
    if (text.startsWith(u'{'))
        text.remove(0, 1);
    if (text.endsWith(u'}'))
        text.chop(1);
    for (const QString& part : text.split(u',')) {
        const qsizetype colon = part.indexOf(u':');
        QString key = colon < 0 ? part : part.left(colon);
        key.remove(u'"');
        if (SameText(key, QStringLiteral("timeout")))
            return CapAppSeconds(StrToInt64Def(colon < 0 ? QString() : part.mid(colon + 1), 0));
    }
    return 0;
}

// Goes through up to three waits: until the app takes the job, for a scan until it says how long
// it needs, and until it reports the end. The counter i runs on through all of them, so the limits
// count from the sending of the job. When CanContinue turns false the method returns normally,
// just as on success, so a caller has to ask CanContinue itself to tell the two apart.
void TTarvStationPad::RequestPadToDo(TPadTodoType ptd, int LimitSecond, const TCanContinue& CanContinue,
                                     const TPadToDoCallback& Callback) {
    if (!CanContinue())
        return;
    int64_t limit = LimitSecond;
    int64_t i = 0;
    TWaitProgress progress(Callback);
    progress.Report(i, limit);

    // Built before anything on the tablet changes, because an unknown job type raises here.
    const QByteArray job = ToDoFileBytes(ptd, TPad3ActionJson::LimitDate(LimitSecond));
    DeleteFile(FExchangeFolderId, Pad2StationFiles::ToDo);
    // A completion file left from an earlier job would end the last wait at once.
    DeleteFile(FExchangeFolderId, Pad2StationFiles::ToDoComplete);
    if (!SendBytes(FExchangeFolderId, Pad2StationFiles::ToDo, job))
        throw ETarvStationPadError(T(Text::SendToDoFailed));

    // The app takes the job by deleting it.
    while (CanContinue()) {
        progress.Report(++i, limit);
        if (!FileThere(FExchangeFolderId, Pad2StationFiles::ToDo, true))
            break;
        // Reached at the 51st look, after about 5 seconds of sleeping.
        if (i > TakePolls)
            throw ETarvStationPadNotWork(T(Text::NoAnswer));
        Sleep(PollMs);
    }
    // A scan may take longer than our limit; the app says how long.
    if (ptd == TPadTodoType::ptdScanFile) {
        while (CanContinue()) {
            progress.Report(++i, limit);
            int64_t timeout = 0;
            try {
                const QString id = FindFile(FExchangeFolderId, Pad2StationFiles::ToDoRunning);
                QByteArray bytes;
                if (!id.isEmpty() && PadStorage::TryReadFile(*FStorage, id, bytes) == PadStorage::TReadResult::rrRead)
                    timeout = ReadToDoTimeout(bytes);
            } catch (const std::exception&) {
            }
            if (timeout > 0) {
                limit = timeout;
                break;
            }
            // i carries on from the first wait, so both share the 50 polls: a job taken at poll 20
            // leaves 31 looks here, one taken at poll 51 still gets one. Without an answer the
            // caller's limit stands.
            if (i > TakePolls)
                break;
            Sleep(PollMs);
        }
    }
    while (CanContinue()) {
        progress.Report(++i, limit);
        if (FileThere(FExchangeFolderId, Pad2StationFiles::ToDoComplete, false)) {
            DeleteFile(FExchangeFolderId, Pad2StationFiles::ToDoComplete);
            return;
        }
        // Tested after the look for the completion file, so an end seen on the last poll still
        // counts. With a limit of 60 seconds this raises at poll 601.
        if (i > limit * 10)
            throw ETarvStationPadNotWork(T(Text::NoAnswer));
        Sleep(PollMs);
    }
}

// Sends nothing; it follows the running file the app keeps in the connect folder. The state
// "waiting" ends the wait normally and "error" raises, while another state, or a file that is
// missing or cannot be read, means looking again until the limit is passed.
void TTarvStationPad::WaitPadScanFile(int LimitSecond, const TCanContinue& CanContinue,
                                      const TPadToDoCallback& Callback) {
    if (!CanContinue())
        return;
    int64_t limitSeconds = LimitSecond;
    int64_t limit = limitSeconds * 10;
    int64_t i = 0;
    bool limitTaken = false;
    TWaitProgress progress(Callback);
    progress.Report(i, limitSeconds);

    const QString limitDateName = QStringLiteral("limitDate");
    const QString stateName = QStringLiteral("state");
    while (CanContinue()) {
        progress.Report(++i, limitSeconds);
        std::unique_ptr<TJSONValue> running;
        try {
            const QString id = FindFile(FConnectFolderId, Pad3Layout::ActionRunningFile);
            QByteArray bytes;
            if (!id.isEmpty() && PadStorage::TryReadFile(*FStorage, id, bytes) == PadStorage::TReadResult::rrRead)
                running = TJSONValue::ParseJSONValue(bytes);
        } catch (const std::exception&) {
        }
        if (const auto* object = dynamic_cast<const TJSONObject*>(running.get())) {
            // The first limitDate seen is the one that counts, usable or not, so later changes to
            // the file cannot prolong the wait. One that is not 14 characters long, cannot be read
            // or has already passed leaves the caller's limit in place.
            if (!limitTaken && object->GetValue(limitDateName)) {
                limitTaken = true;
                const TJSONString* limitDate = object->GetString(limitDateName);
                try {
                    if (limitDate && limitDate->Value().size() == 14) {
                        const TDateTime until = TTarvStationUtils::StrToDateEx(limitDate->Value());
                        // TDateTime counts in days, hence the 86400 seconds. The small addition
                        // keeps rounding from costing a second: 119.9999999 gives 120, not 119.
                        const int64_t seconds = int64_t(std::floor((until - Now()) * 86400.0 + 1e-6));
                        if (seconds > 0) {
                            limitSeconds = CapAppSeconds(seconds);
                            limit = limitSeconds * 10;
                        }
                    }
                } catch (const std::exception&) {
                }
            }
            const TJSONString* state = object->GetString(stateName);
            if (state && SameText(state->Value(), QStringLiteral("waiting")))
                return;
            if (state && SameText(state->Value(), QStringLiteral("error")))
                throw ETarvStationPadError(T(Text::ScanFailed));
        }
        if (limit < i)
            throw ETarvStationPadNotWork(T(Text::NoAnswer));
        Sleep(PollMs);
    }
}

// The app takes the request by deleting it. If it has not done so after all the polls, the method
// still returns without an error and the file stays there.
void TTarvStationPad::RequestMediaScan(const QString& APath, bool IsDirectory, const TCanContinue& CanContinue) {
    // A request the app never took is replaced, not doubled.
    DeleteFile(FConnectFolderId, Pad3Layout::ActionMediaScanFile);
    const auto request = TPad3ActionJson::MediaScan(APath, IsDirectory);
    if (!SendBytes(FConnectFolderId, Pad3Layout::ActionMediaScanFile, TPad3ActionJson::Bytes(*request)))
        throw ETarvStationPadError(T(Text::SendMediaScanFailed));
    for (int i = 0; i < MediaScanPolls && CanContinue(); ++i) {
        if (!FileThere(FConnectFolderId, Pad3Layout::ActionMediaScanFile, true))
            return;
        Sleep(PollMs);
    }
}

void ScanPadFiles(TTarvStationPad& APad, int LimitSecond, const TCanContinue& CanContinue,
                  const TPadToDoCallback& AProgress) {
    int32_t start = 0;
    // Remembers the last value the wait reported, so that the climb below starts from there.
    // AProgress is called without a test and must be set.
    const TPadToDoCallback progress = [&](int32_t value) {
        start = value;
        AProgress(value);
    };
    if (APad.IsPad3())
        APad.WaitPadScanFile(LimitSecond, CanContinue, progress);
    else
        APad.RequestPadToDo(TPadTodoType::ptdScanFile, LimitSecond, CanContinue, progress);

    // Spreads what is left to 100 over the 20 steps. From 40 a step is 3, so the reports run 43,
    // 46 and so on up to 100; from 100 a step is 0 and 100 is repeated.
    const float step = float(100 - start) / float(RampSteps);
    for (int i = 1; i <= RampSteps && CanContinue(); ++i) {
        const auto p = int32_t(std::trunc(float(i) * step + 0.5f));
        if (p + start <= 100)
            AProgress(p + start);
        TTarvStationPad::Sleep(RampSleepMs);
    }
}

// Sleeps in slices so that a stop is noticed within about 100 ms. 250 ms become 100, 100 and 50.
void SleepWhile(unsigned AMilliseconds, const TCanContinue& CanContinue) {
    for (unsigned waited = 0; waited < AMilliseconds && CanContinue(); waited += PollMs)
        TTarvStationPad::Sleep(std::min(PollMs, AMilliseconds - waited));
}

bool TTarvStationPadUtils::PadIsWorking(const QString& ADevicePnpId, bool IsPad3) {
    // A Pad3 tablet is not looked at here and counts as not working; LockTarvisolPad makes that
    // check itself.
    if (IsPad3)
        return false;
    try {
        // Uses a connection of its own and creates no folders, so asking changes nothing on the
        // tablet. A missing folder or a failed connection answers false, the same as an idle
        // tablet.
        const auto storage = PadStorage::Connect<ETarvStationPadError>(ADevicePnpId);
        const QString pad = storage->FindRootFolderId(Pad2Layout::TarvisolPadFolder);
        if (pad.isEmpty())
            return false;
        const QString exchange = storage->FindSubFolderId(pad, Pad2StationFiles::ExchangeFolder);
        if (exchange.isEmpty())
            return false;
        return !storage->FindSubFileId(exchange, Pad2StationFiles::PadWorking).isEmpty();
    } catch (const std::exception&) {
        return false;
    }
}
