/*
 * Checks the order in which file paths are sorted and how a title is made into a usable file name.
 * A path is split into folder, name and extension, and a name that is a whole number also carries
 * its value. Paths are compared by folder first, then by number or name, then by extension,
 * without regard to case.
 */
#include "foundation/UnitFilePathSort.h"
#include "foundation/UnitValidFileName.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Sorts the paths through a string list, as the callers hold them.
QStringList Sorted(const QStringList& paths) {
    rtl::TStringList list;
    for (const QString& path : paths)
        list.Add(path);
    TFilePathSort::SortPath(list);
    return QStringList(list.begin(), list.end());
}

TEST(FilePathSort, NumberedNamesSortByNumberWithinTheirFolder) {
    QStringList paths{
        QStringLiteral("/p/b/1.jpg"),
        QStringLiteral("/p/a/a.jpg"),
        QStringLiteral("/p/a/10.jpg"),
        QStringLiteral("/p/a/9.jpg"),
        QStringLiteral("/p/A/2.jpg"),
        QStringLiteral("/p/a/B.jpg"),
        QStringLiteral("/p/a/-1.jpg"),
        QStringLiteral("/p/a/9.png"),
        QStringLiteral("/p/a/9x.jpg"),
        // Too large for 32 bits: compared as a name.
        QStringLiteral("/p/a/99999999999.jpg"),
    };
    // Folder A counts as a, so its 2 falls between -1 and 9, and 1.jpg comes last because its
    // folder b does. Two numbers compare by value, 9 before 10, and equal ones by extension, .jpg
    // before .png. Once a name is not a number, text decides: 99999999999 comes before 9x, and 9x
    // before a.
    const QStringList expected{
        QStringLiteral("/p/a/-1.jpg"), QStringLiteral("/p/A/2.jpg"),  QStringLiteral("/p/a/9.jpg"),
        QStringLiteral("/p/a/9.png"),  QStringLiteral("/p/a/10.jpg"), QStringLiteral("/p/a/99999999999.jpg"),
        QStringLiteral("/p/a/9x.jpg"), QStringLiteral("/p/a/a.jpg"),  QStringLiteral("/p/a/B.jpg"),
        QStringLiteral("/p/b/1.jpg"),
    };
    EXPECT_EQ(Sorted(paths), expected);
}

TEST(FilePathSort, CaseAloneMakesNoDifference) {
    EXPECT_EQ(TFilePathSort::ComparePathItems(TPathItem(QStringLiteral("/p/9.JPG")),
                                              TPathItem(QStringLiteral("/p/9.jpg"))),
              0);
    EXPECT_EQ(TFilePathSort::ComparePathItems(TPathItem(QStringLiteral("/P/Abc.jpg")),
                                              TPathItem(QStringLiteral("/p/aBC.jpg"))),
              0);
    const QStringList paths =
        Sorted({QStringLiteral("/p/10.jpg"), QStringLiteral("/p/9.JPG"), QStringLiteral("/p/9.jpg")});
    ASSERT_EQ(paths.size(), 3);
    // The two spellings of 9 compare as equal, so their order is left open; only their place
    // before 10 is fixed.
    EXPECT_EQ(paths[2], QStringLiteral("/p/10.jpg"));
    EXPECT_TRUE(paths.contains(QStringLiteral("/p/9.JPG")) && paths.contains(QStringLiteral("/p/9.jpg")));
}

// Numbers by value and names by text make a cycle ("9" < "10" < "1a" < "9");
// sorting many such paths must still give back every path once.
TEST(FilePathSort, MixedNumbersAndNamesKeepEveryPath) {
    QStringList paths;
    for (int i = 0; i < 300; ++i) {
        // Runs through 0 to 100 in scattered order and then repeats, so some paths occur twice: i
        // = 1 and i = 203 both give 37.jpg. Duplicates must survive the sort too.
        const int n = (i * 37) % 101;
        paths.append(QStringLiteral("/p/%1%2.jpg").arg(n).arg(i % 3 == 0 ? QStringLiteral("a") : QString()));
    }
    QStringList sorted = Sorted(paths);
    // Plain text order on both sides, so that only the content is compared and not the order
    // SortPath chose.
    sorted.sort();
    paths.sort();
    EXPECT_EQ(sorted, paths);
}

TEST(FilePathSort, PathItemSplitsThePath) {
    const TPathItem item(QStringLiteral("/photos/kouji/0012.JPG"));
    EXPECT_EQ(item.FDir, QStringLiteral("/photos/kouji"));
    EXPECT_EQ(item.FName, QStringLiteral("0012"));
    EXPECT_EQ(item.FExt, QStringLiteral(".JPG"));
    EXPECT_TRUE(item.FIsNumber);
    // Leading zeros do not count in the value, while FName keeps them.
    EXPECT_EQ(item.FNumber, 12);
    const TPathItem noExt(QStringLiteral("/photos/notes"));
    EXPECT_EQ(noExt.FName, QStringLiteral("notes"));
    EXPECT_TRUE(noExt.FExt.isEmpty());
    EXPECT_FALSE(noExt.FIsNumber);
}

// Control characters vanish, characters not allowed in file names become hyphens, and so does a
// dot at either end, while inner dots stay. The outer blanks go before the end dots are judged: "
// .工事:A. " is first cut to ".工事:A.", whose two dots and colon then give "-工事-A-".
TEST(ValidFileName, MakeValidFileNameCleansATitle) {
    const struct {
        const char16_t* name;
        const char16_t* expected;
    } cases[] = {
        {u" .工事:A. ", u"-工事-A-"},
        {u"   ", u""},
        {u"", u""},
        {u"\t\r\n", u""},
        {u"a\"b*c?d\\e/f:g<h>i|j", u"a-b-c-d-e-f-g-h-i-j"},
        {u"line\r\nbreak\tand tab", u"linebreakand tab"},
        {u".", u"-"},
        {u"..", u"--"},
        {u"a.b.c", u"a.b.c"},
        {u"\x01name\x1F", u"name"},
        {u"　全角空白　", u"　全角空白　"}, // only blanks and controls are trimmed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.name).toStdString());
        EXPECT_EQ(MakeValidFileName(QString::fromUtf16(c.name)), QString::fromUtf16(c.expected));
    }
}

} // namespace
