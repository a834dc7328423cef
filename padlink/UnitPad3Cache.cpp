/*
 * Keeps, for one tablet, a tree of koujis, their folders and their photos, and stores it in a file
 * named after the device serial. Loading comes first, since it empties the tree; then
 * UpdateKoujis, SearchSubFolders and SearchImages compare each level with the tablet, and SaveData
 * writes the result. Entries the tablet no longer has move to separate deleted lists, which are
 * not saved. The pointers handed out belong to the cache and end with Clear or a new load. Methods
 * call one another with FLock held, so it must be a recursive mutex.
 */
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
#include <compare>
#include <filesystem>
#include <tuple>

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

// The length is given because the constructor without it would stop at the first zero byte: 8
// letters and 2 zero bytes make 10.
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

// The extension is compared with its dot and without regard to case, so "A.JPG" passes and "A.png"
// does not.
bool IsPhotoExtension(const QString& name) {
    static const QStringList extensions = {QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
                                           QStringLiteral(".jpe")};
    return extensions.contains(ExtractFileExt(name), Qt::CaseInsensitive);
}

// Names compare without regard to case.
struct TName {
    QString Text;

    std::weak_ordering operator<=>(const TName& other) const {
        return Text.compare(other.Text, Qt::CaseInsensitive) <=> 0;
    }
    // A hand-written <=> brings no == with it, and FindSorted needs both. They must compare alike,
    // or an entry would be placed by one rule and recognised by another.
    bool operator==(const TName& other) const { return Text.compare(other.Text, Qt::CaseInsensitive) == 0; }
};

// The cache's orders: koujis by reference number and name, folders by name,
// photos by size, date and name.
auto KeyOf(const TPad3KoujiCache& kouji) {
    // The entries are kept sorted by these keys, so no part of a key may change while the entry is
    // in a list; a binary search would then miss it. The reference number decides first, and the
    // name only between equal numbers.
    return std::tuple(kouji.ReferenceNumber(), TName{kouji.KoujiName()});
}

auto KeyOf(const TPad3FolderCache& folder) {
    return std::tuple(TName{folder.FolderName()});
}

auto KeyOf(const TPad3ImageCache& image) {
    // All three parts must match, so a photo whose size or date changed under the same name is a
    // new entry, and the old one goes to the deleted list at the next refresh.
    return std::tuple(image.OriginalSize(), image.OriginalModified(), TName{image.OriginalFileName()});
}

template <typename T> using TEntries = std::vector<std::unique_ptr<T>>;

// Where the entry of that key stands in the cache's order, or would stand,
// and whether it is there.
template <typename T, typename Key>
std::pair<typename TEntries<T>::iterator, bool> FindSorted(TEntries<T>& entries, const Key& key) {
    // Needs the entries sorted by KeyOf. With folders "A" and "C", looking for "b" gives the place
    // of "C" and false, and inserting there keeps the order; looking for "c" gives the same place
    // and true. In an empty list the place is the end, which the test below must rule out before
    // it looks at an entry.
    const auto place = std::lower_bound(entries.begin(), entries.end(), key,
                                        [](const auto& entry, const Key& k) { return KeyOf(*entry) < k; });
    return {place, place != entries.end() && KeyOf(**place) == key};
}

// A record's version; any other raises Error "unknown data version %d".
template <typename Error> void ReadRecordVersion(TStream& ST) {
    // Each record starts with its own version, apart from the file's, so it has to be read before
    // any other field of the record.
    const int32_t version = Pad3CacheStream::ReadInt32(ST);
    if (version != RecordVersion)
        throw Error(Format(Text::UnknownRecordVersion, {version}));
}

// The count goes first because ReadEntries has no other way to tell where the list ends. Both
// functions must change together.
template <typename T> void WriteEntries(TStream& ST, const TEntries<T>& entries) {
    Pad3CacheStream::WriteInt32(ST, int32_t(entries.size()));
    for (const auto& entry : entries)
        entry->SaveToStream(ST);
}

// Kept in the cache's order whatever order the file had.
template <typename T> void ReadEntries(TStream& ST, TEntries<T>& entries) {
    const int32_t count = Pad3CacheStream::ReadCount(ST);
    // Appends to what is there, so callers empty the list first. The entry's constructor reads its
    // own record, folders and photos included, and leaves the stream at the next one.
    for (int32_t i = 0; i < count; ++i)
        entries.push_back(std::make_unique<T>(ST));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return KeyOf(*a) < KeyOf(*b); });
}

