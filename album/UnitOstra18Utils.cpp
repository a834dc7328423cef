/*
 * Lists the version-18 installs known to the shared installs object and grades the module file
 * beside each one by its file version. The work runs in run() on the searcher's own thread, which
 * first fills FAppArray and then sets a status on each item. FAppArray, FFailed and FFailedMsg
 * have no lock, so other threads may read them or take the array only after the thread has ended.
 */
#include "album/UnitOstra18Utils.h"

#include "Log/UnitCorvelLogFile.h"
#include "VersionInfo/UnitVersionInfo.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <utility>

TOstra18AppItem::TOstra18AppItem(const QString& ATitle, const QString& AName, const QString& AVersion,
                                 const QString& AExePath)
    : FAppTitle(ATitle), FAppName(AName), FAppVersion(AVersion), FAppExePath(AExePath) {}

TOstra18AppArray TOstra18Utils::ListupOstra18(const TOstrabelApplications& Applications) {
    std::vector<TOstrabelAppItem*> items;
    Applications.ListupItems(items);
    TOstra18AppArray found;
    for (const TOstrabelAppItem* item : items)
        if (item->MajorVersion() == 18)
            found.push_back(std::make_unique<TOstra18AppItem>(item->Title(), item->Name(), item->Version(),
                                                              item->AppPath()));
    return found;
}

TOstra18Searcher::TOstra18Searcher(const QString& AReferenceVersion,
                                   const TOstrabelApplications& Applications, QObject* Parent)
    : TThread(Parent), FApplications(Applications), FReferenceVersion(AReferenceVersion) {}

TOstra18Searcher::~TOstra18Searcher() {
    // Waits here, while the members still exist, because run() writes to them until it returns.
    TerminateAndWait();
}

bool TOstra18Searcher::NeedUpdate() const {
    return std::any_of(FAppArray.begin(), FAppArray.end(), [](const auto& item) {
        return item->UpdateStatus() == TOstra18UpdateStatus::gusNeedUpdate;
    });
}

TOstra18AppArray TOstra18Searcher::ReleaseAppItemArray() {
    // std::exchange leaves a truly empty vector, so NeedUpdate answers false afterwards.
    return std::exchange(FAppArray, {});
}

TOstra18UpdateStatus TOstra18Searcher::CheckJacicDll(const QString& AExePath,
                                                     const QString& AReferenceVersion) {
    const QString modulePath = ExtractFilePath(AExePath) + Ostra18Names::JacicDllName;
    // A missing module stays unknown, so it does not make NeedUpdate true.
    if (!FileExists(modulePath))
        return TOstra18UpdateStatus::gusUnknown;
    const QString version = GetFileVersionInfoValue(modulePath, TVersionInfoKey::FileVersion);
    return IsOlderVersion(version, AReferenceVersion) ? TOstra18UpdateStatus::gusNeedUpdate
                                                      : TOstra18UpdateStatus::gusAlreadyUpdated;
}

void TOstra18Searcher::run() {
    try {
        FAppArray = TOstra18Utils::ListupOstra18(FApplications);
        // If a check raises, the items after it keep gusUnknown and the list stays available
        // beside the failure text.
        for (const auto& item : FAppArray)
            item->SetUpdateStatus(CheckJacicDll(item->AppExePath(), FReferenceVersion));
    } catch (const std::exception& e) {
        FFailed = true;
        FFailedMsg = ExceptionRaisedText(e);
        AddErrorLog(QStringLiteral("TOstra18Searcher"), e);
    }
}
