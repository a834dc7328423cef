/*
 * Registers the wizards' makers by calling each installer in turn.
 */
#include "ui/UnitWizardMakers.h"

void InstallWizardMakers() {
    InstallRegistKokubanFormMaker();
    InstallCreateDaichouFormMaker();
    InstallRegistPDFFormMaker();
    InstallBackupFormMaker();
}
