#pragma once
// The character limit of one blackboard text box, and the counting, cutting,
// splitting and cleaning rules every screen and importer applies to blackboard
// and album texts. Characters count as the tablet counts them: a surrogate pair
// is one character.

#include "kokuban/UnitKokubanTmpl.h"

#include <QString>
#include <cstdint>

class TMaxCountChecker {
public:
    explicit TMaxCountChecker(int32_t Max);
    TMaxCountChecker(int32_t AIndex, const QString& AName, TKokubanFieldType AFieldType,
                     TKokubanEntryType AEntryType, int32_t Max);

    int32_t FieldIndex() const { return FFieldIndex; }
    const QString& FieldName() const { return FFieldName; }
    TKokubanFieldType FieldType() const { return FFieldType; }
    TKokubanEntryType EntryType() const { return FEntryType; }
    int32_t Max() const { return FMax; }

    // S has at most Max characters.
    bool Check(const QString& S) const;
    // The first Max characters of S.
    QString Adjust(const QString& S) const;

    static qsizetype CharCount(const QString& S);
    static bool CheckCharCount(const QString& Source, qsizetype MaxCount);
    // The first MaxCount characters of S, or S when it is not longer.
    static QString AdjustCharCount(const QString& S, qsizetype MaxCount);
    // The longest start of S whose width is at most 2 x MaxLen, a full-width
    // character counting 2 and any other 1.
    static QString AdjustZenkakuLength(const QString& S, qsizetype MaxLen);
    // Source cut into SplitCount parts of near-equal length, the longer parts
    // first, with Delimiter between them. A count of 0 or less gives Source.
    static QString SplitText(const QString& Source, qsizetype SplitCount, const QString& Delimiter);
    // SplitText into as many parts as lines of LineLength characters are
    // needed. A length of 0 or less gives Source.
    static QString SplitText2(const QString& Source, qsizetype LineLength, const QString& Delimiter);
    // Source up to its first NUL, without the control codes 1 to 8, 11, 12 and
    // 14 to 25 (tab, line feed, carriage return and 26 to 31 stay).
    static QString DeleteBadCtrlCode(const QString& Source);

private:
    int32_t FFieldIndex = 0;
    QString FFieldName;
    TKokubanFieldType FFieldType = TKokubanFieldType::kftUnknow;
    TKokubanEntryType FEntryType = TKokubanEntryType::ketUnknow;
    int32_t FMax = 0;
};
