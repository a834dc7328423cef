#pragma once
// The file-name rule for kouji and folder titles that become folder names (the
// photo import's album and kouji folders). It is one of three name rules of the
// system and is not interchangeable with the other two, which live in
// UnitAppConfig: ReplaceInvalidFileNameChars and ReplaceToFullWidthChars, the
// rules for the data folder of a kouji.

#include <QString>

// Trims blanks and control characters at both ends (an empty result stays
// empty), removes CR, LF and TAB, turns each of " * ? \ / : < > | into "-", and
// a full stop at the first or the last position into "-" as well.
QString MakeValidFileName(const QString& AName);
