// fuzz-links: platform
// The string list on arbitrary bytes: loading (with the byte-order-mark guess),
// line splitting and delimited texts must neither crash nor loop, and what it
// writes must read back to the same texts.

#include "platform/StringList.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Compares count and texts with exact equality, so a changed letter case or a lost empty line at
// the end counts as a difference.
bool SameItems(const rtl::TStringList& a, const rtl::TStringList& b) {
    if (a.Count() != b.Count())
        return false;
    for (int i = 0; i < a.Count(); ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// A high surrogate directly followed by a low one is a pair and is stepped over as a whole. D83D
// DE00 passes, while D83D alone or DE00 D83D is reported.
bool HasLoneSurrogate(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return true;
    }
    return false;
}

// Delimiter and strictness have to be the same on both sides, and both are set before the text is
// made or parsed.
void CheckDelimitedRoundTrip(const rtl::TStringList& lines, QChar delimiter, bool strict) {
    rtl::TStringList writer;
    writer.SetDelimiter(delimiter);
    writer.SetStrictDelimiter(strict);
    writer.Assign(lines);
    rtl::TStringList reader;
    reader.SetDelimiter(delimiter);
    reader.SetStrictDelimiter(strict);
    reader.SetDelimitedText(writer.DelimitedText());
    if (!SameItems(lines, reader))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rtl::TMemoryStream input;
    input.WriteBuffer(data, int64_t(size));
    input.SetPosition(0);
    rtl::TStringList lines;
    lines.LoadFromStream(input);

    rtl::TStringList again;
    again.SetText(lines.Text());
    if (!SameItems(lines, again))
        std::abort();

    again.SetCommaText(lines.CommaText());
    if (!SameItems(lines, again))
        std::abort();
    CheckDelimitedRoundTrip(lines, u';', false);
    CheckDelimitedRoundTrip(lines, u'\t', true);

    // UTF-8 has no form for a lone surrogate, so such a text would come back changed. The two
    // UTF-16 encodings store the code units as they are and are checked for every input.
    const bool utf8Exact = !HasLoneSurrogate(lines.Text());
    for (const TEncoding* encoding :
         {TEncoding::UTF8(), TEncoding::Unicode(), TEncoding::BigEndianUnicode()}) {
        if (encoding == TEncoding::UTF8() && !utf8Exact)
            continue;
        rtl::TMemoryStream saved;
        lines.SaveToStream(saved, encoding);
        saved.SetPosition(0);
        // No encoding is passed here, so the load has to recognise it from the saved bytes alone.
        again.LoadFromStream(saved);
        if (again.Encoding() != encoding || !SameItems(lines, again))
            std::abort();
    }

    // Sorting with duplicates refused keeps every text at most once, in order.
    rtl::TStringList sorted;
    sorted.SetSorted(true);
    sorted.AddStrings(lines);
    for (int i = 1; i < sorted.Count(); ++i) {
        // Equality fails too, so two texts that differ just in case may not both be kept.
        if (QString::compare(sorted[i - 1], sorted[i], Qt::CaseInsensitive) >= 0)
            std::abort();
    }
    return 0;
}
