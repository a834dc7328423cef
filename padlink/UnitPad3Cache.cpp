#include "padlink/UnitPad3Cache.h"

#include "BufferedStream/UnitBufferedStream.h"
#include "Log/UnitCorvelLogFile.h"
#include "LongPath/UnitLongPathFunctions.h"
#include "WPD/WPDStorage.h"
#include "padlink/UnitPad3CacheStream.h"
#include "padlink/UnitPad3Utils.h"
#include "platform/Json.h"
#include "platform/SysUtils.h"

#include <QFile>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <algorithm>
#include <filesystem>

namespace {

namespace Text {
const char16_t* const ClassName = u"TPad3Cache";
const char16_t* const UnknownRecordVersion = u"unknown data version %d";
const char16_t* const UnknownData = u"unknown data.";
const char16_t* const UnknownVersion = u"unknown version.";
const char16_t* const DirectoryEmpty = u"directory path is empty.";
const char16_t* const CannotCreateDirectory = u"can not create directory : ";
const char16_t* const CannotSave = u"can not save %s : %s";
const char16_t* const SavingSuffix = u".saving-%x";
const char16_t* const SetAside =
    u"the cache file %s could not be read and was set aside as %s. (%s raised : %s)";
const char16_t* const NotSetAside = u"the cache file %s could not be read nor set aside. (%s raised : %s)";
const char16_t* const SetAsideFormat = u"%s.damaged-%s%s";
const char16_t* const SetAsideStamp = u"yyyymmdd-hhnnss";
} // namespace Text

namespace KoujiJson {
const QString Kouji = QStringLiteral("kouji");
const QString Name = QStringLiteral("name");
const QString CalsReferenceNumber = QStringLiteral("calsReferenceNumber");
} // namespace KoujiJson

const QByteArray Magic("Pad3Data\0\0", 10);
const QString DataFileExt = QStringLiteral(".cache");
constexpr int32_t FileVersion = 1;
constexpr int32_t RecordVersion = 1;
constexpr int32_t ReadBufferSize = 256 * 1024;
constexpr int32_t WriteBufferSize = 256 * 1024;
constexpr int MaxSetAsideNumber = 1000;

QString Text16(const char16_t* text) {
    return QString::fromUtf16(text);
}

int CompareText(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive);
}

// The cache's orders: koujis by reference number and name, folders by name,
// photos by size, date and name.
int CompareKouji(int32_t refA, const QString& nameA, int32_t refB, const QString& nameB) {
    if (refA != refB)
        return refA < refB ? -1 : 1;
    return CompareText(nameA, nameB);
}

int CompareImage(int64_t sizeA, TDateTime dateA, const QString& nameA, int64_t sizeB, TDateTime dateB,
                 const QString& nameB) {
    if (sizeA != sizeB)
        return sizeA < sizeB ? -1 : 1;
    if (dateA != dateB)
        return dateA < dateB ? -1 : 1;
    return CompareText(nameA, nameB);
}

bool IsPhotoExtension(const QString& name) {
    static const QStringList extensions = {QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
                                           QStringLiteral(".jpe")};
    return extensions.contains(ExtractFileExt(name), Qt::CaseInsensitive);
}

// Moves the entries that Keep refuses from live to deleted, keeping the order.
template <typename T, typename Keep>
void MoveGone(std::vector<std::unique_ptr<T>>& live, std::vector<std::unique_ptr<T>>& deleted, Keep keep) {
    const auto gone =
        std::stable_partition(live.begin(), live.end(), [&](const auto& entry) { return keep(*entry); });
    std::move(gone, live.end(), std::back_inserter(deleted));
    live.erase(gone, live.end());
}

template <typename T> std::vector<T*> References(const std::vector<std::unique_ptr<T>>& entries) {
    std::vector<T*> references;
    references.reserve(entries.size());
    for (const auto& entry : entries)
        references.push_back(entry.get());
    return references;
}

} // namespace

