#pragma once
// The platform's string list: an ordered list of texts with the line, comma and
// name=value views the system's files are read and written through. The
// long-path string list of the common library derives from it.

#include "platform/Encoding.h"
#include "platform/Stream.h"

#include <QString>
#include <functional>
#include <vector>

namespace rtl {

// What Add does with a text already in a sorted list.
enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList {
public:
    // Negative, zero or positive like a comparison of the texts at the two indexes.
    using TStringListSortCompare = std::function<int(const TStringList& list, int index1, int index2)>;

    TStringList() = default;
    virtual ~TStringList();
    TStringList(const TStringList&) = delete;
    TStringList& operator=(const TStringList&) = delete;

    int Count() const { return int(FItems.size()); }
    // Index errors raise EStringListError "List index out of bounds (%d)".
    const QString& operator[](int index) const;
    const QString& Strings(int index) const { return (*this)[index]; }
    // Not allowed on a sorted list.
    void SetStrings(int index, const QString& text);
    std::vector<QString>::const_iterator begin() const { return FItems.begin(); }
    std::vector<QString>::const_iterator end() const { return FItems.end(); }

    // Appends, or inserts in order when sorted; returns the text's index.
    // A duplicate in a sorted list follows Duplicates.
    int Add(const QString& text);
    // Not allowed on a sorted list ("Operation not allowed on sorted list").
    void Insert(int index, const QString& text);
    void Delete(int index);
    void Clear();
    void Exchange(int index1, int index2);
    void AddStrings(const TStringList& other);
    // Replaces the texts by other's (the settings stay).
    void Assign(const TStringList& other);

    // The first index of the text (binary search when sorted); -1 when missing.
    int IndexOf(const QString& text) const;
    // Binary search of a sorted list: true when found; index is the text's place
    // (its first occurrence with dupAccept) or where it would be inserted.
    bool Find(const QString& text, int& index) const;

    // Every text followed by CR LF (the last one only with TrailingLineBreak).
    QString Text() const;
    // Splits on CR LF, LF or CR; a text after the last break is a line too. A zero
    // character ends the text, as for the platform's texts.
    void SetText(const QString& text);

    // DelimitedText with ',' and '"'.
    QString CommaText() const;
    void SetCommaText(const QString& text);
    // Texts joined by Delimiter; a text holding the delimiter, the quote or (unless
    // StrictDelimiter) a space or control character is quoted with QuoteChar, its
    // quotes doubled. A single empty text gives two quotes.
    QString DelimitedText() const;
    // Splits on Delimiter and, unless StrictDelimiter, on spaces and control
    // characters outside quotes; a quoted part ends at its closing quote.
    void SetDelimitedText(const QString& text);
    QChar Delimiter() const { return FDelimiter; }
    void SetDelimiter(QChar c) { FDelimiter = c; }
    QChar QuoteChar() const { return FQuoteChar; }
    void SetQuoteChar(QChar c) { FQuoteChar = c; }
    bool StrictDelimiter() const { return FStrictDelimiter; }
    void SetStrictDelimiter(bool strict) { FStrictDelimiter = strict; }

    // name=value texts. Names(i) is empty for a text without the separator.
    QChar NameValueSeparator() const { return FNameValueSeparator; }
    void SetNameValueSeparator(QChar c) { FNameValueSeparator = c; }
    QString Names(int index) const;
    QString ValueFromIndex(int index) const;
    // An empty value deletes the text; otherwise the text becomes name=value.
    void SetValueFromIndex(int index, const QString& value);
    QString Values(const QString& name) const;
    // An empty value deletes the name's text; a missing name is appended.
    void SetValues(const QString& name, const QString& value);
    int IndexOfName(const QString& name) const;

    bool Sorted() const { return FSorted; }
    // Turning it on sorts the list.
    void SetSorted(bool sorted);
    TDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates duplicates) { FDuplicates = duplicates; }
    // Default false; a sorted list is sorted again when it changes.
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool caseSensitive);

    // Both do nothing on a sorted list (it is in order already). The order of
    // equal texts is kept.
    void Sort();
    void CustomSort(const TStringListSortCompare& compare);

    bool TrailingLineBreak() const { return FTrailingLineBreak; }
    void SetTrailingLineBreak(bool trailing) { FTrailingLineBreak = trailing; }
    // Whether saving writes the encoding's byte-order mark (ANSI has none).
    bool WriteBOM() const { return FWriteBOM; }
    void SetWriteBOM(bool write) { FWriteBOM = write; }
    // The encoding of the last load (null before any); saving without an
    // encoding uses it, else DefaultEncoding.
    const TEncoding* Encoding() const { return FEncoding; }
    const TEncoding* DefaultEncoding() const { return FDefaultEncoding; }
    void SetDefaultEncoding(const TEncoding* encoding);

    // Replaces the texts by the stream's bytes from its position to its end, in
    // the given encoding (its byte-order mark skipped when present), or in the
    // one the mark tells, else in DefaultEncoding.
    void LoadFromStream(TStream& stream, const TEncoding* encoding = nullptr);
    void SaveToStream(TStream& stream, const TEncoding* encoding = nullptr) const;
    void LoadFromFile(const QString& fileName) { LoadFromFile(fileName, nullptr); }
    virtual void LoadFromFile(const QString& fileName, const TEncoding* encoding);
    void SaveToFile(const QString& fileName) const { SaveToFile(fileName, nullptr); }
    virtual void SaveToFile(const QString& fileName, const TEncoding* encoding) const;

protected:
    // The comparison of Find, IndexOf, IndexOfName and Sort.
    virtual int CompareStrings(const QString& a, const QString& b) const;

private:
    QString JoinDelimited(QChar delimiter, QChar quoteChar) const;
    void SplitDelimited(const QString& text, QChar delimiter, QChar quoteChar);
    // Deletes the text at index for an empty value, else sets it (appended
    // when index is -1) to name=value.
    void PutNameValue(int index, const QString& name, const QString& value);
    void CheckIndex(int index) const;
    void CheckNotSorted() const;
    void InsertItem(int index, const QString& text);
    void SortItems(const TStringListSortCompare& compare);
    // The list's own order (CompareStrings), as a sort comparison.
    static int CompareItems(const TStringList& list, int index1, int index2);

    std::vector<QString> FItems;
    QChar FDelimiter = u',';
    QChar FQuoteChar = u'"';
    QChar FNameValueSeparator = u'=';
    bool FStrictDelimiter = false;
    bool FSorted = false;
    bool FCaseSensitive = false;
    TDuplicates FDuplicates = TDuplicates::dupIgnore;
    bool FTrailingLineBreak = true;
    bool FWriteBOM = true;
    const TEncoding* FEncoding = nullptr;
    const TEncoding* FDefaultEncoding = TEncoding::Default();
};

} // namespace rtl