// Moves the entries that Keep refuses from live to deleted, keeping the order.
template <typename T, typename Keep> void MoveGone(TEntries<T>& live, TEntries<T>& deleted, Keep keep) {
    // With A, B, C, D live and only A and C kept, the partition gives A, C, B, D and points at B.
    // The order within both parts stays, so the live list is still sorted and FindSorted goes on
    // working.
    const auto gone =
        std::stable_partition(live.begin(), live.end(), [&](const auto& entry) { return keep(*entry); });
    std::move(gone, live.end(), std::back_inserter(deleted));
    // The move above leaves empty pointers in the tail; they must go before anyone looks at an
    // entry.
    live.erase(gone, live.end());
}

// Refreshes the live entries from a tablet listing: EntryOf gives an object's
// entry, found or made, or none for an object that is no entry; the entries
// no object gave move to deleted. The entries in listing order.
template <typename T, typename EntryOf>
std::vector<T*> Refresh(TEntries<T>& live, TEntries<T>& deleted, const TWPDObjectArray& objects,
                        EntryOf entryOf) {
    // All marks are cleared first, so after the loop only entries the listing named are marked.
    // With A, B, C live and a listing of C, A, D, the result is C, A, D, the live list A, C, D,
    // and B moves to deleted. An empty listing moves everything.
    for (const auto& entry : live)
        entry->SetExists(false);
    std::vector<T*> found;
    for (const auto& object : objects) {
        if (T* entry = entryOf(*object)) {
            entry->SetExists(true);
            // Pointers stay good while EntryOf inserts more entries, because the vector moves its
            // unique_ptrs and not the objects. Two objects with the same key share one entry,
            // which then stands in the result twice.
            found.push_back(entry);
        }
    }
    MoveGone(live, deleted, [](const T& entry) { return entry.Exists(); });
    return found;
}

// The vector is the caller's own, but the entries are not: later additions do not show in it, and
// Clear leaves its pointers dangling.
template <typename T> std::vector<T*> References(const TEntries<T>& entries) {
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
    // Held for the whole record, so the name and the photos written belong together.
    QMutexLocker lock(&FLock);
    WriteInt32(ST, RecordVersion);
    WriteString16(ST, FFolderName);
    WriteEntries(ST, FImages);
}

void TPad3FolderCache::LoadFromStream(TStream& ST) {
    using namespace Pad3CacheStream;
    QMutexLocker lock(&FLock);
    // Has to come before the reading, since ReadEntries only appends. If the reading then raises,
    // the folder stays partly filled; TPad3Cache::LoadData clears up after that.
    Clear();
    ReadRecordVersion<EInnerError>(ST);
    FFolderName = ReadString16(ST);
    ReadEntries(ST, FImages);
}

void TPad3FolderCache::Clear() {
    QMutexLocker lock(&FLock);
    FImages.clear();
    // The deleted entries go as well, so pointers from an earlier SearchImages end here even for
    // photos gone from the tablet.
    FDeletedImages.clear();
}

// Takes no lock itself; SearchImages calls it with FLock held. Only live photos are searched, so
// one that comes back after it was moved to deleted gets a fresh entry.
TPad3ImageCache* TPad3FolderCache::FindOrAddImage(const QString& AName, int64_t ASize, TDateTime AModified) {
    const auto [place, found] = FindSorted(FImages, std::tuple(ASize, AModified, TName{AName}));
    if (found)
        return place->get();
    return FImages.insert(place, std::make_unique<TPad3ImageCache>(AName, ASize, AModified))->get();
}

std::vector<TPad3ImageCache*> TPad3FolderCache::SearchImages(TWPDStorage& AWPDStorage) {
    QMutexLocker lock(&FLock);
    // The listing is fetched before Refresh starts, so if it raises, no mark has been touched and
    // no photo has moved. ObjectId must have been set for this folder, as SearchSubFolders does.
    return Refresh(FImages, FDeletedImages, AWPDStorage.ListupObjects(ObjectId()),
                   [&](const TWPDObject& object) -> TPad3ImageCache* {
                       if (!object.IsImageFile() || !IsPhotoExtension(object.OriginalName()))
                           return nullptr;
                       TPad3ImageCache* image =
                           FindOrAddImage(object.OriginalName(), object.Size(), object.Date());
                       // Object ids are not written to the file, so an entry loaded from it gets
                       // its id here, and a known one has it renewed at each search.
                       image->SetObjectID(object.ObjectId());
                       return image;
                   });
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
    WriteEntries(ST, FFolders);
}

