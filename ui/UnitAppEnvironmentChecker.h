#pragma once
// The environment report of each start-up walk: a worker thread that writes
// into the log where the program is installed and its version, whether the
// data folder and the photo folder are usable, and every install of the album
// program with its bookshelves. Nothing depends on its findings; it only
// writes the log.

#include <QString>
#include <QThread>
#include <atomic>

class TOstrabelApplications;

class TAppEnvironmentChecker : public QThread {
    Q_OBJECT
public:
    static inline const QString LogCategory = QStringLiteral("TAppEnvironmentChecker");
    static inline const QString Separator = QStringLiteral("--------------------");

    // The album installs to report; the program's own list unless given.
    explicit TAppEnvironmentChecker(QObject* AParent = nullptr);
    TAppEnvironmentChecker(const TOstrabelApplications& AApplications, QObject* AParent = nullptr);

    // Asks the report to skip its remaining steps.
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }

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
    std::atomic<bool> FTerminated{false};
};