// --- TPad3FolderCache
// ---------------------------------------------------------------------------------------------

TPad3FolderCache::TPad3FolderCache(const QString& AFolderName) : FFolderName(AFolderName) {}

TPad3FolderCache::TPad3FolderCache(TStream& ST) {
    LoadFromStream(ST);
}

void TPad3FolderCache::SaveToStream(TStream& ST) {
    using namespace Pad3CacheStream;
    QMutexLocker lock(&FLock);
    WriteInt32(ST, RecordVersion);
    WriteString16(ST, FFolderName);
    WriteInt32(ST, int32_t(FImages.size()));
    for (const auto& image : FImages)
        image->SaveToStream(ST);
}

void TPad3FolderCache::LoadFromStream(TStream& ST) {
    using namespace Pad3CacheStream;
    QMutexLocker lock(&FLock);
    Clear();
    const int32_t version = ReadInt32(ST);
    if (version != RecordVersion)
        throw EInnerError(Format(Text::UnknownRecordVersion, {version}));
    FFolderName = ReadString16(ST);
    const int32_t count = ReadCount(ST);
    for (int32_t i = 0; i < count; ++i)
        FImages.push_back(std::make_unique<TPad3ImageCache>(ST));
    // Kept in the cache's order whatever order the file had.
    std::stable_sort(FImages.begin(), FImages.end(), [](const auto& a, const auto& b) {
        return CompareImage(a->OriginalSize(), a->OriginalModified(), a->OriginalFileName(),
                            b->OriginalSize(), b->OriginalModified(), b->OriginalFileName()) < 0;
    });
}

void TPad3FolderCache::Clear() {
    QMutexLocker lock(&FLock);
    FImages.clear();
    FDeletedImages.clear();
}

TPad3ImageCache* TPad3FolderCache::FindOrAddImage(const QString& AName, int64_t ASize, TDateTime AModified) {
    const auto place = std::lower_bound(FImages.begin(), FImages.end(), 0, [&](const auto& image, int) {
        return CompareImage(image->OriginalSize(), image->OriginalModified(), image->OriginalFileName(),
                            ASize, AModified, AName) < 0;
    });
    if (place != FImages.end() && CompareImage((*place)->OriginalSize(), (*place)->OriginalModified(),
                                               (*place)->OriginalFileName(), ASize, AModified, AName) == 0)
        return place->get();
    return FImages.insert(place, std::make_unique<TPad3ImageCache>(AName, ASize, AModified))->get();
}

std::vector<TPad3ImageCache*> TPad3FolderCache::SearchImages(TWPDStorage& AWPDStorage) {
    QMutexLocker lock(&FLock);
    for (const auto& image : FImages)
        image->SetExists(false);
    std::vector<TPad3ImageCache*> found;
    for (const auto& object : AWPDStorage.ListupObjects(ObjectId())) {
        if (!object->IsImageFile() || !IsPhotoExtension(object->OriginalName()))
            continue;
        TPad3ImageCache* image = FindOrAddImage(object->OriginalName(), object->Size(), object->Date());
        image->SetObjectID(object->ObjectId());
        image->SetExists(true);
        found.push_back(image);
    }
    MoveGone(FImages, FDeletedImages, [](const TPad3ImageCache& image) { return image.Exists(); });
    return found;
}

QString TPad3FolderCache::FolderName() const {
    QMutexLocker lock(&FLock);
    return FFolderName;
}

QString TPad3FolderCache::ObjectId() const {
    QMutexLocker lock(&FLock);
    return FObjectId;
}

void TPad3FolderCache::SetObjectId(const QString& Value) {
    QMutexLocker lock(&FLock);
    FObjectId = Value;
}

bool TPad3FolderCache::Exists() const {
    QMutexLocker lock(&FLock);
    return FExists;
}

void TPad3FolderCache::SetExists(bool Value) {
    QMutexLocker lock(&FLock);
    FExists = Value;
}

