#pragma once
// The wizards behind the main window's tiles: what the window hands each one
// and the maker each wizard's unit sets. Kept apart from the main window, so
// that a wizard's unit can set its maker without the window's own types.

#include "ui/UnitBaseForm.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

// A wizard the main window opens: its form and what the window asks of it
// once it has closed.
struct TFirstMenuWizard {
    std::unique_ptr<TBaseForm> Form;
    std::function<bool()> Completed;       // the ledger is done: the program ends
    std::function<bool()> NeedUpdateCheck; // the backup asks for the start-up work again
};

struct TKokubanWizardInputs {
    QString DevicePnpId;
    bool IsTarvisolPad3 = false;
    bool SupportNewKokubanColor = false;
    bool SupportNewEizen = false;
    QString CommandBksPath;
};
struct TDaichouWizardInputs {
    bool IsTarvisolPad3 = false;
    QString DevicePnpId;
    QString CommandBksPath;
};
struct TPdfWizardInputs {
    QString DevicePnpId;
    bool IsTarvisolPad3 = false;
};
struct TBackupWizardInputs {
    QString DevicePnpId;
    bool IsPad3 = false;
    QString PadVersionText;
    int32_t PadVersionCode = 0;
    QString PadSerial;
};

// Each wizard's unit sets its maker here; without one, Next opens nothing.
namespace FirstMenuWizards {
inline std::function<TFirstMenuWizard(QWidget* AOwner, const TKokubanWizardInputs&)> RegistKokubanForm;
inline std::function<TFirstMenuWizard(QWidget* AOwner, const TDaichouWizardInputs&)> CreateDaichouForm;
inline std::function<TFirstMenuWizard(QWidget* AOwner, const TPdfWizardInputs&)> RegistPDFForm;
inline std::function<TFirstMenuWizard(QWidget* AOwner, const TBackupWizardInputs&)> BackupForm;
} // namespace FirstMenuWizards
