/*
 * Exercises a registry kept in text files, one per root key, by going through TRegistry objects
 * and by comparing or planting the raw bytes of a hive file. Each test gets its own home folder
 * from the fixture, so nothing carries over from one test to the next. Many checks read through a
 * different registry object than the one that wrote, so the value cannot come from state inside
 * the writer. Refusals show up either as a false result or as the message of an
 * ERegistryException, which a helper turns into a string. The last tests start a separate writer
 * program and steer it over its standard streams, to check writes from several processes and a
 * writer killed at work.
 */
#include "platform/Registry.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <thread>
#include <vector>

namespace {
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Has no leading or closing backslash, which is the form CurrentPath() gives back, so tests
// compare against it directly and add "\\" in front where they want the other spelling.
const QString PadKey = QStringLiteral("Software\\Morvi\\TarvisolPad");

// gtest constructs this class anew for each test, so home is a fresh folder every time. Test
// bodies are subclasses, which is why the members are protected and not private.
class Registry : public ::testing::Test {
protected:
    // Gives <home>/Registry/<root key name>.reg. The tests that plant damaged bytes depend on this
    // being the very file TRegistry uses for that root key.
    QString HivePath(const QString& hive = QStringLiteral("HKEY_CURRENT_USER")) const {
        return home.Path() + "/Registry/" + hive + ".reg";
    }
    // The message of the ERegistryException that call raises; empty when none.
    static QString RegistryError(const std::function<void()>& call) {
        // Only ERegistryException is turned into text; any other exception leaves the helper and
        // gtest reports it as a failure. Tests compare the result with a non-empty message, so a
        // call that wrongly succeeds fails them too.
        try {
            call();
        } catch (const ERegistryException& e) {
            return e.Message();
        }
        return {};
    }
    testsupport::IsolatedHome home;
};

// One value of every type, written and read back through a second registry
// object (so from the file), with the texts that need escaping in the file.
TEST_F(Registry, TypedValuesRoundTrip) {
    // The type is what GetDataType() must report after the write. The closures hold their value by
    // copy, because they run long after the function that built them has returned.
    struct Case {
        TRegDataType type;
        std::function<void(TRegistry&, const QString&)> write;
        std::function<void(const TRegistry&, const QString&)> check;
    };
    // Serves both text types, since ReadString() reads either one. Only the write call and the
    // reported type tell them apart.
    auto text = [](TRegDataType type, const QString& value) {
        return Case{type,
                    [=](TRegistry& r, const QString& n) {
                        type == TRegDataType::rdString ? r.WriteString(n, value)
                                                       : r.WriteExpandString(n, value);
                    },
                    [=](const TRegistry& r, const QString& n) { EXPECT_EQ(r.ReadString(n), value); }};
    };
    auto int32 = [](int32_t value) {
        return Case{TRegDataType::rdInteger,
                    [=](TRegistry& r, const QString& n) { r.WriteInteger(n, value); },
                    [=](const TRegistry& r, const QString& n) { EXPECT_EQ(r.ReadInteger(n), value); }};
    };
    auto int64 = [](int64_t value) {
        return Case{TRegDataType::rdInt64, [=](TRegistry& r, const QString& n) { r.WriteInt64(n, value); },
                    [=](const TRegistry& r, const QString& n) { EXPECT_EQ(r.ReadInt64(n), value); }};
    };
    auto binary = [](const QByteArray& value) {
        return Case{TRegDataType::rdBinary,
                    [=](TRegistry& r, const QString& n) { r.WriteBinaryData(n, value); },
                    [=](const TRegistry& r, const QString& n) { EXPECT_EQ(r.ReadBinaryData(n), value); }};
    };
    // There is no stored type of its own for a boolean: it is written as an integer, so the
    // expected type is rdInteger and true must also read as 1 through ReadInteger().
    auto boolean = [](bool value) {
        return Case{TRegDataType::rdInteger, [=](TRegistry& r, const QString& n) { r.WriteBool(n, value); },
                    [=](const TRegistry& r, const QString& n) {
                        EXPECT_EQ(r.ReadBool(n), value);
                        EXPECT_EQ(r.ReadInteger(n), value ? 1 : 0);
                    }};
    };
    // Holds each byte value once, so zero bytes, quotes, backslashes and line ends all pass
    // through the binary form.
    QByteArray allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes.append(char(i));
    // A vector and not a map, because the order of these rows is compared with GetValueNames() at
    // the end. Names must differ by more than case, or two rows would share one value. The literal
    // is split after \x7F since a hex escape would otherwise run on into the "e" of "end". Lone
    // surrogates are included because UTF-8 has no form for them.
    std::vector<std::pair<QString, Case>> cases = {
        {"empty text", text(TRegDataType::rdString, "")},
        {QString::fromUtf16(u"工事名"),
         text(TRegDataType::rdString, QString::fromUtf16(u"第１工区 〜 ∥ ￢"))},
        {"escapes \"\\\r\n", text(TRegDataType::rdString, QString::fromUtf16(u"\"q\" \\ \r\n\t \x01 \x7F"
                                                                             u"end"))},
        {"surrogates", text(TRegDataType::rdString, QString::fromUtf16(u"lone \xD800 \xDC00 pair 😀"))},
        {"expand", text(TRegDataType::rdExpandString, "%TEMP%\\Tarvisol")},
        {"zero", int32(0)},
        {"minus one", int32(-1)},
        {"int32 min", int32(std::numeric_limits<int32_t>::min())},
        {"int32 max", int32(std::numeric_limits<int32_t>::max())},
        {"int64 min", int64(std::numeric_limits<int64_t>::min())},
        {"int64 max", int64(std::numeric_limits<int64_t>::max())},
        {"empty binary", binary(QByteArray())},
        {"all bytes", binary(allBytes)},
        {"true", boolean(true)},
        {"false", boolean(false)},
        {"", text(TRegDataType::rdString, "the default value")},
    };
    {
        // The inner scope destroys the writer before the reader exists, so the test also fails if
        // closing the object were to lose values.
        TRegistry writer;
        ASSERT_TRUE(writer.OpenKey(PadKey, true));
        for (auto& [name, c] : cases)
            c.write(writer, name);
    }
    TRegistry reader;
    ASSERT_TRUE(reader.OpenKeyReadOnly(PadKey));
    for (auto& [name, c] : cases) {
        SCOPED_TRACE(name.toStdString());
        // Checked apart from the value, because ReadString() gives the same result for plain and
        // expandable text and ReadInteger() the same for a number and a boolean.
        EXPECT_EQ(reader.GetDataType(name), c.type);
        c.check(reader, name);
    }
    QStringList names;
    for (auto& [name, c] : cases)
        names.append(name);
    // Values come back in the order they were written, and the unnamed default value is listed as
    // an empty name in its own place, not moved to the front.
    EXPECT_EQ(reader.GetValueNames(), names);
}

// The file form, byte for byte: quoted names, every awkward character escaped,
// and no line for a key that only holds sub-keys.
TEST_F(Registry, WritesTheHiveFileInItsTextForm) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(PadKey, true));
    reg.WriteString(QString::fromUtf16(u"名前"), QString::fromUtf16(u"工事 \"A\"\\B\r\n\t\x01\x7F\xD800😀"));
    reg.WriteExpandString("Path", "%TEMP%\\x");
    reg.WriteInteger("Count", -2);
    reg.WriteInt64("Big", 1234567890123);
    // The length is passed because the data begins with a zero byte; without it the array would
    // end before its first byte.
    reg.WriteBinaryData("Boot", QByteArray("\x00\xA1\xFF", 3));
    reg.WriteBool("", true);
    // The leading and the closing backslash are both dropped from the stored path. This key gets
    // no values, yet it has a line in the file, since no sub-key implies it.
    ASSERT_TRUE(reg.OpenKey("\\Software\\Morvi\\Empty\\", true));
    // Paths start at the root and not at the open key: the file shows this key at the top level,
    // not under Empty. The quote and the bracket in its name check that a key line ends at its
    // closing quote and not at the first bracket.
    ASSERT_TRUE(reg.OpenKey("Sub\"Key]", true));
    reg.WriteInteger("a\"b", 1);

    const QByteArray expected = "TARVISOL REGISTRY HIVE 1\n"
                                "\n"
                                "[\"Software\\\\Morvi\\\\Empty\"]\n"
                                "\n"
                                "[\"Software\\\\Morvi\\\\TarvisolPad\"]\n"
                                "\"名前\"=string:\"工事 \\\"A\\\"\\\\B\\r\\n\\t\\u0001\\u007F\\uD800😀\"\n"
                                "\"Path\"=expand:\"%TEMP%\\\\x\"\n"
                                "\"Count\"=dword:-2\n"
                                "\"Big\"=qword:1234567890123\n"
                                "\"Boot\"=binary:00a1ff\n"
                                "\"\"=dword:1\n"
                                "\n"
                                "[\"Sub\\\"Key]\"]\n"
                                "\"a\\\"b\"=dword:1\n";
    EXPECT_EQ(ReadFileBytes(HivePath()), expected);
}

