#pragma once
// What the wizards remember per kouji in the registry (per user, under
// "Software\Morvi\TarvisolPad"): the kouji name as typed, the company name,
// the blackboard type and colour and the sorting type. Each value is named
// "<kouji name without line breaks>(<reference number>)". Nothing is written
// for a kouji name that is empty without its line breaks; a value that is
// missing or unreadable gives the default.

#include "album/UnitRegistAlbums.h"

#include <QString>
#include <cstdint>

namespace RegistMemoryKeys {
inline const QString Root = QStringLiteral("Software\\Morvi\\TarvisolPad");
inline const QString KoujiNames = QStringLiteral("RegistKokuban\\KoujiNames");
inline const QString CompanyNames = QStringLiteral("RegistKokuban\\CompanyNames");
inline const QString Types = QStringLiteral("RegistKokuban\\Types");
inline const QString Colors = QStringLiteral("RegistKokuban\\Colors");
inline const QString AlbumRegistType = QStringLiteral("AlbumRegistType");
} // namespace RegistMemoryKeys

// Every CR and LF removed.
QString RemoveLineBreaks(const QString& AText);
// Every CR removed, then every LF made CR LF.
QString NormalizeLineBreaks(const QString& AText);
// The value name of a kouji: "%s(%d)".
QString KoujiValueName(const QString& AKoujiName, int32_t AReferenceNumber);

// The kouji name as typed (line breaks kept); never read back.
void WriteKokubanKoujiName(const QString& AKoujiName, int32_t AReferenceNumber);
void WriteKokubanCompanyName(const QString& AKoujiName, int32_t AReferenceNumber,
                             const QString& ACompanyName);
// Only the value of exactly this kouji's name.
QString ReadKokubanCompanyName(const QString& AKoujiName, int32_t AReferenceNumber, const QString& ADefault);
void WriteKokubanType(const QString& AKoujiName, int32_t AReferenceNumber, int32_t AType);
// 0 when nothing is remembered.
int32_t ReadKokubanType(const QString& AKoujiName, int32_t AReferenceNumber);
// One byte.
void WriteKokubanColor(const QString& AKoujiName, int32_t AReferenceNumber, uint8_t AColor);
int32_t ReadKokubanColor(const QString& AKoujiName, int32_t AReferenceNumber);
void WriteAlbumRegistType(const QString& AKoujiName, int32_t AReferenceNumber, TAlbumRegistType AType);
// artNormal when nothing (or no known type) is remembered.
TAlbumRegistType ReadAlbumRegistType(const QString& AKoujiName, int32_t AReferenceNumber);