void TPad3KoujiCache::LoadFromStream(TStream& ST) {
    using namespace Pad3CacheStream;
    QMutexLocker lock(&FLock);
    // Folders are appended by ReadEntries below, so the old ones must be gone first.
    Clear();
    ReadRecordVersion<EInnerError>(ST);
    FReferenceNumber = ReadInt32(ST);
    FKoujiName = ReadString16(ST);
    ReadEntries(ST, FFolders);
}

void TPad3KoujiCache::Clear() {
    QMutexLocker lock(&FLock);
    FFolders.clear();
    FDeletedFolders.clear();
}

// Called with FLock held by SearchSubFolders. The name is matched without regard to case, and a
// known folder keeps the spelling it was first stored with.
TPad3FolderCache* TPad3KoujiCache::FindOrAddFolder(const QString& AFolderName) {
    const auto [place, found] = FindSorted(FFolders, std::tuple(TName{AFolderName}));
    if (found)
        return place->get();
    return FFolders.insert(place, std::make_unique<TPad3FolderCache>(AFolderName))->get();
}

std::vector<TPad3FolderCache*> TPad3KoujiCache::SearchSubFolders(TWPDStorage& AWDStorage,
                                                                 const QString& AFolderId) {
    QMutexLocker lock(&FLock);
    // A folder found again keeps its photos from the cache; a new one starts empty until
    // SearchImages is called on it. Plain files in the listing are passed over.
    return Refresh(FFolders, FDeletedFolders, AWDStorage.ListupObjects(AFolderId),
                   [&](const TWPDObject& object) -> TPad3FolderCache* {
                       if (!object.IsFolder())
                           return nullptr;
                       TPad3FolderCache* folder = FindOrAddFolder(object.OriginalName());
                       folder->SetObjectId(object.ObjectId());
                       return folder;
                   });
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
    // A file too short or of another kind is turned down here, before any count is read from it.
    if (ST.ReadBytes(Magic.size()) != Magic)
        throw EInnerError(Text16(Text::UnknownData));
    if (ReadInt32(ST) != FileVersion)
        throw EInnerError(Text16(Text::UnknownVersion));
    // Relies on LoadData having emptied the list and holding the lock; this function does neither.
    ReadEntries(ST, FKoujis);
}

void TPad3Cache::SaveToStream(TStream& ST) {
    using namespace Pad3CacheStream;
    ST.WriteBuffer(Magic);
    WriteInt32(ST, FileVersion);
    WriteEntries(ST, FKoujis);
}

void TPad3Cache::LoadData(const QString& ADirectoryPath) {
    QMutexLocker lock(&FLock);
    // Comes before any check, so whatever happens below, nothing of an earlier load remains.
    Clear();
    if (ADirectoryPath.isEmpty())
        throw EInnerError(Text16(Text::DirectoryEmpty));
    const QString path = CombinePath(ADirectoryPath, DataFileName());
    // A missing folder or file is the normal first run: the cache stays empty and nothing is
    // raised.
    if (!LongPathDirectoryExists(ADirectoryPath) || !LongPathFileExists(path))
        return;
    try {
        TFileStream file(path, FileMode::fmOpenRead | FileMode::fmShareDenyWrite);
        TBufferedStream buffered(file, ReadBufferSize);
        LoadFromStream(buffered);
    } catch (...) {
        // Entries read before the failure are dropped, so a caller sees either the whole cache or
        // none of it.
        Clear();
        throw;
    }
}

