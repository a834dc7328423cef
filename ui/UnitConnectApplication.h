#pragma once
// The program's application object, which the program body and the form
// tests both run on:
// - the run ends when the main window closes, and only then: no message box,
//   dialog, overlay or wizard that closes ends it, whatever owns it and
//   whether the main window is hidden meanwhile;
// - Qt's own dialogs speak Japanese;
// - every event enters through one guard: an error that reaches the event
//   loop is logged and shown in a message box, and the program goes on.

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <exception>

class TConnectApplication final : public QApplication {
    Q_OBJECT
public:
    TConnectApplication(int& argc, char** argv);
    ~TConnectApplication() override;

    // The application of this process; null when none of this kind exists.
    static TConnectApplication* Instance();

    // Shows AMainForm and runs the event loop until AMainForm has closed (or
    // the process is asked to end); the loop's exit code.
    int Run(QWidget& AMainForm);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    // The platform's default error display: the error is logged at once and
    // its message shown in a message box once the failed event has unwound.
    void ShowException(const std::exception& AError);
    void ShowExceptionText(const QString& AText);

    QPointer<QWidget> FMainForm;
};
