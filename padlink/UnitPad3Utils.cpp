#include "padlink/UnitPad3Utils.h"

#include "Log/UnitCorvelLogFile.h"
#include "WPD/WPDStorage.h"
#include "padlink/UnitPad3ActionJson.h"
#include "padlink/UnitPadLayout.h"
#include "padlink/UnitPadStorage.h"
#include "platform/DateUtils.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

namespace Text {
const char16_t* const FileEmpty = u"%s is empty.";
const char16_t* const NotAnObject = u"%s is not a JSON object.";
const char16_t* const StepIsWorking = u"TPad3Utils.IsWorkingActionJson";
const char16_t* const StepPadIsWorking = u"TPad3Utils.PadIsWorking";
const char16_t* const StepLoad = u"TPad3Utils.LoadActionStartJson";
const char16_t* const LimitDateMember = u"limitDate";
} // namespace Text

constexpr int KoujiFolderDigits = 8;
constexpr double SecondsPerDay = 86400.0;

// The unit lock. It lives as long as the process, so no thread can still hold
// it while it is torn down.
std::recursive_mutex& UnitLock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

QString Text16(const char16_t* text) {
    return QString::fromUtf16(text);
}

// What one hand-shake file says about the app.
enum class TActionJsonState {
    ajsNotLive,    // expired, or an object without a text limitDate
    ajsLive,       // limitDate lies ahead
    ajsUnreadable, // exists but could not be read or parsed: maybe still being written
                   // (also a file larger than any hand-shake file)
};

TActionJsonState ActionJsonState(TWPDStorage& storage, const QString& fileId, const QString& fileName) {
    try {
        const QByteArray bytes = PadStorage::ReadFile<EPad3UtilsError>(storage, fileId, fileName);
        if (bytes.isEmpty())
            throw EPad3UtilsError(Format(Text::FileEmpty, {fileName}));
        const std::unique_ptr<TJSONValue> value = TJSONValue::ParseJSONValueOrThrow(bytes);
        const auto* object = dynamic_cast<const TJSONObject*>(value.get());
        const TJSONString* limitDate = object ? object->GetString(Text16(Text::LimitDateMember)) : nullptr;
        if (!limitDate)
            return TActionJsonState::ajsNotLive;
        // Now, in the form the hand-shake files hold their limits.
        const QString now = TPad3ActionJson::LimitDate(0);
        return limitDate->Value().compare(now, Qt::CaseInsensitive) > 0 ? TActionJsonState::ajsLive
                                                                        : TActionJsonState::ajsNotLive;
    } catch (const std::exception& e) {
        AddErrorLog(Text16(Text::StepIsWorking), e);
        return TActionJsonState::ajsUnreadable;
    }
}

QString RequireFolder(const QString& folderId, const QString& folderName) {
    return PadStorage::RequireFolder<EPad3UtilsError>(folderId, folderName);
}

// When this process first found a hand-shake file unreadable, by device and
// object. Guarded by the unit lock.
struct TUnreadableSighting {
    QString Identity; // the file's time and size as the tablet gave them
    TDateTime FirstSeen = 0;
};
std::map<QString, TUnreadableSighting>& UnreadableSightings() {
    static auto* sightings = new std::map<QString, TUnreadableSighting>;
    return *sightings;
}

QString SightingKey(TWPDStorage& storage, const QString& fileId) {
    QString serial;
    try {
        serial = storage.DeviceSerial();
    } catch (const std::exception&) {
    }
    return serial + u'|' + fileId;
}

void ForgetSighting(TWPDStorage& storage, const QString& fileId) {
    if (UnreadableSightings().empty())
        return;
    UnreadableSightings().erase(SightingKey(storage, fileId));
}

// An unreadable file may be one still being written, by the PC's own send or
// by the app; it counts as busy until it is older than the longest claim the
// system makes. Its age runs from the tablet's time of the file, or from when
// this process first found it unreadable where that is earlier (a tablet whose
// clock runs ahead) or the tablet gives no time.
bool MayStillBeWritten(TWPDStorage& storage, const QString& folderId, const QString& fileId) {
    TDateTime written = 0;
    int64_t size = -1;
    try {
        for (const auto& object : storage.ListupObjects(folderId)) {
            if (object->ObjectId() == fileId) {
                written = object->Date();
                size = object->Size();
                break;
            }
        }
    } catch (const std::exception&) {
    }
    const TDateTime now = Now();
    const QString identity = QString::number(written, 'g', 17) + u'|' + QString::number(size);
    TUnreadableSighting& sighting = UnreadableSightings()[SightingKey(storage, fileId)];
    if (sighting.Identity != identity || sighting.FirstSeen == 0) {
        sighting.Identity = identity;
        sighting.FirstSeen = now;
    }
    const TDateTime since = written > 0 ? std::min(written, sighting.FirstSeen) : sighting.FirstSeen;
    return now < since + TPad3ActionJson::LongestClaimSeconds / SecondsPerDay;
}

