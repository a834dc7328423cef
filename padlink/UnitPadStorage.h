#pragma once
// What the tablet readers share when they open a tablet's storage: the
// connected storage of a device, a folder that must be there and a whole
// file, each failing with the caller's error class and the system's texts.

#include "WPD/WPDStorage.h"
#include "platform/Stream.h"
#include "platform/SysUtils.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace PadStorage {

namespace Text {
inline const char16_t* const PnpIdEmpty = u"DevicePnpId is empty.";
inline const char16_t* const ConnectFailed = u"connect failed.";
inline const char16_t* const FolderMissing = u"get %s FolderId is failed.";
inline const char16_t* const ReadFailed = u"read %s failed.";
} // namespace Text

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

// Every byte of a file; a failed read raises EError naming the file.
template <typename EError>
QByteArray ReadFile(TWPDStorage& storage, const QString& fileId, const QString& fileName) {
    rtl::TMemoryStream stream;
    if (!storage.GetFile(fileId, stream))
        throw EError(Format(Text::ReadFailed, {fileName}));
    return stream.Bytes();
}

} // namespace PadStorage