std::vector<TPad3ImageCache*> TPad3FolderCache::Images() const {
    QMutexLocker lock(&FLock);
    return References(FImages);
}

int TPad3FolderCache::DeletedImageCount() const {
    QMutexLocker lock(&FLock);
    return int(FDeletedImages.size());
}

// --- TPad3KoujiCache
// ----------------------------------------------------------------------------------------------

TPad3KoujiCache::TPad3KoujiCache(const QString& AKoujiName, int32_t AReferenceNumber)
    : FKoujiName(AKoujiName), FReferenceNumber(AReferenceNumber) {}

TPad3KoujiCache::TPad3KoujiCache(TStream& ST) {
    LoadFromStream(ST);
}

void TPad3KoujiCache::SaveToStream(TStream& ST) {
    using namespace Pad3CacheStream;
    QMutexLocker lock(&FLock);
    WriteInt32(ST, RecordVersion);
    WriteInt32(ST, FReferenceNumber);
    WriteString16(ST, FKoujiName);
    WriteInt32(ST, int32_t(FFolders.size()));
    for (const auto& folder : FFolders)
        folder->SaveToStream(ST);
}

void TPad3KoujiCache::LoadFromStream(TStream& ST) {
    using namespace Pad3CacheStream;
    QMutexLocker lock(&FLock);
    Clear();
    const int32_t version = ReadInt32(ST);
    if (version != RecordVersion)
        throw EInnerError(Format(Text::UnknownRecordVersion, {version}));
    FReferenceNumber = ReadInt32(ST);
    FKoujiName = ReadString16(ST);
    const int32_t count = ReadCount(ST);
    for (int32_t i = 0; i < count; ++i)
        FFolders.push_back(std::make_unique<TPad3FolderCache>(ST));
    std::stable_sort(FFolders.begin(), FFolders.end(), [](const auto& a, const auto& b) {
        return CompareText(a->FolderName(), b->FolderName()) < 0;
    });
}

void TPad3KoujiCache::Clear() {
    QMutexLocker lock(&FLock);
    FFolders.clear();
    FDeletedFolders.clear();
}

TPad3FolderCache* TPad3KoujiCache::FindOrAddFolder(const QString& AFolderName) {
    const auto place = std::lower_bound(
        FFolders.begin(), FFolders.end(), AFolderName,
        [](const auto& folder, const QString& name) { return CompareText(folder->FolderName(), name) < 0; });
    if (place != FFolders.end() && CompareText((*place)->FolderName(), AFolderName) == 0)
        return place->get();
    return FFolders.insert(place, std::make_unique<TPad3FolderCache>(AFolderName))->get();
}

std::vector<TPad3FolderCache*> TPad3KoujiCache::SearchSubFolders(TWPDStorage& AWDStorage,
                                                                 const QString& AFolderId) {
    QMutexLocker lock(&FLock);
    for (const auto& folder : FFolders)
        folder->SetExists(false);
    std::vector<TPad3FolderCache*> found;
    for (const auto& object : AWDStorage.ListupObjects(AFolderId)) {
        if (!object->IsFolder())
            continue;
        TPad3FolderCache* folder = FindOrAddFolder(object->OriginalName());
        folder->SetObjectId(object->ObjectId());
        folder->SetExists(true);
        found.push_back(folder);
    }
    MoveGone(FFolders, FDeletedFolders, [](const TPad3FolderCache& folder) { return folder.Exists(); });
    return found;
}

QString TPad3KoujiCache::KoujiName() const {
    QMutexLocker lock(&FLock);
    return FKoujiName;
}

int32_t TPad3KoujiCache::ReferenceNumber() const {
    QMutexLocker lock(&FLock);
    return FReferenceNumber;
}

bool TPad3KoujiCache::Exists() const {
    QMutexLocker lock(&FLock);
    return FExists;
}

