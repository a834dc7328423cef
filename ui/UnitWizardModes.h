#pragma once
// What the wizards that carry out a table of modes share: finding a mode's
// row, showing its title, entering a mode (a failing tablet storage leads to
// the device-error mode) and the one page in the page area. Workers, the
// transfer mark and closing are the form base's.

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
