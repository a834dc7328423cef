#pragma once
// What the tablet readers share when they open a tablet's storage: the
// connected storage of a device, a folder that must be there and a whole
// file, each failing with the caller's error class and the system's texts.
// Every small file read whole from the tablet (hand-shake, version, kouji list
// and template information files) is read through here, under one size limit.

#include "WPD/WPDStorage.h"
#include "platform/Stream.h"
#include "platform/SysUtils.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

namespace PadStorage {

namespace Text {
inline const char16_t* const PnpIdEmpty = u"DevicePnpId is empty.";
inline const char16_t* const ConnectFailed = u"connect failed.";
inline const char16_t* const FolderMissing = u"get %s FolderId is failed.";
inline const char16_t* const ReadFailed = u"read %s failed.";
inline const char16_t* const TooLarge = u"%s is larger than %s bytes.";
} // namespace Text

// The largest tablet file read whole. Real ones stay far below it (a kouji list
// of thousands of koujis holds a few megabytes); a larger file is damaged.
inline constexpr int64_t MaxWholeFileSize = 16 * 1024 * 1024;

// A memory stream that takes at most Limit bytes: a write past it writes
// nothing and marks the stream, so a read into it stops there.
class TBoundedMemoryStream : public rtl::TMemoryStream {
public:
    explicit TBoundedMemoryStream(int64_t Limit) : FLimit(Limit) {}
    int64_t Write(const void* buffer, int64_t count) override {
        if (count > FLimit - Position()) {
            FOverflowed = true;
            return 0;
        }
        return rtl::TMemoryStream::Write(buffer, count);
    }
    bool Overflowed() const { return FOverflowed; }

private:
    int64_t FLimit;
    bool FOverflowed = false;
};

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

// A storage of the device, connected; an empty id or a device that does not
// open raises EError.
template <typename EError> std::unique_ptr<TWPDStorage> Connect(const QString& devicePnpId) {
    if (devicePnpId.isEmpty())
        throw EError(QString::fromUtf16(Text::PnpIdEmpty));
    auto storage = std::make_unique<TWPDStorage>(devicePnpId);
    bool connected = false;
    try {
        connected = storage->Connect();
    } catch (const std::exception&) {
    }
    if (!connected)
        throw EError(QString::fromUtf16(Text::ConnectFailed));
    return storage;
}

// The id of a folder that was looked up; empty raises EError naming the folder.
template <typename EError> QString RequireFolder(const QString& folderId, const QString& folderName) {
    if (folderId.isEmpty())
        throw EError(Format(Text::FolderMissing, {folderName}));
    return folderId;
}

// Every byte of a file; a failed read, or a file larger than
// MaxWholeFileSize, raises EError naming the file.
template <typename EError>
QByteArray ReadFile(TWPDStorage& storage, const QString& fileId, const QString& fileName) {
    QByteArray bytes;
    switch (TryReadFile(storage, fileId, bytes)) {
    case TReadResult::rrRead:
        return bytes;
    case TReadResult::rrTooLarge:
        throw EError(Format(Text::TooLarge, {fileName, QString::number(MaxWholeFileSize)}));
    case TReadResult::rrFailed:
        break;
    }
    throw EError(Format(Text::ReadFailed, {fileName}));
}

} // namespace PadStorage
