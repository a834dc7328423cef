#include "padlink/UnitKoujiNameGetter2.h"

#include "Log/UnitCorvelLogFile.h"
#include "padlink/UnitPad3Utils.h"
#include "padlink/UnitPadLayout.h"
#include "padlink/UnitPadStorage.h"
#include "platform/Json.h"
#include "platform/SysUtils.h"

#include <QMutexLocker>

namespace {

namespace Text {
const char16_t* const ClassName = u"TKoujiNameGetter2";
const char16_t* const NoTarvisol = u"tarvisol not found.";
const char16_t* const NoKouji = u"kouji not found.";
const char16_t* const NoList = u"koujidata.json not found.";
const char16_t* const ListEmpty = u"koujidata.json empty.";
const char16_t* const NotAssigned = u"KoujiDataJson is not assigned.";
const char16_t* const NoArray = u"JsonArray \"Kouji\" not exists.";
const char16_t* const MemberMissing = u"member \"%s\" is missing or not a %s.";
const char16_t* const ElementFailed = u"%s raised in CreateKoujiNameItem : %s";
const char16_t* const NotAnObject = u"element %d is not an object.";
const char16_t* const Started = u"started.";
const char16_t* const Finished = u"finished.";
const char16_t* const Aborted = u"aborted.";
const char16_t* const Failed = u"failed. (%s)";
const char16_t* const PartlyRead = u"the kouji list was read only in part.";
} // namespace Text

namespace KoujiJson {
const QString Kouji = QStringLiteral("kouji");
const QString Id = QStringLiteral("id");
const QString Name = QStringLiteral("name");
const QString CompanyName = QStringLiteral("companyName");
const QString CalsReferenceNumber = QStringLiteral("calsReferenceNumber");
const QString CreatedAt = QStringLiteral("createdAt");
const QString UpdatedAt = QStringLiteral("updatedAt");
const QString IsDate = QStringLiteral("isDate");
const QString IsCompany = QStringLiteral("isCompany");
} // namespace KoujiJson

QString Text16(const char16_t* text) {
    return QString::fromUtf16(text);
}

int32_t RequiredInt(const TJSONObject& element, const QString& name) {
    const TJSONNumber* number = element.GetNumber(name);
    if (!number)
        throw TKoujiNameGetter2::EInnerError(Format(Text::MemberMissing, {name, QStringLiteral("number")}));
    return number->AsInt();
}

QString RequiredString(const TJSONObject& element, const QString& name) {
    const TJSONString* text = element.GetString(name);
    if (!text)
        throw TKoujiNameGetter2::EInnerError(Format(Text::MemberMissing, {name, QStringLiteral("string")}));
    return text->Value();
}

// A tablet time (Unix milliseconds) in Japan time; 0 when the member is no number.
TDateTime OptionalTime(const TJSONObject& element, const QString& name) {
    const TJSONNumber* number = element.GetNumber(name);
    return number ? TabletUnixMsToDateTime(number->AsInt64()) : 0;
}

} // namespace

// --- TKoujiNameItem2
// ----------------------------------------------------------------------------------------------

TKoujiNameItem2::TKoujiNameItem2(int32_t AKoujiId, const QString& AKoujiName, const QString& ACompanyName,
                                 int32_t AReferenceNumber)
    : FKoujiId(AKoujiId), FKoujiName(AKoujiName), FCompanyName(ACompanyName),
      FReferenceNumber(AReferenceNumber) {}

TDateTime TKoujiNameItem2::CreatedDate() const {
    QMutexLocker lock(&FLock);
    return FCreatedDate;
}

void TKoujiNameItem2::SetCreatedDate(TDateTime Value) {
    QMutexLocker lock(&FLock);
    FCreatedDate = Value;
}

TDateTime TKoujiNameItem2::LastModified() const {
    QMutexLocker lock(&FLock);
    return FLastModified;
}

void TKoujiNameItem2::SetLastModified(TDateTime Value) {
    QMutexLocker lock(&FLock);
    FLastModified = Value;
}

std::unique_ptr<TKoujiNameItem2> TKoujiNameItem2::FromJson(const TJSONObject& AElement) {
    auto item = std::make_unique<TKoujiNameItem2>(RequiredInt(AElement, KoujiJson::Id),
                                                  RequiredString(AElement, KoujiJson::Name),
                                                  RequiredString(AElement, KoujiJson::CompanyName),
                                                  RequiredInt(AElement, KoujiJson::CalsReferenceNumber));
    item->SetCreatedDate(OptionalTime(AElement, KoujiJson::CreatedAt));
    item->SetLastModified(OptionalTime(AElement, KoujiJson::UpdatedAt));
    item->SetShowDate(TPad3Utils::IsJsonTrue(AElement, KoujiJson::IsDate));
    item->SetShowCompany(TPad3Utils::IsJsonTrue(AElement, KoujiJson::IsCompany));
    return item;
}

