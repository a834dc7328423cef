#pragma once
// The registration of a kouji's imported photos into albums of one bookshelf
// of the album program, on a worker thread.
//
// General sorting (artNormal, artBox): beside each photo a photo-information
// ".xml" and a comment ".txt" are written, then the running album program is
// handed the photos album by album (album program control). Public-standard
// sorting (the four CALS types): without the album program's window, the
// album builder makes the albums, the photos are copied into them with their
// ".xml" and ".txt", and the builder registers them.
//
// The thread reports through one callback, run on the creator's thread while
// the thread waits: started, progress, then exactly one of failed, aborted
// and finished. The creator's thread must keep handling events meanwhile.

#include "album/UnitKoujiInfo.h"
#include "album/UnitOstrabelBookShelf.h"
#include "platform/Exceptions.h"
#include "platform/Thread.h"
#include "platform/WindowMessages.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

enum class TAlbumRegistType;
class TBoxItems;

class TAlbumRegistor : public TThread {
public:
    TARVISOL_EXCEPTION(EInnerError, Exception);

    enum class TCallbackType { arctStarted, arctInterim, arctFailed, arctAborted, arctFinished };
    using TCallback = std::function<void(TAlbumRegistor* Sender, TCallbackType AType, int32_t Progress)>;

    // One photo on the public-standard path, with its hierarchy lines.
    struct TCalsItem {
        TKoujiInfoItem* Item = nullptr;
        QStringList Lines;
        // The lines, each followed by CR LF.
        QString KaisouText;
    };

    explicit TAlbumRegistor(QObject* Parent = nullptr);
    ~TAlbumRegistor() override;

    // Inputs, set before the start.
    void SetCallback(TCallback Value) { FCallback = std::move(Value); }
    const TWindowHandle& BookShelfHandle() const { return FBookShelfHandle; }
    void SetBookShelfHandle(const TWindowHandle& Value) { FBookShelfHandle = Value; }
    TOstrabelBookShelfType BookShelfType() const { return FBookShelfType; }
    void SetBookShelfType(TOstrabelBookShelfType Value) { FBookShelfType = Value; }
    const QString& BookShelfName() const { return FBookShelfName; }
    void SetBookShelfName(const QString& Value) { FBookShelfName = Value; }
    int32_t BookShelfReferenceNumber() const { return FBookShelfReferenceNumber; }
    void SetBookShelfReferenceNumber(int32_t Value) { FBookShelfReferenceNumber = Value; }
    const QString& BookShelfDataPath() const { return FBookShelfDataPath; }
    void SetBookShelfDataPath(const QString& Value) { FBookShelfDataPath = Value; }
    TAlbumRegistType AlbumRegistType() const { return FAlbumRegistType; }
    void SetAlbumRegistType(TAlbumRegistType Value) { FAlbumRegistType = Value; }
    // The creator's objects, used by reference and kept alive until the end.
    void SetKoujiItem(const TKoujiItem* Value) { FKoujiItem = Value; }
    void SetBoxItems(const TBoxItems* Value) { FBoxItems = Value; }

    // Results, read after the end.
    const QString& ErrorMessage() const { return FErrorMessage; }
    int32_t NewAlbumCount() const { return FNewAlbumCount; }
    bool TooLongAlbumNameExists() const { return FTooLongAlbumNameExists; }

    // The per-photo files, UTF-16LE with their mark, lines ended by CR LF.
    // The photo-information ".xml" of the general sorting (only when the photo exists).
    static void SaveInfoXml(const TKoujiInfoItem& AItem, const QString& APhotoPath,
                            TOstrabelBookShelfType AType);
    // The comment ".txt" (only when it has a line).
    static void SaveComment(const TKoujiInfoItem& AItem, const QString& APhotoPath);
    // The same for a copy in a public-standard album.
    static void SaveInfoXmlCals(const TKoujiInfoItem& AItem, const QString& APhotoPath);
    static void SaveCommentCals(const TKoujiInfoItem& AItem, const QString& APhotoPath, bool AIsEizen);

protected:
    void run() override;

private:
    void Report(TCallbackType AType, int32_t AProgress);
    // Sleeps in 100 ms steps, stopped early by a termination request.
    void SleepUnlessTerminated(unsigned AMilliseconds);
    void FindBookShelfWindow();
    void CheckBookShelfWindow(const QString& AStep);
    std::vector<TKoujiInfoItem*> PhotosToRegister(bool ANormalPath);
    void RegistNormal();
    void RegistNormalGroup(const QStringList& ALines, std::vector<TKoujiInfoItem*> APhotos);
    void RegistCals();
    void RegistCalsGroup(const TOstrabelBookShelf& AShelf, const QStringList& ALines,
                         std::vector<TKoujiInfoItem*> APhotos, bool AIsEizen);
    QString CreateCalsAlbum(const TOstrabelBookShelf& AShelf, const QStringList& ALines,
                            const TKoujiInfoItem& AFirst, bool AIsEizen);

    TCallback FCallback;
    TWindowHandle FBookShelfHandle;
    TOstrabelBookShelfType FBookShelfType = TOstrabelBookShelfType::gbstKenchiku;
    QString FBookShelfName;
    int32_t FBookShelfReferenceNumber = 0;
    QString FBookShelfDataPath;
    TAlbumRegistType FAlbumRegistType{};
    const TKoujiItem* FKoujiItem = nullptr;
    const TBoxItems* FBoxItems = nullptr;

    QString FErrorMessage;
    int32_t FNewAlbumCount = 0;
    bool FTooLongAlbumNameExists = false;
    // Groups left out because a termination was asked for.
    bool FStoppedEarly = false;
};

// The filing rules of the registration plan, which every new registration
// thread starts with.
