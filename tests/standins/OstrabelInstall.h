#pragma once
// The album program as the system finds it on disk: what its installer
// leaves (an uninstall entry in the registry stand-in, the install folder with
// "QVADRIM.EXE" carrying a version resource, "Profile.dat", the
// authenticity module) and what the album program writes into its data
// folder (bookshelf folders with "BKSPROF.DAT" and "KOUJI.XML", album folders
// with "MMalbum" and "kphotoInf.ini").
//
// What the system takes from the album program (version 15 and later) and
// its album builder, and what their stand-ins answer:
// - installs: uninstall sub-keys whose name holds "Tarvisol" and "Ostrabel",
//   with "DisplayName" (the edition in it) and "UninstallString" (a path in
//   the install folder, maybe quoted); the executable's "FileVersion" and
//   "ProductName";
// - "Profile.dat" [common]: "CHECKED" = "1" moves the data to the user's
//   folder, "RootDir" names another data folder;
// - the data folder: one sub-folder per bookshelf ("BKSPROF.DAT",
//   "KOUJI.XML", "BOXPROF.DAT", "NetProf.dat" naming the PCs that use or lock
//   it), one sub-folder per album ("MMalbum", "kphotoInf.ini"); the
//   classification masters as Access tables in the bookshelf and in the
//   install folder, read only;
// - its windows: the bookshelf window (title holding "Ostrabel", the
//   bookshelf name after " - "), the kouji list "工事一覧", the dialogs "情報",
//   "本棚バックアップ促進" and "質問", and its wizard window;
// - its registered window messages: Select (posted) brings up the kouji
//   selection; QueryDropKaisou and DoDropKaisou (sent) answer the drop
//   acknowledgement when they accept, DoDropKaisou creating the album that the
//   clipboard describes in the format "TarvisolKoujiKaisouClipboard"; AddPhoto
//   (sent with the photo count) adds the photos listed on the clipboard and
//   answers 0 on success;
// - the album builder "OstraAlbumBuilder.exe": "-makeAlbumRoot" with
//   "-makeAlbumName" creates an album folder in a bookshelf, "-addPhotoAlbumRoot"
//   with "-addPhotoCsv" registers files already copied into an album folder;
//   exit code 0 is success.
// The system writes for it a photo-information ".xml" and a comment ".txt"
// beside each photo to register, renumbered album folders with a new
// "BOXPROF.DAT", and new bookshelf folders with their files. The running
// album program and its builder get their stand-ins with the album control
// and the registration; this unit builds what lies on disk.

#include "platform/Encoding.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace standins {

// A PE image whose version resource (Japanese, UTF-16) holds these strings.
QByteArray VersionedExecutable(const QString& fileVersion, const QString& productName = QString());

struct TOstrabelInstallSpec {
    QString KeyName = QStringLiteral("{Tarvisol Ostrabel 18}");
    QString DisplayName = QStringLiteral("Ostrabel 18 Professional");
    QString FileVersion = QStringLiteral("18.0.0.0");
    QString ProductName = QStringLiteral("Ostrabel");
};

// One install: its folder with "QVADRIM.EXE" and its uninstall entry, whose
// "UninstallString" is the quoted path of an uninstaller in the folder.
class TOstrabelInstall {
public:
    TOstrabelInstall(const QString& folder, const TOstrabelInstallSpec& spec = {});

    const QString& Folder() const { return FFolder; }
    QString ExePath() const;

    // "Profile.dat" in folder (the install folder when empty): section
    // [common] with these values, in the system code page.
    void WriteProfile(const QList<std::pair<QString, QString>>& values,
                      const QString& folder = QString()) const;
    // "JACIC_CheckHash.dll" beside the executable with this file version.
    void WriteJacicModule(const QString& fileVersion) const;
    // The per-user data folder that "CHECKED=1" selects for this install.
    QString UserDataFolder() const;

    // An uninstall entry as the installer writes it.
    static void WriteUninstallEntry(const QString& keyName, const QString& displayName,
                                    const QString& uninstallString);

private:
    QString FFolder;
};

// File contents as the album program writes them.
namespace OstrabelFiles {
// "BKSPROF.DAT": "[common]" and "bksname=", plus extra lines.
QByteArray BksProf(const QString& name, const TEncoding* encoding, const QStringList& extraLines = {});
// "KOUJI.XML" with the elements under the root "工事情報", in order.
QByteArray KoujiXml(const QList<std::pair<QString, QString>>& elements, const TEncoding* encoding);
// "MMalbum": marker (five bytes), header, the 256-byte name field and a trailer.
QByteArray MMalbum(const QString& name, bool unicode, const QByteArray& marker = "MMabm");
inline constexpr qsizetype MMalbumNameOffset = 12;
inline constexpr qsizetype MMalbumNameSize = 256;
// "kphotoInf.ini": section ALBUMXML, keys "0", "1", ... for the lines, UTF-16LE with its mark.
QByteArray KPhotoInf(const QStringList& lines);
} // namespace OstrabelFiles

struct TAlbumSpec {
    QString FolderName;
    QString Name;
    QStringList KaisouLines; // no "kphotoInf.ini" when empty
    bool Unicode = true;
};

// A bookshelf folder "data<n>" under the data folder.
QString AddBookShelf(const QString& dataFolder, const QString& folderName, const QString& name, int kijunNo,
                     const QList<std::pair<QString, QString>>& moreKoujiElements = {});
// An album folder in a bookshelf folder.
QString AddAlbum(const QString& bookShelfFolder, const TAlbumSpec& album);

} // namespace standins