// Returns true when there was a file that could not be read, and the cache is then empty; false
// means loaded, or no file there.
bool TPad3Cache::LoadDataOrSetAside(const QString& ADirectoryPath) {
    QMutexLocker lock(&FLock);
    try {
        LoadData(ADirectoryPath);
        return false;
    } catch (const std::exception& e) {
        // An empty path is a mistake of the caller and not a damaged file, so there is nothing to
        // set aside and the exception goes on.
        if (ADirectoryPath.isEmpty())
            throw;
        const QString path = CombinePath(ADirectoryPath, DataFileName());
        const QString stamp = FormatDateTime(Text::SetAsideStamp, Now());
        for (int n = 1; n <= MaxSetAsideNumber; ++n) {
            // The first try has no number. When a file of that name is there already, say from the
            // same second, the next one ends in "(2)", then "(3)".
            const QString target =
                Format(Text::SetAsideFormat, {path, stamp, n == 1 ? QString() : Format(u"(%d)", {n})});
            if (RenameFile(path, target)) {
                AddLog(Text16(Text::ClassName),
                       Format(Text::SetAside, {path, target, ExceptionClassName(e), ExceptionMessage(e)}));
                return true;
            }
            // The rename failed though the name is free, so the cause is something else and
            // another number would not help.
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
    // The random suffix keeps two savers from writing to the same temporary file, and since it
    // only extends the path, the file lies in the same folder and can be renamed into place.
    try {
        {
            TFileStream file(temporary, FileMode::fmCreate | FileMode::fmShareExclusive);
            TBufferedStream buffered(file, WriteBufferSize);
            SaveToStream(buffered);
            // Brings the last buffered bytes into the file before the rename. If it raises, the
            // old cache has not been touched yet.
            buffered.FlushBuffer();
        }
        // Replaces an existing target. The block above has ended, so the file is closed by now.
        std::filesystem::rename(QFile::encodeName(temporary).toStdString(),
                                QFile::encodeName(path).toStdString());
    } catch (const std::exception& e) {
        // The streams are already destroyed when the handler runs, so the file can be removed; the
        // old cache stays as it was.
        QFile::remove(temporary);
        throw EInnerError(Format(Text::CannotSave, {path, ExceptionMessage(e)}));
    }
}

// With ACanCreate false this is a pure lookup that may give null; with true it always gives an
// entry, inserted at its sorted place.
TPad3KoujiCache* TPad3Cache::FindKouji(const QString& AKoujiName, int32_t AReferenceNumber, bool ACanCreate) {
    QMutexLocker lock(&FLock);
    const auto [place, found] = FindSorted(FKoujis, std::tuple(AReferenceNumber, TName{AKoujiName}));
    if (found)
        return place->get();
    if (!ACanCreate)
        return nullptr;
    return FKoujis.insert(place, std::make_unique<TPad3KoujiCache>(AKoujiName, AReferenceNumber))->get();
}

void TPad3Cache::UpdateKoujis(TWPDStorage& AWPDStorage) {
    QMutexLocker lock(&FLock);
    const std::unique_ptr<TJSONObject> list = TPad3Utils::GetKoujiDataJsonEx(AWPDStorage);
    // Without a list nothing is known about the tablet, so all koujis stay as they are instead of
    // moving to deleted.
    if (!list)
        return;
    for (const auto& kouji : FKoujis)
        kouji->SetExists(false);
    if (const TJSONArray* koujis = list->GetArray(KoujiJson::Kouji)) {
        for (int i = 0; i < koujis->Count(); ++i) {
            // An item that is not an object, or lacks a name or a number, is passed over; the cast
            // gives null for it and the two lookups are skipped.
            const auto* entry = dynamic_cast<const TJSONObject*>(koujis->Items(i));
            const TJSONString* name = entry ? entry->GetString(KoujiJson::Name) : nullptr;
            const TJSONNumber* reference = entry ? entry->GetNumber(KoujiJson::CalsReferenceNumber) : nullptr;
            if (!name || !reference)
                continue;
            int32_t referenceNumber = 0;
            try {
                referenceNumber = reference->AsInt();
            } catch (const EConvertError&) {
                // One number that does not convert costs only its own item, not the whole update.
                continue;
            }
            // Only marks koujis the cache already has; one that is new on the tablet is not added
            // here but by FindKouji with ACanCreate.
            if (TPad3KoujiCache* known = FindKouji(name->Value(), referenceNumber, false))
                known->SetExists(true);
        }
    }
    // Folders and photos of a kouji move along with it, as it owns them, and pointers to it stay
    // good until Clear.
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
