#pragma once
// What the wizards that carry out a table of modes share: finding a mode's
// row, showing its title, entering a mode (a failing tablet storage leads to
// the device-error mode), the one page in the page area, a transfer started
// under the job mark, and a close put off while a transfer runs.

#include "ui/UnitBaseForm.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <array>
#include <cstddef>
#include <functional>

namespace WizardModes {

// The row of AMode; the table's first row (its "none" mode) for a mode it lacks.
template <class TRow, std::size_t N>
const TRow& FindRow(const std::array<TRow, N>& ATable, decltype(TRow::Mode) AMode) {
    for (const TRow& row : ATable)
        if (row.Mode == AMode)
            return row;
    return ATable[0];
}

// A mode's title, in the alert colour for an alert; an empty one keeps the
// title shown.
void ShowTitle(TBaseForm& AForm, const QString& ATitle, bool AAlert);

// Runs the work of entering a mode. False when the tablet storage failed on
// the way: the failure is logged under AWhere, and the wizard goes to its
// device-error mode.
bool EnterMode(const QString& AWhere, const std::function<void()>& AWork);

// Starts a transfer that holds AForm's job mark while it runs; nothing when
// ASlot holds one already or the mark is taken. AMake makes the worker and
// sets it up; the worker frees itself at its end. When making or starting it
// fails, the mark is given back and the failure goes on to the caller.
template <class TWorker, class TMake>
void StartTransfer(TBaseForm& AForm, QPointer<TWorker>& ASlot, TMake AMake) {
    if (ASlot || !AForm.TryLockJob())
        return;
    try {
        TWorker* worker = AMake();
        ASlot = worker;
        worker->SetFreeOnTerminate(true);
        worker->start();
    } catch (...) {
        ASlot.clear();
        AForm.UnlockJob();
        throw;
    }
}

} // namespace WizardModes

// The one page a wizard shows in its page area.
class TWizardPageSlot {
public:
    QWidget* Page() const { return FPage; }
    // Shows APage over ARect as the page of the mode.
    void Place(QWidget* APage, const QRect& ARect);
    // Hides and deletes the page shown, if any.
    void Free();
    // Lays the page shown over ARect again (the form was resized).
    void Fit(const QRect& ARect);

private:
    QPointer<QWidget> FPage;
};

// A close put off while a transfer runs: the window closes once it has ended.
class TDeferredClose {
public:
    // Whether the close may go on now; while AWorking it is put off.
    bool Allow(bool AWorking);
    bool Deferred() const { return FDeferred; }
    // A worker ended: closes AForm when a close was put off and no transfer
    // runs any more (AWorking).
    void WorkEnded(QWidget& AForm, bool AWorking);

private:
    bool FDeferred = false;
};
