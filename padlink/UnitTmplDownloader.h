#pragma once
// The template download of the blackboard wizard: the offered templates the
// user chose are downloaded one by one into the data folder's "DLTmpls" folder
// and installed on the tablet at once, then made visible in the tablet's
// template index tmplsInfo.xml. A template is sent into a folder of its own
// beside the template folders and takes its place only when every file is
// there, so the tablet never shows a half-replaced template.

#include "kokuban/UnitKokubanTmplCache.h"
#include "platform/Thread.h"
#include "platform/Exceptions.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class TWPDStorage;

class TTmplDownloader : public TThread {
    Q_OBJECT
public:
    TARVISOL_EXCEPTION(EInnerError, Exception);

    enum class TCallbackType { tdctStarted, tdctInterim, tdctCompleted, tdctAborted, tdctFailed };
    // Runs on the thread that created the downloader while the downloader
    // waits. A run asked to Stop ends after the template being installed with
    // tdctAborted; after Terminate (a form that goes away) no report comes at
    // all.
    using TCallback = std::function<void(TTmplDownloader* Sender, TCallbackType ct, int32_t AProgress)>;

    // Where a template is assembled on the tablet, and where the template it
    // replaces waits until the new one is in place.
    static inline const QString StagingPrefix = QStringLiteral(".tarvisol-installing-");
    static inline const QString RetiredPrefix = QStringLiteral(".tarvisol-replaced-");

    explicit TTmplDownloader(QObject* AParent = nullptr);
    // Asks the run to end and waits for it; no report comes after that.
    ~TTmplDownloader() override;

    // The chosen templates; the process-wide cache owns them.
    const TTmplCacheItemArray& DLTmpls() const { return FDLTmpls; }
    void SetDLTmpls(const TTmplCacheItemArray& Value) { FDLTmpls = Value; }
    const QString& DevicePnpId() const { return FDevicePnpId; }
    void SetDevicePnpId(const QString& Value) { FDevicePnpId = Value; }
    bool IsTarvisolPad3() const { return FIsTarvisolPad3; }
    void SetIsTarvisolPad3(bool Value) { FIsTarvisolPad3 = Value; }
    // The templates installed.
    int32_t DLCount() const { return FDLCount; }
    void SetCallback(TCallback Value) { FCallback = std::move(Value); }
    // Asks the run to end after the template being installed.
    void Stop() { FStopAsked = true; }

protected:
    void run() override;

private:
    void Execute();
    QString FindTemplateRoot(TWPDStorage& AStorage) const;
    // The files of one template in the work folder, in sending order.
    QStringList Prepare(const TTmplCacheItem& AItem, const QString& AWorkFolder);
    void Install(TWPDStorage& AStorage, const QString& ARootId, const TTmplCacheItem& AItem,
                 const QStringList& AFiles);
    void InstallInPlace(TWPDStorage& AStorage, const QString& ARootId, const TTmplCacheItem& AItem,
                        const QStringList& AFiles);
    void UpdateTmplsInfoXml(TWPDStorage& AStorage, const QString& ARootId);
    void Report(TCallbackType AType, int32_t AProgress);
    bool StopRequested() const { return FStopAsked || Terminated(); }

    TTmplCacheItemArray FDLTmpls;
    QString FDevicePnpId;
    bool FIsTarvisolPad3 = false;
    int32_t FDLCount = 0;
    std::vector<int32_t> FInstalledIds;
    TCallback FCallback;
    std::atomic<bool> FStopAsked{false};
};
