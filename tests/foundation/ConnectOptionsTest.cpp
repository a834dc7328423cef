/*
 * Checks three yes/no options that share one registry key, each kept there as a number of its own.
 * A table pairs each value name with its getter and setter, so the same checks run over all of
 * them, while the last test writes raw values itself to see what a getter makes of them. The tests
 * work in isolated homes, because a value left by one would change what the next reads.
 */
#include "foundation/UnitConnectOptions.h"

#include "platform/Registry.h"

#include "TestSupport.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

const QString OptionsKey = QStringLiteral("Software\\Morvi\\TarvisolPad\\Options");

struct Option {
    const char* valueName;
    std::function<bool()> get;
    std::function<void(bool)> set;
};

const std::vector<Option>& Options() {
    static const std::vector<Option> options = {
        {"UseSelectRegistAlbum", GetUseSelectRegistAlbum, SetUseSelectRegistAlbum},
        {"UseCSVTree", GetUseCSVTree, SetUseCSVTree},
        {"UseKokubanTime", GetUseKokubanTime, SetUseKokubanTime},
    };
    return options;
}

TEST(ConnectOptions, FreshProfileReadsFalseAndCreatesNothing) {
    testsupport::IsolatedHome home;
    for (const Option& o : Options())
        EXPECT_FALSE(o.get()) << o.valueName;
    EXPECT_FALSE(TRegistry().KeyExists(OptionsKey));
}

TEST(ConnectOptions, EachOptionIsItsOwnDwordValue) {
    for (const Option& o : Options()) {
        SCOPED_TRACE(o.valueName);
        // A fresh home per option, otherwise GetValueNames below would also list the options set
        // in earlier rounds.
        testsupport::IsolatedHome home;
        o.set(true);
        {
            TRegistry reg;
            ASSERT_TRUE(reg.OpenKeyReadOnly(OptionsKey));
            EXPECT_EQ(reg.GetValueNames(), QStringList{o.valueName});
            EXPECT_EQ(reg.GetDataType(o.valueName), TRegDataType::rdInteger);
            EXPECT_EQ(reg.ReadInteger(o.valueName), 1);
        }
        // Both loops walk the same static vector, so equal addresses mean the option just set; the
        // other two must still read false.
        for (const Option& other : Options())
            EXPECT_EQ(other.get(), &other == &o) << other.valueName;

        o.set(false);
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKeyReadOnly(OptionsKey));
        // Turning an option off stores 0 and keeps the value.
        EXPECT_EQ(reg.ReadInteger(o.valueName), 0);
        EXPECT_FALSE(o.get());
    }
}

TEST(ConnectOptions, AnyNonZeroNumberIsTrueAndOtherTypesRaise) {
    testsupport::IsolatedHome home;
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(OptionsKey, true));
    reg.WriteInteger("UseCSVTree", 7);
    EXPECT_TRUE(GetUseCSVTree());
    reg.DeleteValue("UseCSVTree");
    reg.WriteString("UseCSVTree", "1");
    EXPECT_THROW(GetUseCSVTree(), ERegistryException);
}

} // namespace
