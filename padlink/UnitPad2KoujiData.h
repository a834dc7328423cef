#pragma once
// What a second-generation photo folder says about its kouji: the blackboard
// data file beside the photos ("KokubanData.kd", a blackboard data record, or
// "KokubanData.json", blackboard JSON read as organize information), and the
// photo information that the tablet app writes into each photo's APP7
// segment (XML with the document element "KoujiInfo").

#include "WPD/WPDStorage.h"
#include "padlink/UnitPadLayout.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "platform/SysUtils.h"

#include <QByteArray>
#include <QString>
#include <memory>

class TKokubanDataItem;
class TKoujiInfoItem;
class TOrganizeInfo;

namespace Pad2KoujiData {

inline const QString RecordFileName = QStringLiteral("KokubanData.kd");
inline const QString JsonFileName = QStringLiteral("KokubanData.json");

TARVISOL_EXCEPTION(EPad2KoujiDataError, Exception);

// The id of the camera folder of that name under DCIM; raises EError when
// either folder is missing.
template <typename EError> QString FindCameraFolder(TWPDStorage& AStorage, const QString& ACameraFolder) {
    const QString dcim = AStorage.FindRootFolderId(Pad2Layout::DcimFolder);
    if (dcim.isEmpty())
        throw EError(QStringLiteral("DCIM folder is not found."));
    const QString camera = AStorage.FindSubFolderId(dcim, ACameraFolder);
    if (camera.isEmpty())
        throw EError(Format(u"%s is not found in DCIM", {ACameraFolder}));
    return camera;
}

enum class TDataFileKind { dfkNone, dfkRecord, dfkJson };
// Which blackboard data file a name is (letter case aside).
TDataFileKind DataFileKindOf(const QString& AFileName);

// The whole file from the tablet, within the limit for files read whole;
// raises EPad2KoujiDataError when it cannot be read or is larger.
QByteArray ReadTabletFile(TWPDStorage& AStorage, const QString& AFileId, const QString& AFileName);
// The blackboard data record of a file's bytes; raises for a bad record.
std::unique_ptr<TKokubanDataItem> ReadRecord(const QByteArray& ABytes);
// The organize information of blackboard JSON; none when it does not convert.
// Raises TOrganizeInfo::ENotSupportXml for a newer version.
std::unique_ptr<TOrganizeInfo> ReadOrganizeInfo(const QByteArray& ABytes);

// The photo information of a second-generation photo: none without an APP7
// segment or with another document; raises EPad2KoujiDataError "not kouji
// image." for photo information without fields, TOrganizeInfo::ENotSupportXml
// for organize information of a newer version, and the parser's error for a
// document that is not well-formed.
std::unique_ptr<TKoujiInfoItem> CreateKoujiInfoItem(TStream& AJpeg);

} // namespace Pad2KoujiData
