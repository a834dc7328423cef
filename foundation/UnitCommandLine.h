#pragma once
// Runs a console program without a window and captures what it writes to its
// standard output and standard error, in the order written, as one stream. The
// caller is blocked until the program has ended; station discovery calls it on
// its worker thread.

#include "LongPath/UnitLongPathFunctions.h"

#include <QByteArray>
#include <QString>
#include <memory>

class QProcess;

class TCommandLineUnit {
public:
    TCommandLineUnit() = default;
    virtual ~TCommandLineUnit();
    TCommandLineUnit(const TCommandLineUnit&) = delete;
    TCommandLineUnit& operator=(const TCommandLineUnit&) = delete;

    // When set, the thread's events are handled every 50 ms while the program
    // runs (for a caller on the UI thread).
    bool LoopProcessMessages() const { return FLoopProcessMessages; }
    void SetLoopProcessMessages(bool Value) { FLoopProcessMessages = Value; }

    // The captured bytes as ANSI text; empty when the program cannot be started.
    // CommandLine is the program and its arguments, an argument with spaces in
    // double quotes; no shell reads it.
    QString GrabStdOutText(const QString& CommandLine);
    // The same, with StdInput's lines written to the program's standard input as
    // ANSI text with CR LF.
    QString GrabStdOutText(const QString& CommandLine, const rtl::TStringList& StdInput);
    // The captured bytes, positioned at 0; none when the program cannot be started.
    virtual std::unique_ptr<TMemoryStream> GrabStdOutStream(const QString& CommandLine);

protected:
    // Called with the process before it starts; tests slow its start down here.
    virtual void PrepareProcess(QProcess& Process);

private:
    std::unique_ptr<TMemoryStream> Run(const QString& CommandLine, const QByteArray& StdInput);

    bool FLoopProcessMessages = false;
};
