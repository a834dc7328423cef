/*
 * Converts text between half-width and full-width characters with hash tables that both functions
 * share and that do not change once built. MapToFullWidth looks one character ahead, so that a
 * kana and the half-width mark behind it become one character. MapToHalfWidth tries to split such
 * a kana before it looks for a single counterpart. A character found in no table is copied as it
 * is.
 */
#include "platform/WidthMapping.h"

#include <QHash>
#include <utility>

namespace {

constexpr char16_t VoicedMark = 0xFF9E;     // half-width voiced sound mark
constexpr char16_t SemiVoicedMark = 0xFF9F; // half-width semi-voiced sound mark

// Half-width character and its full-width form, besides the ASCII block.
constexpr std::pair<char16_t, char16_t> PairTable[] = {
    {0x0020, 0x3000}, // space
    {0x00A2, 0xFFE0}, {0x00A3, 0xFFE1}, {0x00AC, 0xFFE2}, {0x00AF, 0xFFE3},     {0x00A6, 0xFFE4},
    {0x00A5, 0xFFE5}, {0x20A9, 0xFFE6}, {0xFF61, 0x3002}, {0xFF62, 0x300C},     {0xFF63, 0x300D},
    {0xFF64, 0x3001}, {0xFF65, 0x30FB}, {0xFF66, 0x30F2}, {0xFF67, 0x30A1},     {0xFF68, 0x30A3},
    {0xFF69, 0x30A5}, {0xFF6A, 0x30A7}, {0xFF6B, 0x30A9}, {0xFF6C, 0x30E3},     {0xFF6D, 0x30E5},
    {0xFF6E, 0x30E7}, {0xFF6F, 0x30C3}, {0xFF70, 0x30FC}, {0xFF71, 0x30A2},     {0xFF72, 0x30A4},
    {0xFF73, 0x30A6}, {0xFF74, 0x30A8}, {0xFF75, 0x30AA}, {0xFF76, 0x30AB},     {0xFF77, 0x30AD},
    {0xFF78, 0x30AF}, {0xFF79, 0x30B1}, {0xFF7A, 0x30B3}, {0xFF7B, 0x30B5},     {0xFF7C, 0x30B7},
    {0xFF7D, 0x30B9}, {0xFF7E, 0x30BB}, {0xFF7F, 0x30BD}, {0xFF80, 0x30BF},     {0xFF81, 0x30C1},
    {0xFF82, 0x30C4}, {0xFF83, 0x30C6}, {0xFF84, 0x30C8}, {0xFF85, 0x30CA},     {0xFF86, 0x30CB},
    {0xFF87, 0x30CC}, {0xFF88, 0x30CD}, {0xFF89, 0x30CE}, {0xFF8A, 0x30CF},     {0xFF8B, 0x30D2},
    {0xFF8C, 0x30D5}, {0xFF8D, 0x30D8}, {0xFF8E, 0x30DB}, {0xFF8F, 0x30DE},     {0xFF90, 0x30DF},
    {0xFF91, 0x30E0}, {0xFF92, 0x30E1}, {0xFF93, 0x30E2}, {0xFF94, 0x30E4},     {0xFF95, 0x30E6},
    {0xFF96, 0x30E8}, {0xFF97, 0x30E9}, {0xFF98, 0x30EA}, {0xFF99, 0x30EB},     {0xFF9A, 0x30EC},
    {0xFF9B, 0x30ED}, {0xFF9C, 0x30EF}, {0xFF9D, 0x30F3}, {VoicedMark, 0x309B}, {SemiVoicedMark, 0x309C},
};

// Full-width kana that take the voiced mark (the voiced form follows at +1),
// and those that also take the semi-voiced mark (at +2).
constexpr char16_t VoicedBases[] = {0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7,
                                    0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6,
                                    0x30C8, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB};
// These kana lie three apart, each followed by its two marked forms: 0x30CF, voiced 0x30D0,
// semi-voiced 0x30D1.
constexpr char16_t SemiVoicedBases[] = {0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB};
// Kept out of VoicedBases because its voiced form is not at +1, where 0x30A7 is another kana.
constexpr char16_t KanaU = 0x30A6;  // ウ
constexpr char16_t KanaVu = 0x30F4; // ヴ

struct TTables {
    QHash<char16_t, char16_t> ToFull;
    QHash<char16_t, char16_t> ToHalf;
    // full-width kana plus mark -> the composed kana, and back
    QHash<std::pair<char16_t, char16_t>, char16_t> Compose;
    QHash<char16_t, std::pair<char16_t, char16_t>> Decompose;

    // The single-character pairs must be in place first, since AddComposed looks up the half-width
    // base in ToHalf.
    TTables() {
        for (char16_t c = 0x21; c <= 0x7E; ++c) {
            // The ASCII block keeps its order: 0x41 becomes 0x41 - 0x21 + 0xFF01 = 0xFF21.
            ToFull.insert(c, char16_t(c - 0x21 + 0xFF01));
            ToHalf.insert(char16_t(c - 0x21 + 0xFF01), c);
        }
        for (const auto& [half, full] : PairTable) {
            ToFull.insert(half, full);
            ToHalf.insert(full, half);
        }
        for (char16_t base : VoicedBases)
            AddComposed(base, VoicedMark, char16_t(base + 1));
        for (char16_t base : SemiVoicedBases)
            AddComposed(base, SemiVoicedMark, char16_t(base + 2));
        AddComposed(KanaU, VoicedMark, KanaVu);
    }

    // The base must have an entry in PairTable; otherwise the lookup gives 0 and MapToHalfWidth
    // would write a null character.
    void AddComposed(char16_t fullBase, char16_t halfMark, char16_t composed) {
        Compose.insert({fullBase, halfMark}, composed);
        Decompose.insert(composed, {ToHalf.value(fullBase), halfMark});
    }
};

const TTables& Tables() {
    // Built on the first call, and only once even when several threads make that call together.
    static const TTables tables;
    return tables;
}

} // namespace

QString MapToFullWidth(const QString& text) {
    const TTables& t = Tables();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const char16_t full = t.ToFull.value(c, c);
        // Only a base that was itself converted can join with the next character. 0xFF76 followed
        // by 0xFF9E becomes 0x30AB and then 0x30AC, but a 0x30AB already in the text stays
        // separate and its mark is mapped alone.
        if (full != c && i + 1 < text.size()) {
            const auto composed = t.Compose.constFind({full, text[i + 1].unicode()});
            if (composed != t.Compose.cend()) {
                out += QChar(composed.value());
                // The mark is part of the composed kana, so it must not be mapped again.
                ++i;
                continue;
            }
        }
        out += QChar(full);
    }
    return out;
}

QString MapToHalfWidth(const QString& text) {
    const TTables& t = Tables();
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        const auto pair = t.Decompose.constFind(c);
        // One character becomes two here, such as 0x30D1 into 0xFF8A and 0xFF9F, so the result can
        // be longer than the text and the reserved size is only a start.
        if (pair != t.Decompose.cend()) {
            out += QChar(pair.value().first);
            out += QChar(pair.value().second);
            continue;
        }
        out += QChar(t.ToHalf.value(c, c));
    }
    return out;
}
