#include "ui/UnitWizardMakers.h"

#include "ui/UnitFirstMenu.h"
#include "ui/backup/UnitBackupForm.h"
#include "ui/pdf/UnitRegistPDFForm.h"

void InstallWizardMakers() {
    FirstMenuWizards::RegistPDFForm = [](QWidget* AOwner, const TPdfWizardInputs& AInputs) {
        auto form = std::make_unique<TRegistPDFForm>(AOwner);
        form->SetDevicePnpId(AInputs.DevicePnpId);
        form->SetIsTarvisolPad3(AInputs.IsTarvisolPad3);
        return TFirstMenuWizard{std::move(form), {}, {}};
    };
    FirstMenuWizards::BackupForm = [](QWidget* AOwner, const TBackupWizardInputs& AInputs) {
        auto form = std::make_unique<TBackupForm>(AOwner);
        form->SetDevicePnpId(AInputs.DevicePnpId);
        form->SetIsPad3(AInputs.IsPad3);
        form->SetPadVersionText(AInputs.PadVersionText);
        form->SetPadVersionCode(AInputs.PadVersionCode);
        form->SetPadSerial(AInputs.PadSerial);
        TBackupForm* backup = form.get();
        return TFirstMenuWizard{std::move(form), {}, [backup] { return backup->NeedUpdateCheck(); }};
    };
}
