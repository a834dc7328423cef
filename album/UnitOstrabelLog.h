#pragma once
// The work log of a bookshelf: after a ledger run, the albums it holds and the
// number of photos in each album folder, saved as a small XML file per
// bookshelf in the album-data folder, replacing the previous one. The file is
// named by the MD5 text of the bookshelf name, so names stored by earlier
// runs keep matching.

#include "platform/DateUtils.h"

#include <QByteArray>
#include <QRecursiveMutex>
#include <QString>
#include <cstdint>
#include <vector>

class TOstrabelLog {
public:
    struct TCountItem {
        QString Name;
        int32_t Count = 0;
    };

    // The log of that name, dated now.
    explicit TOstrabelLog(const QString& AKoujiName);
    TOstrabelLog(const QString& AKoujiName, TDateTime ADateTime);
    TOstrabelLog(const TOstrabelLog&) = delete;
    TOstrabelLog& operator=(const TOstrabelLog&) = delete;

    const QString& KoujiName() const { return FKoujiName; }
    TDateTime DateTime() const { return FDateTime; }
    // Sets the album's count; a second call for the same name overwrites.
    void SetPhotoCount(const QString& AAlbumName, int32_t ACount);
    std::vector<TCountItem> CountItems() const;

    // The XML document as it is saved.
    QByteArray ToXml() const;
    // Writes the file anew, making its folder when missing. File errors raise.
    void SaveLog() const;

    // "registed" in the album-data folder.
    static QString LogFolder();
    // The file of a bookshelf name in that folder.
    static QString LogFileName(const QString& AKoujiName);

private:
    mutable QRecursiveMutex FLock;
    QString FKoujiName;
    TDateTime FDateTime;
    std::vector<TCountItem> FCountItems; // by name, UTF-16 code units
};
