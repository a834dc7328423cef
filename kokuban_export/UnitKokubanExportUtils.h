#pragma once
// What the blackboard exports share: the second-generation tablet's import
// folder and its space rule, the file names stamped to the millisecond, the
// test whether a mamezu picture can be sent, the progress figure and the texts
// of a failure.

#include "WPD/WPDStorage.h"
#include "padlink/UnitPadLayout.h"
#include "padlink/UnitPadStorage.h"
#include "platform/Stream.h"

#include <QString>
#include <cstdint>
#include <exception>
#include <memory>

namespace KokubanExportNames {
// DCIM/TarvCamera/.template/.inport: the second-generation app takes new
// blackboards in from there.
inline const QString TemplateFolder = QStringLiteral(".template");
inline const QString InportFolder = QStringLiteral(".inport");
// DCIM/TarvCamera/.zumen: the second-generation app's drawings.
inline const QString ZumenFolder = QStringLiteral(".zumen");
inline const QString KdExt = QStringLiteral(".kd");
inline const QString JsonExt = QStringLiteral(".json");
} // namespace KokubanExportNames

namespace KokubanExport {

namespace Text {
inline const char16_t* const DcimMissing = u"get DCIMFolderId is failed.";
inline const char16_t* const PhotoMissing = u"get PhotoFolderId is failed.";
inline const char16_t* const TemplateMissing = u"get TemplateFolderId is failed.";
inline const char16_t* const ReservedMissing = u"get ReservedFolderId is failed.";
inline const char16_t* const Raised = u"%s raised. (%s)";
inline const char16_t* const BoardFailed = u"%s failed. (%s raised : %s)";
inline const char16_t* const PartlyFailed = u"%d of %d kokuban data failed.";
inline const char16_t* const PnpIdEmpty = u"DevicePnpId is empty.";
inline const char16_t* const CallbackMissing = u"Callback is not assigned.";
inline const char16_t* const SizeNotEnough = u"storage size not enough.";
inline const char16_t* const ImageSendFailed = u"send kokuban image file failed.";
inline const char16_t* const DataSendFailed = u"send kokuban data file failed.";
inline const char16_t* const KoujiDataMissing = u"koujidata.json not found.";
inline const char16_t* const KoujiDataEmpty = u"koujidata.json empty.";
inline const char16_t* const KoujiArrayMissing = u"JsonArray \"Kouji\" not exists.";
// The drawing import threads name their field.
inline const char16_t* const ImportPnpIdEmpty = u"FDevicePnpId is empty.";
inline const char16_t* const ThreadFailed = u"%s failed.(%s raised: %s)";
} // namespace Text

inline QString Text16(const char16_t* AText) {
    return QString::fromUtf16(AText);
}

// The second generation keeps this much free space for itself: a board is
// sent only while more than this is free.
inline constexpr int64_t Pad2SpaceMargin = 104857600;

// The import folder of a second-generation tablet on a connected storage.
struct TPad2ImportFolder {
    std::unique_ptr<TWPDStorage> Storage;
    QString DcimFolderId;
    QString PhotoFolderId;
    QString TemplateFolderId;
    QString ReservedFolderId; // .inport
};

namespace Detail {
template <typename EError> QString Require(const QString& id, const char16_t* message) {
    if (id.isEmpty())
        throw EError(QString::fromUtf16(message));
    return id;
}
} // namespace Detail

// Connects to the device and finds the four folders; creates none. An empty
// id, a failed connection or a missing folder raises EError with its text.
template <typename EError> TPad2ImportFolder OpenPad2ImportFolder(const QString& ADevicePnpId) {
    using Detail::Require;
    TPad2ImportFolder folder;
    folder.Storage = PadStorage::Connect<EError>(ADevicePnpId);
    TWPDStorage& storage = *folder.Storage;
    folder.DcimFolderId =
        Require<EError>(storage.FindRootFolderId(Pad2Layout::DcimFolder), Text::DcimMissing);
    folder.PhotoFolderId = Require<EError>(
        storage.FindSubFolderId(folder.DcimFolderId, Pad2Layout::CameraFolder), Text::PhotoMissing);
    folder.TemplateFolderId =
        Require<EError>(storage.FindSubFolderId(folder.PhotoFolderId, KokubanExportNames::TemplateFolder),
                        Text::TemplateMissing);
    folder.ReservedFolderId =
        Require<EError>(storage.FindSubFolderId(folder.TemplateFolderId, KokubanExportNames::InportFolder),
                        Text::ReservedMissing);
    return folder;
}

// Sends a board's mamezu picture file into the folder under the name; a
// refusal raises EError "send kokuban image file failed.".
template <typename EError>
void SendPicture(TWPDStorage& AStorage, const QString& AFolderId, const QString& AName,
                 const QString& APath) {
    rtl::TFileStream source(APath, FileMode::fmOpenRead | FileMode::fmShareDenyWrite);
    if (!AStorage.SendStream(AFolderId, AName, &source))
        throw EError(Text16(Text::ImageSendFailed));
}

// Sends a board's file (record or JSON) into the folder under the name; a
// refusal raises EError "send kokuban data file failed.".
template <typename EError>
void SendBoardFile(TWPDStorage& AStorage, const QString& AFolderId, const QString& AName, TStream& AData) {
    if (!AStorage.SendStream(AFolderId, AName, &AData))
        throw EError(Text16(Text::DataSendFailed));
}

// The bytes of the third-generation tablet's kouji list in its "tarvisol"
// folder. A missing or empty list raises EError with its text.
template <typename EError> QByteArray ReadKoujiData(TWPDStorage& AStorage, const QString& ATarvisolFolderId) {
    const QString fileId = AStorage.FindSubFileId(ATarvisolFolderId, Pad3Layout::KoujiDataFile);
    if (fileId.isEmpty())
        throw EError(Text16(Text::KoujiDataMissing));
    QByteArray bytes = PadStorage::ReadFile<EError>(AStorage, fileId, Pad3Layout::KoujiDataFile);
    if (bytes.isEmpty())
        throw EError(Text16(Text::KoujiDataEmpty));
    return bytes;
}

// The first of the import folder's path (DCIM/TarvCamera/.template/.inport)
// that a connected second-generation tablet lacks, written that way; empty
// when all are there or the tablet cannot be opened.
QString MissingPad2ImportFolder(const QString& ADevicePnpId);

// Whether the second-generation tablet has room for one more board (more
// than Pad2SpaceMargin free). A storage that gives no figures has none.
// Raises when the device cannot be opened.
bool Pad2SpaceEnough(const QString& ADevicePnpId);

// The local time as "yyyymmdd-hhnnss-zzz". Within the process no stamp is
// given twice: a stamp that equals the one before gets "-1", "-2", ... behind
// it, so two boards sent in one millisecond never share a file name (the
// tablet would keep both and read only the first).
QString NextFileStamp();

// Whether a mamezu path names a picture to send: an absolute path of an
// existing file. A relative path would be looked up wherever the program
// happens to run, so it counts as no picture.
bool MamezuFileExists(const QString& APath);

// Whether the device is still connected.
bool DevicePresent(const QString& ADevicePnpId);

// trunc(ADone / ACount × 100 + 0.5); 0 for no count.
int Progress(int ADone, int ACount);
// Whether the progress of ADone of ACount differs from ALast, the figure
// reported before; then ALast becomes the new figure. The wizard hears a
// figure only when it moves.
bool ProgressMoved(int ADone, int ACount, int& ALast);

// Writes a thread's end by a failure to the debug output:
// "<class> failed.(<exception class> raised: <message>)".
void OutputThreadFailure(const QString& AClassName, const std::exception& E);

// "%s raised. (%s)" with the class and the message of the failure.
QString RaisedMessage(const std::exception& E);
// Logs a board that failed: "<what> failed. (<class> raised : <message>)"
// under the exporter's class name.
void LogBoardFailure(const QString& AClassName, const QString& AWhat, const std::exception& E);
// "<failed> of <count> kokuban data failed.": the run's end when no board could be sent.
QString PartlyFailedMessage(int AFailed, int ACount);

} // namespace KokubanExport