TEST_F(Registry, ReadsAHandWrittenHive) {
    // Windows line ends, blank lines, upper-case hex, a key given twice in two
    // spellings (the first spelling stays) and keys implied by their sub-keys.
    WriteFileBytes(HivePath(), "TARVISOL REGISTRY HIVE 1\r\n"
                               "\r\n"
                               "[\"Software\\\\Morvi\\\\Connect\\\\Boot\"]\r\n"
                               "\"{A}\"=binary:0000A0C4\r\n"
                               "[\"software\\\\MORVI\\\\connect\\\\boot\"]\n"
                               "\"Text\"=string:\"\\u5DE5\\u4e8b\"\n"
                               "[\"\"]\n"
                               "\"Root\"=dword:007\n");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Morvi\\Connect\\Boot"));
    // Eight hex digits give four bytes, and the leading zero bytes count. The name is asked for in
    // lower case but stored as {A}.
    EXPECT_EQ(reg.ReadBinaryData("{a}"), QByteArray("\x00\x00\xA0\xC4", 4));
    EXPECT_EQ(reg.ReadString("text"), QString::fromUtf16(u"工事"));
    // The second section is merged into the first, since both paths name the same key without
    // regard to case. It neither replaces the first section nor counts as damage, so values of
    // both are listed in file order.
    EXPECT_EQ(reg.GetValueNames(), QStringList({"{A}", "Text"}));
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software"));
    // Software has no line of its own in the file. It exists because a deeper key names it, and
    // its child shows the spelling of the first section, not MORVI from the second.
    EXPECT_EQ(reg.GetKeyNames(), QStringList{"Morvi"});
    // An empty path opens the root itself, which the file writes as an empty quoted path.
    ASSERT_TRUE(reg.OpenKeyReadOnly(""));
    // Leading zeros do not change the base: 007 is decimal 7.
    EXPECT_EQ(reg.ReadInteger("Root"), 7);
}

