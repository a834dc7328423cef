/*
 * Keeps the texts in a vector and turns them to and from lines, delimited text and name=value
 * pairs. Parsing and copying go through Clear and Add, so a sorted list keeps its order and its
 * duplicate rule whatever the texts come from. That order is the one CompareStrings gives; the
 * binary search in Find relies on it, which is why placing or replacing a text by index is refused
 * while sorted. Loading decodes the bytes and hands them to SetText; saving encodes the result of
 * Text.
 */
#include "platform/StringList.h"

#include <algorithm>
#include <numeric>

namespace rtl {

namespace {

const QString LineBreak = QStringLiteral("\r\n");

// Spaces and control characters: the separators of a delimited text that is not strict.
bool IsBlank(QChar c) {
    // Takes U+0020 and everything below, so tabs and line breaks count, but a no-break space
    // (U+00A0) doesn't.
    return c.unicode() <= u' ';
}

// Reads a quoted part starting at the quote at pos: pairs of quotes become one,
// a single quote ends it (pos then follows it); an unterminated part runs to the end.
QString ExtractQuoted(const QString& text, qsizetype& pos, QChar quote) {
    // From the first quote of "a""b",c the result is a"b, and pos ends on the comma.
    QString out;
    ++pos;
    while (pos < text.size()) {
        const QChar c = text[pos++];
        if (c != quote) {
            out += c;
            continue;
        }
        // Looks one character ahead: a second quote belongs to the text, anything else means the
        // part has ended.
        if (pos < text.size() && text[pos] == quote) {
            out += quote;
            ++pos;
            continue;
        }
        break;
    }
    return out;
}

} // namespace

TStringList::~TStringList() = default;

void TStringList::CheckIndex(int index) const {
    if (index < 0 || index >= Count())
        throw EStringListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

void TStringList::CheckNotSorted() const {
    if (FSorted)
        throw EStringListError(QStringLiteral("Operation not allowed on sorted list"));
}

// The reference points into the list, so a change to the list may leave it dangling.
const QString& TStringList::operator[](int index) const {
    CheckIndex(index);
    return FItems[size_t(index)];
}

void TStringList::SetStrings(int index, const QString& text) {
    CheckNotSorted();
    CheckIndex(index);
    FItems[size_t(index)] = text;
}

// Unsorted, the text goes to the end and Duplicates plays no part. Sorted, Find gives either the
// match or the place to insert. With dupAccept that place is the first equal text, so the new one
// lands before its equals.
int TStringList::Add(const QString& text) {
    if (!FSorted) {
        FItems.push_back(text);
        return Count() - 1;
    }
    int index = 0;
    if (Find(text, index)) {
        if (FDuplicates == TDuplicates::dupIgnore)
            return index;
        if (FDuplicates == TDuplicates::dupError)
            throw EStringListError(QStringLiteral("String list does not allow duplicates"));
    }
    InsertItem(index, text);
    return index;
}

void TStringList::Insert(int index, const QString& text) {
    CheckNotSorted();
    // Unlike CheckIndex this admits Count(), which appends.
    if (index < 0 || index > Count())
        throw EStringListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    InsertItem(index, text);
}

// Checks nothing: callers pass an index from 0 to Count() and, on a sorted list, one that keeps
// the order.
void TStringList::InsertItem(int index, const QString& text) {
    FItems.insert(FItems.begin() + index, text);
}

// Allowed on a sorted list, as removing a text leaves the others in order.
void TStringList::Delete(int index) {
    CheckIndex(index);
    FItems.erase(FItems.begin() + index);
}

void TStringList::Clear() {
    FItems.clear();
}

void TStringList::Exchange(int index1, int index2) {
    CheckIndex(index1);
    CheckIndex(index2);
    std::swap(FItems[size_t(index1)], FItems[size_t(index2)]);
}

void TStringList::AddStrings(const TStringList& other) {
    if (&other == this) {
        // Add may grow or shift FItems, which would invalidate the iterators of a loop over the
        // same list, so the loop runs over a copy.
        const std::vector<QString> copy = FItems;
        for (const QString& s : copy)
            Add(s);
        return;
    }
    for (const QString& s : other)
        Add(s);
}

void TStringList::Assign(const TStringList& other) {
    // Without this, Clear would empty the source before it is read.
    if (&other == this)
        return;
    Clear();
    AddStrings(other);
}

// Decides both order and equality, so an override also changes what counts as a duplicate. On a
// sorted list its result must not change without sorting again, or Find misses texts.
int TStringList::CompareStrings(const QString& a, const QString& b) const {
    return QString::compare(a, b, FCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

// Needs the texts in CompareStrings order. Texts before low are smaller than the one sought, so
// low ends at the insertion place when nothing matches: c in a, b, d gives false and index 2.
bool TStringList::Find(const QString& text, int& index) const {
    bool found = false;
    int low = 0;
    int high = Count() - 1;
    while (low <= high) {
        const int middle = (low + high) / 2;
        const int c = CompareStrings(FItems[size_t(middle)], text);
        if (c < 0) {
            low = middle + 1;
            continue;
        }
        // On a match high also moves below middle. With dupAccept the search goes on to the left:
        // b in a, b, b, c matches at 1, then sees a at 0 and ends with index 1. Otherwise low is
        // set to middle, which passes high and ends the loop at the match.
        high = middle - 1;
        if (c == 0) {
            found = true;
            // Only an accepting list may hold the text more than once: go on
            // looking for its first occurrence.
            if (FDuplicates != TDuplicates::dupAccept)
                low = middle;
        }
    }
    index = low;
    return found;
}

// Unsorted, the scan goes from the front, so the first of equal texts wins, as Find does with
// dupAccept.
int TStringList::IndexOf(const QString& text) const {
    if (FSorted) {
        int index = 0;
        return Find(text, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i) {
        if (CompareStrings(FItems[size_t(i)], text) == 0)
            return i;
    }
    return -1;
}

QString TStringList::Text() const {
    QString out;
    for (int i = 0; i < Count(); ++i) {
        out += FItems[size_t(i)];
        // The texts a and b give a CR LF b CR LF, or a CR LF b without the trailing break.
        if (FTrailingLineBreak || i + 1 < Count())
            out += LineBreak;
    }
    return out;
}

void TStringList::SetText(const QString& text) {
    Clear();
    qsizetype end = text.indexOf(QChar(0));
    if (end < 0)
        end = text.size();
    qsizetype pos = 0;
    // Each round takes one line and the break after it. A break at the very end leaves nothing to
    // read, so it adds no empty line, while two breaks in a row give an empty line between them.
    while (pos < end) {
        const qsizetype start = pos;
        while (pos < end && text[pos] != u'\r' && text[pos] != u'\n')
            ++pos;
        Add(text.mid(start, pos - start));
        // CR and LF are each optional, in this order, so CR LF is one break but LF CR is two.
        if (pos < end && text[pos] == u'\r')
            ++pos;
        if (pos < end && text[pos] == u'\n')
            ++pos;
    }
}

QString TStringList::CommaText() const {
    return JoinDelimited(u',', u'"');
}

void TStringList::SetCommaText(const QString& text) {
    SplitDelimited(text, u',', u'"');
}

QString TStringList::DelimitedText() const {
    return JoinDelimited(FDelimiter, FQuoteChar);
}

void TStringList::SetDelimitedText(const QString& text) {
    SplitDelimited(text, FDelimiter, FQuoteChar);
}

QString TStringList::JoinDelimited(QChar delimiter, QChar quoteChar) const {
    // Joined plainly, a single empty text would give an empty string, which SplitDelimited reads
    // back as no texts at all.
    if (Count() == 1 && FItems[0].isEmpty())
        return QString(2, quoteChar);
    const QString doubledQuote(2, quoteChar);
    QString out;
    for (int i = 0; i < Count(); ++i) {
        const QString& s = FItems[size_t(i)];
        // With comma and double quote, the texts a b and c"d become "a b","c""d". A strict list
        // leaves a b unquoted, because splitting it doesn't break at blanks either. Empty texts
        // among others stay unquoted: the delimiters mark their places.
        const bool quote = std::any_of(s.begin(), s.end(), [&](QChar c) {
            return c == quoteChar || c == delimiter || (!FStrictDelimiter && IsBlank(c));
        });
        if (i > 0)
            out += delimiter;
        if (!quote) {
            out += s;
            continue;
        }
        QString quoted = s;
        quoted.replace(quoteChar, doubledQuote);
        out += quoteChar + quoted + quoteChar;
    }
    return out;
}

// Example with the default settings: a, "b c", gives a, then b c, then an empty text for the final
// comma. Because blanks separate too, a b gives two texts; a strict list keeps it as one.
void TStringList::SplitDelimited(const QString& text, QChar delimiter, QChar quoteChar) {
    Clear();
    const qsizetype n = text.size();
    qsizetype pos = 0;
    auto skipBlanks = [&] {
        if (!FStrictDelimiter) {
            while (pos < n && IsBlank(text[pos]))
                ++pos;
        }
    };
    skipBlanks();
    while (pos < n) {
        QString item;
        if (text[pos] == quoteChar) {
            item = ExtractQuoted(text, pos, quoteChar);
        } else {
            const qsizetype start = pos;
            // Stops at once on a delimiter, so two delimiters in a row give an empty text between
            // them.
            while (pos < n && text[pos] != delimiter && (FStrictDelimiter || !IsBlank(text[pos])))
                ++pos;
            item = text.mid(start, pos - start);
        }
        Add(item);
        skipBlanks();
        // When no delimiter follows, the next text starts right here, which is how blanks, or the
        // end of a quoted part, separate texts.
        if (pos < n && text[pos] == delimiter) {
            // A delimiter at the very end stands for one more, empty text.
            if (pos + 1 == n)
                Add(QString());
            ++pos;
            skipBlanks();
        }
    }
}

QString TStringList::Names(int index) const {
    const QString& s = (*this)[index];
    // The first separator splits the text: a=b=c has the name a and the value b=c.
    const qsizetype p = s.indexOf(FNameValueSeparator);
    return p < 0 ? QString() : s.left(p);
}

QString TStringList::ValueFromIndex(int index) const {
    const QString& s = (*this)[index];
    const qsizetype p = s.indexOf(FNameValueSeparator);
    return p < 0 ? QString() : s.mid(p + 1);
}

void TStringList::SetValueFromIndex(int index, const QString& value) {
    // The name is read before the text is replaced. A negative index has no name to read and
    // appends a text that starts with the separator; one past the end raises in Names.
    PutNameValue(index, index >= 0 ? Names(index) : QString(), value);
}

void TStringList::PutNameValue(int index, const QString& name, const QString& value) {
    if (value.isEmpty()) {
        if (index >= 0)
            Delete(index);
        return;
    }
    // The empty text makes the entry first, and its index then takes the same path as an existing
    // one.
    if (index < 0)
        index = Add(QString());
    SetStrings(index, name + FNameValueSeparator + value);
}

// Scans from the front even when sorted, since the order is that of whole texts, not of names.
// Texts without the separator are passed over, so a plain a isn't found as the name a.
int TStringList::IndexOfName(const QString& name) const {
    for (int i = 0; i < Count(); ++i) {
        const QString& s = FItems[size_t(i)];
        const qsizetype p = s.indexOf(FNameValueSeparator);
        if (p >= 0 && CompareStrings(s.left(p), name) == 0)
            return i;
    }
    return -1;
}

QString TStringList::Values(const QString& name) const {
    const int index = IndexOfName(name);
    // A missing name and a name with nothing after the separator both give an empty string;
    // IndexOfName tells them apart.
    return index < 0 ? QString() : ValueFromIndex(index);
}

void TStringList::SetValues(const QString& name, const QString& value) {
    PutNameValue(IndexOfName(name), name, value);
}

void TStringList::SetSorted(bool sorted) {
    if (sorted == FSorted)
        return;
    // Must come before the flag is set, because CustomSort returns at once on a list marked
    // sorted. Duplicates already present stay.
    if (sorted)
        Sort();
    FSorted = sorted;
}

void TStringList::SetCaseSensitive(bool caseSensitive) {
    if (caseSensitive == FCaseSensitive)
        return;
    FCaseSensitive = caseSensitive;
    // The new comparison can order texts differently, and Find would go wrong on the old order.
    // SortItems is called directly because Sort does nothing while FSorted is set.
    if (FSorted)
        SortItems(CompareItems);
}

int TStringList::CompareItems(const TStringList& list, int index1, int index2) {
    return list.CompareStrings(list[index1], list[index2]);
}

void TStringList::Sort() {
    CustomSort(CompareItems);
}

void TStringList::CustomSort(const TStringListSortCompare& compare) {
    if (FSorted)
        return;
    SortItems(compare);
}

void TStringList::SortItems(const TStringListSortCompare& compare) {
    if (Count() < 2)
        return;
    // The comparison sees the list as it was; the new order is applied at the end.
    std::vector<int> order(FItems.size());
    // Sorts indexes rather than texts: for c, a, b the order 0, 1, 2 becomes 1, 2, 0, and the
    // texts are then copied as a, b, c.
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
    std::vector<QString> sorted;
    sorted.reserve(FItems.size());
    for (int i : order)
        sorted.push_back(FItems[size_t(i)]);
    // The list changes in this one step, so a comparison that throws leaves it as it was.
    FItems.swap(sorted);
}

void TStringList::SetDefaultEncoding(const TEncoding* encoding) {
    // Null goes back to the platform's default, so saving still has an encoding to fall back on.
    FDefaultEncoding = encoding ? encoding : TEncoding::Default();
}

void TStringList::LoadFromStream(TStream& stream, const TEncoding* encoding) {
    const QByteArray bytes = stream.ReadToEnd();
    // Gives the number of mark bytes to skip and settles encoding, which may have come in null and
    // is used from here on.
    const int preamble = TEncoding::GetBufferEncoding(bytes, encoding, FDefaultEncoding);
    // Remembered so that a later save without an encoding writes the file back in the one it was
    // read in.
    FEncoding = encoding;
    SetText(encoding->GetString(bytes.mid(preamble)));
}

void TStringList::SaveToStream(TStream& stream, const TEncoding* encoding) const {
    // The order is the caller's encoding, then that of the last load, then the default.
    if (!encoding)
        encoding = FEncoding ? FEncoding : FDefaultEncoding;
    // An encoding without a mark gives an empty preamble, and WriteBuffer then writes nothing.
    if (FWriteBOM)
        stream.WriteBuffer(encoding->GetPreamble());
    stream.WriteBuffer(encoding->GetBytes(Text()));
}

void TStringList::LoadFromFile(const QString& fileName, const TEncoding* encoding) {
    // Reading shares the file with other readers but keeps writers out until the texts are loaded.
    TFileStream file(fileName, FileMode::fmOpenRead | FileMode::fmShareDenyWrite);
    LoadFromStream(file, encoding);
}

void TStringList::SaveToFile(const QString& fileName, const TEncoding* encoding) const {
    // Existing content is cut when the file opens, before the texts are encoded, so a failure
    // while saving doesn't bring it back.
    TFileStream file(fileName, FileMode::fmCreate);
    SaveToStream(file, encoding);
}

} // namespace rtl
