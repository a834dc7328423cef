#pragma once
// After an app update was handed to a second-generation tablet, waits until
// the tablet has taken the upload (it removes TarvisolPad/Update/
// uploadedFiles.xml) and then until its tablet app reports the new version.
// The waiter never fails outward: its answer is Updated.

#include "platform/Thread.h"
#include "platform/Exceptions.h"

#include <QString>
#include <cstdint>
#include <functional>

class TWPDStorage;

class TUpdateWaiter : public TThread {
    Q_OBJECT
public:
    TARVISOL_EXCEPTION(EInnerError, Exception);

    enum class TCallbackType { uwtStarted, uwtInterim, uwtFinished };
    // Runs on the thread that created the waiter while the waiter waits; no
    // report comes once the waiter was asked to stop (Terminate).
    using TCallback = std::function<void(QObject* Sender, TCallbackType uwt, int32_t AProgress)>;
    // Waits the given milliseconds between two looks at the tablet.
    using TSleep = std::function<void(unsigned AMilliseconds)>;

    // The hand-over file the tablet removes once it has taken the upload.
    static inline const QString UploadFileName = QStringLiteral("uploadedFiles.xml");
    static constexpr int UploadPolls = 1500;
    static constexpr unsigned UploadPollMs = 200;
    static constexpr int VersionTries = 125;
    static constexpr unsigned VersionTryMs = 200;
    static constexpr int FillSteps = 10;
    static constexpr unsigned FillStepMs = 50;
    // The failing looks in a row after which the tablet counts as gone.
    static constexpr int FailuresInARow = 11;

    explicit TUpdateWaiter(QObject* AParent = nullptr);
    // Asks the run to end and waits for it; no report comes after that.
    ~TUpdateWaiter() override;

    const QString& DevicePnpId() const { return FDevicePnpId; }
    void SetDevicePnpId(const QString& Value) { FDevicePnpId = Value; }
    int32_t OldVersionCode() const { return FOldVersionCode; }
    void SetOldVersionCode(int32_t Value) { FOldVersionCode = Value; }
    int32_t NewVersionCode() const { return FNewVersionCode; }
    void SetNewVersionCode(int32_t Value) { FNewVersionCode = Value; }
    // The tablet reports the new version.
    bool Updated() const { return FUpdated; }
    void SetCallback(TCallback Value) { FCallback = std::move(Value); }
    // Tests replace the waits; the default waits unless asked to stop.
    void SetSleep(TSleep Value) { FSleep = std::move(Value); }

protected:
    void run() override;
    // One look for the hand-over file in the update folder; raises when the
    // tablet does not answer.
    virtual bool UploadPresent(TWPDStorage& AStorage, const QString& AUpdateFolderId);
    // The version code the tablet app reports now, -1 when it reports none;
    // raises when the tablet cannot be read.
    virtual int32_t ReadPadVersionCode();

private:
    void Execute();
    void WaitForUpload();
    void WaitForVersion();
    void Fill();
    void Report(TCallbackType AType, int32_t AProgress);
    void Wait(unsigned AMilliseconds);

    QString FDevicePnpId;
    int32_t FOldVersionCode = 0;
    int32_t FNewVersionCode = 0;
    bool FUpdated = false;
    int32_t FLastProgress = 0;
    TCallback FCallback;
    TSleep FSleep;
};
