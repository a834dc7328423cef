/*
 * Runs one update pass on a worker thread: it connects to the tablet, finds the template folder,
 * reads which types are hidden, copies files whose times differ, rebuilds pictures and passes both
 * type lists to the offer cache. Trouble before the copy loop ends the run as failed, while
 * trouble inside it is logged and the run can still complete. The "info" file links copying and
 * picture building: it is deleted before the first changed file is stored and written after the
 * last picture, so a later run can pick up interrupted work.
 */
#include "kokuban/UnitKokubanTmplUpdator.h"

#include "kokuban/UnitKokubanTmplCache.h"

#include "foundation/UnitAppConfig.h"

#include "Image/UnitJpegUtils.h"
#include "Image/UnitPngImage.h"
#include "Image/UnitResample.h"
#include "Log/UnitCorvelLogFile.h"
#include "WPD/WPDStorage.h"
#include "WPD/WPDWholeFile.h"
#include "platform/Bitmap.h"
#include "platform/DateUtils.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"
#include "platform/Variants.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QMutexLocker>
#include <QSet>
#include <cmath>
#include <memory>

namespace {

namespace Text {
const QString LogCategory = QStringLiteral("TKokubanTmplUpdator");
const QString PnpIdEmpty = QStringLiteral("DevicePnpId is empty.");
const QString NoCallback = QStringLiteral("Callback is not assigned.");
const QString ConnectFailed = QStringLiteral("connect failed.");
const QString DcimMissing = QStringLiteral("DCIMFolder is not found.");
const QString RootMissing = QStringLiteral("RootFolder is not found.");
const QString TmplsMissing = QStringLiteral("TmplsFolder is not found.");
const QString TarvisolMissing = QStringLiteral("\"tarvisol\" folder is not found.");
const QString Pad3TmplsMissing = QStringLiteral("\".kokubantmpl\" folder is not found.");
const QString CannotCreateTmpls = QStringLiteral("can not create KokubanTmpls directory.");
const QString CannotCreateTmpl = QStringLiteral("can not create KokubanTmpl directory.( %s )");
const QString CannotWrite = QStringLiteral("can not write template file.( %s : %s )");
const QString NameRefused = QStringLiteral("file name refused.( %s : %s )");
const QString TooLarge = QStringLiteral("file is larger than %d bytes.( %s : %s )");
const QString ReadFailed = QStringLiteral("read file failed.( %s : %s )");
const QString SameType = QStringLiteral("folder of the same type skipped.( %d : %s )");
const QString CopyStopped = QStringLiteral("CopyKokubanTmpls stopped.(%s raised : %s)");
const QString SetupFailed = QStringLiteral("SetupKokubanTmpl(%s) failed.(%s raised : %s)");
const QString PictureUnreadable = QStringLiteral("the composed picture can not be read.( %s )");
const QString PictureNotWritten = QStringLiteral("the picture can not be written.( %s )");
const QString DateTimeFormat = QStringLiteral("yyyy/mm/dd hh:nn:ss");
} // namespace Text

// The tablet's template folder of each generation.
namespace Pad2 {
const QString Dcim = QStringLiteral("DCIM");
const QString Camera = QStringLiteral("TarvCamera");
const QString Tmpls = QStringLiteral(".kokubanTmpl");
} // namespace Pad2
namespace Pad3 {
const QString Root = QStringLiteral("tarvisol");
const QString Tmpls = QStringLiteral(".kokubantmpl");
} // namespace Pad3

// A local file is up to date when its time is less than this from the tablet's.
constexpr int64_t SameDateMs = 2000;
constexpr int MiddleSide = 500;
constexpr int SmallSide = 200;
// The quality the platform's JPEG image saves with.
constexpr int JpegQuality = 90;

// Per colour, in ordinal order: the front picture, the one used when it is
// missing, and the background.
struct TColorPictures {
    const char16_t* Front;
    const char16_t* FrontFallback;
    const char16_t* Background;
};
// Indexed by int(color), so a new colour needs its row at the matching place. Black and white name
// themselves as fallback, so for them a missing front picture stays missing.
const TColorPictures ColorPictures[KokubanColorCount] = {
    {u"black.png", u"black.png", u"black_background.png"},
    {u"white.png", u"white.png", u"white_background.png"},
    {u"jetblack.png", u"black.png", u"jetblack_background.png"},
    {u"yellow.png", u"white.png", u"yellow_background.png"},
};

QString Join(const QString& folder, const QString& name) {
    return folder + PathDelim + name;
}

QString Join(const QString& folder, const char16_t* name) {
    return Join(folder, QString::fromUtf16(name));
}

// TDateTime counts days, so the difference is multiplied by the milliseconds of a day: 1.5 seconds
// is about 0.00001736 days and comes out as 1500.
bool IsUpToDate(const QString& localPath, TDateTime tabletDate) {
    const QFileInfo local(localPath);
    if (!local.exists() || !local.isFile())
        return false;
    // Whole milliseconds: two seconds apart must not come out as 1999.9999 ms.
    const int64_t differenceMs =
        std::llround(std::abs(QDateTimeToDateTime(local.lastModified()) - tabletDate) * MSecsPerDay);
    // 1999 ms apart still counts as the same file, 2000 ms does not. The difference is absolute,
    // so a local file newer than the tablet's is replaced too.
    return differenceMs < SameDateMs;
}

// The tablet's date as the file's times (its creation time is not the
// platform's to set here).
void SetFileDates(const QString& path, TDateTime date) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QDateTime time = DateTimeToQDateTime(date);
    // This is the time IsUpToDate compares on the next run. A file left with its time of writing
    // would normally look changed and be copied again.
    file.setFileTime(time, QFileDevice::FileModificationTime);
    file.setFileTime(time, QFileDevice::FileAccessTime);
}

