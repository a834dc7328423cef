/*
 * Works on UTF-16 texts by whole characters, tests characters for full width, and converts texts
 * to ANSI bytes and back. CharIndexToPos and CharRange walk a text with CharEnd, which keeps
 * surrogate pairs together, and CopyChars and InsertChars turn their 1-based results into the
 * 0-based positions Qt expects. The width test goes another way: it numbers the code points given
 * by UnicodeToUcs4 and looks the chosen one up in a range table.
 */
#include "StringConvert/UnitStringConvert.h"

#include "platform/CodePage.h"

#include <algorithm>
#include <cstring>

namespace {

// The 0-based index just past the character that starts at index i: past the
// low surrogate of a pair, else past the unit itself.
qsizetype CharEnd(const QString& s, qsizetype i) {
    // A high surrogate at the end of the text or without a low one behind it falls through and
    // counts as one unit, so a walk moves on at every step.
    if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
        return i + 2;
    return i + 1;
}

// The Far-East double-byte ANSI code pages.
constexpr const char* FarEastCodePages[] = {"CP932", "CP936", "CP949", "CP950"};

} // namespace

qsizetype CountChars(const QString& S) {
    return std::count_if(S.cbegin(), S.cend(), [](QChar c) { return !c.isLowSurrogate(); });
}

// For the four units "a", high surrogate, low surrogate, "b", character 3 is "b": the walk visits
// indexes 0, 1 and 3 and returns 4.
qsizetype CharIndexToPos(const QString& S, qsizetype N) {
    qsizetype seen = 0;
    for (qsizetype i = 0; i < S.size(); i = CharEnd(S, i)) {
        if (++seen == N)
            return i + 1;
    }
    return 0;
}

TCharRange CharRange(const QString& S, qsizetype AFirst, qsizetype ACount) {
    if (S.isEmpty())
        return {AFirst, AFirst + ACount - 1, ACount};
    // Last starts at the end of S, so a range that runs past the end needs no case of its own.
    // With the units "a", high, low, "b", one character from character 2 gives First 2, Last 3,
    // Length 2.
    TCharRange range{0, S.size(), 0};
    const qsizetype lastChar = AFirst + ACount - 1;
    qsizetype seen = 0;
    for (qsizetype i = 0; i < S.size(); i = CharEnd(S, i)) {
        ++seen;
        if (seen == AFirst) {
            range.First = i + 1;
            // Here lastChar lies before AFirst and the test below could not match, which would
            // leave Last at the end of S.
            if (ACount < 1) {
                range.Last = i;
                break;
            }
        }
        if (seen == lastChar && seen >= AFirst) {
            range.Last = CharEnd(S, i);
            break;
        }
    }
    range.Length = range.Last - range.First + 1;
    return range;
}

QString CopyChars(const QString& S, qsizetype AFirst, qsizetype ACount) {
    const TCharRange range = CharRange(S, AFirst, ACount);
    // When AFirst is not reached, First stays 0 but Length can still be positive: character 9 of a
    // three-unit text gives (0, 3, 4). So First must be tested too.
    if (S.isEmpty() || range.First < 1 || range.Length < 1)
        return QString();
    return S.mid(range.First - 1, range.Length);
}

void InsertChars(const QString& Source, QString& Target, qsizetype N) {
    const qsizetype pos = CharIndexToPos(Target, N);
    if (pos == 0)
        Target.append(Source);
    else
        Target.insert(pos - 1, Source);
}

bool IsFarEastSystemLocale() {
    return std::any_of(std::begin(FarEastCodePages), std::end(FarEastCodePages),
                       [](const char* name) { return std::strcmp(name, AnsiCodePageName) == 0; });
}

bool IsZenkakuChar(const QString& S, qsizetype N) {
    return IsZenkakuCharEx(S, N, IsFarEastSystemLocale());
}

bool IsZenkakuCharEx(const QString& S, qsizetype N, bool AmbiguousIsWide) {
    if (N < 1 || S.isEmpty())
        return false;
    // N counts code points here, and unpaired surrogates are already dropped, so in a text that
    // has some, N can differ from the number CharIndexToPos uses.
    const UCS4String codePoints = UnicodeToUcs4(S);
    // The last element is the terminating 0.
    if (N > qsizetype(codePoints.size()) - 1)
        return false;
    switch (GetEastAsianWidth(codePoints[size_t(N - 1)])) {
    case TEastAsianWidth::eaFullwidth:
    case TEastAsianWidth::eaWide:
        return true;
    case TEastAsianWidth::eaAmbiguous:
        return AmbiguousIsWide;
    default:
        return false;
    }
}

TEastAsianWidth GetEastAsianWidth(uint32_t CodePoint) {
    if (CodePoint <= 0xFFFF) {
        const auto ranges = EastAsianWidthRanges();
        // Finds the first range that ends at or after the code point, which needs the table in
        // ascending order without overlaps. A code point in a gap lands on the next range, and the
        // check of First then turns it away.
        const auto it =
            std::lower_bound(ranges.begin(), ranges.end(), CodePoint,
                             [](const TEastAsianWidthRange& r, uint32_t cp) { return r.Last < cp; });
        if (it != ranges.end() && it->First <= CodePoint)
            return it->Width;
        return TEastAsianWidth::eaNeutral;
    }
    if ((CodePoint >= 0x20000 && CodePoint <= 0x2FFFD) || (CodePoint >= 0x30000 && CodePoint <= 0x3FFFD))
        return TEastAsianWidth::eaWide;
    if (CodePoint >= 0xE0100 && CodePoint <= 0xE01EF)
        return TEastAsianWidth::eaAmbiguous;
    return TEastAsianWidth::eaNeutral;
}

UCS4String UnicodeToUcs4(const QString& S) {
    UCS4String result;
    result.reserve(size_t(S.size()) + 1);
    for (qsizetype i = 0; i < S.size(); ++i) {
        const QChar unit = S[i];
        if (unit.isHighSurrogate()) {
            if (i + 1 < S.size() && S[i + 1].isLowSurrogate()) {
                result.push_back(QChar::surrogateToUcs4(unit, S[i + 1]));
                ++i;
            }
            continue;
        }
        if (unit.isLowSurrogate())
            continue;
        result.push_back(unit.unicode());
    }
    result.push_back(0);
    return result;
}

QByteArray AnsiStrToBytes(const QString& S) {
    QByteArray bytes = UnicodeToAnsi(S);
    bytes.append('\0');
    return bytes;
}

QString BytesToAnsiStr(const QByteArray& Bytes) {
    const qsizetype end = Bytes.indexOf('\0');
    return AnsiToUnicode(end < 0 ? Bytes : Bytes.left(end));
}
