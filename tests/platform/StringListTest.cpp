/*
 * Pins down how a string list turns its items into text and bytes and back, and how it orders,
 * finds and edits them. Most tests walk a table of cases, giving each case a fresh list so that no
 * setting carries over. Fill puts items in through Add, and Items copies them out for comparison.
 * The encoding tests pass through files and memory streams; a stream just written must be set back
 * to its start, because loading begins at the current position.
 */
#include "platform/StringList.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using rtl::TDuplicates;
using rtl::TStringList;

// Copies the items into a QStringList, so that a test can compare content and order in one step.
QStringList Items(const TStringList& list) {
    QStringList out;
    for (const QString& s : list)
        out << s;
    return out;
}

// Only the items are replaced: settings made beforehand stay and apply to each Add, so a sorted
// list puts every item in its place and may drop or refuse a duplicate.
void Fill(TStringList& list, const QStringList& items) {
    list.Clear();
    for (const QString& s : items)
        list.Add(s);
}

QByteArray Hex(const char* hex) {
    return QByteArray::fromHex(hex);
}

TEST(StringList, CommaTextQuotesWhatWouldSplit) {
    struct Case {
        QStringList items;
        QString text;
    };
    // A single empty item needs a pair of quotes, since empty text reads back as no items; with
    // two, the comma is enough. Spaces, tabs and line breaks also call for quotes, and a quote
    // inside is doubled, so the item with "hi" in it gets two at each side of the word.
    const Case cases[] = {
        {{}, ""},
        {{""}, "\"\""},
        {{"", ""}, ","},
        {{"a", "b"}, "a,b"},
        {{"a", ""}, "a,"},
        {{"a b"}, "\"a b\""},
        {{"a,b"}, "\"a,b\""},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
        {{"a\tb", "x\r\ny"}, "\"a\tb\",\"x\r\ny\""},
        {{QString::fromUtf16(u"工事 名"), QString::fromUtf16(u"写真")},
         QString::fromUtf16(u"\"工事 名\",写真")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TStringList list;
        Fill(list, c.items);
        EXPECT_EQ(list.CommaText(), c.text);
        // Reading it back gives the same texts.
        TStringList back;
        back.SetCommaText(c.text);
        EXPECT_EQ(Items(back), c.items);
    }
}

TEST(StringList, DelimitedTextSplitting) {
    struct Case {
        QString text;
        // When strict, only the delimiter splits and blanks belong to the items: "a b" stays one
        // item, while otherwise it becomes two.
        bool strict;
        QStringList items;
    };
    // A comma at the very end adds an empty item, but one followed only by a blank does not. A
    // closing quote ends its item even with no delimiter after it, so "a"b gives two, and a quote
    // never closed runs to the end of the text.
    const Case cases[] = {
        {"a,b,c", false, {"a", "b", "c"}},
        {"  a , b  ", false, {"a", "b"}},
        {"a b", false, {"a", "b"}},
        {"a b", true, {"a b"}},
        {" a , b", true, {" a ", " b"}},
        {"\"a b\",c", false, {"a b", "c"}},
        {"\"say \"\"hi\"\"\",x", false, {"say \"hi\"", "x"}},
        {"\"a\"b,c", false, {"a", "b", "c"}},
        {"a,", false, {"a", ""}},
        {"a, ", false, {"a"}},
        {",a", false, {"", "a"}},
        {"a,,b", false, {"a", "", "b"}},
        {"\"unterminated, still", false, {"unterminated, still"}},
        {"\"\"", false, {""}},
        {"", false, {}},
        {"   ", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + (c.strict ? " strict" : ""));
        TStringList list;
        list.SetStrictDelimiter(c.strict);
        list.SetDelimitedText(c.text);
        EXPECT_EQ(Items(list), c.items);
    }
}

TEST(StringList, OwnDelimiterAndQuote) {
    TStringList list;
    list.SetDelimiter(u';');
    list.SetQuoteChar(u'\'');
    Fill(list, {"x;y", "it's", "a,b c"});
    // Here "it's" is quoted because it holds the list's own quote character, which is then
    // doubled, and the last item because of its blank.
    EXPECT_EQ(list.DelimitedText(), "'x;y';'it''s';'a,b c'");
    // CommaText keeps to comma and double quote whatever the list's own settings.
    EXPECT_EQ(list.CommaText(), "x;y,it's,\"a,b c\"");
    list.SetStrictDelimiter(true);
    // In strict mode a blank no longer splits, so the last item goes without quotes; the other two
    // still hold the delimiter or the quote character.
    EXPECT_EQ(list.DelimitedText(), "'x;y';'it''s';a,b c");
    list.SetDelimitedText("p q;'r;s'");
    EXPECT_EQ(Items(list), QStringList({"p q", "r;s"}));
}

TEST(StringList, TextSplitsOnEveryLineBreak) {
    struct Case {
        QString text;
        QStringList lines;
    };
    // CR LF counts as one break but LF CR as two, which leaves an empty line between. A break at
    // the end opens no further line. The explicit length 6 keeps the NUL inside the string, and
    // reading stops at it.
    const Case cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"\r\n", {""}},
        {"", {}},
        {QString::fromLatin1("a\0b\r\nc", 6), {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TStringList list;
        list.SetText(c.text);
        EXPECT_EQ(Items(list), c.lines);
    }
    TStringList list;
    Fill(list, {"a", "", "b"});
    // Whatever breaks were read, text is written with CR LF after every line, the last included
    // unless the trailing break is turned off.
    EXPECT_EQ(list.Text(), "a\r\n\r\nb\r\n");
    list.SetTrailingLineBreak(false);
    EXPECT_EQ(list.Text(), "a\r\n\r\nb");
}

TEST(StringList, NamesAndValues) {
    TStringList list;
    // The first separator divides an item, so the value of "path" keeps its own "=". Names are
    // matched without regard to case at first.
    Fill(list, {"Mode=createBlackboard", "path=/data/a=b", "no separator", "=nameless"});
    EXPECT_EQ(list.Values("mode"), "createBlackboard");
    EXPECT_EQ(list.Values("PATH"), "/data/a=b");
    EXPECT_EQ(list.Values("no separator"), "");
    EXPECT_EQ(list.IndexOfName("no separator"), -1);
    // An item without a separator has no name at all, which is not the same as an empty name: the
    // search passes over index 2 and finds "=nameless" at 3.
    EXPECT_EQ(list.IndexOfName(""), 3);
    EXPECT_EQ(list.Names(1), "path");
    EXPECT_EQ(list.Names(2), "");
    EXPECT_EQ(list.ValueFromIndex(2), "");
    EXPECT_EQ(list.ValueFromIndex(0), "createBlackboard");

    // The whole item is rewritten, so the name takes the spelling given here. A name not yet in
    // the list is appended instead.
    list.SetValues("MODE", "registerPhoto");
    EXPECT_EQ(list[0], "MODE=registerPhoto");
    list.SetValues("new", "1");
    EXPECT_EQ(list[4], "new=1");
    // Setting an empty value removes the item, which brings the count from five back to four.
    list.SetValues("path", "");
    EXPECT_EQ(list.IndexOfName("path"), -1);
    EXPECT_EQ(list.Count(), 4);
    list.SetValueFromIndex(0, "x");
    EXPECT_EQ(list[0], "MODE=x");

    // With ":" as separator the "=" is ordinary text and stays in the value.
    list.SetNameValueSeparator(u':');
    Fill(list, {"a:1=2"});
    EXPECT_EQ(list.Values("a"), "1=2");
    list.SetCaseSensitive(true);
    EXPECT_EQ(list.Values("A"), "");
}

TEST(StringList, SortedListsKeepOrderAndFollowDuplicates) {
    struct Case {
        TDuplicates duplicates;
        bool caseSensitive;
        QStringList after;
        // What Add returns: the place of the new item or, when a duplicate is ignored, that of the
        // item already there.
        int indexOfAddedB;
    };
    // Ignoring case, "B" equals "b": it is dropped, or goes in ahead of it when duplicates are
    // accepted. With case it is a different text and sorts before "a", at index 0.
    const Case cases[] = {
        {TDuplicates::dupIgnore, false, {"a", "b", "c"}, 1},
        {TDuplicates::dupAccept, false, {"a", "B", "b", "c"}, 1},
        {TDuplicates::dupIgnore, true, {"B", "a", "b", "c"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.duplicates));
        TStringList list;
        list.SetSorted(true);
        list.SetDuplicates(c.duplicates);
        list.SetCaseSensitive(c.caseSensitive);
        Fill(list, {"c", "a", "b"});
        EXPECT_EQ(list.Add("B"), c.indexOfAddedB);
        EXPECT_EQ(Items(list), c.after);
        // Ignoring case, "C" finds the "c" that is last in each of these lists, at index 2 or 3.
        EXPECT_EQ(list.IndexOf("C"), c.caseSensitive ? -1 : int(c.after.size()) - 1);
    }

    TStringList list;
    list.SetSorted(true);
    list.SetDuplicates(TDuplicates::dupError);
    Fill(list, {"b", "a"});
    // "A" counts as a duplicate of "a" here, and the refused Add must leave the list as it was.
    EXPECT_THROW(list.Add("A"), EStringListError);
    EXPECT_EQ(Items(list), QStringList({"a", "b"}));
    // In a sorted list the order decides the place, so putting or replacing an item at a chosen
    // index is refused.
    EXPECT_THROW(list.Insert(0, "z"), EStringListError);
    EXPECT_THROW(list.SetStrings(0, "z"), EStringListError);
}

TEST(StringList, SortingAnUnsortedList) {
    TStringList list;
    Fill(list, {"pear", "Apple", "fig", "apple"});
    list.Sort();
    EXPECT_EQ(Items(list), QStringList({"Apple", "apple", "fig", "pear"}));
    // The function gets two indexes, and a negative result puts the first one ahead. For "pear"
    // and "fig" it gives 3 - 4 = -1, so longer texts come first.
    list.CustomSort([](const TStringList& l, int i, int j) { return int(l[j].size() - l[i].size()); });
    EXPECT_EQ(Items(list), QStringList({"Apple", "apple", "pear", "fig"}));
    // Turning Sorted on sorts; then CustomSort leaves the order alone.
    list.SetSorted(true);
    EXPECT_EQ(Items(list), QStringList({"Apple", "apple", "fig", "pear"}));
    // If this were applied it would turn the list round and "pear" would no longer be last.
    list.CustomSort([](const TStringList&, int i, int j) { return j - i; });
    EXPECT_EQ(list[3], "pear");
}

TEST(StringList, EditingAndIndexErrors) {
    TStringList list;
    Fill(list, {"a", "b"});
    list.Insert(1, "x");
    // An index equal to the count is allowed and appends; one past it throws, as the Insert near
    // the end shows.
    list.Insert(3, "end");
    EXPECT_EQ(Items(list), QStringList({"a", "x", "b", "end"}));
    list.Delete(0);
    list.Exchange(0, 2);
    EXPECT_EQ(Items(list), QStringList({"end", "b", "x"}));
    EXPECT_EQ(list.IndexOf("X"), 2);
    EXPECT_EQ(list.IndexOf("missing"), -1);
    list.SetCaseSensitive(true);
    EXPECT_EQ(list.IndexOf("X"), -1);
    // The indexes just outside either end of the three items.
    for (int bad : {-1, 3}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW((void)list[bad], EStringListError);
        EXPECT_THROW(list.Delete(bad), EStringListError);
    }
    try {
        (void)list[5];
        // Reached only when nothing was thrown; the catch is needed to check the message as well
        // as the type.
        FAIL();
    } catch (const EStringListError& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (5)");
    }
    EXPECT_THROW(list.Insert(4, "z"), EStringListError);
    TStringList copy;
    copy.Assign(list);
    // Adding a list to itself must take only the three items it had at the start, not go on
    // through those just added.
    copy.AddStrings(copy);
    EXPECT_EQ(copy.Count(), 6);
}

// Lines "𠮷a" and "b" hold a surrogate pair, so every Unicode form shows it.
const char16_t* const PairText = u"\U00020BB7a";

TEST(StringList, SavesEachEncodingByteExact) {
    struct Case {
        const TEncoding* encoding;
        bool writeBom;
        QByteArray bytes;
    };
    // U+20BB7 is four bytes in UTF-8 and the pair D842 DFB7 in UTF-16. Unicode() writes the low
    // byte of each unit first, BigEndianUnicode() the high one; the two halves of the pair keep
    // their order.
    const Case cases[] = {
        {TEncoding::UTF8(), true, Hex("efbbbff0a0aeb7610d0a620d0a")},
        {TEncoding::UTF8(), false, Hex("f0a0aeb7610d0a620d0a")},
        {TEncoding::Unicode(), true, Hex("fffe42d8b7df61000d000a0062000d000a00")},
        {TEncoding::BigEndianUnicode(), true, Hex("feffd842dfb70061000d000a0062000d000a")},
        {TEncoding::Unicode(), false, Hex("42d8b7df61000d000a0062000d000a00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding->EncodingName().toStdString());
        TStringList list;
        Fill(list, {QString::fromUtf16(PairText), "b"});
        list.SetWriteBOM(c.writeBom);
        rtl::TMemoryStream out;
        list.SaveToStream(out, c.encoding);
        EXPECT_EQ(out.Bytes().toHex(), c.bytes.toHex());
    }
}

TEST(StringList, AnsiIsCodePage932AndTheDefault) {
    TStringList list;
    // The circled digit is in code page 932 though not in plain Shift JIS, so it tells the two
    // apart.
    Fill(list, {QString::fromUtf16(u"工事①"), QString::fromUtf16(u"\U00020BB7")});
    rtl::TMemoryStream out;
    list.SaveToStream(out);
    // No mark for ANSI; a character the code page lacks becomes "?".
    EXPECT_EQ(out.Bytes().toHex(), Hex("8d488e9687400d0a3f0d0a").toHex());
    out.SetPosition(0);
    TStringList back;
    back.LoadFromStream(out);
    EXPECT_EQ(back.Encoding(), TEncoding::ANSI());
    EXPECT_EQ(back[0], QString::fromUtf16(u"工事①"));
}

TEST(StringList, LoadDetectsTheByteOrderMark) {
    struct Case {
        QByteArray bytes;
        // With nullptr the mark at the start decides, and ANSI is taken when there is none.
        const TEncoding* given;
        const TEncoding* used;
        QStringList lines;
    };
    const QString pair = QString::fromUtf16(PairText);
    const Case cases[] = {
        {Hex("efbbbff0a0aeb7610d0a62"), nullptr, TEncoding::UTF8(), {pair, "b"}},
        {Hex("fffe42d8b7df61000a0062000d00"), nullptr, TEncoding::Unicode(), {pair, "b"}},
        {Hex("feffd842dfb70061000a0062"), nullptr, TEncoding::BigEndianUnicode(), {pair, "b"}},
        {Hex("8d488e960d0a62"), nullptr, TEncoding::ANSI(), {QString::fromUtf16(u"工事"), "b"}},
        // A given encoding skips its own mark and reads marks of others as text.
        {Hex("efbbbf61"), TEncoding::UTF8(), TEncoding::UTF8(), {"a"}},
        // A second mark is a character of the text.
        {Hex("efbbbfefbbbf61"), nullptr, TEncoding::UTF8(), {QChar(0xFEFF) + QString("a")}},
        {Hex("f0a0aeb761"), TEncoding::UTF8(), TEncoding::UTF8(), {pair}},
        {Hex("fffe6100"), TEncoding::UTF8(), TEncoding::UTF8(), {QString::fromUtf16(u"\uFFFD\uFFFDa")}},
        // An odd last byte of UTF-16 is dropped.
        {Hex("fffe6100620063"), nullptr, TEncoding::Unicode(), {"ab"}},
        {QByteArray(), nullptr, TEncoding::ANSI(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        rtl::TMemoryStream in;
        in.WriteBuffer(c.bytes);
        in.SetPosition(0);
        TStringList list;
        // An item from before, which must be gone after loading, even from an empty stream.
        list.Add("old");
        list.LoadFromStream(in, c.given);
        // This compares pointers, so each TEncoding function has to return the same object every
        // time.
        EXPECT_EQ(list.Encoding(), c.used);
        EXPECT_EQ(Items(list), c.lines);
    }
}

TEST(StringList, LoadsFromThePositionAndSavesInTheLoadedEncoding) {
    testsupport::TempDir dir;
    const QString path = dir.File(QString::fromUtf16(u"設定.ini"));
    testsupport::WriteFileBytes(path, Hex("efbbbf613d310d0a"));
    TStringList list;
    list.LoadFromFile(path);
    list.SetValues("b", QString::fromUtf16(u"値"));
    // No encoding is given, so the one found on loading is used again, mark included, and the new
    // value is written as UTF-8.
    list.SaveToFile(path);
    EXPECT_EQ(testsupport::ReadFileBytes(path).toHex(), Hex("efbbbf613d310d0a623de580a40d0a").toHex());

    rtl::TMemoryStream in;
    in.WriteBuffer(QByteArray("skip|x\ny"));
    // Skips the five bytes of "skip|", so that only what follows becomes lines.
    in.SetPosition(5);
    list.LoadFromStream(in);
    EXPECT_EQ(Items(list), QStringList({"x", "y"}));
    EXPECT_THROW(list.LoadFromFile(dir.File("missing.txt")), EFOpenError);
}

TEST(Encoding, LoneSurrogatesBecomeReplacementCharactersInUtf8) {
    // A high surrogate with no low one after it, and a low one with no high one before. UTF-8 has
    // no form for either, so each becomes U+FFFD, the bytes ef bf bd.
    const QString text = QString::fromUtf16(u"a") + QChar(0xD800) + "b" + QChar(0xDC00);
    EXPECT_EQ(TEncoding::UTF8()->GetBytes(text).toHex(), Hex("61efbfbd62efbfbd").toHex());
    // UTF-16 keeps the code units as they are.
    EXPECT_EQ(TEncoding::Unicode()->GetString(TEncoding::Unicode()->GetBytes(text)), text);
}

} // namespace
