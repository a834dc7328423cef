#pragma once
// The same-photo test: whether a folder already holds a copy of a photo, told
// by its size, its EXIF shooting date and its APP7 photo information.

#include "platform/DateUtils.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// One photo file: its size and EXIF date at once, its APP7 data when first needed.
class TPhotoApp7Item {
public:
    // Raises the file error of the long-path streams when the file cannot be opened.
    explicit TPhotoApp7Item(const QString& APath);

    const QString& Path() const { return FPath; }
    int64_t Size() const { return FSize; }
    // The EXIF shooting date; 0 when there is none.
    TDateTime Date() const { return FDate; }
    // The payload of the APP7 segment; empty when there is none.
    const QByteArray& App7Data();

private:
    QString FPath;
    int64_t FSize = 0;
    TDateTime FDate = 0;
    std::optional<QByteArray> FApp7Data;
};

class TPhotoInfoUtils {
public:
    // Lists the ".jpg" and ".jpeg" files of the folder (not of its sub-folders),
    // in name order; returns their count.
    int SearchDirectoryPhotos(const QString& AFolder);
    // The same for the files of each direct sub-folder of the root; 0 when the
    // root does not exist.
    int SearchPhotos(const QString& ARootFolder);
    // Whether a listed photo has the same size, EXIF date and APP7 data.
    bool SameDataExists(const QString& APhotoPath);

    int Count() const { return int(FItems.size()); }

private:
    void AddFolderPhotos(const QString& AFolder);

    std::vector<std::unique_ptr<TPhotoApp7Item>> FItems;
};
