/*
 * Plays a portable device out of a plain folder: storages are sub-folders, objects are the files
 * and folders in them, and a connection lists, reads, sends, renames, moves and deletes them. A
 * connection's public calls take the device's lock; all but the check for a writable name then
 * pass through Enter, which counts the call and lets planned faults strike, before an object id is
 * turned into a path and the disk is touched. The device keeps the two-way table between ids and
 * paths, shared by its connections, so an id stays with its object across renames and moves.
 */
#include "platform/FolderDevice.h"

#include "platform/FileDescriptor.h"
#include "platform/SysUtils.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

const QString DeviceId = PortableDeviceObjectId();
constexpr qint64 MaxDescriptionBytes = 1 << 20;

// Indexed by the enumerator's value, so the names must stand in the order of the enumeration; a
// missing one at the end would leave a null pointer.
const char* OperationName(TFolderDeviceOperation operation) {
    static const char* const names[FolderDeviceOperationCount] = {
        "Open",         "DeviceProperties", "ListChildren", "ObjectInfo",   "StorageInfo",  "ReadObject",
        "CreateObject", "CommitObject",     "CreateFolder", "DeleteObject", "RenameObject", "MoveObject",
        "ReadObjectHead"};
    return names[int(operation)];
}

// The device folder itself is the empty path, so a storage comes out as "Internal" without a
// leading slash and a file in it as "Internal/a.jpg".
QString JoinPath(const QString& parent, const QString& name) {
    return parent.isEmpty() ? name : parent + u'/' + name;
}

QString ParentPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

bool IsUnder(const QString& path, const QString& folder) {
    // The slash keeps a mere common beginning from matching: "S/ab" is not under "S/a".
    return path == folder || path.startsWith(folder + u'/');
}

bool IsImageName(const QString& name) {
    static const QStringList extensions = {".jpg", ".jpeg", ".jpe", ".jfif", ".png",
                                           ".gif", ".bmp",  ".tif", ".tiff"};
    const QString ext = ExtractFileExt(name).toLower();
    return extensions.contains(ext);
}