bool NeedsPictures(const QString& localFolder) {
    const QString info = Join(localFolder, KokubanTmplFiles::Info);
    if (!FileExists(info))
        return true;
    const TMemIniFile ini(info);
    // A missing version reads as 0, which is below 1, so the pictures are built. Raising
    // PicturesVersion to 2 would make folders marked 1 rebuild without any file being copied.
    return ini.ReadInteger(KokubanTmplFiles::InfoSection, KokubanTmplFiles::InfoVersion, 0) <
           KokubanTmplFiles::PicturesVersion;
}

void RemovePicture(const QString& path) {
    // A picture that is not there is fine; one that cannot be deleted stops the build, because it
    // could later pass for a new one.
    if (FileExists(path) && !DeleteFile(path))
        throw EInOutError(Format(Text::PictureNotWritten, {path}));
}

// The large picture scaled to fit side x side, saved as JPEG.
void SaveFittedPicture(QImage& large, int side, const QString& path) {
    const QSize size = CalcAspectFitSize(side, side, large.width(), large.height());
    QImage picture = NewBitmap24(size.width(), size.height());
    if (picture.isNull())
        throw EInvalidGraphic(Format(Text::PictureNotWritten, {path}));
    ResampleBitmap(large, picture, ResampleFilter::Sinc);
    // The JPEG is made in memory first, so a failed encoding leaves no partial file on disk;
    // SaveWholeFile runs only after the writer succeeded.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(JpegQuality);
    if (!writer.write(picture) || !SaveWholeFile(path, bytes))
        throw EInOutError(Format(Text::PictureNotWritten, {path}));
}

void BuildColorPictures(const QString& folder, TKokubanColor color) {
    const TColorPictures& names = ColorPictures[int(color)];
    QString front = Join(folder, names.Front);
    if (!FileExists(front))
        front = Join(folder, names.FrontFallback);
    const QString back = Join(folder, names.Background);
    const QString large = Join(folder, GetKokubanTmplImageFileName(color, TKokubanImageSize::kisLarge));
    const QString middle = Join(folder, GetKokubanTmplImageFileName(color, TKokubanImageSize::kisMiddle));
    const QString small = Join(folder, GetKokubanTmplImageFileName(color, TKokubanImageSize::kisSmall));
    // An old picture left in place would hide a composition that failed.
    for (const QString& path : {large, middle, small})
        RemovePicture(path);

    // The composed picture goes to disk and is read back from there. As the old file is already
    // gone, a composition that wrote nothing shows up in the loading or decoding below.
    CreateKokubanImage(front, back, large, int(color));
    rtl::TMemoryStream stream;
    stream.LoadFromFile(large);
    QImage picture;
    if (!DecodeJpegToBitmap(stream, picture))
        throw EInvalidGraphic(Format(Text::PictureUnreadable, {large}));
    // Both smaller sizes are scaled from the large picture, not one from the other, so neither
    // inherits the losses of a second scaling and JPEG pass.
    SaveFittedPicture(picture, MiddleSide, middle);
    SaveFittedPicture(picture, SmallSide, small);
}

