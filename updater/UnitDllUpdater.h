#pragma once
// The worker that replaces the authenticity module of each version-18 install
// that needs it: the old module is moved into a backup folder, the carried one
// copied in, and on a failure the backup is moved back. The first failing
// install ends the run.

#include "album/UnitOstra18Utils.h"

#include "platform/Exceptions.h"
#include "platform/Thread.h"

#include <QByteArray>
#include <QString>
#include <vector>

class TDLLUpdater : public TThread {
    Q_OBJECT
public:
    TARVISOL_EXCEPTION(EInnerError, Exception);

    explicit TDLLUpdater(QObject* Parent = nullptr);
    // Asks the run to stop and waits for its end.
    ~TDLLUpdater() override;

    // Takes every install of AppArray that needs the update, in array order.
    // The installs stay the caller's and must outlive the run.
    void SetTargetApps(const TOstra18AppArray& AppArray);

    bool Failed() const { return FFailed; }
    const QString& FailedMsg() const { return FFailedMsg; }

    // The backup folder of a module of this file version, in the all-users
    // application-data folder; empty when that folder is unknown.
    static QString BackupFolder(const QString& FileVersion);

protected:
    void run() override;
    // Writes the carried module's bytes to Target, which must not exist;
    // raises on failure and leaves no Target behind then.
    virtual void WriteNewDll(const QByteArray& Bytes, const QString& Target);

private:
    void WriteLog(const QString& Text);
    void UpdateDll(TOstra18AppItem& Item);
    void CopyNewDll(const QString& Target);
    QString BackupDll(const QString& DllPath);
    void RestoreDll(const QString& BackupPath, const QString& DllPath);

    std::vector<TOstra18AppItem*> FAppList;
    bool FFailed = false;
    QString FFailedMsg;
};
