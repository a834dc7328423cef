#pragma once
// Character counting, cutting and inserting as the tablet, the album program and
// the PDF layout count: a surrogate pair (a high surrogate followed by a low
// one) is one character, every other UTF-16 unit is one character. Also the
// full-width test by the East Asian Width classes of Unicode 5.1.0 and the
// conversions between "ANSI" texts and zero-terminated byte arrays.
//
// Positions and character numbers are 1-based, as the system counts them.

#include "StringConvert/EastAsianWidthTable.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

// The UTF-16 units a range of characters takes: First and Last are 1-based
// unit indexes, Length = Last - First + 1.
struct TCharRange {
    qsizetype First = 0;
    qsizetype Last = 0;
    qsizetype Length = 0;
};

// Code points, ended by a 0.
using UCS4String = std::vector<uint32_t>;

// Every unit counts 1 except a low surrogate, which counts 0: a pair counts 1, a
// lone high surrogate 1, a lone low surrogate 0.
qsizetype CountChars(const QString& S);

// The 1-based unit index where character N starts; 0 when S has no character N
// (N < 1 included).
qsizetype CharIndexToPos(const QString& S, qsizetype N);

// The units of ACount characters from character AFirst. For an empty S the
// result is (AFirst, AFirst + ACount - 1, ACount). When S ends before the last
// character, Last is S's length; when AFirst lies beyond S, First is 0. A count
// below 1 gives Length 0 at AFirst.
TCharRange CharRange(const QString& S, qsizetype AFirst, qsizetype ACount);

// ACount characters from character AFirst (fewer at the end); empty when AFirst
// lies beyond S or is below 1.
QString CopyChars(const QString& S, qsizetype AFirst, qsizetype ACount);

// Inserts Source before character N of Target; appends when Target has no
// character N.
void InsertChars(const QString& Source, QString& Target, qsizetype N);

// Whether the system locale is a Far-East one. On the platform this asks the
// system; here the system locale is the one whose ANSI code page the system
// uses (platform/CodePage.h), and it is Far-East when that code page is one of
// the double-byte code pages of Japanese, Chinese or Korean (932, 936, 949,
// 950). With CP932 it always is.
bool IsFarEastSystemLocale();

// Whether character N of S is full-width; ambiguous characters count as
// full-width on a Far-East system locale.
bool IsZenkakuChar(const QString& S, qsizetype N);

// Whether code point N of S (UnicodeToUcs4) is Fullwidth or Wide, or Ambiguous
// when AmbiguousIsWide. False for N < 1, N beyond the last code point and an
// empty S.
bool IsZenkakuCharEx(const QString& S, qsizetype N, bool AmbiguousIsWide);

// The class of a code point by Unicode 5.1.0. Beyond the Basic Multilingual
// Plane only U+20000..U+2FFFD and U+30000..U+3FFFD are Wide and U+E0100..U+E01EF
// Ambiguous; every other code point there is Neutral.
TEastAsianWidth GetEastAsianWidth(uint32_t CodePoint);

// The code points of S with a terminating 0. A high surrogate followed by a low
// one is one code point; a surrogate without its partner is dropped.
UCS4String UnicodeToUcs4(const QString& S);

// The text in the system's ANSI code page plus a terminating 0 byte (a character
// the code page cannot hold becomes "?").
QByteArray AnsiStrToBytes(const QString& S);
// The bytes up to the first 0 (all of them when there is none) read in the ANSI
// code page; empty for an empty array.
QString BytesToAnsiStr(const QByteArray& Bytes);