// Runs a look-up on the device's own storage under the unit lock; any failure
// answers false.
template <typename Lookup> bool DeviceHas(const QString& devicePnpId, Lookup&& lookup) {
    std::lock_guard lock(UnitLock());
    try {
        const auto storage = PadStorage::Connect<EPad3UtilsError>(devicePnpId);
        return lookup(*storage);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool TPad3Utils::IsPad3Connected(const QString& ADevicePnpId) {
    return DeviceHas(ADevicePnpId, [](TWPDStorage& storage) {
        return !storage.FindRootFolderId(Pad3Layout::TarvisolFolder).isEmpty();
    });
}

bool TPad3Utils::Pad3Manage1Exists(const QString& ADevicePnpId) {
    return DeviceHas(ADevicePnpId, [](TWPDStorage& storage) {
        const QString android = storage.FindRootFolderId(Pad3Layout::AndroidFolder);
        if (android.isEmpty())
            return false;
        const QString data = storage.FindSubFolderId(android, Pad3Layout::AndroidDataFolder);
        return !data.isEmpty() && !storage.FindSubFileId(data, Pad3Layout::Manage1File).isEmpty();
    });
}

bool TPad3Utils::PadIsWorking(TWPDStorage& AWPDStorage, bool ClearActionJson) {
    std::lock_guard lock(UnitLock());
    try {
        const QString tarvisol = RequireFolder(AWPDStorage.FindRootFolderId(Pad3Layout::TarvisolFolder),
                                               Pad3Layout::TarvisolFolder);
        const QString connect = RequireFolder(
            AWPDStorage.FindSubFolderId(tarvisol, Pad3Layout::ConnectFolder), Pad3Layout::ConnectFolder);
        for (const QString& fileName : {Pad3Layout::ActionStartFile, Pad3Layout::ActionRunningFile}) {
            const QString fileId = AWPDStorage.FindSubFileId(connect, fileName);
            if (fileId.isEmpty())
                continue;
            switch (ActionJsonState(AWPDStorage, fileId, fileName)) {
            case TActionJsonState::ajsLive:
                ForgetSighting(AWPDStorage, fileId);
                return true;
            case TActionJsonState::ajsUnreadable:
                if (MayStillBeWritten(AWPDStorage, connect, fileId))
                    return true;
                break;
            case TActionJsonState::ajsNotLive:
                ForgetSighting(AWPDStorage, fileId);
                break;
            }
            if (ClearActionJson && AWPDStorage.Delete(fileId, false))
                ForgetSighting(AWPDStorage, fileId);
        }
        return false;
    } catch (const std::exception& e) {
        AddErrorLog(Text16(Text::StepPadIsWorking), e);
        return false;
    }
}

bool TPad3Utils::PadIsWorking(const QString& ADevicePnpId, bool ClearActionJson) {
    try {
        const auto storage = PadStorage::Connect<EPad3UtilsError>(ADevicePnpId);
        return PadIsWorking(*storage, ClearActionJson);
    } catch (const std::exception& e) {
        AddErrorLog(Text16(Text::StepLoad), e);
        return false;
    }
}

std::unique_ptr<TJSONObject> TPad3Utils::GetKoujiDataJson(TWPDStorage& AWPDStorage,
                                                          const QString& ATarvisolFolderId) {
    const QString fileId = AWPDStorage.FindSubFileId(ATarvisolFolderId, Pad3Layout::KoujiDataFile);
    if (fileId.isEmpty())
        return nullptr;
    return ParseKoujiDataJson(
        PadStorage::ReadFile<EPad3UtilsError>(AWPDStorage, fileId, Pad3Layout::KoujiDataFile));
}

std::unique_ptr<TJSONObject> TPad3Utils::GetKoujiDataJsonEx(TWPDStorage& AWPDStorage) {
    const QString tarvisol = AWPDStorage.FindRootFolderId(Pad3Layout::TarvisolFolder);
    return tarvisol.isEmpty() ? nullptr : GetKoujiDataJson(AWPDStorage, tarvisol);
}

std::unique_ptr<TJSONObject> TPad3Utils::ParseKoujiDataJson(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return nullptr;
    std::unique_ptr<TJSONValue> value = TJSONValue::ParseJSONValue(bytes);
    if (!value)
        return nullptr;
    auto* object = dynamic_cast<TJSONObject*>(value.get());
    if (!object)
        throw EPad3UtilsError(Format(Text::NotAnObject, {Pad3Layout::KoujiDataFile}));
    value.release();
    return std::unique_ptr<TJSONObject>(object);
}

QString TPad3Utils::KoujiFolderName(int64_t AKoujiId) {
    const uint64_t magnitude = AKoujiId < 0 ? 0 - uint64_t(AKoujiId) : uint64_t(AKoujiId);
    const QString digits = QString::number(magnitude).rightJustified(KoujiFolderDigits, u'0');
    return AKoujiId < 0 ? u'-' + digits : digits;
}

bool TPad3Utils::IsJsonTrue(const TJSONObject& AObject, const QString& AName) {
    return JsonTrueMember(&AObject, AName);
}