// --- TKoujiNameGetter2
// --------------------------------------------------------------------------------------------

TKoujiNameGetter2::TKoujiNameGetter2(QObject* AParent) : TThread(AParent) {}

TKoujiNameGetter2::~TKoujiNameGetter2() {
    TerminateAndWait();
}

void TKoujiNameGetter2::Log(const QString& AText) const {
    AddLog(Text16(Text::ClassName), AText);
}

void TKoujiNameGetter2::Report(TWPDCallbackType AType, const TKoujiNameItem2* AItem, int32_t AProgress) {
    if (!FCallback)
        return;
    Synchronize([&] { FCallback(this, AType, AItem, AProgress); });
}

void TKoujiNameGetter2::run() {
    Log(Text16(Text::Started));
    Report(TWPDCallbackType::wctStarted, nullptr, 0);
    try {
        ReadList();
    } catch (const std::exception& e) {
        FLoadKoujiDataJsonFailed = dynamic_cast<const EKoujiDataJsonError*>(&e) != nullptr;
        FErrorMessage = ExceptionRaisedText(e);
        Log(Format(Text::Failed, {FErrorMessage}));
        Report(TWPDCallbackType::wctFailed, nullptr, 100);
        return;
    }
    if (FPartlyRead)
        Log(Text16(Text::PartlyRead));
    Log(Text16(Canceled() ? Text::Aborted : Text::Finished));
    Report(Canceled() ? TWPDCallbackType::wctAborted : TWPDCallbackType::wctFinished, nullptr, 100);
}

void TKoujiNameGetter2::ReadList() {
    const auto storage = PadStorage::Connect<EInnerError>(FDevicePnpId);
    const QString tarvisol = storage->FindRootFolderId(Pad3Layout::TarvisolFolder);
    if (tarvisol.isEmpty())
        throw EInnerError(Text16(Text::NoTarvisol));
    const QString koujiRoot = storage->FindSubFolderId(tarvisol, Pad3Layout::KoujiFolder);
    if (koujiRoot.isEmpty())
        throw EInnerError(Text16(Text::NoKouji));
    const QString listId = storage->FindSubFileId(tarvisol, Pad3Layout::KoujiDataFile);
    if (listId.isEmpty())
        throw EInnerError(Text16(Text::NoList));
    const QByteArray bytes = PadStorage::ReadFile<EInnerError>(*storage, listId, Pad3Layout::KoujiDataFile);
    if (bytes.isEmpty())
        throw EKoujiDataJsonError(Text16(Text::ListEmpty));
    const std::unique_ptr<TJSONObject> list = ParseJSONObject(bytes);
    if (!list)
        throw EInnerError(Text16(Text::NotAssigned));
    const TJSONArray* koujis = list->GetArray(KoujiJson::Kouji);
    if (!koujis)
        throw EInnerError(Text16(Text::NoArray));

    const int64_t count = koujis->Count();
    for (int64_t k = 1; k <= count && !Canceled(); ++k) {
        std::unique_ptr<TKoujiNameItem2> item;
        try {
            const auto* element = dynamic_cast<const TJSONObject*>(koujis->Items(int(k - 1)));
            if (!element)
                throw EInnerError(Format(Text::NotAnObject, {k}));
            item = TKoujiNameItem2::FromJson(*element);
        } catch (const std::exception& e) {
            FPartlyRead = true;
            Log(Format(Text::ElementFailed, {ExceptionClassName(e), ExceptionMessage(e)}));
        }
        if (item && FNeedPhoto)
            item->SetHasImages(KoujiHasImages(*storage, koujiRoot, item->KoujiId()));
        // k x 100 / C, rounded half up.
        Report(TWPDCallbackType::wctInterim, item.get(), int32_t((k * 200 + count) / (2 * count)));
    }
}

bool TKoujiNameGetter2::KoujiHasImages(TWPDStorage& AStorage, const QString& AKoujiRootId, int32_t AKoujiId) {
    const QString kouji = AStorage.FindSubFolderId(AKoujiRootId, TPad3Utils::KoujiFolderName(AKoujiId));
    const QString pic = kouji.isEmpty() ? QString() : AStorage.FindSubFolderId(kouji, Pad3Layout::PicFolder);
    if (pic.isEmpty())
        return false;
    for (const auto& folder : AStorage.ListupObjects(pic)) {
        if (!folder->IsFolder())
            continue;
        for (const auto& file : AStorage.ListupObjects(folder->ObjectId()))
            if (file->IsImageFile())
                return true;
    }
    return false;
}