TEST_F(Registry, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    TRegistry reg;
    // The full-width Latin letters have upper and lower case outside ASCII, so a comparison that
    // folds only A to Z would fail the spellings below.
    ASSERT_TRUE(reg.OpenKey(PadKey + QString::fromUtf16(u"\\Ｋｅｙ工事"), true));
    reg.WriteInteger("UseCSVTree", 1);
    reg.WriteInteger("USECSVTREE", 2); // the same value; its name keeps the first spelling
    // Besides the case, these vary the backslashes: one spelling has a leading backslash and one a
    // closing backslash, and both must reach the same key.
    const QStringList spellings = {
        "Software\\Morvi\\TarvisolPad\\" + QString::fromUtf16(u"Ｋｅｙ工事"),
        "SOFTWARE\\MORVI\\TARVISOLPAD\\" + QString::fromUtf16(u"ＫＥＹ工事"),
        "\\software\\morvi\\tarvisolpad\\" + QString::fromUtf16(u"ｋｅｙ工事"),
        "software\\morvi\\tarvisolpad\\" + QString::fromUtf16(u"ｋｅｙ工事") + "\\",
    };
    for (const QString& spelling : spellings) {
        SCOPED_TRACE(spelling.toStdString());
        TRegistry other;
        EXPECT_TRUE(other.KeyExists(spelling));
        ASSERT_TRUE(other.OpenKey(spelling, false));
        // The second write won, so 2 is read, while the listing below still shows the name from
        // the first write.
        EXPECT_EQ(other.ReadInteger("usecsvtree"), 2);
        EXPECT_TRUE(other.ValueExists("uSeCsVtReE"));
        EXPECT_EQ(other.GetValueNames(), QStringList{"UseCSVTree"});
        ASSERT_TRUE(other.OpenKey(spelling, true)); // opens, makes no second key
    }
    ASSERT_TRUE(reg.OpenKey("software\\morvi", false));
    // If opening with create had added a key for a different spelling, the parent would list two
    // names here. The same check is made one level down.
    EXPECT_EQ(reg.GetKeyNames(), QStringList{"TarvisolPad"});
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\MORVI\\TARVISOLPAD", false));
    EXPECT_EQ(reg.GetKeyNames(), QStringList{QString::fromUtf16(u"Ｋｅｙ工事")});
}

