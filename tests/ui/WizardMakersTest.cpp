// The wizards the program body puts behind the main window's tiles.

#include "ui/UnitFirstMenuWizards.h"
#include "ui/UnitWizardMakers.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Fills the four global wizard makers for one test and empties them again, so no later test finds
// them set; they are cleared, not put back to earlier values. The test calls each maker with
// sample arguments and compares the run-time class of the form it gets.
struct ScopedWizardMakers {
    ScopedWizardMakers() { InstallWizardMakers(); }
    ~ScopedWizardMakers() {
        FirstMenuWizards::RegistKokubanForm = {};
        FirstMenuWizards::CreateDaichouForm = {};
        FirstMenuWizards::RegistPDFForm = {};
        FirstMenuWizards::BackupForm = {};
    }
};

// A maker that returned no form gives an empty name, so the comparison fails without a null
// pointer being followed.
QString ClassOf(const TFirstMenuWizard& AWizard) {
    return AWizard.Form ? QString::fromLatin1(AWizard.Form->metaObject()->className()) : QString();
}

} // namespace

TEST(WizardMakers, EveryTileOpensItsWizard) {
    const ScopedWizardMakers makers;
    ASSERT_TRUE(FirstMenuWizards::RegistKokubanForm && FirstMenuWizards::CreateDaichouForm &&
                FirstMenuWizards::RegistPDFForm && FirstMenuWizards::BackupForm);

    const TFirstMenuWizard kokuban =
        FirstMenuWizards::RegistKokubanForm(nullptr, {"usb:pad-2", false, true, false, "/shelves/第2工事"});
    EXPECT_EQ(ClassOf(kokuban), "TRegistKokubanForm");
    const TFirstMenuWizard daichou = FirstMenuWizards::CreateDaichouForm(nullptr, {true, "usb:pad-3", {}});
    EXPECT_EQ(ClassOf(daichou), "TCreateDaichouForm");
    // The callback must be set before it is called; a newly made wizard then reports that it is
    // not completed.
    ASSERT_TRUE(daichou.Completed);
    EXPECT_FALSE(daichou.Completed());
    const TFirstMenuWizard pdf = FirstMenuWizards::RegistPDFForm(nullptr, {"usb:pad-3", true});
    EXPECT_EQ(ClassOf(pdf), "TRegistPDFForm");
    const TFirstMenuWizard backup = FirstMenuWizards::BackupForm(nullptr, {"usb:pad-2", false, "2.9.8", 298, "SN0042"});
    EXPECT_EQ(ClassOf(backup), "TBackupForm");
    ASSERT_TRUE(backup.NeedUpdateCheck);
    EXPECT_FALSE(backup.NeedUpdateCheck());
    uitest::CloseAllDialogs();
}
