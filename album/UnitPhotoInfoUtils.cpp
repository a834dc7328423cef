/*
 * Collects the JPEG photos of one folder or of a folder tree and tells whether a given photo is
 * among them. A search empties the item list and fills it anew, each item reading its size and
 * Exif date at once. SameDataExists compares a photo with that list, so its answer depends on the
 * search made before; with an empty list it is false.
 */
#include "album/UnitPhotoInfoUtils.h"

#include "Image/UnitJpegUtils.h"
#include "LongPath/UnitLongPathFunctions.h"
#include "album/UnitOstrabelBookShelf.h"
#include "platform/SysUtils.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {

constexpr int App7Marker = 7;

bool IsPhotoFileName(const QString& name) {
    const QString ext = ExtractFileExt(name);
    return ext.compare(u".jpg", Qt::CaseInsensitive) == 0 || ext.compare(u".jpeg", Qt::CaseInsensitive) == 0;
}

} // namespace

// The file is open only while the constructor runs, so a long list holds no open files. A file
// that cannot be opened raises here, and so out of the search.
TPhotoApp7Item::TPhotoApp7Item(const QString& APath) : FPath(APath) {
    TFileStream file(APath, FileMode::fmOpenRead | FileMode::fmShareDenyWrite);
    FSize = file.Size();
    uint8_t flags = JpegInfoFlag::ExifInfo;
    const TJpegInfoExRec info = ReadJpegInfoEx(file, flags);
    FDate = info.FExifDate;
}

const QByteArray& TPhotoApp7Item::App7Data() {
    // Read on first use and kept. A photo without the segment keeps an empty array, so its file is
    // not read again.
    if (!FApp7Data) {
        TFileStream file(FPath, FileMode::fmOpenRead | FileMode::fmShareDenyWrite);
        rtl::TMemoryStream payload;
        FApp7Data = ExtractJpegAppSegment(file, App7Marker, payload) ? payload.Bytes() : QByteArray();
    }
    return *FApp7Data;
}

void TPhotoInfoUtils::AddFolderPhotos(const QString& AFolder) {
    // Regular files only: opening a FIFO named like a photo would wait for a
    // writer for ever, and a socket or device cannot be read as a file.
    QStringList names;
    for (const QFileInfo& entry : QDir(AFolder).entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort))
        if (entry.isFile())
            names << entry.fileName();
    // Sorted by code units, so the order does not depend on the file system.
    std::sort(names.begin(), names.end());
    for (const QString& name : names)
        if (IsPhotoFileName(name))
            FItems.push_back(std::make_unique<TPhotoApp7Item>(CombinePath(AFolder, name)));
}

int TPhotoInfoUtils::SearchDirectoryPhotos(const QString& AFolder) {
    FItems.clear();
    AddFolderPhotos(AFolder);
    return Count();
}

int TPhotoInfoUtils::SearchPhotos(const QString& ARootFolder) {
    FItems.clear();
    if (!LongPathDirectoryExists(ARootFolder))
        return 0;
    for (const QString& folder : ListSubFolders(ARootFolder))
        AddFolderPhotos(folder);
    return Count();
}

bool TPhotoInfoUtils::SameDataExists(const QString& APhotoPath) {
    TPhotoApp7Item source(APhotoPath);
    for (const auto& item : FItems) {
        // Size and date are at hand, so files are opened again only for items that agree in both.
        // Two photos that both lack the segment then count as the same.
        if (item->Size() != source.Size() || item->Date() != source.Date())
            continue;
        if (item->App7Data() == source.App7Data())
            return true;
    }
    return false;
}
