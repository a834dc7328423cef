#include "ui/UnitWizardRun.h"

#include "ui/UnitBaseForm.h"

#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace {

bool gRunning = false;

// Ends the loop once the wizard is no longer visible (a minimised window
// still counts as visible) or destroyed.
class TWizardWatch : public QObject {
public:
    TWizardWatch(QWidget* wizard, QEventLoop& loop) : FWizard(wizard), FLoop(loop) {
        wizard->installEventFilter(this);
        connect(wizard, &QObject::destroyed, &loop, &QEventLoop::quit);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == FWizard && (event->type() == QEvent::Hide || event->type() == QEvent::Close))
            QTimer::singleShot(0, &FLoop, [this] {
                if (!FWizard || !FWizard->isVisible())
                    FLoop.quit();
            });
        return false;
    }

private:
    QPointer<QWidget> FWizard;
    QEventLoop& FLoop;
};

} // namespace

void ShowWizardModal(QWidget* AMainWindow, TBaseForm* AWizard, const std::function<bool()>& AEndsProgram) {
    if (!AWizard || gRunning)
        return;
    gRunning = true;
    struct TRunMark {
        ~TRunMark() { gRunning = false; }
    } runMark;
    QPointer<QWidget> mainWindow = AMainWindow;
    QPointer<TBaseForm> wizard = AWizard;
    QRect placement;
    if (mainWindow && mainWindow->isVisible())
        placement = mainWindow->geometry();
    if (mainWindow)
        mainWindow->hide();
    if (!wizard->isWindow())
        wizard->setWindowFlag(Qt::Window, true);
    if (placement.isValid())
        wizard->setGeometry(QRect(placement.topLeft(), wizard->size().expandedTo(wizard->minimumSize())));
    // The main window is hidden when the wizard closes: that close must not
    // count as the program's last window closing.
    wizard->setAttribute(Qt::WA_QuitOnClose, false);
    wizard->setWindowModality(Qt::ApplicationModal);
    {
        QEventLoop loop;
        TWizardWatch watch(wizard, loop);
        wizard->show();
        if (wizard->isVisible())
            loop.exec(QEventLoop::DialogExec);
    }
    if (wizard)
        wizard->setWindowModality(Qt::NonModal);
    // A wizard that ends the program leaves the main window hidden for its close.
    if (mainWindow && !(wizard && AEndsProgram && AEndsProgram()))
        mainWindow->show();
}

bool WizardModalRunning() {
    return gRunning;
}
