// The wizards the program body puts behind the main window's tiles.

#include "ui/UnitFirstMenu.h"
#include "ui/UnitWizardMakers.h"
#include "ui/backup/UnitBackupForm.h"
#include "ui/pdf/UnitRegistPDFForm.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

namespace {

struct ScopedWizardMakers {
    ScopedWizardMakers() { InstallWizardMakers(); }
    ~ScopedWizardMakers() {
        FirstMenuWizards::RegistKokubanForm = {};
        FirstMenuWizards::CreateDaichouForm = {};
        FirstMenuWizards::RegistPDFForm = {};
        FirstMenuWizards::BackupForm = {};
    }
};

} // namespace

TEST(WizardMakers, TheTilesOpenTheWizardsWithTheTabletsInputs) {
    const ScopedWizardMakers makers;
    ASSERT_TRUE(FirstMenuWizards::RegistPDFForm);
    ASSERT_TRUE(FirstMenuWizards::BackupForm);

    TFirstMenuWizard pdf = FirstMenuWizards::RegistPDFForm(nullptr, {"usb:pad-3", true});
    auto* drawings = dynamic_cast<TRegistPDFForm*>(pdf.Form.get());
    ASSERT_NE(drawings, nullptr);
    EXPECT_EQ(drawings->DevicePnpId(), "usb:pad-3");
    EXPECT_TRUE(drawings->IsTarvisolPad3());

    TFirstMenuWizard backup = FirstMenuWizards::BackupForm(nullptr, {"usb:pad-2", false, "2.9.8", 298, "SN0042"});
    auto* form = dynamic_cast<TBackupForm*>(backup.Form.get());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->DevicePnpId(), "usb:pad-2");
    EXPECT_FALSE(form->IsPad3());
    EXPECT_EQ(form->PadVersionText(), "2.9.8");
    EXPECT_EQ(form->PadVersionCode(), 298);
    EXPECT_EQ(form->PadSerial(), "SN0042");
    ASSERT_TRUE(backup.NeedUpdateCheck);
    EXPECT_FALSE(backup.NeedUpdateCheck());
    uitest::CloseAllDialogs();
}