void TPad3KoujiCache::SetExists(bool Value) {
    QMutexLocker lock(&FLock);
    FExists = Value;
}

std::vector<TPad3FolderCache*> TPad3KoujiCache::Folders() const {
    QMutexLocker lock(&FLock);
    return References(FFolders);
}

// --- TPad3Cache
// ---------------------------------------------------------------------------------------------------

TPad3Cache::TPad3Cache(const QString& ADeviceSerial) : FDeviceSerial(ADeviceSerial) {}

void TPad3Cache::Clear() {
    QMutexLocker lock(&FLock);
    FKoujis.clear();
    FDeletedKoujis.clear();
}

QString TPad3Cache::DeviceSerial() const {
    QMutexLocker lock(&FLock);
    return FDeviceSerial;
}

QString TPad3Cache::DataFileName() const {
    // The serial comes from the tablet: only a plain file name may come of it.
    return TWPDStorage::PlainFileName(DeviceSerial()) + DataFileExt;
}

void TPad3Cache::LoadFromStream(TStream& ST) {
    using namespace Pad3CacheStream;
    if (ST.ReadBytes(Magic.size()) != Magic)
        throw EInnerError(Text16(Text::UnknownData));
    if (ReadInt32(ST) != FileVersion)
        throw EInnerError(Text16(Text::UnknownVersion));
    const int32_t count = ReadCount(ST);
    for (int32_t i = 0; i < count; ++i)
        FKoujis.push_back(std::make_unique<TPad3KoujiCache>(ST));
    std::stable_sort(FKoujis.begin(), FKoujis.end(), [](const auto& a, const auto& b) {
        return CompareKouji(a->ReferenceNumber(), a->KoujiName(), b->ReferenceNumber(), b->KoujiName()) < 0;
    });
}

void TPad3Cache::SaveToStream(TStream& ST) {
    using namespace Pad3CacheStream;
    ST.WriteBuffer(Magic);
    WriteInt32(ST, FileVersion);
    WriteInt32(ST, int32_t(FKoujis.size()));
    for (const auto& kouji : FKoujis)
        kouji->SaveToStream(ST);
}

void TPad3Cache::LoadData(const QString& ADirectoryPath) {
    QMutexLocker lock(&FLock);
    Clear();
    if (ADirectoryPath.isEmpty())
        throw EInnerError(Text16(Text::DirectoryEmpty));
    const QString path = CombinePath(ADirectoryPath, DataFileName());
    if (!LongPathDirectoryExists(ADirectoryPath) || !LongPathFileExists(path))
        return;
    try {
        TFileStream file(path, FileMode::fmOpenRead | FileMode::fmShareDenyWrite);
        TBufferedStream buffered(file, ReadBufferSize);
        LoadFromStream(buffered);
    } catch (...) {
        Clear();
        throw;
    }
}

bool TPad3Cache::LoadDataOrSetAside(const QString& ADirectoryPath) {
    QMutexLocker lock(&FLock);
    try {
        LoadData(ADirectoryPath);
        return false;
    } catch (const std::exception& e) {
        if (ADirectoryPath.isEmpty())
            throw;
        const QString path = CombinePath(ADirectoryPath, DataFileName());
        const QString stamp = FormatDateTime(Text::SetAsideStamp, Now());
        for (int n = 1; n <= MaxSetAsideNumber; ++n) {
            const QString target =
                Format(Text::SetAsideFormat, {path, stamp, n == 1 ? QString() : Format(u"(%d)", {n})});
            if (RenameFile(path, target)) {
                AddLog(Text16(Text::ClassName),
                       Format(Text::SetAside, {path, target, ExceptionClassName(e), ExceptionMessage(e)}));
                return true;
            }
            if (!LongPathFileExists(target, false))
                break;
        }
        // SaveData replaces the file as a whole later on.
        AddLog(Text16(Text::ClassName),
               Format(Text::NotSetAside, {path, ExceptionClassName(e), ExceptionMessage(e)}));
        return true;
    }
}