void WriteInfo(const QString& folder) {
    TMemIniFile ini(Join(folder, KokubanTmplFiles::Info));
    // Drops whatever an existing file held, so only the two entries below remain.
    ini.Clear();
    ini.WriteInteger(KokubanTmplFiles::InfoSection, KokubanTmplFiles::InfoVersion,
                     KokubanTmplFiles::PicturesVersion);
    ini.WriteString(KokubanTmplFiles::InfoSection, KokubanTmplFiles::InfoDateTime,
                    FormatDateTime(Text::DateTimeFormat, Now()));
    // The entries are in memory until this call. Without it there would be no "info", and
    // NeedsPictures would ask for a rebuild on each run.
    ini.UpdateFile();
}

// What the log may show of a tablet name.
QString NameForLog(const QString& name) {
    return TWPDStorage::PlainFileName(name);
}

} // namespace

TKokubanTmplUpdator::TKokubanTmplUpdator(const QString& ADevicePnpId, TCallback ACallback, QObject* AParent)
    : TThread(AParent), FDevicePnpId(ADevicePnpId), FCallback(std::move(ACallback)) {
    SilenceReportsOnTerminate();
}

TKokubanTmplUpdator::~TKokubanTmplUpdator() {
    // The wait has to happen in this destructor: the members that run uses are destroyed before
    // the base class destructor begins.
    TerminateAndWait();
}

QString TKokubanTmplUpdator::FailedMsg() const {
    QMutexLocker lock(&FLock);
    return FFailedMsg;
}

bool TKokubanTmplUpdator::ParseKokubanType(const QString& AName, int32_t& AType) {
    if (AName.isEmpty())
        return false;
    // QString::toInt would also accept a sign or surrounding spaces, so names such as "+12" or
    // "-5" are turned away here, as are digits outside ASCII.
    for (const QChar c : AName) {
        if (c < u'0' || c > u'9')
            return false;
    }
    bool ok = false;
    // "012" gives 12 and "2147483647" still fits, while "2147483648" clears ok. AType is left
    // untouched on failure.
    const int32_t type = AName.toInt(&ok, 10);
    if (!ok)
        return false;
    AType = type;
    return true;
}

void TKokubanTmplUpdator::run() {
    try {
        // Exceptions from outside Execute's own try block, such as those for an empty device id or
        // a missing callback, are caught here: the message is stored but no ctFailed is reported.
        // The choice of template below comes after the final report, so a ctCompleted callback
        // must not count on it yet.
        Execute();
    } catch (const std::exception& e) {
        QMutexLocker lock(&FLock);
        FFailedMsg = ExceptionRaisedText(e);
    }
    // Whatever happened, the built-in or the copied template is chosen anew.
    TKokubanTmpl::CheckUseInnerTmpl();
}

void TKokubanTmplUpdator::Execute() {
    if (FDevicePnpId.isEmpty())
        throw EUpdatorError(Text::PnpIdEmpty);
    if (!FCallback)
        throw EUpdatorError(Text::NoCallback);
    // A thread terminated this early counts as canceled without even a ctStart.
    if (Terminated()) {
        FCanceled = true;
        return;
    }
    Report(TCallbackType::ctStart, 0);
    try {
        TWPDStorage storage(FDevicePnpId);
        bool connected = false;
        // An exception from Connect is treated like a plain refusal, so both end with the same
        // message.
        try {
            connected = storage.Connect();
        } catch (const std::exception&) {
        }
        if (!connected)
            throw EUpdatorError(Text::ConnectFailed);
        const QString tmplsFolderId = FindTmplsFolder(storage);
        ReadNotUseTypes(storage, tmplsFolderId);
        // Published before the long copy, so the offer cache knows the hidden types while files
        // are still being transferred.
        SetNotUseTypes(FNotUseKokubanTypes);
        CopyKokubanTmpls(storage, tmplsFolderId);
        // Reached after a normal end and also after a termination during the copy, then with the
        // types finished so far. If CopyKokubanTmpls throws, this is skipped and the cache keeps
        // its earlier marks.
        SetDownlodedTypes(FDLKokubanTypes);
    } catch (const std::exception& e) {
        {
            // The inner block releases the lock before Report. The callback may ask for FailedMsg
            // on the UI thread while this thread waits in Synchronize, and with the lock still
            // held both would wait forever.
            QMutexLocker lock(&FLock);
            FFailedMsg = ExceptionRaisedText(e);
        }
        Report(TCallbackType::ctFailed, 0);
        return;
    }
    if (Terminated()) {
        FCanceled = true;
        Report(TCallbackType::ctAborted, 0);
    } else {
        Report(TCallbackType::ctCompleted, 0);
    }
}

