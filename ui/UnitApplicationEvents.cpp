#include "ui/UnitApplicationEvents.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

namespace {

// Arms a zero timer whenever an event other than its own is delivered; the
// timer's turn comes once the loop has handled what was waiting.
class TIdleDispatcher : public QObject {
public:
    TIdleDispatcher() {
        FTimer.setSingleShot(true);
        FTimer.setInterval(0);
        connect(&FTimer, &QTimer::timeout, this, [this] { RunIdle(); });
        QCoreApplication::instance()->installEventFilter(this);
        FTimer.start();
    }

    void Add(TApplicationEvents* events) {
        FSubscribers.append(events);
        FTimer.start();
    }
    void Remove(TApplicationEvents* events) { FSubscribers.removeAll(events); }
    quint64 Count() const { return FCount; }

protected:
    bool eventFilter(QObject* watched, QEvent*) override {
        if (watched != &FTimer && !FRunning && !FTimer.isActive() && !FSubscribers.isEmpty())
            FTimer.start();
        return false;
    }

private:
    void RunIdle() {
        ++FCount;
        FRunning = true;
        bool allDone = false;
        // A handler that fails passes its error on to the application's guard;
        // the idle moments go on, and the handlers after it are heard next turn.
        const auto rearm = qScopeGuard([this, &allDone] {
            FRunning = false;
            if (!allDone)
                FTimer.start();
        });
        bool done = true;
        QList<QPointer<TApplicationEvents>> snapshot;
        for (TApplicationEvents* events : FSubscribers)
            snapshot.append(events);
        for (const QPointer<TApplicationEvents>& events : snapshot) {
            if (!events || !events->OnIdle)
                continue;
            bool handlerDone = true;
            const TIdleEvent handler = events->OnIdle;
            handler(events, handlerDone);
            done = done && handlerDone;
        }
        allDone = done;
    }

    QTimer FTimer;
    QList<TApplicationEvents*> FSubscribers;
    quint64 FCount = 0;
    bool FRunning = false;
};

TIdleDispatcher* Dispatcher() {
    // Made on first use, after the application object; it lives as its child.
    // Without an application there is no event loop and no idle moment.
    static QPointer<TIdleDispatcher> dispatcher;
    if (!QCoreApplication::instance())
        return nullptr;
    if (!dispatcher) {
        dispatcher = new TIdleDispatcher;
        dispatcher->setParent(QCoreApplication::instance());
    }
    return dispatcher;
}

} // namespace

TApplicationEvents::TApplicationEvents(QObject* AOwner) : QObject(AOwner) {
    if (TIdleDispatcher* dispatcher = Dispatcher())
        dispatcher->Add(this);
}

TApplicationEvents::~TApplicationEvents() {
    if (TIdleDispatcher* dispatcher = Dispatcher())
        dispatcher->Remove(this);
}

quint64 TApplicationEvents::IdleCount() {
    const TIdleDispatcher* dispatcher = Dispatcher();
    return dispatcher ? dispatcher->Count() : 0;
}