void TPad3Cache::SaveData(const QString& ADirectoryPath) {
    QMutexLocker lock(&FLock);
    if (ADirectoryPath.isEmpty())
        throw EInnerError(Text16(Text::DirectoryEmpty));
    if (!LongPathForceDirectories(ADirectoryPath))
        throw EInnerError(Text16(Text::CannotCreateDirectory) + ADirectoryPath);
    const QString path = CombinePath(ADirectoryPath, DataFileName());
    // Written aside and renamed over the old file, so a reader finds the old
    // cache or the new one. It is not forced to the disk: that would wait for
    // every photo just written, and a cache that a crash leaves unreadable is
    // set aside by the next import, which then compares photos by content.
    const QString temporary = path + Format(Text::SavingSuffix, {QRandomGenerator::global()->generate()});
    try {
        {
            TFileStream file(temporary, FileMode::fmCreate | FileMode::fmShareExclusive);
            TBufferedStream buffered(file, WriteBufferSize);
            SaveToStream(buffered);
            buffered.FlushBuffer();
        }
        std::filesystem::rename(QFile::encodeName(temporary).toStdString(),
                                QFile::encodeName(path).toStdString());
    } catch (const std::exception& e) {
        QFile::remove(temporary);
        throw EInnerError(Format(Text::CannotSave, {path, ExceptionMessage(e)}));
    }
}

TPad3KoujiCache* TPad3Cache::FindKouji(const QString& AKoujiName, int32_t AReferenceNumber, bool ACanCreate) {
    QMutexLocker lock(&FLock);
    const auto place = std::lower_bound(FKoujis.begin(), FKoujis.end(), 0, [&](const auto& kouji, int) {
        return CompareKouji(kouji->ReferenceNumber(), kouji->KoujiName(), AReferenceNumber, AKoujiName) < 0;
    });
    if (place != FKoujis.end() &&
        CompareKouji((*place)->ReferenceNumber(), (*place)->KoujiName(), AReferenceNumber, AKoujiName) == 0)
        return place->get();
    if (!ACanCreate)
        return nullptr;
    return FKoujis.insert(place, std::make_unique<TPad3KoujiCache>(AKoujiName, AReferenceNumber))->get();
}

void TPad3Cache::UpdateKoujis(TWPDStorage& AWPDStorage) {
    QMutexLocker lock(&FLock);
    const std::unique_ptr<TJSONObject> list = TPad3Utils::GetKoujiDataJsonEx(AWPDStorage);
    if (!list)
        return;
    for (const auto& kouji : FKoujis)
        kouji->SetExists(false);
    if (const TJSONArray* koujis = list->GetArray(KoujiJson::Kouji)) {
        for (int i = 0; i < koujis->Count(); ++i) {
            const auto* entry = dynamic_cast<const TJSONObject*>(koujis->Items(i));
            const TJSONString* name = entry ? entry->GetString(KoujiJson::Name) : nullptr;
            const TJSONNumber* reference = entry ? entry->GetNumber(KoujiJson::CalsReferenceNumber) : nullptr;
            if (!name || !reference)
                continue;
            int32_t referenceNumber = 0;
            try {
                referenceNumber = reference->AsInt();
            } catch (const EConvertError&) {
                continue;
            }
            if (TPad3KoujiCache* known = FindKouji(name->Value(), referenceNumber, false))
                known->SetExists(true);
        }
    }
    MoveGone(FKoujis, FDeletedKoujis, [](const TPad3KoujiCache& kouji) { return kouji.Exists(); });
}

std::vector<TPad3KoujiCache*> TPad3Cache::Koujis() const {
    QMutexLocker lock(&FLock);
    return References(FKoujis);
}

int TPad3Cache::DeletedKoujiCount() const {
    QMutexLocker lock(&FLock);
    return int(FDeletedKoujis.size());
}
