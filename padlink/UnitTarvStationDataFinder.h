#pragma once
// The restore points of a station: the finished backup folders of one tablet
// generation ("4.x" or "2.x" under the share root), newest first. A folder
// counts when its name is the 14-digit backup time, "_" and the serial (the
// form the backup writes), when no other PC holds its lock, and when it holds
// the manifest "complete". The points of every tablet of the generation are
// listed.

#include "platform/Exceptions.h"
#include "platform/Thread.h"

#include <QString>
#include <functional>
#include <memory>

class TTarvStationData;

class TTarvStationDataFinder : public TThread {
public:
    enum class TCallbackType { ctStarted, ctFound, ctAborted, ctFailed, ctFinished };
    // Runs on the thread that created the finder, which the finder waits for.
    // AData is set only for ctFound and then belongs to the receiver.
    using TCallback = std::function<void(TTarvStationDataFinder* Sender, TCallbackType ct,
                                         std::unique_ptr<TTarvStationData> AData)>;

    TARVISOL_EXCEPTION(EFinderError, Exception);
    TARVISOL_EXCEPTION(ERootNotFound, Exception);

    // How long the probe lock of a folder is held at most.
    static constexpr int ProbeLockSeconds = 30;

    explicit TTarvStationDataFinder(QObject* AParent = nullptr);
    // Asks the search to end and waits for it.
    ~TTarvStationDataFinder() override;

    void SetStationName(const QString& Value) { FStationName = Value; }
    void SetIsPad3(bool Value) { FIsPad3 = Value; }
    void SetCallback(TCallback Value) { FCallback = std::move(Value); }

    // The generation folder's name.
    static QString GenerationFolder(bool AIsPad3) { return AIsPad3 ? QStringLiteral("4.x") : QStringLiteral("2.x"); }

protected:
    void run() override;

private:
    void Execute();
    void Report(TCallbackType ct, std::unique_ptr<TTarvStationData> AData = nullptr);

    QString FStationName;
    bool FIsPad3 = false;
    TCallback FCallback;
};
