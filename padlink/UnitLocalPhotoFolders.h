#pragma once
// Where the photo import puts photos on the PC. A photo is fetched from the
// tablet into a temporary file of the import's work folder and only then moved
// under its own name, so a fetch cut off by unplugging never leaves a part of
// a photo under a photo's name. A photo whose name is taken by another photo
// gets "(n)" behind its stem instead of replacing it; a file of the same
// content already there is taken as the copy and nothing is written.
// The folders are listed once and then kept up to date by the import itself.

#include "platform/DateUtils.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class TWPDStorage;

TARVISOL_EXCEPTION(ELocalPhotoFoldersError, Exception);

// The folder "TarvisolPad" in the user's Pictures folder, where imports put photos.
QString GetPhotoImportFolder();
// A text from the tablet (a kouji or album name) as one folder name: the
// file-name rule, cut to AMaxChars characters when longer (0: no cut, a
// surrogate pair counting one) and further to the bytes a file name may have
// here, and then only a plain file name. Empty when the file-name rule leaves
// nothing.
QString LocalFolderNameOf(const QString& AText, qsizetype AMaxChars = 0);

// A temporary file of a fetched photo; removed with the object unless released.
class TFetchedPhotoFile {
public:
    TFetchedPhotoFile() = default;
    ~TFetchedPhotoFile();
    TFetchedPhotoFile(const TFetchedPhotoFile&) = delete;
    TFetchedPhotoFile& operator=(const TFetchedPhotoFile&) = delete;
    // The file goes with the object.
    TFetchedPhotoFile(TFetchedPhotoFile&& AOther) noexcept;
    TFetchedPhotoFile& operator=(TFetchedPhotoFile&& AOther) noexcept;

    // Fetches the tablet object into a new temporary file of AWorkFolder. False,
    // with no file left, when the tablet did not give the object whole.
    bool Fetch(TWPDStorage& AStorage, const QString& AObjectId, const QString& AWorkFolder);
    const QString& Path() const { return FPath; }
    int64_t Size() const { return FSize; }
    // The file's first bytes (at most HeadSize), read while it was written.
    const QByteArray& Head() const { return FHead; }
    // Gives the file that modification (and access) time, through the
    // descriptor it was written by (as SetFileUpdateDateTime does by name).
    void SetModified(TDateTime ADateTime);
    static constexpr int64_t HeadSize = 128 * 1024;
    // The file has been moved or is wanted no more: the object leaves it alone.
    void Release();
    // Removes the file now.
    void Remove();

    // Temporary files are named with this prefix (and end in ".tmp").
    static const QString TemporaryPrefix;

private:
    QString FPath;
    int64_t FSize = 0;
    QByteArray FHead;
    // The fetched file, open until it is placed or removed.
    std::unique_ptr<rtl::TFileStream> FFile;
};

// Where an import's photos come from: the tablet when asked, or photos
// fetched ahead of time (TPhotoFetcher).
class TFetchSource {
public:
    virtual ~TFetchSource();
    virtual bool Fetch(TWPDStorage& AStorage, const QString& AObjectId, const QString& AWorkFolder,
                       TFetchedPhotoFile& AFile) = 0;
};

class TLocalPhotoFolders {
public:
    struct TPlaced {
        QString Path;
        bool AlreadyThere = false; // a file of the same content was there: nothing was written
    };

    // AWorkFolder holds the temporary files; it must lie on the same file
    // system as the folders the photos go to.
    explicit TLocalPhotoFolders(const QString& AWorkFolder);

    const QString& WorkFolder() const { return FWorkFolder; }
    // Photos come through ASource from now on (none: each from the tablet when asked).
    void SetFetchSource(TFetchSource* ASource) { FFetchSource = ASource; }
    // Fetches the object into a temporary file of the work folder.
    bool Fetch(TWPDStorage& AStorage, const QString& AObjectId, TFetchedPhotoFile& AFile) {
        return FFetchSource ? FFetchSource->Fetch(AStorage, AObjectId, FWorkFolder, AFile)
                            : AFile.Fetch(AStorage, AObjectId, FWorkFolder);
    }
    // Removes the temporary files that an import cut off earlier left behind.
    void RemoveLeftovers() const;
    // Makes AFolder and the folders above it where missing; a folder made or
    // found once in this run is not looked at again. False when it cannot.
    bool ForceFolder(const QString& AFolder);

    // Among the files of AFolder whose names begin with AStem and end with AExt
    // (letter case aside), one of ASize bytes with the same content as the
    // file at AContentPath; empty when there is none.
    QString FindSame(const QString& AFolder, const QString& AStem, const QString& AExt,
                     const QString& AContentPath, int64_t ASize);
    // Moves AFile into AFolder (which must exist) under AStem + AExt, or the
    // first of AStem + "(1)" + AExt, "(2)" ... that no entry of the folder
    // has, letter case aside. Raises ELocalPhotoFoldersError when it cannot.
    QString MoveToFreeName(TFetchedPhotoFile& AFile, const QString& AFolder, const QString& AStem,
                           const QString& AExt);
    // The file of AFolder named exactly AName when it is a regular file of
    // ASize bytes; empty when there is none.
    QString FileOfSize(const QString& AFolder, const QString& AName, int64_t ASize);
    // FindSame, else MoveToFreeName. The fetched file is gone afterwards either way.
    TPlaced Place(TFetchedPhotoFile& AFile, const QString& AFolder, const QString& AStem,
                  const QString& AExt);

    // Whether two files hold the same bytes.
    static bool SameContent(const QString& APathA, const QString& APathB);
    // Whether the file's first bytes are AHead.
    static bool BeginsWith(const QString& APath, const QByteArray& AHead);

private:
    struct TEntry {
        QString Name;
        int64_t Size = -1; // -1: no regular file
    };
    struct TListing {
        std::vector<TEntry> Entries;
        QHash<QString, int> ByFoldedName; // case-folded name -> entry
    };

    TListing& Listing(const QString& AFolder, bool AReload = false);
    static void Add(TListing& AListing, const QString& AName, int64_t ASize);

    QString FWorkFolder;
    TFetchSource* FFetchSource = nullptr;
    QHash<QString, TListing> FListings;
    QSet<QString> FMadeFolders;
};
