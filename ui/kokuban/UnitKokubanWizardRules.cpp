/*
 * Answers the wizard's questions with free functions that keep no changing state, so they can be
 * called in any order. A page change, a refusal or a message comes back as a value, and acting on
 * it is left to the caller. A failed tree import takes two steps: CsvTreeFailureOf copies the
 * importer's findings into a plain struct, and CsvTreeFailedMessage turns that struct into one
 * text, with Titles and Joined supplying the column names. A null kouji list counts as an empty
 * one throughout. DefaultReferenceNumber looks up the latest bookshelf itself, and
 * TypedKoujiReferenceNumber falls back on it.
 */
#include "ui/kokuban/UnitKokubanWizardRules.h"

#include "album/UnitCsvTree.h"
#include "album/UnitKoujiInfo.h"
#include "kokuban/UnitMaxCountChecker.h"

#include <array>
#include <exception>
#include <vector>

namespace KokubanWizardRules {

using TKind = TBackStep::TKind;

// The step is computed from the mode and the choices made so far, not from a history of visited
// pages. The flags must therefore still hold the values that led forward, or Back lands on a page
// the user never saw.
TBackStep BackStep(TMainMode AMode, TOstrabelKijunKind AKind, bool AUseCsvTree, bool AUseNormalInfo,
                   bool AExistKokuban) {
    const bool cals = AKind == TOstrabelKijunKind::gkkCals;
    const auto enter = [](TMainMode mode) { return TBackStep{TKind::Enter, mode}; };
    switch (AMode) {
    case TMainMode::mmSelectKijun:
    case TMainMode::mmDeviceError:
    case TMainMode::mmAborted:
    case TMainMode::mmFailed:
    case TMainMode::mmFinished:
        return {TKind::Close, TMainMode::mmNone};
    case TMainMode::mmNoOstrabel:
    case TMainMode::mmSelectKijunKouji:
    case TMainMode::mmSelectData:
        return enter(TMainMode::mmSelectKijun);
    case TMainMode::mmInportCSVTree:
        return enter(TMainMode::mmSelectKijunKouji);
    case TMainMode::mmSelectOrganizeInfo:
        if (!cals)
            return enter(TMainMode::mmSelectData);
        return enter(AUseCsvTree ? TMainMode::mmInportCSVTree : TMainMode::mmSelectKijunKouji);
    case TMainMode::mmKoujiName:
        return enter(cals ? TMainMode::mmSelectKijunKouji : TMainMode::mmSelectData);
    case TMainMode::mmSelectKokuban:
        // A CALS kouji goes back to the organize information even when AUseNormalInfo is false;
        // AExistKokuban matters only for a general kouji without that information.
        if (cals || AUseNormalInfo)
            return enter(TMainMode::mmSelectOrganizeInfo);
        return enter(AExistKokuban ? TMainMode::mmSelectData : TMainMode::mmKoujiName);
    case TMainMode::mmAddKokuban:
    case TMainMode::mmNormalData:
    case TMainMode::mmCalsData:
        return enter(TMainMode::mmSelectKokuban);
    case TMainMode::mmNone:
    case TMainMode::mmInitialize:
    case TMainMode::mmUpdateTmpls:
        break;
    }
    // A default TBackStep has the kind Nothing, so Back is ignored in the three modes above. They
    // are listed instead of using a default label, which lets a compiler warn when a new mode is
    // left out.
    return {};
}

// The comparison is case-sensitive, unlike the one in TypedKoujiReferenceNumber. An entry with the
// same name and the same number is no clash.
bool SameNameWithOtherNumber(const TKoujiItems* AItems, const QString& AKoujiName, int32_t AReferenceNumber) {
    if (AItems == nullptr)
        return false;
    std::vector<TKoujiItem*> items;
    AItems->ListupKoujiItems(items);
    for (const TKoujiItem* item : items)
        if (item->KoujiName() == AKoujiName && item->ReferenceNumber() != AReferenceNumber)
            return true;
    return false;
}

QString CalsBookShelfRefusal(const QString& AKoujiName, int32_t AKijunNo, bool ASupportNewEizen,
                             const TKoujiItems* AItems) {
    if (TOstrabelBookShelf::IsNewEizen(AKijunNo) && !ASupportNewEizen)
        return KokubanWizardText::NewEizenRefused;
    if (TOstrabelBookShelf::IsOldEizen(AKijunNo))
        return KokubanWizardText::OldEizenRefused;
    // The kijun number serves as the reference number here, so a kouji already listed under this
    // name and number passes.
    if (SameNameWithOtherNumber(AItems, AKoujiName, AKijunNo))
        return KokubanWizardText::SameNameExists;
    if (!TMaxCountChecker::CheckCharCount(AKoujiName, 127))
        return KokubanWizardText::NameOver127Chars;
    // The limit counts UTF-8 bytes, so a name can pass the character check and still fail here: 85
    // kanji of 3 bytes make 255 and pass, 86 make 258 and are refused.
    if (AKoujiName.toUtf8().size() > 255)
        return KokubanWizardText::NameOver255Bytes;
    return {};
}

TCsvTreeFailure CsvTreeFailureOf(const TCsvTreeImporter& AImporter) {
    TCsvTreeFailure failure;
    failure.LimitOver = AImporter.LimitOver();
    failure.EmptyDataTypes = AImporter.EmptyDataTypes();
    failure.MultipleRootExists = AImporter.MultipleRootExists();
    failure.OpenErrorRaised = AImporter.OpenErrorRaised();
    failure.TextLengthError = AImporter.TextLengthError();
    failure.MaxTextLength = TCsvTreeImporter::MaxTextLength;
    failure.KubunErrorRaised = AImporter.KubunErrorRaised();
    failure.KubunNames = AImporter.KubunNames();
    failure.MasterReadErrorRaised = AImporter.MasterReadErrorRaised();
    failure.TooLongDataTypes = AImporter.TooLongDataTypes();
    failure.MaxInfoLength = TCsvTreeImporter::MaxInfoLength;
    return failure;
}

namespace {

// Ends in a line break, so the detail appended to it starts on its own line.
const QString Incomplete = QStringLiteral("入力内容に不備があります。\r\n");

// The titles of the types, in column order, each between the marks; a
// building-works kouji knows only the first three types.
QStringList Titles(const std::set<TOrganizeInfoType>& ATypes, bool AIsEizen) {
    static const std::array<QString, 3> eizen{QStringLiteral("工事種目"), QStringLiteral("施工状況"),
                                              QStringLiteral("詳細")};
    QStringList titles;
    for (TOrganizeInfoType type : ATypes) { // a set of the enum runs in column order
        // The enum's value doubles as the index into the title tables. A type past the end of the
        // table adds no title: value 3 is skipped for a building-works kouji, whose table ends at
        // 2.
        const int index = int(type);
        if (AIsEizen) {
            if (index < int(eizen.size()))
                titles << eizen[size_t(index)];
        } else if (index < CsvTreeNames::Titles.size()) {
            titles << CsvTreeNames::Titles[index];
        }
    }
    return titles;
}

QString Joined(const QStringList& ATitles, const QString& AOpen, const QString& AClose) {
    QString joined;
    for (const QString& title : ATitles)
        joined += AOpen + title + AClose;
    return joined;
}

} // namespace

// Several conditions can be set at once, so the order of the checks decides which one the user
// reads.
QString CsvTreeFailedMessage(const TCsvTreeFailure& AFailure, bool AIsEizen) {
    if (AFailure.LimitOver)
        return Incomplete + QStringLiteral("工事写真情報を2000行以内に収めてください。");
    if (!AFailure.EmptyDataTypes.empty()) {
        const QStringList titles = Titles(AFailure.EmptyDataTypes, AIsEizen);
        QString joined = Joined(titles, QStringLiteral("『"), QStringLiteral("』"));
        // Three or more titles push the request itself onto a new line; one or two stay in line
        // with it.
        if (titles.size() > 2)
            joined += QStringLiteral("\r\n");
        return Incomplete + QStringLiteral("%1を入力してください。").arg(joined);
    }
    if (AFailure.MultipleRootExists)
        return Incomplete + QStringLiteral("『大分類』に複数の項目は入れられません。");
    if (AFailure.OpenErrorRaised)
        return QStringLiteral("写真整理情報の読み込みに失敗しました。\r\nCSVファイルを閉じてから再実行してください。");
    if (AFailure.TextLengthError)
        return Incomplete + QStringLiteral("1セルに入力できる文字数は%1文字までです。").arg(AFailure.MaxTextLength);
    if (AFailure.KubunErrorRaised)
        return TMaxCountChecker::SplitText(
            QStringLiteral("写真区分には「%1」の区分からいずれかを入力してください。").arg(AFailure.KubunNames), 4,
            QStringLiteral("\r\n"));
    if (AFailure.MasterReadErrorRaised)
        return KokubanWizardText::CsvMasterUnreadable;
    if (!AFailure.TooLongDataTypes.empty()) {
        const QString joined =
            Joined(Titles(AFailure.TooLongDataTypes, AIsEizen), QStringLiteral("「"), QStringLiteral("」"));
        // Each arg call fills the lowest-numbered marker left, so the titles must go in before the
        // limit.
        const QString sentence =
            QStringLiteral("%1に入力できる文字数は%2文字までです。").arg(joined).arg(AFailure.MaxInfoLength);
        return Incomplete + TMaxCountChecker::SplitText2(sentence, 22, QStringLiteral("\r\n"));
    }
    return KokubanWizardText::CsvImportFailed;
}

QString MasterDownloadQuestion(bool AHasChildren, int32_t AKijunNo) {
    if (AHasChildren)
        return KokubanWizardText::MasterExists;
    return KokubanWizardText::MasterMissing.arg(TOstrabelBookShelf::NumberToKijunName(AKijunNo));
}

int32_t DefaultReferenceNumber() {
    // The type is read only after a successful lookup. No bookshelf, another type or a standard
    // exception all lead to 76.
    TOstrabelBookShelfType type = TOstrabelBookShelfType::gbstKenchiku;
    QString name;
    QString kijunNoText;
    try {
        if (FindLatestBookShelf(type, name, kijunNoText) && type == TOstrabelBookShelfType::gbstDoboku)
            return 9;
    } catch (const std::exception&) {
        // An unreadable bookshelf counts as none.
    }
    return 76;
}

int32_t TypedKoujiReferenceNumber(const TKoujiItems* AItems, const QString& AKoujiName, bool APad3) {
    if (!APad3)
        return 0;
    std::vector<TKoujiItem*> items;
    if (AItems != nullptr)
        AItems->ListupKoujiItems(items);
    // The first match in list order wins: with a listed "Bridge" under 9, typing "bridge" gives 9
    // even when the default would be 76.
    for (const TKoujiItem* item : items)
        if (item->KoujiName().compare(AKoujiName, Qt::CaseInsensitive) == 0)
            return item->ReferenceNumber();
    return DefaultReferenceNumber();
}

} // namespace KokubanWizardRules
