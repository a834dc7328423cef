#pragma once
// The third-generation tablet: whether one is connected, whether it carries the
// management marker, whether its app is busy (the hand-shake files in
// tarvisol/connect), and its kouji list koujidata.json. One process-wide lock
// serialises the connection tests and the busy test across threads.

#include "platform/Exceptions.h"
#include "platform/Json.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

class TWPDStorage;

TARVISOL_EXCEPTION(EPad3UtilsError, Exception);

class TPad3Utils {
public:
    TPad3Utils() = delete;

    // Whether the device holds the root folder "tarvisol"; false for an empty
    // id, a device that does not connect, or any failure.
    static bool IsPad3Connected(const QString& ADevicePnpId);
    // Whether the device holds Android/data/pad3_manage1.
    static bool Pad3Manage1Exists(const QString& ADevicePnpId);

    // The busy test on a connected storage: true while a claim or a running
    // file in tarvisol/connect is live, or exists but cannot be read as one
    // while it may still be being written: until it is older than the longest
    // claim the system makes (by the tablet's time of the file, or by when this
    // process first found it unreadable). After that it counts as expired.
    // With ClearActionJson an expired file is deleted. Never raises: failures
    // are logged and answer false.
    static bool PadIsWorking(TWPDStorage& AWPDStorage, bool ClearActionJson);
    // The same on the device's own storage, opened for the test.
    static bool PadIsWorking(const QString& ADevicePnpId, bool ClearActionJson);

    // koujidata.json of the given tarvisol folder: nullptr when the file is
    // missing, empty or not JSON. Raises EPad3UtilsError when it cannot be read,
    // is larger than PadStorage::MaxWholeFileSize or holds JSON that is not an
    // object.
    static std::unique_ptr<TJSONObject> GetKoujiDataJson(TWPDStorage& AWPDStorage,
                                                         const QString& ATarvisolFolderId);
    // The same after finding the root folder "tarvisol" (nullptr without it).
    static std::unique_ptr<TJSONObject> GetKoujiDataJsonEx(TWPDStorage& AWPDStorage);
    // The parsing step of GetKoujiDataJson, on the file's bytes.
    static std::unique_ptr<TJSONObject> ParseKoujiDataJson(const QByteArray& bytes);

    // The folder of a kouji under tarvisol/kouji: the id as decimal text,
    // zero-padded to at least 8 digits.
    static QString KoujiFolderName(int64_t AKoujiId);
    // A Boolean member of the tablet's files counts only when it is JSON true.
    static bool IsJsonTrue(const TJSONObject& AObject, const QString& AName);
};
