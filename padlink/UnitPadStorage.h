#pragma once
// What the tablet readers share when they open a tablet's storage: the
// connected storage of a device, a folder that must be there and a whole
// file, each failing with the caller's error class and the system's texts.
// Every small file read whole from the tablet (hand-shake, version, kouji list
// and template information files) is read through here, under one size limit.

#include "WPD/WPDStorage.h"
#include "WPD/WPDWholeFile.h"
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

// The whole-file read lives beside the tablet facade, so the template updater
// below this layer reads under the same limit.
using WPDWholeFile::MaxWholeFileSize;
using WPDWholeFile::TReadResult;
using WPDWholeFile::TryReadFile;
using TBoundedMemoryStream = ::TBoundedMemoryStream;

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
