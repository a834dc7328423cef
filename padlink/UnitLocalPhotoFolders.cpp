#include "padlink/UnitLocalPhotoFolders.h"

#include "FileFunctions/UnitFileFunctions.h"
#include "LongPath/UnitLongPathFunctions.h"
#include "WPD/WPDStorage.h"
#include "foundation/UnitValidFileName.h"
#include "kokuban/UnitMaxCountChecker.h"
#include "platform/SysUtils.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cstring>
#include <memory>

namespace {

const char16_t* const MoveFailed = u"can not move the photo to %s.";
const char16_t* const NoFreeName = u"no free name for %s in %s.";
const QString TemporaryExt = QStringLiteral(".tmp");
const QString ImportFolderName = QStringLiteral("TarvisolPad");
constexpr int CompareBlock = 1 << 20;
// The longest file name, in bytes, that the file systems here take.
constexpr qsizetype MaxNameBytes = 255;
// More same-named photos than any folder holds: beyond that something is wrong.
constexpr int MaxNameNumber = 100000;

QString Fold(const QString& name) {
    return name.toCaseFolded();
}

QString NumberedName(const QString& stem, const QString& ext, int n) {
    return n == 0 ? stem + ext : Format(u"%s(%d)%s", {stem, n, ext});
}

} // namespace

QString GetPhotoImportFolder() {
    return CombinePath(GetMyPicturesFolder(), ImportFolderName);
}

QString LocalFolderNameOf(const QString& AText, qsizetype AMaxChars) {
    QString name = MakeValidFileName(AText);
    qsizetype chars = TMaxCountChecker::CharCount(name);
    if (AMaxChars > 0 && chars > AMaxChars)
        name = TMaxCountChecker::AdjustCharCount(name, chars = AMaxChars);
    // The file system takes a name of so many bytes: 127 kanji are more.
    while (chars > 0 && QFile::encodeName(name).size() > MaxNameBytes)
        name = TMaxCountChecker::AdjustCharCount(name, --chars);
    return name.isEmpty() ? name : TWPDStorage::PlainFileName(name);
}

// --- TFetchedPhotoFile
// --------------------------------------------------------------------------------------

const QString TFetchedPhotoFile::TemporaryPrefix = QStringLiteral(".tarvisol-importing-");

TFetchedPhotoFile::~TFetchedPhotoFile() {
    Remove();
}

TFetchedPhotoFile::TFetchedPhotoFile(TFetchedPhotoFile&& AOther) noexcept
    : FPath(std::move(AOther.FPath)), FSize(AOther.FSize), FHead(std::move(AOther.FHead)),
      FFile(std::move(AOther.FFile)) {
    AOther.Release();
}

TFetchedPhotoFile& TFetchedPhotoFile::operator=(TFetchedPhotoFile&& AOther) noexcept {
    if (this != &AOther) {
        Remove();
        FPath = std::move(AOther.FPath);
        FSize = AOther.FSize;
        FHead = std::move(AOther.FHead);
        FFile = std::move(AOther.FFile);
        AOther.Release();
    }
    return *this;
}

bool TFetchedPhotoFile::Fetch(TWPDStorage& AStorage, const QString& AObjectId, const QString& AWorkFolder) {
    Remove();
    const QString name =
        TemporaryPrefix +
        QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, u'0') + TemporaryExt;
    FPath = CombinePath(AWorkFolder, name);
    // A random name nobody else uses: the file is this import's alone.
    FFile = std::make_unique<rtl::TFileStream>(FPath, rtl::TFileStream::TNewPrivateFile{});
    const bool whole = AStorage.GetFile(AObjectId, *FFile);
    FSize = FFile->Size();
    if (whole) {
        FFile->SetPosition(0);
        FHead = FFile->ReadBytes(std::min(FSize, HeadSize));
    } else {
        Remove();
    }
    return whole;
}

void TFetchedPhotoFile::SetModified(TDateTime ADateTime) {
    if (FFile)
        SetOpenFileUpdateDateTime(FFile->Handle(), ADateTime);
}

void TFetchedPhotoFile::Release() {
    FFile.reset();
    FPath.clear();
    FSize = 0;
    FHead.clear();
}

void TFetchedPhotoFile::Remove() {
    FFile.reset();
    if (!FPath.isEmpty())
        QFile::remove(FPath);
    Release();
}

TFetchSource::~TFetchSource() = default;

// --- TLocalPhotoFolders
// -------------------------------------------------------------------------------------

TLocalPhotoFolders::TLocalPhotoFolders(const QString& AWorkFolder) : FWorkFolder(AWorkFolder) {}

void TLocalPhotoFolders::RemoveLeftovers() const {
    const QStringList names = QDir(FWorkFolder)
                                  .entryList({TFetchedPhotoFile::TemporaryPrefix + u'*' + TemporaryExt},
                                             QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : names)
        QFile::remove(CombinePath(FWorkFolder, name));
}

