/*
 * Writes a diagnostic report to the log from a worker thread, section by section. Execute() puts
 * each step behind a Terminated() check and its own exception guard, so a failed step costs one
 * log line and the next one still gets its turn. The folder check works on the disk itself: it
 * creates a missing folder, then tries out a temporary sub-folder and file. The album step
 * switches the shared install selection while it runs and puts it back at the end.
 */
#include "ui/UnitAppEnvironmentChecker.h"

#include "album/UnitOstrabelApplications.h"
#include "album/UnitOstrabelBookShelf.h"
#include "foundation/UnitAppConfig.h"

#include "Log/UnitCorvelLogFile.h"
#include "LongPath/UnitLongPathFunctions.h"
#include "VersionInfo/UnitVersionInfo.h"
#include "platform/CommandLine.h"
#include "platform/SpecialFolders.h"
#include "platform/Stream.h"
#include "platform/SysUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const QString PhotoSubFolder = QStringLiteral("TarvisolPad");
// Puts the install in use back however the album step ends.
class TUseItemRestore {
public:
    // Reads the selection at construction, so the guard must exist before the first SetUseItem()
    // call it is meant to undo.
    explicit TUseItemRestore(TOstrabelApplications& AApps) : FApps(AApps), FItem(AApps.UseItem()) {}
    ~TUseItemRestore() { FApps.SetUseItem(FItem); }

private:
    TOstrabelApplications& FApps;
    TOstrabelAppItem* FItem;
};
} // namespace

TAppEnvironmentChecker::TAppEnvironmentChecker(QObject* AOwner)
    : TAppEnvironmentChecker(OstrabelApplications(), AOwner) {}

// Only a reference to the list is kept, so the list must outlive this object.
TAppEnvironmentChecker::TAppEnvironmentChecker(const TOstrabelApplications& AApplications, QObject* AOwner)
    : TThread(AOwner), FApplications(AApplications) {}

TAppEnvironmentChecker::~TAppEnvironmentChecker() {
    // The run uses this part of the object: it ends first.
    TerminateAndWait();
}

QString TAppEnvironmentChecker::PhotoFolder() {
    return CombinePath(SpecialFolderPath(TSpecialFolder::MyPictures), PhotoSubFolder);
}

void TAppEnvironmentChecker::run() {
    Execute();
}

void TAppEnvironmentChecker::Log(const QString& AText) {
    AddLog(LogCategory, AText);
}

void TAppEnvironmentChecker::LogPair(const QString& AName, const QString& AValue) {
    Log(Format(u"%s : %s", {AName, AValue}));
}

void TAppEnvironmentChecker::Execute() {
    // The outer guard covers the log calls between the steps and those inside the inner handlers.
    // An exception that left the thread's run() would end the whole process.
    try {
        Log(QStringLiteral("started."));
        if (!Terminated()) {
            try {
                CheckAppInfo();
            } catch (const std::exception& e) {
                Log(Format(u"failed check app info.(%s)", {ExceptionMessage(e)}));
            }
        }
        // The flag is read again before each step; a request that arrives during a step takes
        // effect when that step ends.
        if (!Terminated()) {
            Log(Separator);
            Log(QStringLiteral("Data Info"));
            try {
                CheckDirectory(GetAppDataFolder());
            } catch (const std::exception& e) {
                Log(Format(u"failed check data directory.(%s)", {ExceptionMessage(e)}));
            }
        }
        if (!Terminated()) {
            Log(Separator);
            Log(QStringLiteral("Photo Info"));
            try {
                CheckDirectory(PhotoFolder());
            } catch (const std::exception& e) {
                Log(Format(u"failed check photo directory.(%s)", {ExceptionMessage(e)}));
            }
        }
        if (!Terminated()) {
            try {
                CheckOstrabel();
            } catch (const std::exception& e) {
                Log(Format(u"failed check Ostrabel.(%s)", {ExceptionMessage(e)}));
            }
        }
        Log(Separator);
        // A request that arrives during the last step also gives "aborted.", although no step was
        // skipped.
        Log(Terminated() ? QStringLiteral("aborted.") : QStringLiteral("completed."));
    } catch (const std::exception& e) {
        Log(Separator);
        Log(Format(u"failed.(%s)", {ExceptionRaisedText(e)}));
    }
}

void TAppEnvironmentChecker::CheckAppInfo() {
    Log(Separator);
    Log(QStringLiteral("Install Info"));
    const QString exe = ApplicationExeName();
    LogPair(QStringLiteral("directory"), IncludeTrailingPathDelimiter(ExtractFilePath(exe)));
    LogPair(QStringLiteral("ExeName"), ExtractFileName(exe));
    LogPair(QStringLiteral("Version"), GetFileVersionInfoValue(exe, TVersionInfoKey::FileVersion));
}

