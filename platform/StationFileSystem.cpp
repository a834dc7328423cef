/*
 * Takes share paths apart, builds the compound file operations from the virtual single-step ones,
 * and chooses the file system in use. Parse is the gate for a path's form: it either yields plain
 * parts or raises EINVAL, and ToString puts the parts together again without a trailing backslash.
 * Folder creation tries a level and looks it up after a failure, so that other PCs may work on the
 * same share. Registered file systems form a stack under one lock, with a standing one used when
 * the stack is empty.
 */
#include "platform/StationFileSystem.h"

#include "platform/FolderStationFileSystem.h"
#include "platform/SmbStationFileSystem.h"
#include "platform/SysUtils.h"

#include <cerrno>
#include <mutex>

namespace {

const QString InvalidPath = QStringLiteral("invalid station path: %s");
const QString FileTooLarge = QStringLiteral("file too large: %s");

std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

// Built on first use, so it is ready even for an object registered during static initialisation.
// Callers hold RegistryLock for as long as they use the list.
std::vector<std::shared_ptr<TStationFileSystem>>& Registered() {
    static std::vector<std::shared_ptr<TStationFileSystem>> list;
    return list;
}

[[noreturn]] void RaiseInvalid(const QString& path) {
    throw EStationFileError(Format(InvalidPath, {path}), EINVAL);
}

} // namespace

bool TStationPath::IsPlainName(const QString& name) {
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    // Walks UTF-16 units: a high surrogate followed by a low one is accepted and skipped as a
    // pair, while either half alone rejects the name.
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t u = name[i].unicode();
        if (u < 0x20 || QStringView(u"/\\:*?\"<>|").contains(QChar(u)))
            return false;
        // A name goes to the share as UTF-8, which has no form for half a pair.
        if (QChar::isHighSurrogate(u) && i + 1 < name.size() && QChar::isLowSurrogate(name[i + 1].unicode()))
            ++i;
        else if (QChar::isSurrogate(u))
            return false;
    }
    return true;
}

TStationPath TStationPath::Parse(const QString& path) {
    if (!path.startsWith(QStringLiteral("\\\\")))
        RaiseInvalid(path);
    QStringList parts = path.mid(2).split(u'\\');
    // "\\host\share\a\" splits into host, share, a and an empty part, which is dropped. "\\host\"
    // has just two parts, so its empty share stays and fails IsPlainName; a doubled backslash at
    // the end leaves one empty part and fails too.
    if (!parts.isEmpty() && parts.last().isEmpty() && parts.size() > 2)
        parts.removeLast(); // one trailing backslash
    if (parts.size() < 2)
        RaiseInvalid(path);
    for (const QString& part : parts)
        if (!IsPlainName(part))
            RaiseInvalid(path);
    TStationPath result;
    result.Host = parts.takeFirst();
    result.Share = parts.takeFirst();
    result.Parts = parts;
    return result;
}

QString TStationPath::Root() const {
    return QStringLiteral("\\\\") + Host + u'\\' + Share;
}

QString TStationPath::ToString() const {
    QString text = Root();
    for (const QString& part : Parts)
        text += u'\\' + part;
    return text;
}

TStationFileSystem::~TStationFileSystem() = default;

bool TStationFileSystem::DirectoryExists(const QString& path) {
    // An unreachable path has no entry either, so DirectoryExists and FileExists can both be false
    // for the same path.
    const std::optional<TStationEntry> entry = Stat(path);
    return entry && entry->IsDirectory;
}

bool TStationFileSystem::FileExists(const QString& path) {
    const std::optional<TStationEntry> entry = Stat(path);
    return entry && !entry->IsDirectory;
}

bool TStationFileSystem::ForceDirectories(const QString& path) {
    TStationPath target;
    try {
        target = TStationPath::Parse(path);
    } catch (const EStationFileError&) {
        return false;
    }
    TStationPath level = target;
    // Starts at the share root and grows by one part per turn, since CreateDirectory makes a
    // single level. A path that is only the root skips the loop and depends on the last check.
    level.Parts.clear();
    for (const QString& part : target.Parts) {
        level.Parts.append(part);
        const QString levelPath = level.ToString();
        if (DirectoryExists(levelPath))
            continue;
        try {
            CreateDirectory(levelPath);
        } catch (const EStationFileError&) {
            // Another PC may have made it meanwhile.
            if (!DirectoryExists(levelPath))
                return false;
        }
    }
    return DirectoryExists(path);
}

