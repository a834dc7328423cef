#pragma once
// The program's wizards behind the main window's tiles: the program body sets
// their makers once, before the main window opens. Tests set stand-ins of their
// own instead.

void InstallWizardMakers();
