/*
 * Gives table-driven wizards their mode title, guarded entry work and single page slot.
 */
#include "ui/UnitWizardModes.h"

#include "ui/UnitBaseForm.h"

#include "Log/UnitCorvelLogFile.h"
#include "WPD/WPDStorage.h"

namespace WizardModes {

void ShowTitle(TBaseForm& AForm, const QString& ATitle, bool AAlert) {
    if (ATitle.isEmpty())
        return;
    if (AAlert)
        AForm.SetAlertTitle(ATitle);
    else
        AForm.SetTitle(ATitle);
}

// Only EWPDStorageError turns into false; other exceptions pass on to the caller.
bool EnterMode(const QString& AWhere, const std::function<void()>& AWork) {
    try {
        AWork();
        return true;
    } catch (const EWPDStorageError& e) {
        AddErrorLog(AWhere, e);
        return false;
    }
}

} // namespace WizardModes

// Replaces the pointer without deleting a former page, so Free must come first.
void TWizardPageSlot::Place(QWidget* APage, const QRect& ARect) {
    FPage = APage;
    APage->setGeometry(ARect);
    APage->show();
}

void TWizardPageSlot::Free() {
    if (QWidget* page = FPage) {
        // Cleared first, so Page() is null while the page goes.
        FPage.clear();
        page->hide();
        delete page;
    }
}

void TWizardPageSlot::Fit(const QRect& ARect) {
    if (FPage)
        FPage->setGeometry(ARect);
}
