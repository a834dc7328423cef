#include "ui/UnitConnectApplication.h"

#include "ui/UnitQtDialogTexts.h"
#include "ui/UnitStandardDialogs.h"

#include "foundation/UnitBootUtils.h"

#include "Log/UnitCorvelLogFile.h"
#include "platform/Exceptions.h"

#include <QEvent>

namespace {

const QString LogStep = QStringLiteral("Application");
const QString UnknownError = QStringLiteral("An unknown error occurred.");

} // namespace

TConnectApplication::TConnectApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationDisplayName(TBootUtils::GetConnectAppTitle());
    // The main window hides while a wizard runs, and a message box without an
    // owner may close then: the run's end is decided by the main window alone.
    setQuitOnLastWindowClosed(false);
    InstallQtTranslations(*this);
}

TConnectApplication::~TConnectApplication() = default;

TConnectApplication* TConnectApplication::Instance() {
    return qobject_cast<TConnectApplication*>(QCoreApplication::instance());
}

int TConnectApplication::Run(QWidget& AMainForm) {
    FMainForm = &AMainForm;
    AMainForm.show();
    const int code = exec();
    FMainForm.clear();
    return code;
}

bool TConnectApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    try {
        handled = QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(e);
        return false;
    } catch (...) {
        AddLog(LogStep, UnknownError);
        ShowExceptionText(UnknownError);
        return false;
    }
    // A close of the main window that went through ends the run, also while
    // the window is hidden for a wizard.
    if (event->type() == QEvent::Close && event->isAccepted() && FMainForm && receiver == FMainForm.data())
        exit(0);
    return handled;
}

void TConnectApplication::ShowException(const std::exception& AError) {
    AddErrorLog(LogStep, AError);
    ShowExceptionText(ExceptionMessage(AError));
}

void TConnectApplication::ShowExceptionText(const QString& AText) {
    QMetaObject::invokeMethod(
        this,
        [AText] {
            MessageDlg(QApplication::activeWindow(), AText, QString(), TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
        },
        Qt::QueuedConnection);
}
