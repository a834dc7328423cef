#pragma once
// The program's wizards behind the main window's tiles: the program body sets
// their makers once, before the main window opens. Tests set stand-ins of their
// own instead. Each wizard's unit defines its own installer (the wizards'
// units cannot share one translation unit: each has its own mode names).

void InstallWizardMakers();

void InstallRegistKokubanFormMaker();
void InstallCreateDaichouFormMaker();
void InstallRegistPDFFormMaker();
void InstallBackupFormMaker();