void TAppEnvironmentChecker::CheckDirectory(const QString& AFolder) {
    LogPair(QStringLiteral("directory"), AFolder);
    if (LongPathDirectoryExists(AFolder))
        Log(QStringLiteral("　→　already exists."));
    else if (LongPathForceDirectories(AFolder))
        Log(QStringLiteral("　→　just created."));
    else
        Log(QStringLiteral("　→　can not create directory."));
    // Looks at the disk again instead of relying on the branch taken above; without the folder
    // both probes below would be pointless.
    if (!LongPathDirectoryExists(AFolder))
        return;
    const QDateTime now = QDateTime::currentDateTime();
    // One stamp, down to the millisecond, serves both probes. mkdir() fails on a name that exists,
    // so with a fixed name a leftover from an earlier run would be reported as a failure.
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd_HHmmss.zzz"));
    const QString testDir = CombinePath(AFolder, QStringLiteral("testDir_") + stamp);
    if (QDir().mkdir(testDir)) {
        Log(QStringLiteral("　　→　succeeded create sub directory."));
        // rmdir() removes only an empty directory, so nothing but the probe itself can go.
        QDir().rmdir(testDir);
    } else {
        Log(QStringLiteral("　　→　failed create sub directory."));
    }
    const QString testFile = CombinePath(AFolder, QStringLiteral("testFile_") + stamp);
    try {
        {
            // The inner block closes the stream before the file is looked up and removed, since
            // Windows can refuse to delete a file that is still open. Writing the path as content
            // tests writing as well as creating.
            rtl::TFileStream stream(testFile, FileMode::fmCreate);
            stream.WriteBuffer(AFolder.toUtf8());
        }
        if (LongPathFileExists(testFile)) {
            Log(QStringLiteral("　　→　succeeded create new file."));
            QFile::remove(testFile);
        } else {
            Log(QStringLiteral("　　→　failed create new file."));
        }
    } catch (const std::exception& e) {
        Log(QStringLiteral("　　→　failed create new file.(%1)").arg(ExceptionMessage(e)));
        // The file may have been created before the write failed. Unwinding has closed the stream
        // by now, and if there is no file remove() just returns false.
        QFile::remove(testFile);
    }
}

void TAppEnvironmentChecker::CheckOstrabel() {
    // The report borrows the install in use while it lists each install's
    // bookshelves; the walk starts only after the report has ended.
    auto& applications = const_cast<TOstrabelApplications&>(FApplications);
    std::vector<TOstrabelAppItem*> items;
    applications.ListupItems(items);
    // Leaves before the guard is made, as no selection has been changed yet.
    if (items.empty())
        return;
    const TUseItemRestore restore(applications);
    // Terminated() is not read in this loop, so once begun the step goes through the whole list,
    // and the destructor waits for it.
    for (TOstrabelAppItem* item : items) {
        try {
            Log(Separator);
            Log(item->Title());
            LogPair(QStringLiteral("directory"), ExtractFilePath(item->AppPath()));
            LogPair(QStringLiteral("ExeName"), ExtractFileName(item->AppPath()));
            LogPair(QStringLiteral("version"),
                    GetFileVersionInfoValue(item->AppPath(), TVersionInfoKey::FileVersion));
            LogPair(QStringLiteral("data"), item->AppDataPath());
            // ListupBookShelfAll() is given no install; the one selected here decides whose
            // bookshelves it lists.
            applications.SetUseItem(item);
            TOstrabelBookShelfList shelves;
            TOstrabelBookShelf::ListupBookShelfAll(shelves);
            for (const auto& shelf : shelves) {
                // A failing bookshelf costs only its own entry. If BookShelfName() throws again in
                // the handler, the outer guard takes over and the rest of this install's
                // bookshelves are skipped.
                try {
                    Log(Separator);
                    LogPair(QStringLiteral("Bks Name"), shelf->BookShelfName());
                    LogPair(QStringLiteral("Bks direcgtory"), shelf->DataFolderPath());
                } catch (const std::exception& e) {
                    Log(Format(u"failed check %s. (%s)", {shelf->BookShelfName(), ExceptionMessage(e)}));
                }
            }
        } catch (const std::exception& e) {
            // The loop goes on with the next install. Should Title() throw here, the exception
            // ends the step and is logged by Execute(), after the guard has restored the
            // selection.
            Log(Format(u"failed check %s. (%s)", {item->Title(), ExceptionMessage(e)}));
        }
    }
}