// What each reader gives for each stored type: the value, "" / empty for a
// missing text or binary, and "Invalid data type" for everything else.
TEST_F(Registry, ReadsOfMissingOrOtherTypedValues) {
    {
        TRegistry writer;
        ASSERT_TRUE(writer.OpenKey(PadKey, true));
        writer.WriteString("string", "s");
        writer.WriteExpandString("expand", "%e%");
        writer.WriteInteger("dword", 5);
        writer.WriteInt64("qword", 6);
        writer.WriteBinaryData("binary", "b");
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(PadKey));
    using Read = std::function<QString(const QString&)>;
    // Every reader is wrapped to return text so that one table can hold all expected results.
    // Numbers become decimal digits and a true boolean becomes "1".
    const std::vector<std::pair<const char*, Read>> readers = {
        {"ReadString", [&](const QString& n) { return reg.ReadString(n); }},
        {"ReadInteger", [&](const QString& n) { return QString::number(reg.ReadInteger(n)); }},
        {"ReadInt64", [&](const QString& n) { return QString::number(reg.ReadInt64(n)); }},
        {"ReadBool", [&](const QString& n) { return QString::number(reg.ReadBool(n)); }},
        {"ReadBinaryData", [&](const QString& n) { return QString::fromLatin1(reg.ReadBinaryData(n)); }},
    };
    // Marks a cell where the read must raise an error. It works because no value stored above
    // reads as "!". The table shows that widths do not convert: a dword of 5 is refused by
    // ReadInt64() and a qword by ReadInteger(). ReadBool() takes the dword and gives 1, and %e%
    // comes back unexpanded.
    const QString bad = QStringLiteral("!");
    // Rows: the values; columns: the readers above.
    const std::vector<std::pair<QString, std::vector<QString>>> table = {
        {"string", {"s", bad, bad, bad, bad}}, {"expand", {"%e%", bad, bad, bad, bad}},
        {"dword", {bad, "5", bad, "1", bad}},  {"qword", {bad, bad, "6", bad, bad}},
        {"binary", {bad, bad, bad, bad, "b"}}, {"missing", {"", bad, bad, bad, ""}},
    };
    for (const auto& row : table) {
        // Plain references and not a structured binding, because the lambda below captures name
        // and C++17 does not let a lambda capture a structured binding.
        const QString& name = row.first;
        const std::vector<QString>& expected = row.second;
        for (size_t i = 0; i < readers.size(); ++i) {
            SCOPED_TRACE((name + " " + readers[i].first).toStdString());
            if (expected[i] == bad) {
                // The message names the value asked for, and it is the same for a wrong type and
                // for a missing number, so callers cannot tell those two apart by the text.
                EXPECT_EQ(RegistryError([&] { readers[i].second(name); }),
                          "Invalid data type for '" + name + "'");
            } else {
                EXPECT_EQ(readers[i].second(name), expected[i]);
            }
        }
    }
    // Asking for the type or the existence of a missing value does not throw, so callers can test
    // first and avoid the error above.
    EXPECT_EQ(reg.GetDataType("missing"), TRegDataType::rdUnknown);
    EXPECT_FALSE(reg.ValueExists("missing"));
}

TEST_F(Registry, MissingKeysOpenOnlyWithCreate) {
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey(PadKey, false));
    EXPECT_FALSE(reg.OpenKeyReadOnly(PadKey));
    EXPECT_FALSE(reg.KeyExists(PadKey));
    EXPECT_FALSE(QFile::exists(HivePath())); // looking made nothing
    // Paths Windows refuses: an empty name inside, a name too long, too deep.
    const QStringList refused = {"a\\\\b", "\\\\a", QString(256, u'k'), QStringList(513, "k").join(u'\\')};
    // Refusal is a false result even with create set, not an exception. One leading backslash is
    // allowed, so in the second path it is the next one that makes an empty name. The limit on a
    // name lies between 255, which is accepted below, and 256; a path of 513 names is too deep.
    for (const QString& path : refused) {
        // Cut to 20 characters because two of the paths are hundreds of characters long and would
        // swamp a failure message.
        SCOPED_TRACE(path.left(20).toStdString());
        EXPECT_FALSE(reg.OpenKey(path, true));
        EXPECT_FALSE(reg.KeyExists(path));
    }
    EXPECT_TRUE(reg.OpenKey(QString(255, u'k'), true));
    EXPECT_TRUE(reg.OpenKey(PadKey, true));
    // The key opened just before this one is replaced, not kept as a parent: the current path is
    // PadKey alone.
    EXPECT_EQ(reg.CurrentPath(), PadKey);
    EXPECT_TRUE(reg.KeyExists("\\" + PadKey));
    // The root counts as an existing key, so an empty path succeeds here while an empty name
    // inside a path is refused above.
    EXPECT_TRUE(reg.KeyExists(""));
}

