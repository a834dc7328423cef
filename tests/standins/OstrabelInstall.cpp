/*
 * Writes the on-disk and registry traces of an installed album program, so that code searching for
 * an install, its bookshelves and its albums finds realistic input. Constructing the install
 * object creates the folder, a versioned executable and an uninstall entry; its other methods add
 * files to that folder or derive paths from it. The OstrabelFiles functions only build bytes,
 * which AddBookShelf and AddAlbum then write. AddAlbum takes the folder that AddBookShelf returns,
 * so the bookshelf comes first.
 */
#include "standins/OstrabelInstall.h"

#include "PeImageBuilder.h"
#include "TestSupport.h"
#include "platform/Registry.h"
#include "platform/SpecialFolders.h"

#include <QDir>
#include <stdexcept>

namespace standins {

namespace {

const QString UninstallKey = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");
// Language in the low word, code page in the high word; the shift binds before the OR, giving
// 0x04B00411. The string table key in VersionedExecutable spells the same pair language first,
// "041104b0", so the two must change together.
constexpr uint32_t JapaneseUnicode = 0x0411 | 0x04B0u << 16;
const QString LineBreak = QStringLiteral("\r\n");

// The encoding's preamble goes in front of the whole text, so callers pass a complete file, never
// a fragment. The encoding must not be null.
QByteArray Encode(const QString& text, const TEncoding* encoding) {
    return encoding->GetPreamble() + encoding->GetBytes(text);
}

// The XML declaration has to name the encoding that Encode really uses; any kind other than ANSI
// or UTF-8 is declared as UTF-16.
QString XmlEncodingName(const TEncoding* encoding) {
    switch (encoding->EncodingKind()) {
    case TEncoding::Kind::Ansi:
        return QStringLiteral("Shift_JIS");
    case TEncoding::Kind::Utf8:
        return QStringLiteral("UTF-8");
    default:
        return QStringLiteral("UTF-16");
    }
}

} // namespace

QByteArray VersionedExecutable(const QString& fileVersion, const QString& productName) {
    petest::TVersionSpec spec;
    spec.Translations = {JapaneseUnicode};
    spec.Tables = {{QStringLiteral("041104b0"),
                    {{QStringLiteral("CompanyName"), QStringLiteral("Orvan Solutions")},
                     {QStringLiteral("FileVersion"), fileVersion},
                     {QStringLiteral("ProductName"), productName}}}};
    return petest::BuildPe({false, petest::VersionBlock(spec)}).Bytes;
}

TOstrabelInstall::TOstrabelInstall(const QString& folder, const TOstrabelInstallSpec& spec)
    : FFolder(folder) {
    QDir().mkpath(folder);
    testsupport::WriteFileBytes(ExePath(), VersionedExecutable(spec.FileVersion, spec.ProductName));
    // The quotes are part of the stored value, keeping a folder with spaces in one piece: "C:/My
    // Apps/unins000.exe". Only the entry is written; no uninstaller file is created here.
    WriteUninstallEntry(spec.KeyName, spec.DisplayName, u'"' + folder + QStringLiteral("/unins000.exe\""));
}

QString TOstrabelInstall::ExePath() const {
    return FFolder + QStringLiteral("/QVADRIM.EXE");
}

void TOstrabelInstall::WriteProfile(const QList<std::pair<QString, QString>>& values,
                                    const QString& folder) const {
    QString text = QStringLiteral("[common]") + LineBreak;
    for (const auto& [name, value] : values)
        text += name + u'=' + value + LineBreak;
    // An empty folder argument means the install folder itself.
    testsupport::WriteFileBytes((folder.isEmpty() ? FFolder : folder) + QStringLiteral("/Profile.dat"),
                                Encode(text, TEncoding::ANSI()));
}

void TOstrabelInstall::WriteJacicModule(const QString& fileVersion) const {
    testsupport::WriteFileBytes(FFolder + QStringLiteral("/JACIC_CheckHash.dll"),
                                VersionedExecutable(fileVersion, QStringLiteral("JACIC CheckHash")));
}

QString TOstrabelInstall::UserDataFolder() const {
    QString key = FFolder;
    // Each character that a file name cannot hold becomes "0", so the whole install path serves as
    // one folder name: "C:/Apps/Album" gives "C00Apps0Album". The folder is not created here.
    for (QChar& c : key)
        if (QStringView(u"\"*?\\/:<>|").contains(c))
            c = u'0';
    return SpecialFolderPath(TSpecialFolder::AppData) + QStringLiteral("/Orvan Solutions/VADRIM/") + key;
}

void TOstrabelInstall::WriteUninstallEntry(const QString& keyName, const QString& displayName,
                                           const QString& uninstallString) {
    TRegistry registry(TRootKey::HKEY_LOCAL_MACHINE);
    // The true argument lets a missing key be created; failure throws, which also aborts the
    // constructor.
    if (!registry.OpenKey(UninstallKey + u'\\' + keyName, true))
        throw std::runtime_error("cannot create the uninstall entry");
    registry.WriteString(QStringLiteral("DisplayName"), displayName);
    registry.WriteString(QStringLiteral("UninstallString"), uninstallString);
}

namespace OstrabelFiles {

QByteArray BksProf(const QString& name, const TEncoding* encoding, const QStringList& extraLines) {
    QString text =
        LineBreak + QStringLiteral("[common]") + LineBreak + QStringLiteral("bksname=") + name + LineBreak;
    for (const QString& line : extraLines)
        text += line + LineBreak;
    return Encode(text, encoding);
}

QByteArray KoujiXml(const QList<std::pair<QString, QString>>& elements, const TEncoding* encoding) {
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>").arg(XmlEncodingName(encoding)) +
                   LineBreak + QStringLiteral("<工事情報>") + LineBreak;
    for (const auto& [tag, value] : elements)
        text += QStringLiteral("\t<%1>%2</%1>").arg(tag, value) + LineBreak;
    text += QStringLiteral("</工事情報>") + LineBreak;
    return Encode(text, encoding);
}

QByteArray MMalbum(const QString& name, bool unicode, const QByteArray& marker) {
    // The layout has fixed offsets: 5 marker bytes and 7 header bytes put the name at offset 12,
    // in a field of MMalbumNameSize bytes. Shorter markers and names are padded with zeros, longer
    // ones cut.
    QByteArray bytes = marker.left(5).leftJustified(5, '\0');
    // The explicit length is needed because the literal contains zero bytes; without it the array
    // would end after the first byte and shift the name.
    bytes += QByteArray("\x08\x00\x01\x00\x00\x00\x00", 7); // header words the system does not read
    QByteArray field = unicode ? testsupport::Utf16Le(name) : TEncoding::ANSI()->GetBytes(name);
    // The limit counts encoded bytes, not characters, so a UTF-16 name uses at least two per
    // character.
    bytes += field.left(MMalbumNameSize).leftJustified(MMalbumNameSize, '\0');
    bytes += QByteArray(32, '\xA5'); // the album program's other settings
    return bytes;
}

QByteArray KPhotoInf(const QStringList& lines) {
    QString text = QStringLiteral("[ALBUMXML]") + LineBreak;
    // Keys count up from 0 in list order: two lines become "0=..." and "1=...".
    for (qsizetype i = 0; i < lines.size(); ++i)
        text += QString::number(i) + u'=' + lines[i] + LineBreak;
    return Encode(text, TEncoding::Unicode());
}

} // namespace OstrabelFiles

QString AddBookShelf(const QString& dataFolder, const QString& folderName, const QString& name, int kijunNo,
                     const QList<std::pair<QString, QString>>& moreKoujiElements) {
    const QString folder = dataFolder + u'/' + folderName;
    QDir().mkpath(folder);
    testsupport::WriteFileBytes(folder + QStringLiteral("/BKSPROF.DAT"),
                                OstrabelFiles::BksProf(name, TEncoding::Unicode()));
    QList<std::pair<QString, QString>> elements{{QStringLiteral("電子納品基準案"), QString::number(kijunNo)},
                                                {QStringLiteral("工事名称"), name}};
    // Appended, not merged: an extra element with a tag already present gives a second element
    // after the first.
    elements += moreKoujiElements;
    testsupport::WriteFileBytes(folder + QStringLiteral("/KOUJI.XML"),
                                OstrabelFiles::KoujiXml(elements, TEncoding::Unicode()));
    return folder;
}

QString AddAlbum(const QString& bookShelfFolder, const TAlbumSpec& album) {
    const QString folder = bookShelfFolder + u'/' + album.FolderName;
    QDir().mkpath(folder);
    testsupport::WriteFileBytes(
        folder + QStringLiteral("/MMalbum"),
        OstrabelFiles::MMalbum(album.Name, album.Unicode,
                               album.Unicode ? QByteArray("MMabm") : QByteArray("ALBUM")));
    // Without lines no file is written at all, rather than one with an empty section.
    if (!album.KaisouLines.isEmpty())
        testsupport::WriteFileBytes(folder + QStringLiteral("/kphotoInf.ini"),
                                    OstrabelFiles::KPhotoInf(album.KaisouLines));
    return folder;
}

} // namespace standins
