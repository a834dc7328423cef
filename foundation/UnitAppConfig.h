#pragma once
// The program's data folders under the user's application data, the two rules
// that turn a kouji name into a folder name, and the self-update request that
// the main window leaves for the program body.
//
// The folder getters only build paths; they create nothing. None ends with a
// delimiter.

#include "platform/Exceptions.h"

#include <QString>

TARVISOL_EXCEPTION(EAppConfigError, Exception);

// The data root "Morvi/TarvisolPad" in the user's application-data folder.
// Raises EAppConfigError when that folder cannot be found.
QString GetAppDataFolder();
QString GetKokubanDataFolder();   // "Kokuban/Data": blackboard data
QString GetUpdaterFolder();       // "Updater": downloads
QString GetKokubanTmplsFolder();  // "KokubanTmpls": templates
QString GetAlbumDataFolder();     // "AlbumData"
QString GetAppTempFolder();       // "Temp"
QString GetStationsFolder();      // "Stations": station lists
QString GetLogFolder();           // "Log"
QString GetCacheFolder();         // "Cache"
QString GetRegistHistoryFolder(); // "RegistHistory": registration history
QString GetDLTmplsFolder();       // "DLTmpls": template downloads

// In place: each of " * ? \ / : < > | CR LF TAB becomes "-".
void ReplaceInvalidFileNameChars(QString& Text);
// In place: < > : * ? / \ " . become their full-width forms (\ the full-width
// yen sign, " the right double quotation mark); CR and LF are removed.
void ReplaceToFullWidthChars(QString& Text);

// The kouji's folder in the blackboard data folder: the name with its invalid
// characters replaced and blanks and control characters trimmed. A name that
// leaves nothing, or only dots, raises EAppConfigError "AKoujiName is empty.",
// so no kouji maps onto the data folder or its parent.
QString GetKoujiDataFolder(const QString& AKoujiName);
// The kouji's folder name on the second-generation tablet (full-width rule);
// an empty name raises EAppConfigError "AKoujiName is empty.".
QString GetPadKoujiFolderName(const QString& AKoujiName);

// The self-update request: the main window sets it at the end of a desktop
// program download; the program body reads it after the message loop.
bool GetUpdateOnExit();
void SetUpdateOnExit(bool Value);
QString GetUpdateInstallerPath();
void SetUpdateInstallerPath(const QString& Value);
