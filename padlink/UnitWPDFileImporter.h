#pragma once
// The photo import of a second-generation tablet: surveys the kouji folders
// of the camera folder (DCIM/TarvCamera/<kouji>/<photo folder>), where each
// photo folder holds its photos and one blackboard data file, then copies the
// photos of one kouji (or of all) into folders under Pictures/TarvisolPad
// named after the kouji and its blackboard, and hands one TKoujiInfoItem per
// photo that carries photo information to the ledger wizard. A photo imported
// before is not fetched again: its copy on the PC is recognised by its size and
// first bytes unless the photo changed on the tablet since.
//
// A worker thread: inputs are set before start, every report runs on the
// thread that made the importer while the importer waits for it. Photos that
// could not be copied make the run end failed (FailedPhotoCount tells how
// many) after every other photo has been imported.

#include "platform/DateUtils.h"
#include "platform/Exceptions.h"
#include "platform/Thread.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TKoujiInfoItem;
class TLocalPhotoFolders;
class TWPDObject;
class TWPDStorage;

TARVISOL_EXCEPTION(EWPDFileImporter, Exception);

// One photo of the survey.
class TWPDImageItem {
public:
    TWPDImageItem(const QString& ID, const QString& Name, int64_t Size, TDateTime Modified);

    const QString& ObjectID() const { return FObjectID; }
    const QString& OriginalName() const { return FOriginalName; }
    int64_t Size() const { return FSize; }
    TDateTime LastModified() const { return FLastModified; }
    // The folder on the PC the photo goes to.
    const QString& SaveDirPath() const { return FSaveDirPath; }
    void SetSaveDirPath(const QString& Value) { FSaveDirPath = Value; }

private:
    QString FObjectID;
    QString FOriginalName;
    int64_t FSize;
    TDateTime FLastModified;
    QString FSaveDirPath;
};

// One kouji folder of the survey.
struct TWPDKoujiItem {
    QString ObjectID;
    QString OriginalName;
    bool Created = false; // the folder holds a file "created"
    int32_t ReferenceNumber = 0;
    std::vector<std::unique_ptr<TWPDImageItem>> Images;

    int ImageCount() const { return int(Images.size()); }
};

// The camera folder with its kouji folders.
struct TWPDKoujiRoot {
    QString ObjectID;
    QString OriginalName;
    std::vector<std::unique_ptr<TWPDKoujiItem>> Koujis;

    int KoujiCount() const { return int(Koujis.size()); }
    int ImageCount() const;
};

class TWPDFileImporter : public TThread {
    Q_OBJECT
public:
    enum class TCallbackType { wfiStarted, wfiInfo, wfiImage, wfiFinished, wfiAborted, wfiFailed };
    // The item (with wfiImage) belongs to the receiver.
    using TCallback =
        std::function<void(TWPDFileImporter* Sender, TCallbackType ct, std::unique_ptr<TKoujiInfoItem> KItem,
                           int32_t ReferenceNumber, int32_t Progress)>;
    using TSleepProc = std::function<void(unsigned milliseconds)>;

    explicit TWPDFileImporter(QObject* AParent = nullptr);
    ~TWPDFileImporter() override;

    void SetDevicePnpId(const QString& Value) { FDevicePnpId = Value; }
    // The camera folder under DCIM.
    void SetRootFolderName(const QString& Value) { FRootFolderName = Value; }
    // The kouji to import, without its line breaks; empty imports every kouji.
    void SetKoujiName(const QString& Value);
    void SetCallback(TCallback Value) { FCallback = std::move(Value); }

    const QString& DevicePnpId() const { return FDevicePnpId; }
    const QString& RootFolderName() const { return FRootFolderName; }
    const QString& KoujiName() const { return FKoujiName; }
    bool Canceled() const { return Terminated(); }
    bool NotSupportInfoExists() const { return FNotSupportInfoExists; }
    const QString& ErrorMessage() const { return FErrorMessage; }
    // Photos that could not be copied in this run.
    int FailedPhotoCount() const { return FFailedPhotoCount; }

    // Tests replace the pause before the end; an empty function restores it.
    static void SetSleepProcForTesting(TSleepProc Proc);

protected:
    void run() override;

private:
    void Report(TCallbackType AType, std::unique_ptr<TKoujiInfoItem> AItem, int32_t AReferenceNumber,
                int32_t AProgress);
    void Import();
    void Survey(TWPDStorage& AStorage, TWPDKoujiRoot& ARoot);
    void SurveyPhotoFolder(TWPDStorage& AStorage, TWPDKoujiItem& AKouji, const TWPDObject& AFolder);
    void CopyPhotos(TWPDStorage& AStorage, TWPDKoujiRoot& ARoot);
    // The photo's copy already on the PC under its own name, taken without
    // fetching the photo: the same size, the same first bytes (read from the
    // tablet with a partial read) and no change on the tablet since the copy
    // was written. Empty otherwise: the photo is fetched whole and compared
    // in full.
    QString KeptCopy(TWPDStorage& AStorage, const TWPDImageItem& AImage, TLocalPhotoFolders& AFolders,
                     const QString& AFolder, const QString& AName);
    void CopyPhoto(TWPDStorage& AStorage, const TWPDKoujiItem& AKouji, const TWPDImageItem& AImage,
                   TLocalPhotoFolders& AFolders, int32_t AProgress);
    void Log(const QString& AText) const;

    QString FDevicePnpId;
    QString FRootFolderName;
    QString FKoujiName;
    TCallback FCallback;
    QString FSaveFolder;
    QString FErrorMessage;
    bool FNotSupportInfoExists = false;
    int FFailedPhotoCount = 0;
};
