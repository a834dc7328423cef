#pragma once
// Tablet files read whole into memory, under one size limit: every small file
// the system reads from the tablet (hand-shake, version, kouji list and
// template files) comes through here.

#include "BufferedStream/UnitBoundedMemoryStream.h"
#include "WPD/WPDStorage.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace WPDWholeFile {

// The largest tablet file read whole. Real ones stay far below it (a kouji list
// of thousands of koujis holds a few megabytes); a larger file is damaged.
inline constexpr int64_t MaxWholeFileSize = 16 * 1024 * 1024;

enum class TReadResult { rrRead, rrFailed, rrTooLarge };

// Every byte of a file of at most MaxWholeFileSize bytes into Bytes.
inline TReadResult TryReadFile(TWPDStorage& storage, const QString& fileId, QByteArray& Bytes) {
    TBoundedMemoryStream stream(MaxWholeFileSize);
    const bool read = storage.GetFile(fileId, stream);
    if (stream.Overflowed())
        return TReadResult::rrTooLarge;
    if (!read)
        return TReadResult::rrFailed;
    Bytes = stream.Bytes();
    return TReadResult::rrRead;
}

} // namespace WPDWholeFile
