// The per-kouji choices remembered in the registry.

#include "album/UnitRegistMemory.h"

#include "TestSupport.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

namespace {

using testsupport::IsolatedHome;

// The trailing backslash lets a test append a subkey name directly, as in Root +
// "AlbumRegistType".
const QString Root = QStringLiteral("Software\\Morvi\\TarvisolPad\\");

// Writes values as an older run or another program left them.
void WithKey(const QString& subKey, const std::function<void(TRegistry&)>& write) {
    // The returned reg closes with the helper, so the values are written before the caller reads
    // them back. A failed ASSERT_TRUE leaves only this void function; the calling test runs on and
    // its later expectations fail as well.
    TRegistry reg(TRootKey::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(Root + subKey, true));
    write(reg);
}

TEST(RegistMemory, LineBreakRules) {
    // Each row gives the text, the text with its breaks removed, and the text with its breaks
    // normalized. Normalizing turns a lone \n or a lone \r into \r\n but keeps an existing \r\n as
    // one break: "a\nb\rc" gains two pairs, while "\r\n\r\n" stays as it is. Tabs are not line
    // breaks and pass through both functions.
    const std::tuple<QString, QString, QString> cases[] = {
        {"a\r\nb", "ab", "a\r\nb"},
        {"a\nb\rc", "abc", "a\r\nbc"},
        {"\r\n\r\n", "", "\r\n\r\n"},
        {"a\n\nb", "ab", "a\r\n\r\nb"},
        {"tab\tstays", "tab\tstays", "tab\tstays"},
    };
    for (const auto& [text, removed, normalized] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(RemoveLineBreaks(text), removed);
        EXPECT_EQ(NormalizeLineBreaks(text), normalized);
    }
    // The value name is the kouji name without its breaks, followed by the reference number in
    // parentheses. The readers and writers below rely on this form.
    EXPECT_EQ(KoujiValueName("第1\r\n工区", 561), "第1工区(561)");
}

TEST(RegistMemory, ChoicesAreRememberedPerKoujiAndReferenceNumber) {
    IsolatedHome home;
    const QString kouji = QStringLiteral("第1工区\r\n舗装");
    // Nothing remembered yet.
    EXPECT_EQ(ReadKokubanType(kouji, 9), 0);
    // Number reads fall back to 0, the sorting type to artNormal, and the company name to the
    // default passed by the caller.
    EXPECT_EQ(ReadKokubanColor(kouji, 9), 0);
    EXPECT_EQ(ReadAlbumRegistType(kouji, 9), TAlbumRegistType::artNormal);
    EXPECT_EQ(ReadKokubanCompanyName(kouji, 9, "既定"), "既定");

    WriteKokubanKoujiName(kouji, 9);
    WriteKokubanCompanyName(kouji, 9, "モルビ建設");
    // 1207 is too large for one byte, so this round trip would fail if types were stored the way
    // colors are.
    WriteKokubanType(kouji, 9, 1207);
    // 200 lies above 127, so a byte read back as signed would return -56 instead.
    WriteKokubanColor(kouji, 9, 200);
    WriteAlbumRegistType(kouji, 9, TAlbumRegistType::artCalsSaibetu);

    EXPECT_EQ(ReadKokubanCompanyName(kouji, 9, "既定"), "モルビ建設");
    EXPECT_EQ(ReadKokubanType(kouji, 9), 1207);
    EXPECT_EQ(ReadKokubanColor(kouji, 9), 200);
    EXPECT_EQ(ReadAlbumRegistType(kouji, 9), TAlbumRegistType::artCalsSaibetu);
    // The same name without its line break is the same kouji; another reference number is not.
    EXPECT_EQ(ReadKokubanType("第1工区舗装", 9), 1207);
    // The number is part of the value name, so "第1工区舗装(76)" does not find what was stored under
    // "(9)".
    EXPECT_EQ(ReadKokubanType(kouji, 76), 0);

    // As stored: the value names lose the line breaks, the typed name keeps them.
    TRegistry reg(TRootKey::HKEY_CURRENT_USER, RegAccess::KEY_READ);
    ASSERT_TRUE(reg.OpenKeyReadOnly(Root + "RegistKokuban\\KoujiNames"));
    // A single entry is expected, because of the writers only WriteKokubanKoujiName adds to
    // KoujiNames.
    EXPECT_EQ(reg.GetValueNames(), QStringList{"第1工区舗装(9)"});
    EXPECT_EQ(reg.ReadString("第1工区舗装(9)"), kouji);
    ASSERT_TRUE(reg.OpenKeyReadOnly(Root + "RegistKokuban\\Colors"));
    // A color is one binary byte: 200 is 0xC8. The explicit length of 1 keeps the terminating zero
    // out of the expected array.
    EXPECT_EQ(reg.ReadBinaryData("第1工区舗装(9)"), QByteArray("\xC8", 1));
    ASSERT_TRUE(reg.OpenKeyReadOnly(Root + "AlbumRegistType"));
    // The sorting type is stored as its enum number in one byte, so renumbering TAlbumRegistType
    // would change the meaning of values already saved.
    EXPECT_EQ(reg.ReadBinaryData("第1工区舗装(9)"), QByteArray("\x05", 1));
    ASSERT_TRUE(reg.OpenKeyReadOnly(Root + "RegistKokuban\\Types"));
    EXPECT_EQ(reg.GetDataType("第1工区舗装(9)"), TRegDataType::rdInteger);
}

TEST(RegistMemory, AValueStoredWithItsLineBreakIsFound) {
    IsolatedHome home;
    // The other kouji shares the number 9 and comes first, so a lookup that matched on the number
    // alone would return 3 instead of 42.
    WithKey("RegistKokuban\\Types", [](TRegistry& reg) {
        reg.WriteInteger("他の工事(9)", 3);
        reg.WriteInteger("第1\r\n工区(9)", 42);
    });
    // The stored names use \n here and \r below, so the search must ignore each kind of break and
    // not just the \r\n pair.
    WithKey("RegistKokuban\\Colors",
            [](TRegistry& reg) { reg.WriteBinaryData("第1\n工区(9)", QByteArray(1, '\x02')); });
    WithKey("AlbumRegistType",
            [](TRegistry& reg) { reg.WriteBinaryData("第1\r工区(9)", QByteArray(1, '\x01')); });
    WithKey("RegistKokuban\\CompanyNames",
            [](TRegistry& reg) { reg.WriteString("第1\r\n工区(9)", "古い会社"); });
    // Both spellings reduce to "第1工区(9)", so they must find the same stored values.
    for (const QString& kouji : {QStringLiteral("第1\r\n工区"), QStringLiteral("第1工区")}) {
        SCOPED_TRACE(kouji.toStdString());
        EXPECT_EQ(ReadKokubanType(kouji, 9), 42);
        EXPECT_EQ(ReadKokubanColor(kouji, 9), 2);
        EXPECT_EQ(ReadAlbumRegistType(kouji, 9), TAlbumRegistType::artBox);
        // The company name is read only under its exact name.
        EXPECT_EQ(ReadKokubanCompanyName(kouji, 9, "既定"), "既定");
    }
}

TEST(RegistMemory, NothingForAnEmptyNameAndDefaultsForUnusableValues) {
    IsolatedHome home;
    // A name made only of line breaks is empty once they are removed, so it is treated like "" and
    // nothing is written.
    WriteKokubanType("\r\n", 9, 5);
    WriteKokubanCompanyName("", 9, "会社");
    TRegistry reg(TRootKey::HKEY_CURRENT_USER, RegAccess::KEY_READ);
    // The parent key itself must be absent: a refused write may not leave an empty key behind.
    EXPECT_FALSE(reg.KeyExists(Root + "RegistKokuban"));
    EXPECT_EQ(ReadKokubanType("\r\n", 9), 0);

    // The text "3" is not converted to a number; a value of the wrong registry type reads as 0.
    WithKey("RegistKokuban\\Types", [](TRegistry& reg) { reg.WriteString("工区(9)", "3"); });
    // Binary data without a single byte has no color to take, so the read gives 0.
    WithKey("RegistKokuban\\Colors", [](TRegistry& reg) { reg.WriteBinaryData("工区(9)", QByteArray()); });
    WithKey("AlbumRegistType", [](TRegistry& reg) {
        // 5 is a valid stored type, as artCalsSaibetu shows, but 6 is not. 0xFF covers the top of
        // the byte range, where a signed reading would give -1.
        reg.WriteBinaryData("工区(9)", QByteArray(1, '\x06'));
        reg.WriteBinaryData("工区(10)", QByteArray(1, '\xFF'));
    });
    WithKey("RegistKokuban\\CompanyNames", [](TRegistry& reg) { reg.WriteInteger("工区(9)", 1); });
    EXPECT_EQ(ReadKokubanType("工区", 9), 0);
    EXPECT_EQ(ReadKokubanColor("工区", 9), 0);
    // A byte that names no sorting type.
    EXPECT_EQ(ReadAlbumRegistType("工区", 9), TAlbumRegistType::artNormal);
    EXPECT_EQ(ReadAlbumRegistType("工区", 10), TAlbumRegistType::artNormal);
    EXPECT_EQ(ReadKokubanCompanyName("工区", 9, "既定"), "既定");
}

} // namespace
