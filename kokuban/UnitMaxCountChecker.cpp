#include "kokuban/UnitMaxCountChecker.h"

#include "StringConvert/UnitStringConvert.h"

#include <algorithm>

namespace {

// The code units of the character at Index: a pair, or a single unit.
qsizetype CharUnits(const QString& S, qsizetype Index) {
    const bool pair = S[Index].isHighSurrogate() && Index + 1 < S.size() && S[Index + 1].isLowSurrogate();
    return pair ? 2 : 1;
}

// Where the character after the one at Index starts, counting as CountChars
// does: a low surrogate never starts a character.
qsizetype NextCharStart(const QString& S, qsizetype Index) {
    qsizetype next = Index + 1;
    while (next < S.size() && S[next].isLowSurrogate())
        ++next;
    return next;
}

bool IsBadCtrlCode(char16_t Unit) {
    return (Unit >= 1 && Unit <= 8) || Unit == 11 || Unit == 12 || (Unit >= 14 && Unit <= 25);
}

} // namespace

TMaxCountChecker::TMaxCountChecker(int32_t Max) : FMax(Max) {}

TMaxCountChecker::TMaxCountChecker(int32_t AIndex, const QString& AName, TKokubanFieldType AFieldType,
                                   TKokubanEntryType AEntryType, int32_t Max)
    : FFieldIndex(AIndex), FFieldName(AName), FFieldType(AFieldType), FEntryType(AEntryType), FMax(Max) {}

bool TMaxCountChecker::Check(const QString& S) const {
    return CheckCharCount(S, FMax);
}

QString TMaxCountChecker::Adjust(const QString& S) const {
    return AdjustCharCount(S, FMax);
}

qsizetype TMaxCountChecker::CharCount(const QString& S) {
    return CountChars(S);
}

bool TMaxCountChecker::CheckCharCount(const QString& Source, qsizetype MaxCount) {
    return CountChars(Source) <= MaxCount;
}

QString TMaxCountChecker::AdjustCharCount(const QString& S, qsizetype MaxCount) {
    if (CountChars(S) <= MaxCount)
        return S;
    return MaxCount > 0 ? CopyChars(S, 1, MaxCount) : QString();
}

QString TMaxCountChecker::AdjustZenkakuLength(const QString& S, qsizetype MaxLen) {
    // Any limit beyond twice the text's length keeps the whole text.
    const qsizetype limit = std::min(MaxLen, S.size()) * 2;
    qsizetype width = 0;
    for (qsizetype i = 0; i < S.size();) {
        // One character at a time: the full-width test of a whole text would
        // walk it from its beginning for every character.
        const qsizetype units = CharUnits(S, i);
        width += IsZenkakuChar(S.mid(i, units), 1) ? 2 : 1;
        if (width > limit)
            return S.left(i);
        i += units;
    }
    return S;
}

QString TMaxCountChecker::SplitText(const QString& Source, qsizetype SplitCount, const QString& Delimiter) {
    const qsizetype count = CountChars(Source);
    if (SplitCount <= 0 || count == 0)
        return Source;
    // Dealt out in turn, the first count mod SplitCount parts get one more.
    const qsizetype base = count / SplitCount;
    const qsizetype longer = count % SplitCount;
    QString result;
    // No more delimiters than characters, whatever count the caller passes.
    result.reserve(Source.size() + std::min(SplitCount, count) * Delimiter.size());
    qsizetype unit = 0;
    for (qsizetype part = 0; part < SplitCount; ++part) {
        const qsizetype chars = base + (part < longer ? 1 : 0);
        if (chars == 0)
            break; // more parts than characters: each character was a part
        if (part > 0)
            result += Delimiter;
        const qsizetype start = unit;
        for (qsizetype c = 0; c < chars && unit < Source.size(); ++c)
            unit = NextCharStart(Source, unit);
        result += QStringView(Source).mid(start, unit - start);
    }
    // A stray low surrogate counts no character; it still stays in the text.
    result += QStringView(Source).mid(unit);
    return result;
}

QString TMaxCountChecker::SplitText2(const QString& Source, qsizetype LineLength, const QString& Delimiter) {
    if (LineLength <= 0)
        return Source;
    const qsizetype count = CountChars(Source);
    return SplitText(Source, count / LineLength + (count % LineLength != 0 ? 1 : 0), Delimiter);
}

QString TMaxCountChecker::DeleteBadCtrlCode(const QString& Source) {
    QString result;
    result.reserve(Source.size());
    for (const QChar c : Source) {
        const char16_t unit = c.unicode();
        if (unit == 0)
            break; // the text ends at its first NUL
        if (!IsBadCtrlCode(unit))
            result += c;
    }
    return result;
}
