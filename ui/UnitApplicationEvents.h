#pragma once
// The application's idle moment: once the event loop has handled what was
// waiting, every live TApplicationEvents hears OnIdle. It fires in every event
// loop of the UI thread, so also while a wizard runs modally. A handler that
// leaves Done false is heard again at once; with Done true (the default) the
// next idle moment comes after the next event.

#include <QObject>
#include <functional>

using TIdleEvent = std::function<void(QObject* Sender, bool& Done)>;

class TApplicationEvents : public QObject {
    Q_OBJECT
public:
    explicit TApplicationEvents(QObject* AOwner = nullptr);
    ~TApplicationEvents() override;

    // Setting an empty handler removes it; a handler may do so, or delete
    // its component, while it runs.
    TIdleEvent OnIdle;

    // How many idle moments the application has had (for tests that wait for one).
    static quint64 IdleCount();
};
