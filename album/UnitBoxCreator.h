#pragma once
// The ordering thread of the ledger wizard, run after the registration: it
// writes the bookshelf's work log and, when boxes are used, ends the album
// program, moves the new albums next to the albums of their box, renumbers
// the album folders from 0 and rewrites the box file "BOXPROF.DAT". A failed
// folder rename puts every folder renamed so far back, and the box file is
// then left as it was.

#include "platform/Exceptions.h"
#include "platform/Thread.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

class TMemIniFile;
class TOstrabelAlbum;

namespace BoxProfNames {
inline const QString FileName = QStringLiteral("BOXPROF.DAT");
inline const QString VersionSection = QStringLiteral("VERSION");
inline const QString Version = QStringLiteral("VER");
inline const QString VersionValue = QStringLiteral("8.0");
inline const QString CommonSection = QStringLiteral("COMMON");
inline const QString BoxCount = QStringLiteral("BOXCNT");
inline const QString BoxSectionHead = QStringLiteral("BOX");
inline const QString Name = QStringLiteral("NAME");
inline const QString AlbumCount = QStringLiteral("ABMCNT");
inline const QString StartIndex = QStringLiteral("ABMFR");
inline const QString Color = QStringLiteral("COLOR");
} // namespace BoxProfNames

class TBoxCreator : public TThread {
    Q_OBJECT
public:
    TARVISOL_EXCEPTION(EBoxCreatorError, Exception);

    // One box of "BOXPROF.DAT"; -1 stands for a value the file does not give.
    struct TBoxData {
        QString BoxName;
        int32_t StartIndex = -1; // position of the box's first album in the bookshelf, from 0
        int32_t AlbumCount = -1;
        int32_t ColorIndex = -1; // 1 to 5

        bool operator==(const TBoxData&) const = default;
    };
    // Appending keeps the boxes where they are, so albums may point at them.
    using TBoxList = std::deque<TBoxData>;

    enum class TAlbumBoxType { abtNormal, abtCalsKubun, abtCalsKoushu, abtCalsEizen };

    // One album folder during ordering.
    struct TAlbum {
        QString AlbumName;
        QString SourcePath;
        QString DestPath;
        QString FirstName;
        QString SecondName;
        TBoxData* BoxData = nullptr;
        bool RenameTemp = false;
        bool RenameDest = false;

        QString DirectoryName() const;
        // The folder name as a number; -1 when it is none.
        int32_t AlbumIndex() const;
        // DestPath with "-temp" behind it.
        QString TempPath() const;
    };

    enum class TCallbackType { bcctStarted, bcctInterrim, bcctFailed, bcctAborted, bcctFinished };
    // Runs on the thread that created the ordering thread.
    using TCallback = std::function<void(TBoxCreator* Sender, TCallbackType AType, int32_t Progress)>;
    // Ends the album program; raises when it does not end.
    using TCloseAlbumProgram = std::function<void()>;
    // Renames a folder without ever replacing an existing one.
    using TRenameDirectory = std::function<bool(const QString& AFrom, const QString& ATo)>;
    // Replaces a file as a whole; false on failure.
    using TSaveFile = std::function<bool(const QString& AFileName, const QByteArray& ABytes)>;

    explicit TBoxCreator(QObject* AParent = nullptr);
    ~TBoxCreator() override;

    // The bookshelf name (spelled as the wizard has always set it).
    const QString& BokkShelfName() const { return FBokkShelfName; }
    void SetBokkShelfName(const QString& Value) { FBokkShelfName = Value; }
    int32_t BookShelfReferenceNumber() const { return FBookShelfReferenceNumber; }
    void SetBookShelfReferenceNumber(int32_t Value) { FBookShelfReferenceNumber = Value; }
    const QString& BookShelfDataPath() const { return FBookShelfDataPath; }
    void SetBookShelfDataPath(const QString& Value) { FBookShelfDataPath = Value; }
    bool UseBox() const { return FUseBox; }
    void SetUseBox(bool Value) { FUseBox = Value; }
    bool BoxIsKoushu() const { return FBoxIsKoushu; }
    void SetBoxIsKoushu(bool Value) { FBoxIsKoushu = Value; }
    // The number of albums the registration created.
    int32_t TargetAlbumCount() const { return FTargetAlbumCount; }
    void SetTargetAlbumCount(int32_t Value) { FTargetAlbumCount = Value; }
    void SetCallback(TCallback Value) { FCallback = std::move(Value); }
    // When boxes are used the folders are renamed only after the album program
    // has ended; CloseOstrabelApp unless set otherwise.
    void SetCloseAlbumProgram(TCloseAlbumProgram Value) { FCloseAlbumProgram = std::move(Value); }
    void SetRenameDirectory(TRenameDirectory Value) { FRenameDirectory = std::move(Value); }
    void SetSaveFile(TSaveFile Value) { FSaveFile = std::move(Value); }
    // "<class> raised : <message>" of the failure, empty otherwise.
    const QString& FailedMsg() const { return FFailedMsg; }

    // Whether the bookshelf of that name has "BOXPROF.DAT".
    static bool BoxExists(const QString& ABookShelfName);
    static TAlbumBoxType AlbumBoxType(int32_t AReferenceNumber, bool ABoxIsKoushu);
    // The album folders of the bookshelf that have an album name, in listing order.
    static std::vector<TAlbum> CollectAlbums(const QString& ABookShelfFolder, TAlbumBoxType AType);
    static TAlbum MakeAlbum(const QString& APath, const TOstrabelAlbum& AAlbum, TAlbumBoxType AType);
    // The ".jpg" and ".jpeg" files directly in the folder, hidden ones not counted.
    static int32_t CountPhotos(const QString& AFolder);

    // The boxes of "BOXPROF.DAT" in box-number order; a missing box section is skipped.
    static TBoxList ReadBoxData(const TMemIniFile& AIni);
    // The boxes of the bookshelf folder's "BOXPROF.DAT"; none without the file.
    static TBoxList LoadBoxProf(const QString& ABookShelfFolder);
    // "BOXPROF.DAT" of the boxes: UTF-16LE with its mark.
    static QByteArray BoxProfBytes(const TBoxList& ABoxes);
    // Sorts the albums by folder number, gives the boxes their albums, and
    // moves the last ATargetAlbumCount albums (the new ones) into the boxes
    // named by their first name, making new boxes where needed.
    static void ArrangeAlbums(std::vector<TAlbum>& AAlbums, TBoxList& ABoxes, int32_t ATargetAlbumCount);

protected:
    void run() override;

private:
    void Execute();
    void WriteWorkLog(const std::vector<TAlbum>& AAlbums) const;
    void ArrangeBoxes(std::vector<TAlbum>& AAlbums);
    // Renames every album folder to its place, then runs AAfterRenames; when a
    // rename or AAfterRenames fails, the folders renamed so far go back.
    void RenumberAlbums(std::vector<TAlbum>& AAlbums, const std::function<void()>& AAfterRenames);
    void Rename(const QString& AFrom, const QString& ATo) const;
    void Report(TCallbackType AType, int32_t AProgress);

    QString FBokkShelfName;
    int32_t FBookShelfReferenceNumber = 0;
    QString FBookShelfDataPath;
    bool FUseBox = false;
    bool FBoxIsKoushu = false;
    int32_t FTargetAlbumCount = 0;
    TCallback FCallback;
    TCloseAlbumProgram FCloseAlbumProgram;
    TRenameDirectory FRenameDirectory;
    TSaveFile FSaveFile;
    QString FFailedMsg;
};
