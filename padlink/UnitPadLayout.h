#pragma once
// Folder and file names of the tablet app's storage, for both layouts. The
// tablet finds names without regard to case (TWPDStorage), so these are the
// spellings the system writes and looks for.

#include <QString>

// The third-generation layout: everything under one root folder.
namespace Pad3Layout {
inline const QString TarvisolFolder = QStringLiteral("tarvisol");
inline const QString ConnectFolder = QStringLiteral("connect");
inline const QString DeviceFolder = QStringLiteral("device");
inline const QString DeviceInfoFile = QStringLiteral("deviceInfo");
inline const QString KoujiDataFile = QStringLiteral("koujidata.json");
inline const QString KoujiFolder = QStringLiteral("kouji");
inline const QString PicFolder = QStringLiteral("pic");
inline const QString PdfFolder = QStringLiteral("pdf");
inline const QString TemplateFolder = QStringLiteral(".kokubantmpl");

// The management marker, outside the root: Android/data/pad3_manage1.
inline const QString AndroidFolder = QStringLiteral("Android");
inline const QString AndroidDataFolder = QStringLiteral("data");
inline const QString Manage1File = QStringLiteral("pad3_manage1");

// Hand-shake files in the connect folder.
inline const QString ActionStartFile = QStringLiteral("action_start.json");
inline const QString ActionRunningFile = QStringLiteral("action_running.json");
inline const QString ActionResumeFile = QStringLiteral("action_resume.json");
inline const QString ActionMediaScanFile = QStringLiteral("action_mediascan.json");
} // namespace Pad3Layout

// The second-generation layout: the app's root folder and the camera folder.
namespace Pad2Layout {
inline const QString TarvisolPadFolder = QStringLiteral("TarvisolPad");
inline const QString UpdateFolder = QStringLiteral("Update");
inline const QString VersionFolder = QStringLiteral("TarvisolPadVer");
inline const QString VersionFile = QStringLiteral("TarvisolPadVer.xml");
inline const QString ClientInfoPrefix = QStringLiteral("ClientInfo_");
inline const QString DcimFolder = QStringLiteral("DCIM");
inline const QString CameraFolder = QStringLiteral("TarvCamera");
inline const QString TemplateFolder = QStringLiteral(".kokubanTmpl");
} // namespace Pad2Layout

// Inside either generation's template root.
namespace PadTemplateLayout {
inline const QString TemplateFile = QStringLiteral("template.xml");
inline const QString RevisionFile = QStringLiteral("revision");
inline const QString TmplsInfoFile = QStringLiteral("tmplsInfo.xml");
} // namespace PadTemplateLayout
