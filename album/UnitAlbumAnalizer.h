#pragma once
// The analysis thread of the ledger wizard: reads which boxes the albums of a
// bookshelf already form, album by album, and reports each album's first two
// hierarchy lines (its box and sub-box) to the wizard, which turns them into
// the box plan.

#include "platform/Exceptions.h"
#include "platform/Thread.h"

#include <QString>
#include <cstdint>
#include <functional>

class TAlbumAnalizer : public TThread {
    Q_OBJECT
public:
    TARVISOL_EXCEPTION(EAlbumAnalizerError, Exception);

    enum class TCallbackType { aactStarted, aactInterrim, aactFailed, aactAborted, aactFinished };
    struct TCallbackRecord {
        TCallbackType FType = TCallbackType::aactStarted;
        QString FFirstName;
        QString FSecondName;
        int32_t FProgress = 0;
    };
    // Runs on the thread that created the analyser.
    using TCallback = std::function<void(TAlbumAnalizer* Sender, const TCallbackRecord& CRecord)>;

    explicit TAlbumAnalizer(QObject* AParent = nullptr);
    ~TAlbumAnalizer() override;

    const QString& BookShelfName() const { return FBookShelfName; }
    void SetBookShelfName(const QString& Value) { FBookShelfName = Value; }
    void SetCallback(TCallback Value) { FCallback = std::move(Value); }
    // A termination was requested.
    bool Canceled() const { return Terminated(); }

protected:
    void run() override;

private:
    void Report(TCallbackType AType, const QString& AFirstName = QString(),
                const QString& ASecondName = QString(), int32_t AProgress = 0);

    QString FBookShelfName;
    TCallback FCallback;
};
