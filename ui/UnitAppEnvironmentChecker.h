#pragma once
// The environment report of each start-up walk: a worker thread that writes
// into the log where the program is installed and its version, whether the
// data folder and the photo folder are usable, and every install of the album
// program with its bookshelves. Nothing depends on its findings; it only
// writes the log. It sends no report: its end reaches the termination
// handler. Terminate makes it skip the steps it has not begun.

#include "platform/Thread.h"

#include <QString>

class TOstrabelApplications;

class TAppEnvironmentChecker : public TThread {
    Q_OBJECT
public:
    static inline const QString LogCategory = QStringLiteral("TAppEnvironmentChecker");
    static inline const QString Separator = QStringLiteral("--------------------");

    // The album installs to report; the program's own list unless given.
    // AOwner's destruction lets the report go (see TThread).
    explicit TAppEnvironmentChecker(QObject* AOwner = nullptr);
    TAppEnvironmentChecker(const TOstrabelApplications& AApplications, QObject* AOwner = nullptr);
    ~TAppEnvironmentChecker() override;

    // The folder the photos are imported into.
    static QString PhotoFolder();

protected:
    void run() override;

private:
    void Execute();
    void CheckAppInfo();
    void CheckDirectory(const QString& AFolder);
    void CheckOstrabel();
    void Log(const QString& AText);
    void LogPair(const QString& AName, const QString& AValue);

    const TOstrabelApplications& FApplications;
};