TEST_F(Registry, WritesNeedAWritableOpenKey) {
    {
        TRegistry setup;
        ASSERT_TRUE(setup.OpenKey(PadKey, true));
        setup.WriteString("kept", "1");
    }
    // Taken after the setup write, so the comparison further down covers all the refused writes
    // and deletes of the three objects.
    const QByteArray before = ReadFileBytes(HivePath());
    // The object must have no writable open key when it is passed in. Each of the six writers is
    // tried, so that none skips the check the others make.
    auto everyWriteRefused = [&](TRegistry& reg) {
        const std::vector<std::function<void()>> writes = {
            [&] { reg.WriteString("v", "x"); }, [&] { reg.WriteExpandString("v", "x"); },
            [&] { reg.WriteInteger("v", 1); },  [&] { reg.WriteInt64("v", 1); },
            [&] { reg.WriteBool("v", true); },  [&] { reg.WriteBinaryData("v", "x"); },
        };
        for (size_t i = 0; i < writes.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(RegistryError(writes[i]), "Failed to set data for 'v'");
        }
        // Deleting reports the refusal as false where the writers throw. "kept" exists in the
        // file, so false here cannot mean that there was nothing to delete.
        EXPECT_FALSE(reg.DeleteValue("kept"));
    };
    TRegistry closed;
    everyWriteRefused(closed);
    TRegistry readOnly;
    ASSERT_TRUE(readOnly.OpenKeyReadOnly(PadKey));
    everyWriteRefused(readOnly);
    // The limit comes from the access given at construction: OpenKey() itself succeeds, but it
    // does not make the key writable. The object before this one had the default access and was
    // limited by how it opened the key.
    TRegistry readAccess(TRootKey::HKEY_CURRENT_USER, RegAccess::KEY_READ);
    ASSERT_TRUE(readAccess.OpenKey(PadKey, false));
    everyWriteRefused(readAccess);
    EXPECT_EQ(ReadFileBytes(HivePath()), before);

    // The 32-bit view flag is accepted; there is one view.
    TRegistry wow(TRootKey::HKEY_CURRENT_USER, RegAccess::KEY_ALL_ACCESS | RegAccess::KEY_WOW64_32KEY);
    ASSERT_TRUE(wow.OpenKey(PadKey, false));
    wow.WriteString("v", "x");
    // This object opened its key before the value was written, so a read has to reflect the file
    // as it is now and not as it was when the key was opened.
    EXPECT_EQ(readOnly.ReadString("v"), "x");
}

TEST_F(Registry, DeleteKeyTakesItsSubKeysAndDeleteValueOneValue) {
    TRegistry reg;
    // A and A\B are made only as parents of these keys. Each key stores its own path as data, so a
    // later read shows which key it came from.
    for (const char* path : {"A\\B\\C", "A\\B\\D", "A\\E"}) {
        ASSERT_TRUE(reg.OpenKey(path, true));
        reg.WriteString("v", path);
        reg.WriteString("w", path);
    }
    ASSERT_TRUE(reg.OpenKey("A\\B\\C", false));
    // An empty path deletes nothing, neither the root nor the open key; the successful delete of
    // a\b two lines on shows that the keys are still there.
    EXPECT_FALSE(reg.DeleteKey(""));
    EXPECT_FALSE(reg.DeleteKey("A\\X"));
    // The path is taken from the root although A\B\C is open, and in any case. It removes the open
    // key along with its parent.
    EXPECT_TRUE(reg.DeleteKey("a\\b"));
    EXPECT_FALSE(reg.DeleteKey("A\\B"));
    for (const char* gone : {"A\\B", "A\\B\\C", "A\\B\\D"})
        EXPECT_FALSE(reg.KeyExists(gone)) << gone;
    // The open key went with them: it reads as empty and takes no writes.
    EXPECT_EQ(reg.ReadString("v"), "");
    // The write must not bring the deleted key back, which would also recreate its parent A\B.
    EXPECT_EQ(RegistryError([&] { reg.WriteString("v", "again"); }), "Failed to set data for 'v'");

    ASSERT_TRUE(reg.OpenKey("A\\E", false));
    EXPECT_TRUE(reg.DeleteValue("V"));
    // The first call already removed v under the spelling V, so a second delete finds nothing and
    // says so.
    EXPECT_FALSE(reg.DeleteValue("v"));
    EXPECT_EQ(reg.GetValueNames(), QStringList{"w"});
    EXPECT_EQ(reg.ReadString("w"), "A\\E");
    ASSERT_TRUE(reg.OpenKey("A", false));
    // B is gone from the listing and its sibling E stays, so the delete took just the one branch.
    EXPECT_EQ(reg.GetKeyNames(), QStringList{"E"});
}

TEST_F(Registry, ListsSubKeysByNameAndValuesInWrittenOrder) {
    TRegistry reg;
    for (const char* name : {"beta", "Alpha", "gamma", "BETA2", "_x"})
        ASSERT_TRUE(reg.OpenKey(PadKey + "\\" + name, true));
    // The order tells upper-case comparison from lower-case: "_" lies after "Z" but before "a", so
    // _x comes last here and would come first if names were compared in lower case. BETA sorts
    // before BETA2 as the shorter one.
    ASSERT_TRUE(reg.OpenKey(PadKey, false));
    // Windows lists sub-keys by their upper-case names.
    EXPECT_EQ(reg.GetKeyNames(), QStringList({"Alpha", "beta", "BETA2", "gamma", "_x"}));
    for (const char* name : {"z", "a", "M"})
        reg.WriteInteger(name, 0);
    reg.WriteInteger("A", 1); // replaces in place
    EXPECT_EQ(reg.GetValueNames(), QStringList({"z", "a", "M"}));
    // With no open key the listings are empty and do not throw.
    reg.CloseKey();
    EXPECT_TRUE(reg.GetKeyNames().isEmpty());
    EXPECT_TRUE(reg.GetValueNames().isEmpty());
    EXPECT_EQ(reg.CurrentPath(), "");
}

