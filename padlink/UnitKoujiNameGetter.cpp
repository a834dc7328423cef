#include "padlink/UnitKoujiNameGetter.h"

#include "Log/UnitCorvelLogFile.h"
#include "WPD/WPDStorage.h"
#include "album/UnitOrganizeInfo.h"
#include "kokuban/UnitKokubanDataItem.h"
#include "padlink/UnitPad2KoujiData.h"
#include "padlink/UnitPadLayout.h"
#include "padlink/UnitPadStorage.h"
#include "platform/SysUtils.h"

namespace {

namespace Text {
const char16_t* const ClassName = u"TKoujiNameGetter";
const char16_t* const PnpIdEmpty = u"DevicePnpId is empty.";
const char16_t* const NoCallback = u"Callback is not assigned.";
const char16_t* const Failed = u"failed. (%s)";
const char16_t* const PassedOver = u"%s passed over. (%s raised : %s)";
const char16_t* const PartlyRead = u"the kouji list was read only in part.";
} // namespace Text

const QString TemplateFolder = QStringLiteral(".template");
// Deeper than any photo folder lies: a tablet's folders cannot lead the search on for ever.
constexpr int MaxSearchDepth = 8;

QString Text16(const char16_t* text) {
    return QString::fromUtf16(text);
}

bool IsPhotoFile(const TWPDObject& object) {
    const QString ext = ExtractFileExt(object.OriginalName());
    return !object.IsFolder() &&
           (SameText(ext, QStringLiteral(".jpg")) || SameText(ext, QStringLiteral(".jpeg")));
}

bool IsSearchedFolder(const TWPDObject& object) {
    return object.IsFolder() && !object.OriginalName().startsWith(u'.');
}

QString NormalizeLineBreaks(QString text) {
    text.remove(u'\r');
    text.replace(u'\n', QStringLiteral("\r\n"));
    return text;
}

} // namespace

TKoujiNameItem::TKoujiNameItem(const QString& AKoujiName, TDateTime AModified)
    : FKoujiName(AKoujiName), FLastModified(AModified) {}

TKoujiNameGetter::TKoujiNameGetter(QObject* AParent) : TThread(AParent) {}

TKoujiNameGetter::~TKoujiNameGetter() {
    TerminateAndWait();
}

void TKoujiNameGetter::Report(TCallbackType AType, const TKoujiNameItem* AItem, int32_t AProgress) {
    Synchronize([&] { FCallback(this, AType, AItem, AProgress); });
}

void TKoujiNameGetter::PassOver(const QString& AWhat, const std::exception& AError) {
    FPartlyRead = true;
    AddLog(Text16(Text::ClassName),
           Format(Text::PassedOver, {AWhat, ExceptionClassName(AError), ExceptionMessage(AError)}));
}

void TKoujiNameGetter::run() {
    if (FDevicePnpId.isEmpty() || !FCallback) {
        AddLog(Text16(Text::ClassName),
               Format(Text::Failed, {Text16(FDevicePnpId.isEmpty() ? Text::PnpIdEmpty : Text::NoCallback)}));
        return;
    }
    Report(TCallbackType::kngStart, nullptr, 0);
    try {
        const auto storage = PadStorage::Connect<EKoujiNameGetterError>(FDevicePnpId);
        const QString camera =
            Pad2KoujiData::FindCameraFolder<EKoujiNameGetterError>(*storage, Pad2Layout::CameraFolder);
        SearchFolder(*storage, camera);
        if (!FNeedPhoto && !Canceled()) {
            const QString templates = storage->FindSubFolderId(camera, TemplateFolder);
            if (!templates.isEmpty())
                SearchFolder(*storage, templates);
        }
        if (FPartlyRead)
            AddLog(Text16(Text::ClassName), Text16(Text::PartlyRead));
        Report(Canceled() ? TCallbackType::kngAborted : TCallbackType::kngFinish, nullptr, 100);
    } catch (const std::exception& e) {
        AddLog(Text16(Text::ClassName), Format(Text::Failed, {ExceptionMessage(e)}));
        Report(TCallbackType::kngFailed, nullptr, 100);
    }
}

void TKoujiNameGetter::SearchFolder(TWPDStorage& AStorage, const QString& AFolderId) {
    try {
        const TWPDObjectArray children = AStorage.ListupObjects(AFolderId);
        const int64_t count = int64_t(children.size());
        for (int64_t i = 1; i <= count && !Canceled(); ++i) {
            // i x 100 / n, rounded half up.
            const int32_t progress = int32_t((i * 200 + count) / (2 * count));
            Report(TCallbackType::kngProgress, nullptr, progress);
            const TWPDObject& child = *children[size_t(i - 1)];
            if (!IsSearchedFolder(child))
                continue;
            if (const auto item = FindKouji(AStorage, child.ObjectId(), 0))
                Report(TCallbackType::kngInterim, item.get(), progress);
        }
    } catch (const std::exception& e) {
        PassOver(AFolderId, e);
    }
}

std::unique_ptr<TKoujiNameItem> TKoujiNameGetter::FindKouji(TWPDStorage& AStorage, const QString& AFolderId,
                                                            int ADepth) {
    TWPDObjectArray children;
    try {
        children = AStorage.ListupObjects(AFolderId);
    } catch (const std::exception& e) {
        PassOver(AFolderId, e);
        return nullptr;
    }
    std::unique_ptr<TKoujiNameItem> item;
    bool hasPhoto = false;
    for (const auto& child : children) {
        if (!item && !child->IsFolder() &&
            Pad2KoujiData::DataFileKindOf(child->OriginalName()) != Pad2KoujiData::TDataFileKind::dfkNone)
            item = ReadKouji(AStorage, *child);
        hasPhoto = hasPhoto || (FNeedPhoto && IsPhotoFile(*child));
        if (item && (!FNeedPhoto || hasPhoto))
            break;
    }
    if (item) {
        if (FNeedPhoto)
            item->SetHasImages(hasPhoto);
        return item;
    }
    if (ADepth >= MaxSearchDepth)
        return nullptr;
    for (const auto& child : children) {
        if (Canceled())
            return nullptr;
        if (!IsSearchedFolder(*child))
            continue;
        if (auto found = FindKouji(AStorage, child->ObjectId(), ADepth + 1))
            return found;
    }
    return nullptr;
}

std::unique_ptr<TKoujiNameItem> TKoujiNameGetter::ReadKouji(TWPDStorage& AStorage,
                                                            const TWPDObject& ADataFile) {
    try {
        const QByteArray bytes =
            Pad2KoujiData::ReadTabletFile(AStorage, ADataFile.ObjectId(), ADataFile.OriginalName());
        if (Pad2KoujiData::DataFileKindOf(ADataFile.OriginalName()) ==
            Pad2KoujiData::TDataFileKind::dfkRecord) {
            const QString name = Pad2KoujiData::ReadRecord(bytes)->KoujiName();
            return name.isEmpty() ? nullptr : std::make_unique<TKoujiNameItem>(name, ADataFile.Date());
        }
        const std::unique_ptr<TOrganizeInfo> organize = Pad2KoujiData::ReadOrganizeInfo(bytes);
        const QString name = organize ? NormalizeLineBreaks(organize->KoujiName()) : QString();
        if (name.isEmpty())
            return nullptr;
        auto item = std::make_unique<TKoujiNameItem>(name, ADataFile.Date());
        item->SetIsCals(organize->IsCals());
        item->SetReferenceNumber(organize->ReferenceNumber());
        return item;
    } catch (const std::exception& e) {
        PassOver(ADataFile.OriginalName(), e);
        return nullptr;
    }
}