bool TLocalPhotoFolders::ForceFolder(const QString& AFolder) {
    if (FMadeFolders.contains(AFolder))
        return true;
    if (!LongPathForceDirectories(AFolder))
        return false;
    FMadeFolders.insert(AFolder);
    return true;
}

void TLocalPhotoFolders::Add(TListing& AListing, const QString& AName, int64_t ASize) {
    AListing.ByFoldedName.insert(Fold(AName), int(AListing.Entries.size()));
    AListing.Entries.push_back({AName, ASize});
}

TLocalPhotoFolders::TListing& TLocalPhotoFolders::Listing(const QString& AFolder, bool AReload) {
    auto it = FListings.find(AFolder);
    if (it != FListings.end() && !AReload)
        return *it;
    TListing listing;
    QDirIterator entries(AFolder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        const QFileInfo info = entries.fileInfo();
        // Only a regular file can be a photo's copy; every name is taken.
        const bool regular = info.isFile() && !info.isSymLink();
        Add(listing, info.fileName(), regular ? info.size() : -1);
    }
    return *FListings.insert(AFolder, std::move(listing));
}

bool TLocalPhotoFolders::SameContent(const QString& APathA, const QString& APathB) {
    QFile a(APathA), b(APathB);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() != b.size())
        return false;
    const auto bufferA = std::make_unique<char[]>(CompareBlock);
    const auto bufferB = std::make_unique<char[]>(CompareBlock);
    for (;;) {
        const qint64 gotA = a.read(bufferA.get(), CompareBlock);
        const qint64 gotB = b.read(bufferB.get(), CompareBlock);
        if (gotA != gotB || gotA < 0)
            return false;
        if (gotA == 0)
            return true;
        if (std::memcmp(bufferA.get(), bufferB.get(), size_t(gotA)) != 0)
            return false;
    }
}

bool TLocalPhotoFolders::BeginsWith(const QString& APath, const QByteArray& AHead) {
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) && file.read(AHead.size()) == AHead;
}

QString TLocalPhotoFolders::FileOfSize(const QString& AFolder, const QString& AName, int64_t ASize) {
    const TListing& listing = Listing(AFolder);
    const auto found = listing.ByFoldedName.constFind(Fold(AName));
    if (found == listing.ByFoldedName.constEnd())
        return {};
    const TEntry& entry = listing.Entries[size_t(*found)];
    return entry.Name == AName && entry.Size == ASize ? CombinePath(AFolder, entry.Name) : QString();
}

QString TLocalPhotoFolders::FindSame(const QString& AFolder, const QString& AStem, const QString& AExt,
                                     const QString& AContentPath, int64_t ASize) {
    for (const TEntry& entry : Listing(AFolder).Entries) {
        if (entry.Size != ASize || !entry.Name.startsWith(AStem, Qt::CaseInsensitive) ||
            !entry.Name.endsWith(AExt, Qt::CaseInsensitive))
            continue;
        const QString path = CombinePath(AFolder, entry.Name);
        if (SameContent(path, AContentPath))
            return path;
    }
    return {};
}

QString TLocalPhotoFolders::MoveToFreeName(TFetchedPhotoFile& AFile, const QString& AFolder,
                                           const QString& AStem, const QString& AExt) {
    bool reloaded = false;
    for (int n = 0; n <= MaxNameNumber; ++n) {
        const QString name = NumberedName(AStem, AExt, n);
        TListing& listing = Listing(AFolder);
        if (listing.ByFoldedName.contains(Fold(name)))
            continue;
        const QString target = CombinePath(AFolder, name);
        // The rename never replaces: a file that appeared since the listing stays.
        if (RenameFile(AFile.Path(), target)) {
            Add(listing, name, AFile.Size());
            AFile.Release();
            return target;
        }
        if (!LongPathFileExists(AFile.Path()) || !LongPathDirectoryExists(AFolder) || reloaded)
            throw ELocalPhotoFoldersError(Format(MoveFailed, {target}));
        Listing(AFolder, true);
        reloaded = true;
        n = -1;
    }
    throw ELocalPhotoFoldersError(Format(NoFreeName, {AStem + AExt, AFolder}));
}

TLocalPhotoFolders::TPlaced TLocalPhotoFolders::Place(TFetchedPhotoFile& AFile, const QString& AFolder,
                                                      const QString& AStem, const QString& AExt) {
    const QString same = FindSame(AFolder, AStem, AExt, AFile.Path(), AFile.Size());
    if (!same.isEmpty()) {
        AFile.Remove();
        return {same, true};
    }
    return {MoveToFreeName(AFile, AFolder, AStem, AExt), false};
}