TEST_F(Registry, MachineHiveIsSeparateFromTheUsersHive) {
    TRegistry user;
    TRegistry machine(TRootKey::HKEY_LOCAL_MACHINE, RegAccess::KEY_ALL_ACCESS);
    ASSERT_TRUE(user.OpenKey(PadKey, true));
    user.WriteString("Which", "user");
    // The user's hive already holds this path, so finding it here would mean that the two root
    // keys share data.
    EXPECT_FALSE(machine.KeyExists(PadKey));
    ASSERT_TRUE(machine.OpenKey(PadKey, true));
    machine.WriteString("Which", "machine");
    EXPECT_EQ(user.ReadString("Which"), "user");
    EXPECT_TRUE(QFile::exists(HivePath("HKEY_LOCAL_MACHINE")));

    user.SetRootKey(TRootKey::HKEY_LOCAL_MACHINE);
    EXPECT_EQ(user.RootKey(), TRootKey::HKEY_LOCAL_MACHINE);
    EXPECT_EQ(user.CurrentPath(), ""); // the root change closed the key
    // The key has to be opened again after the root change, and the same path now leads to the
    // other hive.
    ASSERT_TRUE(user.OpenKeyReadOnly(PadKey));
    EXPECT_EQ(user.ReadString("Which"), "machine");
}

// A damaged hive is reported with its path and stays as it is: no read, open
// or write goes through, and nothing is written over it.
TEST_F(Registry, DamagedHiveIsReportedAndLeftUntouched) {
    const QByteArray head = "TARVISOL REGISTRY HIVE 1\n[\"A\"]\n";
    // Each row breaks one rule. 2147483648 is one above the largest int32. A key path may appear
    // twice, but a value name may not, and x and X count as one name. A leading backslash is
    // accepted by OpenKey() but not inside the file. An empty file is damage too, unlike a hive
    // that does not exist.
    const std::vector<std::pair<QByteArray, QString>> damaged = {
        {"", "line 1: not a registry hive"},
        {"REGEDIT4\n[A]\n", "line 1: not a registry hive"},
        {"TARVISOL REGISTRY HIVE 1\n\"x\"=dword:1\n", "line 2: a value before the first key"},
        {head + "\"x\"=dword:2147483648\n", "line 3: bad number"},
        {head + "\"x\"=qword:12a\n", "line 3: bad number"},
        {head + "\"x\"=dword:\n", "line 3: bad number"},
        {head + "\"x\"=binary:abc\n", "line 3: odd number of hex digits"},
        {head + "\"x\"=binary:zz\n", "line 3: bad hex digit"},
        {head + "\"x\"=text:\"a\"\n", "line 3: unknown value type"},
        {head + "\"x\"dword:1\n", "line 3: '=' expected"},
        {head + "\"x\"=string:\"a\n", "line 3: unterminated quoted text"},
        {head + "\"x\"=string:\"a\\q\"\n", "line 3: unknown escape"},
        {head + "\"x\"=string:\"\\u12\"\n", "line 3: bad \\u escape"},
        {head + "\"x\"=string:\"a\" more\n", "line 3: unexpected text"},
        {head + "\"x\"=string:\"a\tb\"\n", "line 3: unescaped control character"},
        {head + "\"x\"=dword:1\n\"X\"=dword:2\n", "line 4: the value \"X\" appears twice"},
        {"TARVISOL REGISTRY HIVE 1\n[\"A\\\\\\\\B\"]\n", "line 2: bad key path"},
        {"TARVISOL REGISTRY HIVE 1\n[\"\\\\A\"]\n", "line 2: bad key path"},
        {"TARVISOL REGISTRY HIVE 1\n[\"" + QByteArray(256, 'k') + "\"]\n", "line 2: bad key path"},
        {"TARVISOL REGISTRY HIVE 1\n[\"A\"] x\n", "line 2: unexpected text"},
        {"TARVISOL REGISTRY HIVE 1\n[\"\xFF\"]\n", "line 2: not UTF-8 text"},
    };
    for (const auto& [bytes, reason] : damaged) {
        SCOPED_TRACE(bytes.toStdString());
        WriteFileBytes(HivePath(), bytes);
        // Stops before the end of the message, which is why the checks use startsWith().
        const QString expected = "The registry file \"" + HivePath() + "\" is damaged (" + reason;
        TRegistry reg;
        // Each call has to throw and not return false, since false would look like a missing key
        // and a caller might then create it over the damaged file.
        EXPECT_TRUE(RegistryError([&] { reg.OpenKey("A", false); }).startsWith(expected));
        EXPECT_TRUE(RegistryError([&] { reg.KeyExists("A"); }).startsWith(expected));
        EXPECT_TRUE(RegistryError([&] { reg.OpenKey("A", true); }).startsWith(expected));
        EXPECT_TRUE(RegistryError([&] { reg.DeleteKey("A"); }).startsWith(expected));
        EXPECT_EQ(ReadFileBytes(HivePath()), bytes);
    }
    // An open key whose hive is damaged afterwards refuses writes the same way.
    QFile::remove(HivePath());
    // Starts from a valid hive, so the key is properly open before the file is changed behind the
    // object's back.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("A", true));
    WriteFileBytes(HivePath(), "garbage");
    EXPECT_TRUE(RegistryError([&] { reg.WriteString("x", "y"); }).contains("is damaged"));
    // Reading notices the damage as well, so the object does not go on serving what it saw when it
    // opened the key.
    EXPECT_TRUE(RegistryError([&] { reg.ReadString("x"); }).contains("is damaged"));
    EXPECT_EQ(ReadFileBytes(HivePath()), "garbage");

    // A file far larger than any hive is not read at all.
    QFile huge(HivePath());
    // 65 MiB is 68157440 bytes. resize() keeps the first bytes, so the file still begins with
    // "garbage"; that the message speaks of the size shows the size is checked before the content.
    ASSERT_TRUE(huge.resize(qint64(65) * 1024 * 1024));
    EXPECT_TRUE(RegistryError([&] { reg.ReadString("x"); }).contains("larger than a hive can be"));
}

