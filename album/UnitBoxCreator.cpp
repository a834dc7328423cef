/*
 * Puts the album folders of a bookshelf into box order and writes the box file that describes the
 * result. Execute reads each album folder, stores the photo counts in the work log and, when boxes
 * are used, has ArrangeBoxes place the newest albums and renumber the folders. The boxes point to
 * albums by their position in the list, and that position becomes the folder number, so the folder
 * names and the box file must change together. If a rename or the save fails, the renames are
 * taken back as far as possible and run() reports the failure.
 */
#include "album/UnitBoxCreator.h"

#include "Log/UnitCorvelLogFile.h"
#include "album/UnitOstrabelBookShelf.h"
#include "album/UnitOstrabelControl.h"
#include "album/UnitOstrabelLog.h"
#include "platform/Encoding.h"
#include "platform/IniFile.h"
#include "platform/SysUtils.h"

#include <QDir>
#include <algorithm>
#include <climits>
#include <map>

namespace {

using namespace BoxProfNames;

constexpr int ColorCount = 5;
const QString TempSuffix = QStringLiteral("-temp");

// The box number of a section named "BOX<n>" as Format("BOX%d") writes it; 0 for any other name.
int32_t BoxNumberOf(const QString& ASection) {
    // The head may be in any case, but a leading zero is refused: "BOX12" gives 12, "BOX012" gives
    // 0.
    if (!ASection.startsWith(BoxSectionHead, Qt::CaseInsensitive))
        return 0;
    const QString digits = ASection.mid(BoxSectionHead.size());
    if (digits.isEmpty() || digits.front() == u'0' ||
        !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return 0;
    // Digits alone can still exceed the range of an int; toInt then fails and the name counts as
    // no box.
    bool ok = false;
    const int32_t number = digits.toInt(&ok);
    return ok ? number : 0;
}

// The colour counter that the next new box continues from: the last box's
// colour minus 1. A colour outside 1 to 5 starts the count again, so a new box
// never gets one.
int ColorCounterAfter(const TBoxCreator::TBoxList& ABoxes) {
    if (ABoxes.empty())
        return 0;
    // Undoes the step in ArrangeAlbums, which raises the counter and takes counter % 5 + 1. Last
    // colour 3 gives 2, then 3, and the new box gets 4; last colour 5 gives 4, then 5, and the new
    // box gets 1.
    const int32_t color = ABoxes.back().ColorIndex;
    return color >= 1 && color <= ColorCount ? color - 1 : 0;
}

} // namespace

// ---- TBoxCreator::TAlbum

QString TBoxCreator::TAlbum::DirectoryName() const {
    // The closing delimiter is removed first, as the file name of a path ending in one is empty.
    return ExtractFileName(ExcludeTrailingPathDelimiter(SourcePath));
}

int32_t TBoxCreator::TAlbum::AlbumIndex() const {
    // A folder name that is not a number gives -1, which sorts before folder 0.
    return StrToIntDef(DirectoryName(), -1);
}

// Built from DestPath, so that must be set first: the album going to folder "3" passes through
// "3-temp".
QString TBoxCreator::TAlbum::TempPath() const {
    return ExcludeTrailingPathDelimiter(DestPath) + TempSuffix;
}

// ---- TBoxCreator

TBoxCreator::TBoxCreator(QObject* AParent)
    : TThread(AParent), FCloseAlbumProgram(CloseOstrabelApp), FRenameDirectory(RenameFile),
      FSaveFile(
          [](const QString& fileName, const QByteArray& bytes) { return SaveWholeFile(fileName, bytes); }) {
    SilenceReportsOnTerminate();
}

TBoxCreator::~TBoxCreator() {
    TerminateAndWait();
}

// False both when the bookshelf is not found and when it has no box file yet.
bool TBoxCreator::BoxExists(const QString& ABookShelfName) {
    const QString folder = FindBookShelfDataPath(ABookShelfName);
    return !folder.isEmpty() && FileExists(CombinePath(folder, FileName));
}

TBoxCreator::TAlbumBoxType TBoxCreator::AlbumBoxType(int32_t AReferenceNumber, bool ABoxIsKoushu) {
    if (!TOstrabelBookShelf::IsCals(AReferenceNumber))
        return TAlbumBoxType::abtNormal;
    // Tested before ABoxIsKoushu, so that flag has no effect on an Eizen bookshelf.
    if (TOstrabelBookShelf::IsEizen(AReferenceNumber))
        return TAlbumBoxType::abtCalsEizen;
    return ABoxIsKoushu ? TAlbumBoxType::abtCalsKoushu : TAlbumBoxType::abtCalsKubun;
}

TBoxCreator::TAlbum TBoxCreator::MakeAlbum(const QString& APath, const TOstrabelAlbum& AAlbum,
                                           TAlbumBoxType AType) {
    TAlbum album;
    album.AlbumName = AAlbum.AlbumName();
    album.SourcePath = APath;
    // The type decides which hierarchy line, counted from 0, names the box. In the three CALS
    // types the album's own name serves as the sub-box.
    switch (AType) {
    case TAlbumBoxType::abtNormal:
        album.FirstName = AAlbum.GetKaisouLine(0);
        album.SecondName = AAlbum.GetKaisouLine(1);
        break;
    case TAlbumBoxType::abtCalsKubun:
        album.FirstName = AAlbum.GetKaisouLine(1);
        album.SecondName = AAlbum.AlbumName();
        break;
    case TAlbumBoxType::abtCalsKoushu:
        album.FirstName = AAlbum.GetKaisouLine(2);
        album.SecondName = AAlbum.AlbumName();
        break;
    case TAlbumBoxType::abtCalsEizen:
        album.FirstName = AAlbum.GetKaisouLine(0);
        album.SecondName = AAlbum.AlbumName();
        break;
    }
    return album;
}

std::vector<TBoxCreator::TAlbum> TBoxCreator::CollectAlbums(const QString& ABookShelfFolder,
                                                            TAlbumBoxType AType) {
    std::vector<TAlbum> albums;
    for (const QString& folder : ListSubFolders(ABookShelfFolder)) {
        TOstrabelAlbum album;
        album.LoadAlbumData(folder);
        // A folder whose data gives no album name is not treated as an album.
        if (!album.AlbumName().isEmpty())
            albums.push_back(MakeAlbum(folder, album, AType));
    }
    return albums;
}

int32_t TBoxCreator::CountPhotos(const QString& AFolder) {
    // Only files directly in the folder count, and only by their extension, in any case.
    const QFileInfoList files = QDir(AFolder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    return int32_t(std::count_if(files.begin(), files.end(), [](const QFileInfo& file) {
        const QString suffix = file.suffix();
        return suffix.compare(u"jpg", Qt::CaseInsensitive) == 0 ||
               suffix.compare(u"jpeg", Qt::CaseInsensitive) == 0;
    }));
}

TBoxCreator::TBoxList TBoxCreator::ReadBoxData(const TMemIniFile& AIni) {
    const int32_t count = AIni.ReadInteger(CommonSection, BoxCount, 0);
    // Only the sections that are there are looked at, so a huge count costs nothing.
    rtl::TStringList sections;
    AIni.ReadSections(sections);
    // The map puts the boxes in number order whatever their order in the file, so BOX2 comes
    // before BOX10. Numbers above the stored count are left out.
    std::map<int32_t, QString> boxSections;
    for (const QString& section : sections) {
        const int32_t number = BoxNumberOf(section);
        if (number >= 1 && number <= count)
            boxSections.emplace(number, section);
    }
    TBoxList boxes;
    for (const auto& [number, section] : boxSections) {
        TBoxData box;
        box.BoxName = AIni.ReadString(section, Name, QString());
        // A missing value reads as -1, and ArrangeAlbums then gives the box no albums.
        box.AlbumCount = AIni.ReadInteger(section, AlbumCount, -1);
        box.StartIndex = AIni.ReadInteger(section, StartIndex, -1);
        box.ColorIndex = AIni.ReadInteger(section, Color, -1);
        boxes.push_back(box);
    }
    return boxes;
}

TBoxCreator::TBoxList TBoxCreator::LoadBoxProf(const QString& ABookShelfFolder) {
    const QString fileName = CombinePath(ABookShelfFolder, FileName);
    // A bookshelf without a box file starts with no boxes.
    if (!FileExists(fileName))
        return {};
    const TMemIniFile ini(fileName);
    return ReadBoxData(ini);
}

// The sections are numbered anew from 1, so a gap closes: boxes read from BOX1 and BOX3 are
// written as BOX1 and BOX2. The ini has no file name and serves only to make the bytes.
QByteArray TBoxCreator::BoxProfBytes(const TBoxList& ABoxes) {
    TMemIniFile ini(QString(), TEncoding::Unicode());
    ini.WriteString(VersionSection, Version, VersionValue);
    ini.WriteInteger(CommonSection, BoxCount, int32_t(ABoxes.size()));
    int number = 0;
    for (const TBoxData& box : ABoxes) {
        const QString section = Format(u"BOX%d", {++number});
        ini.WriteString(section, Name, box.BoxName);
        ini.WriteInteger(section, AlbumCount, box.AlbumCount);
        ini.WriteInteger(section, StartIndex, box.StartIndex);
        ini.WriteInteger(section, Color, box.ColorIndex);
    }
    return ini.ToBytes();
}

// Sorts the albums by folder number, links the existing ones to their boxes, then places the last
// ATargetAlbumCount albums one by one. Each album's BoxData points into ABoxes, so TBoxList must
// keep its elements in place when one is added.
void TBoxCreator::ArrangeAlbums(std::vector<TAlbum>& AAlbums, TBoxList& ABoxes, int32_t ATargetAlbumCount) {
    // Folders without a number keep their listing order in front.
    std::stable_sort(AAlbums.begin(), AAlbums.end(),
                     [](const TAlbum& a, const TAlbum& b) { return a.AlbumIndex() < b.AlbumIndex(); });

    const int64_t albumCount = int64_t(AAlbums.size());
    for (TBoxData& box : ABoxes) {
        // A box whose range does not fit the list is skipped but stays in ABoxes. The sum is taken
        // in 64 bits so that large values from the file cannot overflow.
        if (box.StartIndex < 0 || box.AlbumCount < 0 || int64_t(box.StartIndex) + box.AlbumCount > albumCount)
            continue;
        for (int32_t i = 0; i < box.AlbumCount; ++i)
            AAlbums[size_t(box.StartIndex + i)].BoxData = &box;
    }

    int colorCounter = ColorCounterAfter(ABoxes);

    // The new albums are those with the highest folder numbers: with 10 albums and a target of 3,
    // the last three. A negative target becomes 0, and one that is too large takes the whole list.
    const size_t newCount = size_t(std::clamp<int64_t>(ATargetAlbumCount, 0, albumCount));
    std::vector<TAlbum> newAlbums(std::make_move_iterator(AAlbums.end() - ptrdiff_t(newCount)),
                                  std::make_move_iterator(AAlbums.end()));
    AAlbums.erase(AAlbums.end() - ptrdiff_t(newCount), AAlbums.end());

    for (TAlbum& album : newAlbums) {
        // An album without a sub-box name goes to the end and belongs to no box.
        if (album.SecondName.isEmpty()) {
            AAlbums.push_back(std::move(album));
            continue;
        }
        // Searching from the back finds the last album of the box, so the new one joins at its
        // end. Albums placed earlier in this loop are found too.
        const auto found = std::find_if(AAlbums.rbegin(), AAlbums.rend(), [&](const TAlbum& placed) {
            return placed.BoxData && placed.BoxData->BoxName == album.FirstName;
        });
        if (found != AAlbums.rend()) {
            // With five albums and a match at index 2, rend minus found is 3, the index just
            // behind it.
            const int32_t position = int32_t(AAlbums.rend() - found); // right after the found album
            // Taken before the insert, which makes found invalid.
            TBoxData* box = found->BoxData;
            album.BoxData = box;
            AAlbums.insert(AAlbums.begin() + position, std::move(album));
            // If box A holds positions 0 to 2 and box B starts at 3, the insert at 3 gives A four
            // albums and moves B's start to 4.
            ++box->AlbumCount;
            // The boxes behind the new album start one later; a box
            // without a position keeps it.
            for (TBoxData& other : ABoxes)
                if (&other != box && other.StartIndex >= position && other.StartIndex < INT32_MAX)
                    ++other.StartIndex;
            continue;
        }
        ++colorCounter;
        // The size before the push below is the position the album will get, so the box must be
        // made first. FirstName is also still needed here, before the album is moved.
        ABoxes.push_back(
            TBoxData{album.FirstName, int32_t(AAlbums.size()), 1, colorCounter % ColorCount + 1});
        album.BoxData = &ABoxes.back();
        AAlbums.push_back(std::move(album));
    }
}

// Throws on failure, which starts the way back in RenumberAlbums. That way back calls
// FRenameDirectory directly, so one failure there does not stop the others.
void TBoxCreator::Rename(const QString& AFrom, const QString& ATo) const {
    if (!FRenameDirectory(AFrom, ATo))
        throw EBoxCreatorError(Format(u"rename directory failed. (%s to %s)", {AFrom, ATo}));
}

// Renames in two rounds, because a target number may still be in use by another album. To swap
// folders 0 and 1, both first get "-temp" names, which frees the numbers, and then take their new
// ones.
void TBoxCreator::RenumberAlbums(std::vector<TAlbum>& AAlbums, const std::function<void()>& AAfterRenames) {
    for (size_t i = 0; i < AAlbums.size(); ++i)
        AAlbums[i].DestPath = CombinePath(FBookShelfDataPath, QString::number(i));
    try {
        for (TAlbum& album : AAlbums) {
            Rename(album.SourcePath, album.TempPath());
            // Set only after the rename has worked, so the way back touches only folders that
            // really moved.
            album.RenameTemp = true;
        }
        for (TAlbum& album : AAlbums) {
            Rename(album.TempPath(), album.DestPath);
            album.RenameDest = true;
        }
        AAfterRenames();
    } catch (...) {
        // As far as the file system lets us: a folder that cannot go back stays where it is.
        for (const TAlbum& album : AAlbums)
            if (album.RenameDest)
                FRenameDirectory(album.DestPath, album.TempPath());
        // Runs after the loop above has given all final names back, since a source name may be the
        // final name of another album.
        for (const TAlbum& album : AAlbums)
            if (album.RenameTemp)
                FRenameDirectory(album.TempPath(), album.SourcePath);
        // Passed on so that run() reports the failure even when the folders are back in place.
        throw;
    }
}

void TBoxCreator::ArrangeBoxes(std::vector<TAlbum>& AAlbums) {
    // No stop request is checked from here on, so folders and box file are not left half changed
    // by one. The boxes must live until the bytes are made, as the albums point to them.
    TBoxList boxes = LoadBoxProf(FBookShelfDataPath);
    ArrangeAlbums(AAlbums, boxes, FTargetAlbumCount);
    // Made before any folder moves, so a box name the file cannot hold stops the ordering early.
    const QByteArray bytes = BoxProfBytes(boxes);
    const QString fileName = CombinePath(FBookShelfDataPath, FileName);
    RenumberAlbums(AAlbums, [&] {
        // The boxes belong to the new folder numbers: without them the renames go back.
        if (!FSaveFile(fileName, bytes))
            throw EBoxCreatorError(Format(u"write %s failed.", {fileName}));
    });
}

void TBoxCreator::WriteWorkLog(const std::vector<TAlbum>& AAlbums) const {
    try {
        TOstrabelLog log(FBokkShelfName);
        // Reads the photos through SourcePath, so it has to run before ArrangeBoxes renames the
        // folders.
        for (const TAlbum& album : AAlbums)
            log.SetPhotoCount(album.AlbumName, CountPhotos(album.SourcePath));
        log.SaveLog();
    } catch (const std::exception&) {
        // The work log never fails the ordering.
    }
}

void TBoxCreator::Report(TCallbackType AType, int32_t AProgress) {
    // Once a termination is requested, the wizard no longer listens.
    if (!FCallback || Terminated())
        return;
    Synchronize([&] { FCallback(this, AType, AProgress); },
                LastUnlessOneOf(AType, {TCallbackType::bcctStarted, TCallbackType::bcctInterrim}));
}

// A stop request is checked between the steps and simply returns, without a closing report.
// Missing inputs throw, and run() reports them.
void TBoxCreator::Execute() {
    if (FBokkShelfName.isEmpty())
        throw EBoxCreatorError(QStringLiteral("BookShelfName is empty."));
    if (!DirectoryExists(FBookShelfDataPath))
        throw EBoxCreatorError(QStringLiteral("BookShelf data directory is not exists.."));
    // The album program is ended before the albums are read and their folders renamed. Without
    // boxes nothing is renamed, and it may stay open.
    if (FUseBox) {
        if (!FCloseAlbumProgram)
            throw EBoxCreatorError(QStringLiteral("The album program cannot be ended."));
        FCloseAlbumProgram();
    }
    if (Terminated())
        return;
    Report(TCallbackType::bcctStarted, 0);
    if (Terminated())
        return;
    std::vector<TAlbum> albums =
        CollectAlbums(FBookShelfDataPath, AlbumBoxType(FBookShelfReferenceNumber, FBoxIsKoushu));
    if (Terminated())
        return;
    WriteWorkLog(albums);
    if (Terminated())
        return;
    // Without boxes the run only reads the albums and writes the work log.
    if (FUseBox)
        ArrangeBoxes(albums);
    Report(TCallbackType::bcctFinished, 100);
}

void TBoxCreator::run() {
    try {
        Execute();
    } catch (const std::exception& e) {
        // Set before Report, so the callback can already read it.
        FFailedMsg = ExceptionRaisedText(e);
        AddErrorLog(QStringLiteral("TBoxCreator"), e);
        Report(TCallbackType::bcctFailed, 0);
    }
}