QString TKokubanTmplUpdator::FindTmplsFolder(TWPDStorage& AStorage) const {
    // Turns an empty id into an exception. Each lookup starts from the id found before it, so the
    // message names the first folder level that is missing.
    const auto require = [](const QString& id, const QString& error) {
        if (id.isEmpty())
            throw EUpdatorError(error);
        return id;
    };
    if (FIsTarvisolPad3) {
        const QString root = require(AStorage.FindRootFolderId(Pad3::Root), Text::TarvisolMissing);
        return require(AStorage.FindSubFolderId(root, Pad3::Tmpls), Text::Pad3TmplsMissing);
    }
    // The path here is DCIM, TarvCamera, .kokubanTmpl; the branch above needs only two levels,
    // tarvisol and .kokubantmpl.
    const QString dcim = require(AStorage.FindRootFolderId(Pad2::Dcim), Text::DcimMissing);
    const QString root = require(AStorage.FindSubFolderId(dcim, Pad2::Camera), Text::RootMissing);
    return require(AStorage.FindSubFolderId(root, Pad2::Tmpls), Text::TmplsMissing);
}

void TKokubanTmplUpdator::ReadNotUseTypes(TWPDStorage& AStorage, const QString& ATmplsFolderId) {
    try {
        for (const auto& object : AStorage.ListupObjects(ATmplsFolderId)) {
            if (object->IsFolder() || !SameText(object->OriginalName(), KokubanTmplFiles::TmplsInfo))
                continue;
            QByteArray bytes;
            // A list that cannot be read, or is empty, is passed over like a missing one; it does
            // not fail the run.
            if (WPDWholeFile::TryReadFile(AStorage, object->ObjectId(), bytes) !=
                    WPDWholeFile::TReadResult::rrRead ||
                bytes.isEmpty())
                continue;
            try {
                const QDomDocument document = ReadKokubanTmplDocument(bytes, KokubanTmplFiles::TmplsInfo);
                for (QDomElement entry = document.documentElement().firstChildElement(); !entry.isNull();
                     entry = entry.nextSiblingElement()) {
                    // The try block is inside the loop so that one entry with a bad id does not
                    // keep the following entries from being read.
                    try {
                        // An entry whose visible attribute reads as false and whose id is 7 adds
                        // type 7. Without the attribute the type stays shown.
                        if (entry.hasAttribute(QStringLiteral("visible")) &&
                            !VarTextToBool(entry.attribute(QStringLiteral("visible"))))
                            FNotUseKokubanTypes.Add(StrToInt(entry.attribute(QStringLiteral("id"))));
                    } catch (const std::exception&) {
                        // An entry that cannot be read hides nothing.
                    }
                }
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
        // Without the list the tablet hides nothing.
    }
}

void TKokubanTmplUpdator::CopyKokubanTmpls(TWPDStorage& AStorage, const QString& ATmplsFolderId) {
    const QString tmplsFolder = GetKokubanTmplsFolder();
    if (!ForceDirectories(tmplsFolder))
        throw EUpdatorError(Text::CannotCreateTmpls);
    // Listed outside the try block: a failure here reaches Execute and ends the run as failed. An
    // exception inside the loop below only stops the copying, and the types already collected are
    // kept.
    const TWPDObjectArray objects = AStorage.ListupObjects(ATmplsFolderId);
    const int n = int(objects.size());
    QSet<int32_t> seen;
    try {
        for (int b = 0; b < n && !Terminated(); ++b) {
            // Adding 0.5 before truncating rounds to the nearest percent: three objects give 33,
            // 67 and 100. The report precedes the work, so 100 means that the last object is being
            // started. With no objects the loop is not entered and nothing is divided by zero.
            Report(TCallbackType::ctInterim, int(std::trunc((b + 1) * 100.0 / n + 0.5)));
            const TWPDObject& object = *objects[size_t(b)];
            int32_t type = 0;
            if (!object.IsFolder() || !ParseKokubanType(object.OriginalName(), type))
                continue;
            // "12" and "012" would both be copied into "12".
            if (seen.contains(type)) {
                AddLog(Text::LogCategory, Format(Text::SameType, {type, NameForLog(object.OriginalName())}));
                continue;
            }
            // Noted before the copy, so a second folder of this type is skipped even when the
            // first one turns out unusable.
            seen.insert(type);
            const QString localFolder = GetKokubanTmplTypeFolder(type);
            const bool copied = CopyKokubanTmplFolder(AStorage, object.ObjectId(), localFolder);
            // The folder may be only partly copied now, so it must not be set up or listed as
            // downloaded. If a file was replaced, "info" was deleted first, and that makes a later
            // run build the pictures.
            if (Terminated())
                break;
            // An unchanged folder with a current "info" counts as ready without further work.
            // Otherwise the type is listed only if its pictures could be built.
            const bool ready = (copied || NeedsPictures(localFolder)) ? SetupKokubanTmpl(localFolder) : true;
            if (ready)
                FDLKokubanTypes.Add(type);
        }
    } catch (const std::exception& e) {
        AddLog(Text::LogCategory, Format(Text::CopyStopped, {ExceptionClassName(e), ExceptionMessage(e)}));
    }
}

bool TKokubanTmplUpdator::CopyKokubanTmplFolder(TWPDStorage& AStorage, const QString& AFolderId,
                                                const QString& ALocalFolder) {
    if (!ForceDirectories(ALocalFolder))
        throw EUpdatorError(Format(Text::CannotCreateTmpl, {ALocalFolder}));
    const QString typeName = ExtractFileName(ALocalFolder);
    bool copied = false;
    for (const auto& object : AStorage.ListupObjects(AFolderId)) {
        if (Terminated())
            break;
        const QString& name = object->OriginalName();
        // Subfolders are not followed, and a file without content never replaces a local one.
        if (object->IsFolder() || object->Size() <= 0 || name.isEmpty())
            continue;
        // A name that is no plain file name would lead out of the type folder.
        if (TWPDStorage::PlainFileName(name) != name) {
            AddLog(Text::LogCategory, Format(Text::NameRefused, {typeName, NameForLog(name)}));
            continue;
        }
        const QString localPath = Join(ALocalFolder, name);
        if (IsUpToDate(localPath, object->Date()))
            continue;
        QByteArray bytes;
        // Inside this switch, break leaves only the switch and goes on to save the file, while
        // continue moves to the next object. A file that is too large or unreadable is therefore
        // skipped, and an earlier local copy stays as it was.
        switch (WPDWholeFile::TryReadFile(AStorage, object->ObjectId(), bytes)) {
        case WPDWholeFile::TReadResult::rrRead:
            break;
        case WPDWholeFile::TReadResult::rrTooLarge:
            AddLog(Text::LogCategory,
                   Format(Text::TooLarge, {WPDWholeFile::MaxWholeFileSize, typeName, name}));
            continue;
        case WPDWholeFile::TReadResult::rrFailed:
            AddLog(Text::LogCategory, Format(Text::ReadFailed, {typeName, name}));
            continue;
        }
        if (bytes.isEmpty())
            continue;
        // The pictures no longer match once a file changed: should the run end
        // before they are built again, the next one builds them.
        if (!copied)
            DeleteFile(Join(ALocalFolder, KokubanTmplFiles::Info));
        QString error;
        // Unlike a failed read, a failed write throws. CopyKokubanTmpls catches it outside its
        // loop, so the remaining folders are not processed in this run.
        if (!SaveWholeFile(localPath, bytes, &error))
            throw EFCreateError(Format(Text::CannotWrite, {localPath, error}));
        // Must follow the save, since writing the file sets its time to now.
        SetFileDates(localPath, object->Date());
        copied = true;
    }
    return copied;
}

bool TKokubanTmplUpdator::SetupKokubanTmpl(const QString& ATmplFolder) {
    const QString xmlPath = Join(ATmplFolder, KokubanTmplFiles::TemplateXml);
    // A folder without the template description is simply not usable; this is no error and is not
    // logged.
    if (!FileExists(xmlPath))
        return false;
    // Errors are logged and become false, so CopyKokubanTmpls goes on with the next folder. Once
    // "info" is removed, a failed build is tried again on the next run.
    try {
        // Until every picture is made again the folder is not ready.
        RemovePicture(Join(ATmplFolder, KokubanTmplFiles::Info));
        const TKokubanTmpl tmpl(xmlPath);
        for (int c = 0; c < KokubanColorCount; ++c) {
            // For a colour the template does not support, nothing is built and existing pictures
            // are not touched.
            if (tmpl.SupportColors().Contains(TKokubanColor(c)))
                BuildColorPictures(ATmplFolder, TKokubanColor(c));
        }
        WriteInfo(ATmplFolder);
        return true;
    } catch (const std::exception& e) {
        AddLog(Text::LogCategory, Format(Text::SetupFailed, {ExtractFileName(ATmplFolder),
                                                             ExceptionClassName(e), ExceptionMessage(e)}));
        return false;
    }
}

void TKokubanTmplUpdator::Report(TCallbackType AType, int AProgress) {
    // Synchronize makes this thread wait until the callback has run, so a slow callback holds up
    // the copying, and no lock the callback may need can be held here.
    Synchronize([this, AType, AProgress] { FCallback(this, AType, AProgress); });
}