TEST_F(Registry, UnusableFolderGivesAClearError) {
    // A plain file stands where the registry folder should be, so no hive can be found or created
    // below it.
    WriteFileBytes(home.Path() + "/NotAFolder", "x");
    testsupport::ScopedEnv registryDir("TARVISOL_REGISTRY_DIR", home.Path() + "/NotAFolder");
    TRegistry reg;
    // Without create this looks the same as a registry with nothing in it, so it is false and no
    // error. Only the attempt to write below must throw.
    EXPECT_FALSE(reg.OpenKey(PadKey, false));
    EXPECT_TRUE(
        RegistryError([&] { reg.OpenKey(PadKey, true); }).startsWith("Cannot write the registry file \""));
}

TEST_F(Registry, LeftoverTemporaryFileIsIgnoredAndReplaced) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(PadKey, true));
    reg.WriteInteger("before", 1);
    // What a writer killed half-way leaves behind.
    WriteFileBytes(HivePath() + ".tmp", "TARVISOL REGISTRY HIVE 1\n[\"Half");
    // The hive itself is intact, so the torn text beside it must neither be read nor count as
    // damage.
    EXPECT_EQ(reg.ReadInteger("before"), 1);
    reg.WriteInteger("after", 2);
    EXPECT_EQ(reg.GetValueNames(), QStringList({"before", "after"}));
    // A write clears the leftover away. Had the leftover blocked the write or been added to, the
    // listing above would differ or the write would have thrown.
    EXPECT_FALSE(QFile::exists(HivePath() + ".tmp"));
}

TEST_F(Registry, ThreadsKeepEachOthersValues) {
    constexpr int Threads = 4, Values = 30;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        // Each thread has its own TRegistry, so the only thing they share is the hive file. PadKey
        // is read but never changed.
        threads.emplace_back([t] {
            TRegistry reg;
            // A thread that cannot open the key just ends; its 30 values are then missing and the
            // count below fails.
            if (!reg.OpenKey(PadKey, true))
                return;
            for (int i = 0; i < Values; ++i)
                reg.WriteInteger(QStringLiteral("t%1_%2").arg(t).arg(i), i);
        });
    }
    // All threads must be joined before the check, and a std::thread destroyed while still
    // joinable would end the program.
    for (auto& thread : threads)
        thread.join();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(PadKey));
    // 4 threads with 30 values each make 120. A writer that saved an outdated copy of the hive
    // would drop another thread's values and lower the count.
    EXPECT_EQ(reg.GetValueNames().size(), Threads * Values);
    for (int t = 0; t < Threads; ++t)
        for (int i = 0; i < Values; ++i)
            EXPECT_EQ(reg.ReadInteger(QStringLiteral("t%1_%2").arg(t).arg(i)), i);
}

// ---- a second process ----