// A link is no object of a tablet: one could lead a read, a send or a delete
// out of the device folder.
bool IsLink(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// What a tablet holds: folders and regular files, no links and no special files.
bool IsTabletEntry(const QFileInfo& entry) {
    return !entry.isSymLink() && (entry.isDir() || entry.isFile());
}

// Names the storages that exist right now: a described storage whose folder is missing or is a
// link is left out without an error.
std::vector<QString> StorageFolders(const QString& deviceFolder) {
    std::vector<QString> folders;
    for (const auto& storage : TFolderDeviceDescription::Load(deviceFolder).Storages) {
        const QFileInfo folder(deviceFolder + u'/' + storage.Folder);
        if (folder.isDir() && !folder.isSymLink())
            folders.push_back(storage.Folder);
    }
    return folders;
}

// Opens a path below the folder (root: the folder itself, opened with O_PATH),
// refusing any link on the way, the last step too, and any path that leads
// out. -1 with errno set when it cannot.
int OpenBeneath(int root, const QString& folder, const QString& relative, uint64_t flags) {
    // Zeroed first, because the kernel refuses a request with stray values in fields that do not
    // apply.
    open_how how{};
    how.flags = flags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const QByteArray path = QFile::encodeName(relative);
    const long fd = ::syscall(SYS_openat2, root, path.constData(), &how, sizeof how);
    // Only a missing system call leads on to the fallback; every other failure is the answer, with
    // its errno kept.
    if (fd >= 0 || errno != ENOSYS)
        return int(fd);
    // A kernel without openat2: every step is looked at instead.
    QString step = folder;
    for (const QString& part : relative.split(u'/')) {
        step += u'/' + part;
        struct stat st {};
        if (::lstat(QFile::encodeName(step).constData(), &st) != 0)
            return -1;
        if (S_ISLNK(st.st_mode)) {
            errno = ELOOP;
            return -1;
        }
    }
    return ::open(QFile::encodeName(step).constData(), int(flags | O_NOFOLLOW));
}

TDateTime ModifiedOf(const struct stat& st) {
    return UnixMsToLocalDateTime(int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
}

// A storage is one path step directly below the device folder. IdOfPath also proposes this name as
// the object id, so it must not equal the id of the device.
bool IsValidStorageFolder(const QString& name) {
    return !name.isEmpty() && !name.contains(u'/') && name != "." && name != ".." &&
           name != PortableDeviceObjectId();
}

} // namespace

// --- description ------------------------------------------------------------------------------------------

TFolderDeviceDescription TFolderDeviceDescription::Parse(const QByteArray& text) {
    // Lines have the form key=value, with keys in any case. Unknown keys are passed over, a
    // repeated key overwrites the earlier value, and each valid Storage line adds one storage.
    TFolderDeviceDescription description;
    for (QString line : QString::fromUtf8(text).split(u'\n')) {
        line = line.trimmed();
        const qsizetype equals = line.indexOf(u'=');
        // Skips comments, lines without "=" (-1) and lines with an empty key (0).
        if (line.startsWith(u'#') || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed().toLower();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == "friendlyname")
            description.FriendlyName = value;
        else if (key == "manufacturer")
            description.Manufacturer = value;
        else if (key == "model")
            description.Model = value;
        else if (key == "serialnumber")
            description.SerialNumber = value;
        else if (key == "storage") {
            const QStringList parts = value.split(u';');
            TFolderStorageDescription storage;
            // "Storage=Card;3;1000" gives folder "Card", type 3 and capacity 1000. Type and
            // capacity may be missing and then keep their defaults, but a part that is no number,
            // or a fourth part, drops the whole line.
            storage.Folder = parts.value(0).trimmed();
            bool typeOk = true, capacityOk = true;
            if (parts.size() > 1)
                storage.StorageType = parts[1].trimmed().toUInt(&typeOk);
            if (parts.size() > 2)
                storage.Capacity = parts[2].trimmed().toULongLong(&capacityOk);
            if (IsValidStorageFolder(storage.Folder) && typeOk && capacityOk && parts.size() <= 3)
                description.Storages.push_back(storage);
        }
    }
    return description;
}

TFolderDeviceDescription TFolderDeviceDescription::Load(const QString& deviceFolder) {
    TFolderDeviceDescription description;
    QFile file(deviceFolder + u'/' + QString::fromLatin1(FileName));
    // Does not follow a link in place of the description, and reads at most 1 MiB of it. A file
    // that is absent or cannot be opened leaves the description empty, and the defaults below fill
    // it.
    if (!IsLink(file.fileName()) && file.open(QIODevice::ReadOnly))
        description = Parse(file.read(MaxDescriptionBytes));
    if (description.FriendlyName.isEmpty())
        description.FriendlyName = QDir(deviceFolder).dirName();
    // Without described storages every real sub-folder with a valid name is one. Sorting fixes
    // their order, and capacity 0 makes StorageInfo report the figures of the disk volume.
    if (description.Storages.empty()) {
        QStringList folders;
        for (const QFileInfo& entry :
             QDir(deviceFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
            if (!entry.isSymLink())
                folders << entry.fileName();
        std::sort(folders.begin(), folders.end());
        for (const QString& folder : folders)
            if (IsValidStorageFolder(folder))
                description.Storages.push_back({folder, PortableStorageType::FixedRam, 0});
    }
    return description;
}

void TFolderDeviceDescription::Save(const QString& deviceFolder) const {
    QString text = "FriendlyName=" + FriendlyName + "\nManufacturer=" + Manufacturer + "\nModel=" + Model +
                   "\nSerialNumber=" + SerialNumber + u'\n';
    for (const auto& storage : Storages) {
        text += "Storage=" + storage.Folder + u';' + QString::number(storage.StorageType);
        if (storage.Capacity > 0)
            text += u';' + QString::number(storage.Capacity);
        text += u'\n';
    }
    const QString path = deviceFolder + u'/' + QString::fromLatin1(FileName);
    QDir().mkpath(deviceFolder);
    QFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw EFCreateError(Format(u"Cannot create file \"%s\". %s", {path, file.errorString()}));
    // A storage without its folder would be left out by StorageFolders, so each described one gets
    // its folder here.
    for (const auto& storage : Storages)
        if (!QDir().mkpath(deviceFolder + u'/' + storage.Folder))
            throw EFCreateError(
                Format(u"Cannot create folder \"%s\".", {deviceFolder + u'/' + storage.Folder}));
}

// --- names ------------------------------------------------------------------------------------------------

QString TFolderDevice::EncodeName(const QString& name, int copy) {
    // Makes a name fit for a file: "50%/a" becomes "50%25%2Fa". The percent sign goes first, or
    // the signs added for slashes would be encoded again. Since every "%" of the name is now
    // "%25", the marks added below cannot be confused with the name's own characters.
    QString encoded = name;
    encoded.replace(u'%', QStringLiteral("%25")).replace(u'/', QStringLiteral("%2F"));
    // These two names mean folders to the file system, so their dots are encoded; dots in other
    // names stay.
    if (encoded == "." || encoded == "..")
        encoded.replace(u'.', QStringLiteral("%2E"));
    // Several objects of one folder may share a name; the second "a.jpg" is stored as "a.jpg%d2".
    if (copy > 1)
        encoded += QStringLiteral("%d") + QString::number(copy);
    return encoded;
}

QString TFolderDevice::DecodeName(const QString& onDiskName, int* copy) {
    // At most nine digits, so the number always fits an int.
    static const QRegularExpression copySuffix(QStringLiteral("^(.*)%d([1-9][0-9]{0,8})$"),
                                               QRegularExpression::DotMatchesEverythingOption);
    QString name = onDiskName;
    int n = 1;
    if (const auto match = copySuffix.match(onDiskName); match.hasMatch()) {
        name = match.captured(1);
        n = match.captured(2).toInt();
    }
    // An encoded dot is recognised only as the whole name, the one case EncodeName writes.
    if (name == "%2E" || name == "%2E%2E")
        name.replace(QStringLiteral("%2E"), QStringLiteral("."));
    // The reverse order of EncodeName: "%252F" must become "%2F" and not a slash, which decoding
    // "%25" first would make of it.
    name.replace(QStringLiteral("%2F"), QStringLiteral("/"))
        .replace(QStringLiteral("%25"), QStringLiteral("%"));
    if (copy)
        *copy = n;
    return name;
}

// --- content ----------------------------------------------------------------------------------------------

class TFolderDeviceContent : public TPortableDeviceContent {
public:
    // Shares ownership of the device, which therefore lives as long as any connection to it.
    TFolderDeviceContent(std::shared_ptr<TFolderDevice> device, bool readOnly)
        : FDevice(std::move(device)), FReadOnly(readOnly) {}

    TPortableDeviceProperties DeviceProperties() override;
    QStringList ListChildren(const QString& parentId) override;
    TPortableObjectInfo ObjectInfo(const QString& objectId) override;
    TPortableStorageInfo StorageInfo(const QString& storageId) override;
    bool IsNameWritable(const QString& objectId) override;
    void ReadObject(const QString& objectId, const TPortableDataSink& sink) override;
    bool ReadObjectToFile(const QString& objectId, int fileDescriptor, uint64_t& objectSize,
                          uint64_t& written) override;
    QByteArray ReadObjectHead(const QString& objectId, uint64_t count) override;
    QString CreateObject(const TPortableNewObject& object, const TPortableDataSource& source) override;
    QString CreateFolder(const QString& parentId, const QString& name) override;
    void DeleteObject(const QString& objectId, bool recursive) override;
    void RenameObject(const QString& objectId, const QString& newName) override;
    void MoveObject(const QString& objectId, const QString& destinationFolderId) override;

private:
    QString Absolute(const QString& path) const { return FDevice->FFolder + u'/' + path; }
    // The path of an existing object inside a storage (a storage itself too).
    // Whether the path lies inside one of the storages (or is one), by its steps' names.
    bool InStorage(const QString& path);
    // With st, gives the object's status too.
    QString ExistingPath(const QString& objectId, TPortableSendStage stage = TPortableSendStage::None,
                         struct stat* st = nullptr);
    QString FolderPath(const QString& folderId, TPortableSendStage stage = TPortableSendStage::None);
    bool IsStorage(const QString& path) const { return !path.contains(u'/'); }
    // The path a new child called name gets in folder: the next free copy.
    QString FreePath(const QString& folder, const QString& name) const;
    void CheckWritable(TPortableSendStage stage = TPortableSendStage::None) const;
    static void CheckName(const QString& name, TPortableSendStage stage = TPortableSendStage::None);
    // Opens the regular file of an object for reading (no link on the way) and
    // gives its descriptor and size; raises when there is none.
    int OpenObjectFile(const QString& objectId, uint64_t& objectSize);
    // A transfer cut off by a fault: returns when its data just ends, else raises.
    void BreakOff(const TFolderDeviceFault& fault);
    // On a device that ignores case: refuses a name that differs only in case
    // from one in folder (other than the object at self).
    void CheckCaseFree(const QString& folder, const QString& name, TPortableSendStage stage = TPortableSendStage::None,
                       const QString& self = {}) const;

    // The storage folders and the device folder (opened with O_PATH), looked
    // up once for the connection: a transfer walks many objects.
    const std::vector<QString>& Storages();
    int Root();

    std::shared_ptr<TFolderDevice> FDevice;
    bool FReadOnly;
    // Empty until first needed; listing the device's children reads it afresh.
    std::optional<std::vector<QString>> FStorages;
    std::unique_ptr<TFileDescriptor> FRoot;
};

const std::vector<QString>& TFolderDeviceContent::Storages() {
    if (!FStorages)
        FStorages = StorageFolders(FDevice->FFolder);
    return *FStorages;
}

int TFolderDeviceContent::Root() {
    // A failed open leaves -1 in the holder, so the next call tries again.
    if (!FRoot || FRoot->Get() < 0)
        FRoot = std::make_unique<TFileDescriptor>(
            ::open(QFile::encodeName(FDevice->FFolder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return FRoot->Get();
}

bool TFolderDeviceContent::InStorage(const QString& path) {
    const QStringList parts = path.split(u'/');
    const auto& storages = Storages();
    // The first step must be a known storage, and the steps are judged as text: "S/../x" and
    // "S//x" are refused for a step that is ".." or empty.
    return !path.isEmpty() && std::find(storages.begin(), storages.end(), parts[0]) != storages.end() &&
           std::none_of(parts.begin(), parts.end(),
                        [](const QString& p) { return p.isEmpty() || p == "." || p == ".."; });
}

QString TFolderDeviceContent::ExistingPath(const QString& objectId, TPortableSendStage stage, struct stat* st) {
    const QString path = FDevice->PathOfId(objectId);
    const bool valid = InStorage(path);
    // Every step of the path must be a real folder or file of the device folder.
    const TFileDescriptor object(valid ? OpenBeneath(Root(), FDevice->FFolder, path, O_PATH | O_CLOEXEC) : -1);
    struct stat own {};
    // An invalid path has left -1 here, so bad ids, links and missing files all raise the same
    // error. The status comes from the opened descriptor and so belongs to the very object that
    // was checked.
    if (object.Get() < 0 || ::fstat(object.Get(), st ? st : &own) != 0)
        throw EPortableDeviceError(Format(u"no such object: %s", {objectId}), stage);
    return path;
}

QString TFolderDeviceContent::FolderPath(const QString& folderId, TPortableSendStage stage) {
    struct stat st {};
    const QString path = ExistingPath(folderId, stage, &st);
    if (!S_ISDIR(st.st_mode))
        throw EPortableDeviceError(Format(u"not a folder: %s", {folderId}), stage);
    return path;
}

QString TFolderDeviceContent::FreePath(const QString& folder, const QString& name) const {
    // Copy 1 is the bare name: with "a.jpg" and "a.jpg%d2" present, the third is "a.jpg%d3".
    for (int copy = 1;; ++copy) {
        const QString path = JoinPath(folder, TFolderDevice::EncodeName(name, copy));
        const QFileInfo info(Absolute(path));
        // exists() follows links and is false for a dangling one, so a link is asked about
        // separately; its name is taken too.
        if (!info.exists() && !info.isSymLink())
            return path;
    }
}

void TFolderDeviceContent::CheckCaseFree(const QString& folder, const QString& name, TPortableSendStage stage,
                                         const QString& self) const {
    if (!FDevice->FIgnoresCase)
        return;
    const QStringList entries =
        QDir(Absolute(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        const QString other = TFolderDevice::DecodeName(entry);
        // An equal name passes, since FreePath gives it a copy number. Leaving out self lets an
        // object be renamed from "a" to "A".
        if (other != name && other.compare(name, Qt::CaseInsensitive) == 0 && JoinPath(folder, entry) != self)
            throw EPortableDeviceError(Format(u"the name is taken in another case: %s", {name}), stage);
    }
}

void TFolderDeviceContent::CheckWritable(TPortableSendStage stage) const {
    if (FReadOnly)
        throw EPortableDeviceError(QStringLiteral("the device was opened for reading only."), stage);
}

void TFolderDeviceContent::CheckName(const QString& name, TPortableSendStage stage) {
    if (name.isEmpty())
        throw EPortableDeviceError(QStringLiteral("an object needs a name."), stage);
}

TPortableDeviceProperties TFolderDeviceContent::DeviceProperties() {
    // The device's lock is held to the end of the call, since the id table, the faults and the
    // vanished state are shared by all connections.
    std::lock_guard lock(FDevice->FLock);
    FDevice->Enter(TFolderDeviceOperation::DeviceProperties);
    const auto description = TFolderDeviceDescription::Load(FDevice->FFolder);
    return {description.FriendlyName, description.Manufacturer, description.Model, description.SerialNumber};
}

QStringList TFolderDeviceContent::ListChildren(const QString& parentId) {
    std::lock_guard lock(FDevice->FLock);
    FDevice->Enter(TFolderDeviceOperation::ListChildren);
    QStringList ids;
    if (parentId == DeviceId) {
        // Listing the device renews the cached storages, so a storage folder added since is found
        // from here on.
        FStorages = StorageFolders(FDevice->FFolder);
        for (const QString& folder : *FStorages)
            ids << FDevice->IdOfPath(folder);
        return ids;
    }
    const QString folder = FolderPath(parentId);
    struct TChild {
        QString Name;
        int Copy;
        QString OnDisk;
    };
    std::vector<TChild> children;
    const QFileInfoList entries =
        QDir(Absolute(folder))
            .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (!IsTabletEntry(entry))
            continue;
        TChild child{{}, 1, entry.fileName()};
        child.Name = TFolderDevice::DecodeName(child.OnDisk, &child.Copy);
        children.push_back(child);
    }
    // Sorted by decoded name and then by copy number as a number: copy 2 comes before copy 10,
    // which the names on disk ("a%d10", "a%d2") would turn round.
    std::sort(children.begin(), children.end(), [](const TChild& a, const TChild& b) {
        const int byName = a.Name.compare(b.Name);
        return byName != 0 ? byName < 0 : a.Copy < b.Copy;
    });
    for (const auto& child : children)
        ids << FDevice->IdOfPath(JoinPath(folder, child.OnDisk));
    return ids;
}

TPortableObjectInfo TFolderDeviceContent::ObjectInfo(const QString& objectId) {
    std::lock_guard lock(FDevice->FLock);
    const auto fault = FDevice->Enter(TFolderDeviceOperation::ObjectInfo);
    TPortableObjectInfo info;
    info.ObjectId = objectId;
    if (objectId == DeviceId) {
        info.OriginalName = info.ObjectName = TFolderDeviceDescription::Load(FDevice->FFolder).FriendlyName;
        info.ContentType = TPortableContentType::Other;
        return info;
    }
    struct stat st {};
    const QString path = ExistingPath(objectId, TPortableSendStage::None, &st);
    const bool isStorage = IsStorage(path);
    const bool isDir = S_ISDIR(st.st_mode), isFile = S_ISREG(st.st_mode);
    info.ParentId = isStorage ? DeviceId : FDevice->IdOfPath(ParentPath(path));
    // Only names below a storage are encoded; a storage's folder name is used as it is.
    info.OriginalName = isStorage ? path : TFolderDevice::DecodeName(path.mid(path.lastIndexOf(u'/') + 1));
    if (isStorage)
        info.ContentType = TPortableContentType::Other;
    else if (isDir)
        info.ContentType = TPortableContentType::Folder;
    else if (isFile)
        info.ContentType =
            IsImageName(info.OriginalName) ? TPortableContentType::Image : TPortableContentType::Other;
    info.ObjectName = PortableObjectName(info.OriginalName, isDir);
    info.Size = isFile ? uint64_t(st.st_size) : 0;
    info.Modified = ModifiedOf(st);
    // For this operation Enter returns a fault only when NoContentType is set; any other fault
    // that strikes has been raised there.
    if (fault)
        info.ContentType = TPortableContentType::Unreadable;
    return info;
}

TPortableStorageInfo TFolderDeviceContent::StorageInfo(const QString& storageId) {
    std::lock_guard lock(FDevice->FLock);
    FDevice->Enter(TFolderDeviceOperation::StorageInfo);
    const QString path = ExistingPath(storageId);
    const auto description = TFolderDeviceDescription::Load(FDevice->FFolder);
    const auto storage = std::find_if(description.Storages.begin(), description.Storages.end(),
                                      [&](const TFolderStorageDescription& s) { return s.Folder == path; });
    if (storage == description.Storages.end())
        throw EPortableDeviceError(Format(u"not a storage: %s", {storageId}));
    TPortableStorageInfo info;
    info.ObjectId = storageId;
    info.Description = storage->Folder;
    info.StorageType = storage->StorageType;
    // A described capacity is simulated: the sizes of the files are added up and taken from it.
    // With 1000 bytes and files of 300, 700 are free; with files of 1200 the answer is 0, where an
    // unsigned subtraction would wrap to a huge number.
    if (storage->Capacity > 0) {
        uint64_t used = 0;
        QDirIterator it(Absolute(path), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            if (IsTabletEntry(it.fileInfo()))
                used += uint64_t(it.fileInfo().size());
        }
        info.Capacity = storage->Capacity;
        info.FreeSpace = used < storage->Capacity ? storage->Capacity - used : 0;
    } else {
        const QStorageInfo volume(Absolute(path));
        // Both figures are -1 when the volume is unknown, which must not become a huge unsigned
        // value.
        info.Capacity = uint64_t(std::max<qint64>(volume.bytesTotal(), 0));
        info.FreeSpace = uint64_t(std::max<qint64>(volume.bytesAvailable(), 0));
    }
    return info;
}

bool TFolderDeviceContent::IsNameWritable(const QString& objectId) {
    std::lock_guard lock(FDevice->FLock);
    // Does not go through Enter: the question is not counted and strikes no fault, so the vanished
    // state is tested by hand.
    if (FDevice->FVanished)
        FDevice->RaiseMissing();
    const QString path = ExistingPath(objectId);
    return !FReadOnly && !IsStorage(path) && (QFile::permissions(Absolute(path)) & QFileDevice::WriteOwner);
}

void TFolderDeviceContent::ReadObject(const QString& objectId, const TPortableDataSink& sink) {
    std::lock_guard lock(FDevice->FLock);
    const auto fault = FDevice->Enter(TFolderDeviceOperation::ReadObject);
    const QString path = ExistingPath(objectId);
    QFile file(Absolute(path));
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        throw EPortableDeviceError(Format(u"the object cannot be read: %s", {objectId}));
    // -1 means no limit. Enter returns a fault here only if its AfterBytes is 0 or more.
    const int64_t limit = fault ? fault->AfterBytes : -1;
    std::vector<char> buffer(size_t(FDevice->FBufferSize));
    int64_t delivered = 0;
    for (;;) {
        int64_t want = int64_t(buffer.size());
        // With a buffer of 4 and a fault after 10 bytes the pieces are 4, 4 and 2, so exactly 10
        // bytes reach the sink before the break.
        if (limit >= 0)
            want = std::min(want, limit - delivered);
        const int64_t got = want > 0 ? file.read(buffer.data(), want) : 0;
        if (got < 0)
            throw EPortableDeviceError(Format(u"the object cannot be read: %s", {objectId}));
        // The sink runs while the device's lock is held; a false answer from it ends the transfer
        // with an error.
        if (got > 0 && !sink(buffer.data(), got))
            throw EPortableDeviceError(QStringLiteral("the transfer was stopped by the receiver."));
        delivered += got;
        // The end of the file is tested before the limit, so an object no longer than the limit is
        // delivered whole and its fault does not show.
        if (got < want || file.atEnd())
            return;
        if (limit >= 0 && delivered >= limit)
            return BreakOff(*fault);
    }
}

void TFolderDeviceContent::BreakOff(const TFolderDeviceFault& fault) {
    // EndQuietly wins over Vanish: the caller just gets fewer bytes and no error.
    if (fault.EndQuietly)
        return;
    if (fault.Vanish) {
        FDevice->FVanished = true;
        FDevice->RaiseMissing();
    }
    throw EPortableDeviceError(QStringLiteral("the transfer broke off."));
}

int TFolderDeviceContent::OpenObjectFile(const QString& objectId, uint64_t& objectSize) {
    const QString path = FDevice->PathOfId(objectId);
    // A storage is a folder and has no content, so it is refused before anything is opened.
    const bool valid = !IsStorage(path) && InStorage(path);
    // Non-blocking, so a FIFO never holds the open up; such a file is refused below.
    TFileDescriptor source(valid ? OpenBeneath(Root(), FDevice->FFolder, path,
                                               O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)
                                 : -1);
    struct stat st {};
    if (source.Get() < 0 || ::fstat(source.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw EPortableDeviceError(Format(u"the object cannot be read: %s", {objectId}));
    objectSize = uint64_t(st.st_size);
    return source.Release();
}

QByteArray TFolderDeviceContent::ReadObjectHead(const QString& objectId, uint64_t count) {
    std::lock_guard lock(FDevice->FLock);
    const auto fault = FDevice->Enter(TFolderDeviceOperation::ReadObjectHead);
    uint64_t objectSize = 0;
    const TFileDescriptor source(OpenObjectFile(objectId, objectSize));
    // With count 100, a size of 60 and a fault after 20 bytes, wanted is 60, cut is true and 20
    // bytes are read before BreakOff decides. AfterBytes is not negative when Enter returns a
    // fault here, so the cast keeps its value.
    const uint64_t wanted = std::min(count, objectSize);
    const bool cut = fault && uint64_t(fault->AfterBytes) < wanted;
    QByteArray head(qsizetype(cut ? uint64_t(fault->AfterBytes) : wanted), Qt::Uninitialized);
    // A read may give less than asked, so the next one goes on from the offset reached.
    for (qsizetype got = 0; got < head.size();) {
        const ssize_t n = ::pread(source.Get(), head.data() + got, size_t(head.size() - got), off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EPortableDeviceError(Format(u"the object cannot be read: %s", {objectId}));
        // The file became shorter after its size was taken; the bytes read so far are the answer.
        if (n == 0) {
            head.truncate(got);
            return head;
        }
        got += n;
    }
    if (cut)
        BreakOff(*fault);
    return head;
}

bool TFolderDeviceContent::ReadObjectToFile(const QString& objectId, int fileDescriptor, uint64_t& objectSize,
                                            uint64_t& written) {
    std::lock_guard lock(FDevice->FLock);
    const auto fault = FDevice->Enter(TFolderDeviceOperation::ReadObject);
    written = 0;
    objectSize = 0;
    const TFileDescriptor source(OpenObjectFile(objectId, objectSize));

    const int64_t limit = fault ? fault->AfterBytes : -1;
    // What a piece may still carry under the fault: limit 10 and 8 written leave 2. The inner
    // minimum keeps the unsigned subtraction from going below zero.
    const auto room = [&](uint64_t piece) {
        return limit >= 0
                   ? std::min<uint64_t>(piece, uint64_t(limit) - std::min<uint64_t>(written, uint64_t(limit)))
                   : piece;
    };
    const auto writeFailed = [&] {
        throw EPortableDeviceError(
            Format(u"the object cannot be copied: %s", {QString::fromLocal8Bit(strerror(errno))}));
    };
    bool inKernel = FDevice->FCopyInKernel;
    bool atEnd = false;
    std::vector<char> buffer;
    while (!atEnd) {
        const uint64_t want = room(inKernel ? uint64_t(1) << 30 : uint64_t(FDevice->FBufferSize));
        if (want == 0)
            break;
        if (inKernel) {
            // Null offsets make the kernel use and advance the positions of both descriptors, so
            // data lands at the target's current position and each turn goes on where the last
            // ended.
            const ssize_t n =
                ::copy_file_range(source.Get(), nullptr, fileDescriptor, nullptr, size_t(want), 0);
            if (n < 0 && errno == EINTR)
                continue;
            // These errors say that the kernel cannot copy between these two files, for example
            // across file systems, and not that the data is bad.
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                // Both offsets stand where the kernel left them: go on by hand.
                inKernel = false;
                continue;
            }
            if (n < 0)
                writeFailed();
            written += uint64_t(n);
            atEnd = n == 0;
            continue;
        }
        buffer.resize(size_t(FDevice->FBufferSize));
        const ssize_t got =
            ::read(source.Get(), buffer.data(), size_t(std::min<uint64_t>(want, buffer.size())));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw EPortableDeviceError(Format(u"the object cannot be read: %s", {objectId}));
        // A write may take only part of the data, so the rest is offered again until the piece is
        // out.
        for (ssize_t put = 0; put < got;) {
            const ssize_t n = ::write(fileDescriptor, buffer.data() + put, size_t(got - put));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                writeFailed();
            put += n;
        }
        written += uint64_t(got);
        atEnd = got == 0;
    }
    if (!atEnd && limit >= 0 && written >= uint64_t(limit))
        BreakOff(*fault);
    return true;
}

QString TFolderDeviceContent::CreateObject(const TPortableNewObject& object,
                                           const TPortableDataSource& source) {
    std::lock_guard lock(FDevice->FLock);
    constexpr auto create = TPortableSendStage::Create;
    // Failures up to the creation of the file carry the stage Create and no id; later ones carry
    // the id, because the file then exists and stays on the device, perhaps incomplete.
    const auto fault = FDevice->Enter(TFolderDeviceOperation::CreateObject, create);
    CheckWritable(create);
    CheckName(object.OriginalName, create);
    const QString folder = FolderPath(object.ParentId, create);
    CheckCaseFree(folder, object.OriginalName, create);
    const QString path = FreePath(folder, object.OriginalName);
    QFile file(Absolute(path));
    // NewOnly makes the open fail if the name was taken after FreePath looked, so no existing file
    // is overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw EPortableDeviceError(Format(u"the object cannot be created: %s", {file.errorString()}), create);
    const QString id = FDevice->IdOfPath(path);

    const auto fail = [&](const QString& message, TPortableSendStage stage) {
        file.close();
        throw EPortableDeviceError(message, stage, id);
    };
    const int64_t limit = fault ? fault->AfterBytes : -1;
    std::vector<char> buffer(size_t(FDevice->FBufferSize));
    uint64_t written = 0;
    // An object of size 0 skips the loop and becomes an empty file.
    while (written < object.Size) {
        const int64_t want = int64_t(std::min<uint64_t>(buffer.size(), object.Size - written));
        int64_t got = 0;
        // The source may deliver in small pieces; they are gathered until the wanted amount is
        // there, or until 0 tells that the data has ended.
        while (got < want) {
            const int64_t n = source(buffer.data() + got, want - got);
            if (n < 0)
                fail(QStringLiteral("the data to send could not be read."), TPortableSendStage::Transfer);
            if (n == 0)
                break;
            got += n;
        }
        int64_t accepted = got;
        // A fault after 10 bytes with a buffer of 4: after two full pieces 8 are written, 2 of the
        // next 4 are accepted, and the difference marks the break.
        if (limit >= 0)
            accepted = std::min<int64_t>(got, std::max<int64_t>(limit - int64_t(written), 0));
        if (accepted > 0 && file.write(buffer.data(), accepted) != accepted)
            fail(Format(u"the object cannot be written: %s", {file.errorString()}),
                 TPortableSendStage::Transfer);
        written += uint64_t(accepted);
        if (accepted < got) {
            file.close();
            if (fault->Vanish) {
                FDevice->FVanished = true;
                FDevice->RaiseMissing(TPortableSendStage::Transfer, id);
            }
            fail(QStringLiteral("the transfer broke off."), TPortableSendStage::Transfer);
        }
        // Less data than the announced size is an error of the commit stage; what came is already
        // in the file.
        if (got < want)
            fail(QStringLiteral("the object is shorter than announced."), TPortableSendStage::Commit);
    }
    if (!file.flush())
        fail(Format(u"the object cannot be written: %s", {file.errorString()}), TPortableSendStage::Transfer);
    file.close();
    // Entered only once all the data is written, so a commit fault leaves a complete object
    // behind, with its id in the error.
    FDevice->Enter(TFolderDeviceOperation::CommitObject, TPortableSendStage::Commit, id);
    return id;
}

QString TFolderDeviceContent::CreateFolder(const QString& parentId, const QString& name) {
    std::lock_guard lock(FDevice->FLock);
    FDevice->Enter(TFolderDeviceOperation::CreateFolder);
    CheckWritable();
    CheckName(name);
    const QString folder = FolderPath(parentId);
    CheckCaseFree(folder, name);
    // An existing folder of that name is no error: the new one becomes a further copy, such as
    // "A%d2".
    const QString path = FreePath(folder, name);
    if (!QDir().mkdir(Absolute(path)))
        throw EPortableDeviceError(Format(u"the folder cannot be created: %s", {name}));
    return FDevice->IdOfPath(path);
}

void TFolderDeviceContent::DeleteObject(const QString& objectId, bool recursive) {
    std::lock_guard lock(FDevice->FLock);
    FDevice->Enter(TFolderDeviceOperation::DeleteObject);
    CheckWritable();
    const QString path = ExistingPath(objectId);
    if (IsStorage(path))
        throw EPortableDeviceError(QStringLiteral("a storage cannot be deleted."));
    const QFileInfo info(Absolute(path));
    bool done;
    if (info.isDir() && !info.isSymLink()) {
        QDir dir(Absolute(path));
        // Counts links and special files too, which ListChildren leaves out, so a folder may look
        // empty and still be refused.
        if (!recursive && !dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            throw EPortableDeviceError(QStringLiteral("the folder is not empty."));
        done = recursive ? dir.removeRecursively() : QDir().rmdir(Absolute(path));
    } else {
        done = QFile::remove(Absolute(path));
    }
    if (!done)
        throw EPortableDeviceError(Format(u"the object cannot be deleted: %s", {objectId}));
    // Forgets the ids of everything below the path as well, so a later object there starts with a
    // fresh entry.
    FDevice->Forget(path);
}

void TFolderDeviceContent::RenameObject(const QString& objectId, const QString& newName) {
    std::lock_guard lock(FDevice->FLock);
    FDevice->Enter(TFolderDeviceOperation::RenameObject);
    CheckWritable();
    CheckName(newName);
    const QString path = ExistingPath(objectId);
    if (IsStorage(path) || !(QFile::permissions(Absolute(path)) & QFileDevice::WriteOwner))
        throw EPortableDeviceError(QStringLiteral("the name of the object cannot be changed."));
    // Must come before FreePath, which would find the object's own name taken and turn "a" into
    // "a%d2".
    if (TFolderDevice::DecodeName(QFileInfo(path).fileName()) == newName)
        return;
    CheckCaseFree(ParentPath(path), newName, TPortableSendStage::None, path);
    const QString target = FreePath(ParentPath(path), newName);
    if (!QDir().rename(Absolute(path), Absolute(target)))
        throw EPortableDeviceError(Format(u"the object cannot be renamed: %s", {objectId}));
    FDevice->Relocate(path, target);
}

void TFolderDeviceContent::MoveObject(const QString& objectId, const QString& destinationFolderId) {
    std::lock_guard lock(FDevice->FLock);
    FDevice->Enter(TFolderDeviceOperation::MoveObject);
    CheckWritable();
    const QString path = ExistingPath(objectId);
    const QString folder = FolderPath(destinationFolderId);
    // IsUnder also holds for equal paths, so a folder can go neither into itself nor into one of
    // its descendants.
    if (IsStorage(path) || IsUnder(folder, path))
        throw EPortableDeviceError(QStringLiteral("the object cannot be moved there."));
    if (ParentPath(path) == folder)
        return;
    CheckCaseFree(folder, TFolderDevice::DecodeName(QFileInfo(path).fileName()));
    // The decoded name drops the old copy number and FreePath picks a new one: "a%d2" moved to a
    // folder without an "a" becomes "a" there.
    const QString target = FreePath(folder, TFolderDevice::DecodeName(QFileInfo(path).fileName()));
    if (!QDir().rename(Absolute(path), Absolute(target)))
        throw EPortableDeviceError(Format(u"the object cannot be moved: %s", {objectId}));
    FDevice->Relocate(path, target);
}

// --- device -----------------------------------------------------------------------------------------------

TFolderDevice::TFolderDevice(const QString& folder, const QString& pnpId) : FPnpId(pnpId), FFolder(folder) {}

std::shared_ptr<TFolderDevice> TFolderDevice::Create(const QString& folder, const QString& pnpId) {
    // Made absolute once, so a later change of the working directory does not lead elsewhere.
    const QString absolute = QDir(folder).absolutePath();
    // Open needs shared_from_this, which works only for a device owned by a shared_ptr.
    return std::shared_ptr<TFolderDevice>(
        new TFolderDevice(absolute, pnpId.isEmpty() ? "folder#" + QDir(absolute).dirName() : pnpId));
}

QString TFolderDevice::FriendlyName() {
    return TFolderDeviceDescription::Load(FFolder).FriendlyName;
}

bool TFolderDevice::IsPresent() {
    std::lock_guard lock(FLock);
    return !FVanished && QFileInfo(FFolder).isDir();
}

std::shared_ptr<TPortableDeviceContent> TFolderDevice::Open(bool readOnly) {
    std::lock_guard lock(FLock);
    Enter(TFolderDeviceOperation::Open);
    if (!QFileInfo(FFolder).isDir())
        RaiseMissing();
    return std::make_shared<TFolderDeviceContent>(shared_from_this(), readOnly);
}

QString TFolderDevice::PathOf(const QString& objectId) {
    std::lock_guard lock(FLock);
    return FFolder + u'/' + PathOfId(objectId);
}

void TFolderDevice::SetBufferSize(int64_t bytes) {
    std::lock_guard lock(FLock);
    // At least 1, since a buffer of 0 bytes would keep the read and send loops turning without
    // progress.
    FBufferSize = std::max<int64_t>(bytes, 1);
}

void TFolderDevice::SetCopyInKernel(bool inKernel) {
    std::lock_guard lock(FLock);
    FCopyInKernel = inKernel;
}

void TFolderDevice::SetIgnoresCase(bool ignores) {
    std::lock_guard lock(FLock);
    FIgnoresCase = ignores;
}

void TFolderDevice::AddFault(const TFolderDeviceFault& fault) {
    std::lock_guard lock(FLock);
    // Both counters start at zero, so AfterCalls counts from the moment the fault is added, not
    // from the first call on the device.
    FFaults.push_back({fault, 0, 0});
}

void TFolderDevice::ClearFaults() {
    std::lock_guard lock(FLock);
    FFaults.clear();
}

void TFolderDevice::Vanish() {
    std::lock_guard lock(FLock);
    FVanished = true;
}

int TFolderDevice::Calls(TFolderDeviceOperation operation) {
    std::lock_guard lock(FLock);
    return FCalls[size_t(operation)];
}

std::optional<TFolderDeviceFault> TFolderDevice::Enter(TFolderDeviceOperation operation,
                                                       TPortableSendStage stage, const QString& partialId) {
    // Counted before anything can fail, so Calls includes refused calls.
    ++FCalls[size_t(operation)];
    if (FVanished)
        RaiseMissing(stage, partialId);
    for (auto& active : FFaults) {
        if (active.Fault.Operation != operation)
            continue;
        ++active.Seen;
        // With AfterCalls 2 and Times 1, calls 1 and 2 pass, call 3 strikes and later ones pass
        // again. A negative Times strikes without end; 0 never strikes.
        if (active.Seen <= active.Fault.AfterCalls ||
            (active.Fault.Times >= 0 && active.Struck >= active.Fault.Times))
            continue;
        ++active.Struck;
        const bool transfer = operation == TFolderDeviceOperation::ReadObject ||
                              operation == TFolderDeviceOperation::ReadObjectHead ||
                              operation == TFolderDeviceOperation::CreateObject;
        // These faults are carried out by the caller, which knows the bytes or the answer to
        // change; the others are raised here. Either way the loop ends, so faults further down do
        // not see this call.
        if ((transfer && active.Fault.AfterBytes >= 0) ||
            (operation == TFolderDeviceOperation::ObjectInfo && active.Fault.NoContentType))
            return active.Fault;
        if (active.Fault.Vanish) {
            FVanished = true;
            RaiseMissing(stage, partialId);
        }
        throw EPortableDeviceError(Format(u"the device refused the operation (%s).",
                                          {QString::fromLatin1(OperationName(operation))}),
                                   stage, partialId);
    }
    return std::nullopt;
}

void TFolderDevice::RaiseMissing(TPortableSendStage stage, const QString& partialId) {
    throw EPortableDeviceMissing::NotConnected(FPnpId, stage, partialId);
}

// After "S/a" has been renamed to "S/b" the id "S/a" still leads to "S/b", while "S/b" given as an
// id yields an empty path, which InStorage refuses.
QString TFolderDevice::PathOfId(const QString& objectId) {
    if (const auto it = FIdToPath.constFind(objectId); it != FIdToPath.constEnd())
        return *it;
    // An id never handed out is taken as a path, unless another object lives there now.
    return FPathToId.contains(objectId) ? QString() : objectId;
}

QString TFolderDevice::IdOfPath(const QString& path) {
    if (const auto it = FPathToId.constFind(path); it != FPathToId.constEnd())
        return *it;
    // The id is normally the path itself. If "S/a" was renamed and a new file takes that path, the
    // old object still owns the id "S/a" and the new one gets "S/a#2".
    QString id = path;
    for (int n = 2; FIdToPath.contains(id); ++n)
        id = path + u'#' + QString::number(n);
    FIdToPath.insert(id, path);
    FPathToId.insert(path, id);
    return id;
}

void TFolderDevice::Relocate(const QString& oldPath, const QString& newPath) {
    IdOfPath(oldPath); // the moved object keeps the id it was handed out with
    Forget(newPath);   // whatever was known at the target is gone
    // Collected first, because the table must not change while it is walked. An object keeps its
    // id and only the front of its path changes: moving "S/a" to "T/a" turns "S/a/x" into "T/a/x".
    std::vector<std::pair<QString, QString>> moved;
    for (auto it = FIdToPath.cbegin(); it != FIdToPath.cend(); ++it)
        if (IsUnder(it.value(), oldPath))
            moved.emplace_back(it.key(), newPath + it.value().mid(oldPath.size()));
    for (const auto& [id, path] : moved) {
        FPathToId.remove(FIdToPath.value(id));
        FIdToPath.insert(id, path);
    }
    for (const auto& [id, path] : moved)
        FPathToId.insert(path, id);
}

void TFolderDevice::Forget(const QString& path) {
    // Drops the path and everything below it from both tables; erase gives the next position, so
    // the walk goes on without stepping.
    for (auto it = FPathToId.begin(); it != FPathToId.end();) {
        if (IsUnder(it.key(), path)) {
            FIdToPath.remove(it.value());
            it = FPathToId.erase(it);
        } else {
            ++it;
        }
    }
}
