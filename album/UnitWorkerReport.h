#pragma once
// How the album's worker threads report to the form that started them: the
// report runs on the thread that created the worker (the UI thread) while the
// worker waits for it. Called on that thread itself (a worker body run
// directly), the report runs at once.

#include <QThread>
#include <functional>

void SynchronizeReport(QThread& AWorker, const std::function<void()>& AReport);

// Lets a worker free itself once it has finished, as the forms ask of it.
void FreeOnTerminate(QThread& AWorker);