// Starts tests/standins/programs/registry_writer and waits until it is ready.
class TWriterProcess {
public:
    // Returns once the child has printed "ready", so its start-up time does not count in the test.
    // EXPECT_ is used because ASSERT_ returns from the function, which a constructor does not
    // allow. A count of 0 makes the child write until it is killed.
    TWriterProcess(const QString& prefix, int count, int payload) {
        FProcess.setProgram(QStringLiteral(TARVISOL_BINARY_DIR "/tests/registry_writer"));
        FProcess.setArguments({PadKey, prefix, QString::number(count), QString::number(payload)});
        // The child's error text goes to the test's own error output, so the channel read here
        // carries only its protocol lines.
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start();
        EXPECT_TRUE(FProcess.waitForStarted(30000));
        EXPECT_EQ(NextLine(), "ready");
    }
    // Covers a test that leaves early through an ASSERT_: without this, an endless writer could go
    // on changing the hive.
    ~TWriterProcess() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(30000);
        }
    }
    void Go() { FProcess.write("go\n"); }
    // The next line it prints; empty when it ends first.
    QString NextLine() {
        // One read may bring only part of a line, so the loop waits until a whole line is there.
        // Lines already buffered are still handed out after the child has ended.
        while (!FProcess.canReadLine())
            if (!FProcess.waitForReadyRead(60000))
                return {};
        return QString::fromLatin1(FProcess.readLine()).trimmed();
    }
    bool Finish() {
        // The order matters: an exit code means something only after a normal exit, and either is
        // known only once the process has finished.
        return FProcess.waitForFinished(120000) && FProcess.exitStatus() == QProcess::NormalExit &&
               FProcess.exitCode() == 0;
    }
    void Kill() {
        FProcess.kill();
        // The wait makes sure that the process is gone and can no longer write when the caller
        // looks at the hive.
        FProcess.waitForFinished(30000);
    }

private:
    QProcess FProcess;
};

TEST_F(Registry, TwoProcessesWritingTheSameKeyKeepBothValues) {
    constexpr int Values = 60;
    TWriterProcess first("first", Values, 8), second("second", Values, 8);
    first.Go();
    second.Go();
    // This process writes too, at the same time.
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(PadKey, true));
        for (int i = 0; i < Values; ++i)
            reg.WriteInteger(QStringLiteral("test%1").arg(i), i);
    }
    // Both writers have to be done before the values are counted, and a writer that failed is
    // reported here and not as a puzzling count.
    ASSERT_TRUE(first.Finish());
    ASSERT_TRUE(second.Finish());
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(PadKey));
    // 3 * 60 = 180: two child processes and this one, each with its own name prefix, so no value
    // can hide the loss of another.
    EXPECT_EQ(reg.GetValueNames().size(), 3 * Values);
    for (int i = 0; i < Values; ++i) {
        EXPECT_TRUE(reg.ReadBinaryData(QStringLiteral("first%1").arg(i)).startsWith(QByteArray::number(i)));
        EXPECT_TRUE(reg.ReadBinaryData(QStringLiteral("second%1").arg(i)).startsWith(QByteArray::number(i)));
        EXPECT_EQ(reg.ReadInteger(QStringLiteral("test%1").arg(i)), i);
    }
}

// A writer killed at some moment of its endless writes leaves a hive that
// reads, holds every write that had returned, and takes the next write.
TEST_F(Registry, KilledWriterLeavesAReadableHive) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const QString prefix = QStringLiteral("r%1_").arg(round);
        // -1 stands for no write reported yet; after that it holds the index of the last write the
        // child reported.
        int done = -1;
        {
            // The 16 KiB payloads make the hive grow quickly, so each write has more to do when
            // the kill comes.
            TWriterProcess writer(prefix, 0, 16 * 1024);
            writer.Go();
            // Waits for index 3, 7 and 11 in the three rounds, so the kill meets hives of
            // different sizes.
            while (done < 3 + 4 * round) {
                const QString line = writer.NextLine();
                // An empty line means that the child ended or stalled. Leaving here runs the
                // destructor, which kills it if it still runs.
                ASSERT_FALSE(line.isEmpty());
                done = line.toInt();
            }
            writer.Kill();
        }
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(PadKey, false));
        // Every write that returned is there, in order, and nothing half-made.
        const QStringList names = reg.GetValueNames();
        // Indexes start at 0, so a last report of 3 means at least 4 values. There may be more, as
        // the child can finish further writes before it is killed.
        EXPECT_GT(names.size(), done);
        for (int i = 0; i < names.size(); ++i) {
            EXPECT_EQ(names[i], prefix + QString::number(i));
            EXPECT_TRUE(reg.ReadBinaryData(names[i]).startsWith(QByteArray::number(i)));
        }
        // Also shows that the killed process left nothing behind that blocks the next writer.
        reg.WriteString("after", "kill");
        EXPECT_EQ(reg.ReadString("after"), "kill");
        // The next round uses another prefix and checks every name in the key, so values of this
        // round, and "after", must be gone by then.
        EXPECT_TRUE(reg.DeleteKey(PadKey));
    }
}

} // namespace
