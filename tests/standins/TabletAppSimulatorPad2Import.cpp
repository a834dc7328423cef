// The second-generation app takes new blackboards in by itself from its
// import folder DCIM/TarvCamera/.template/.inport: each whole blackboard
// record (".kd") or CALS blackboard file (".json") is read, and the app then
// removes it and the mamezu picture it names beside it. Files still
// travelling under their temporary send name are not looked at.

#include "TabletAppSimulator.h"

#include "WPD/WPDStorage.h"
#include "kokuban/UnitKokubanDataItem.h"
#include "platform/Json.h"
#include "platform/Stream.h"

namespace standins {

namespace {

const QString ImportFolder = QStringLiteral("DCIM/TarvCamera/.template/.inport");

// The picture a whole blackboard file names; nullopt while the file is not whole.
std::optional<QString> NamedPicture(const QString& name, const QByteArray& bytes) {
    if (name.endsWith(QStringLiteral(".kd"), Qt::CaseInsensitive)) {
        rtl::TMemoryStream stream;
        stream.WriteBuffer(bytes);
        stream.SetPosition(0);
        TKokubanDataItem record;
        try {
            record.LoadFromStream(stream);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        return record.ExternalImageData().FilePath();
    }
    const auto json = ParseJSONObject(bytes);
    if (!json)
        return std::nullopt;
    const TJSONObject* data = json->GetObject("data");
    const TJSONObject* image = data ? data->GetObject("externalImageData") : nullptr;
    const TJSONString* path = image ? image->GetString("FilePath") : nullptr;
    return path ? path->Value() : QString();
}

bool IsBlackboardFile(const QString& name) {
    return !TWPDStorage::IsTemporarySendName(name) &&
           (name.endsWith(QStringLiteral(".kd"), Qt::CaseInsensitive) ||
            name.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive));
}

} // namespace

int TabletAppSimulator::TakePad2Imports() {
    if (!Exists(ImportFolder))
        return 0;
    FHasImportFolder = true;
    int done = 0;
    const QStringList names = Names(ImportFolder);
    for (const QString& name : names) {
        const QString relative = ImportFolder + u'/' + name;
        FileStamp stamp;
        QByteArray bytes;
        if (!IsBlackboardFile(name) || !NewFile(relative, stamp, bytes))
            continue;
        const std::optional<QString> picture = NamedPicture(name, bytes);
        if (!picture)
            continue;
        ++done;
        if (!Ready(relative))
            continue;
        FHandled[relative] = stamp;
        FSeenSteps.erase(relative);
        Record(TabletEventKind::Import, name, bytes);
        Discard(relative);
        if (!picture->isEmpty() && names.contains(*picture))
            Discard(ImportFolder + u'/' + *picture);
    }
    return done;
}

void TabletAppSimulator::RestartPad2App() {
    if (FHasImportFolder && !Exists(ImportFolder))
        MakeFolder(ImportFolder);
}

} // namespace standins