void TStationFolders::Add(const QString& path) {
    FKnown.insert(Key(path));
}

bool TStationFolders::Force(const QString& path) {
    // Keys are case-folded, so "\\PC\Data\A" and "\\pc\data\a" count as one folder.
    if (FKnown.contains(Key(path)))
        return true;
    TStationPath target;
    try {
        target = TStationPath::Parse(path);
    } catch (const EStationFileError&) {
        return false;
    }
    // The deepest level seen before; below it every level is made, and only
    // one that cannot be made is looked up.
    qsizetype known = target.Parts.size();
    TStationPath level = target;
    // With "\\h\s\a" known, a call for "\\h\s\a\b\c" goes from 3 down to 1, and the loop below
    // makes only b and c. At 0 the share root is reached, which is taken as present.
    while (known > 0 && !FKnown.contains(Key(level.ToString()))) {
        --known;
        level.Parts.removeLast();
    }
    for (qsizetype i = known; i < target.Parts.size(); ++i) {
        level.Parts.append(target.Parts[i]);
        const QString levelPath = level.ToString();
        try {
            FFileSystem.CreateDirectory(levelPath);
        } catch (const EStationFileError&) {
            // There already, or made meanwhile by another PC.
            if (!FFileSystem.DirectoryExists(levelPath))
                return false;
        }
        // Noted level by level, so a failure further down keeps what was already made or found.
        Add(levelPath);
    }
    return true;
}

bool TStationFileSystem::DeleteTree(const QString& path) {
    const std::optional<TStationEntry> entry = Stat(path);
    if (!entry)
        return true;
    try {
        if (!entry->IsDirectory) {
            DeleteFile(path);
            return true;
        }
        bool clean = true;
        // The recursive call stands before "&& clean" on purpose: the other way round, the first
        // failure would short-circuit and leave the remaining children untouched.
        for (const TStationEntry& child : ListDirectory(path))
            clean = DeleteTree(path + u'\\' + child.Name) && clean;
        if (clean)
            RemoveDirectory(path);
        return clean;
    } catch (const EStationFileError&) {
        // An error still counts as success when the path has no entry any more, for example
        // because another PC deleted it first.
        return !Stat(path).has_value();
    }
}

QByteArray TStationFileSystem::ReadWholeFile(const QString& path, int64_t maxBytes) {
    const std::unique_ptr<TStream> stream = OpenFile(path, TStationOpenMode::Read);
    QByteArray bytes;
    char buffer[64 * 1024];
    for (;;) {
        const int64_t count = stream->Read(buffer, sizeof buffer);
        if (count <= 0)
            break;
        // Tested before appending, so the buffer never grows past maxBytes. A file of exactly
        // maxBytes passes; the first block that goes beyond it raises.
        if (bytes.size() + count > maxBytes)
            throw EStationFileError(Format(FileTooLarge, {path}), EFBIG);
        bytes.append(buffer, qsizetype(count));
    }
    return bytes;
}

std::shared_ptr<TStationFileSystem> StationFileSystem() {
    {
        // The inner block releases the lock before the standing file system is built.
        std::lock_guard lock(RegistryLock());
        if (!Registered().empty())
            return Registered().back();
    }
    // Initialised once, on the first call that finds nothing registered; later changes to
    // TARVISOL_STATION_DIR have no effect.
    static const std::shared_ptr<TStationFileSystem> standing = []() -> std::shared_ptr<TStationFileSystem> {
        const QString folder = qEnvironmentVariable("TARVISOL_STATION_DIR");
        if (!folder.isEmpty())
            return std::make_shared<TFolderStationFileSystem>(folder);
        return std::make_shared<TSmbStationFileSystem>();
    }();
    return standing;
}

TRegisteredStationFileSystem::TRegisteredStationFileSystem(std::shared_ptr<TStationFileSystem> fileSystem)
    : FFileSystem(std::move(fileSystem)) {
    std::lock_guard lock(RegistryLock());
    Registered().push_back(FFileSystem);
}

TRegisteredStationFileSystem::~TRegisteredStationFileSystem() {
    std::lock_guard lock(RegistryLock());
    auto& list = Registered();
    // Searches from the back and removes one entry, so a file system registered twice stays in use
    // until both objects are gone, and objects may end in any order.
    for (auto it = list.end(); it != list.begin();) {
        --it;
        if (*it == FFileSystem) {
            list.erase(it);
            break;
        }
    }
}
