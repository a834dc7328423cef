#pragma once
// A wizard runs modally in place of the main window: the main window hides,
// the wizard opens where it was, and the main window shows again once the
// wizard has closed (whatever ended it). The idle moment goes on meanwhile.

#include <QWidget>
#include <functional>

class TBaseForm;

// Shows AWizard application-modal on AMainWindow's placement and returns once
// it is hidden (closed) or gone; AMainWindow (may be null) is shown again
// afterwards, unless the closed wizard ends the program (AEndsProgram answers
// true): then it stays hidden for the caller to close. The caller keeps the
// wizard and frees it afterwards. A wizard that only minimises itself keeps
// the loop running.
void ShowWizardModal(QWidget* AMainWindow, TBaseForm* AWizard, const std::function<bool()>& AEndsProgram = {});

// Whether a wizard runs modally now (a nested run is refused).
bool WizardModalRunning();
