/*
 * Builds one JSON text per blackboard of an organize tree and sends it, with the board's picture,
 * into a tablet's import folder. Execute clears the results of the last run and calls Export, and
 * turns an exception that leaves Export into an error message and a failed report. Export gathers
 * the boards and passes them one by one to SendBoard, which gets the text from JsonText and does
 * the writing through FStorage. Inputs and results are plain members without a lock, so inputs
 * must be set before the run starts; the results are settled when the closing report is made.
 */
#include "kokuban_export/UnitCalsKokubanExporter.h"

#include "album/UnitKoujiMaster.h"
#include "album/UnitOstrabelBookShelf.h"
#include "kokuban_export/UnitKokubanExportUtils.h"
#include "kokuban_export/UnitKoujiMasterKokuban.h"
#include "platform/Stream.h"
#include "platform/SysUtils.h"

#include <QFileInfo>

using KokubanExport::DevicePresent;
using KokubanExport::LogBoardFailure;
using KokubanExport::MamezuFileExists;
using KokubanExport::NextFileStamp;
using KokubanExport::OpenPad2ImportFolder;
using KokubanExport::Pad2SpaceEnough;
using KokubanExport::Pad2SpaceMargin;
using KokubanExport::PartlyFailedMessage;
using KokubanExport::ProgressMoved;
using KokubanExport::RaisedMessage;
using KokubanExport::SendBoardFile;
using KokubanExport::SendPicture;
using KokubanExport::Text16;
using KokubanExport::TPad2ImportFolder;

namespace {

namespace Text {
using namespace KokubanExport::Text;
const char16_t* const RootMissing = u"KoujiMasterRoot is not assigned.";
const char16_t* const JsonEmpty = u"JsonText is empty.";
// The placeholder takes the board's CreatedKey, so a log entry tells which board failed.
const char16_t* const BoardStep = u"SendKokubanData(%s)";
} // namespace Text

const QString ClassName = QStringLiteral("TCalsKokubanExporter");

// The names of "selectOrganizeInfo", one per organize level.
const QStringList SelectOrganizeNames{QStringLiteral("daibunrui"), QStringLiteral("kubun"),
                                      QStringLiteral("kousyu"),    QStringLiteral("syubetu"),
                                      QStringLiteral("saibetu"),   QStringLiteral("pictureTitle")};
// Titles that are CALS keys of their own.
const QStringList CalsTitles{QStringLiteral("写真-大分類"), QStringLiteral("写真区分"),
                             QStringLiteral("工種"),        QStringLiteral("種別"),
                             QStringLiteral("細別"),        QStringLiteral("写真タイトル")};

// Member names are written as they are; values are escaped.
QString Name(const QString& AName) {
    return u'"' + AName + QStringLiteral("\":");
}

// Takes raw text, since the escaping is done here. A value escaped beforehand would arrive with
// its backslashes doubled.
QString TextMember(const QString& AName, const QString& AValue) {
    return Name(AName) + u'"' + TCalsKokubanExporter::EscapeText(AValue) + u'"';
}

QString NumberMember(const QString& AName, int64_t AValue) {
    return Name(AName) + QString::number(AValue);
}

QString BoolMember(const QString& AName, bool AValue) {
    return Name(AName) + (AValue ? QStringLiteral("true") : QStringLiteral("false"));
}

// Each member must already be complete JSON, name included, as nothing is escaped or checked here.
// An empty list gives {}.
QString ObjectText(const QStringList& AMembers) {
    return u'{' + AMembers.join(u',') + u'}';
}

// The field's position in the file comes from the caller's loop, while Index carries the field's
// own number. The two span lists are written as empty arrays whatever the field holds.
QString FieldText(const TDataItem2& AItem, bool AIsEizen) {
    return ObjectText({NumberMember(QStringLiteral("ItemData2_Version"), 1),
                       NumberMember(QStringLiteral("Index"), AItem.FieldIndex()),
                       TextMember(QStringLiteral("Key"), TCalsKokubanExporter::CalsKey(AItem, AIsEizen)),
                       TextMember(QStringLiteral("mTitle"), AItem.Title()),
                       NumberMember(QStringLiteral("mTitleHAlign"), int(AItem.TitleHAlign())),
                       NumberMember(QStringLiteral("mTitleVAlign"), int(AItem.TitleVAlign())),
                       Name(QStringLiteral("mTitleSpanDatas")) + QStringLiteral("[]"),
                       TextMember(QStringLiteral("mValue"), AItem.Value()),
                       NumberMember(QStringLiteral("mValueHAlign"), int(AItem.ValueHAlign())),
                       NumberMember(QStringLiteral("mValueVAlign"), int(AItem.ValueVAlign())),
                       Name(QStringLiteral("mValueSpanDatas")) + QStringLiteral("[]")});
}

} // namespace

TCalsKokubanExporter::TCalsKokubanExporter(QObject* AParent) : TThread(AParent) {}

// Execute works on members of this class, so the thread must have ended before they are destroyed.
// Leaving the wait to the base destructor would be too late, because they are gone by then.
TCalsKokubanExporter::~TCalsKokubanExporter() {
    TerminateAndWait();
}

// Without a callback this does nothing, so the failure of a run started without one can be read
// only from ErrorMessage.
void TCalsKokubanExporter::Report(TCallbackType AType, int AProgress, int ATotalCount) {
    if (!FCallback)
        return;
    Synchronize([&] { FCallback(this, AType, AProgress, ATotalCount); },
                LastUnlessOneOf(AType, {TCallbackType::ckectStarted, TCallbackType::ckectInterim}));
}

QString TCalsKokubanExporter::EscapeText(const QString& AText) {
    QString out;
    out.reserve(AText.size() + 8);
    for (const QChar c : AText) {
        switch (c.unicode()) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'/':
            out += QStringLiteral("\\/");
            break;
        case u'\b':
            out += QStringLiteral("\\b");
            break;
        case u'\f':
            out += QStringLiteral("\\f");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        // Dropped without a replacement, so a CR LF pair leaves just the \n escape and a lone CR
        // joins the text on its two sides.
        case u'\r':
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u") +
                       QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
            else
                out += c;
        }
    }
    return out;
}

// Calls itself for each child, so the whole subtree comes back as one nested text. A node A with
// the single leaf B gives {"name":"A","child":[{"name":"B"}]}.
QString TCalsKokubanExporter::TreeText(const TKoujiMasterItem& ANode) {
    QStringList members{TextMember(QStringLiteral("name"), ANode.Name())};
    if (ANode.HasChild()) {
        QStringList children;
        for (const TKoujiMasterItem* child : ANode.ListupChilds())
            children << TreeText(*child);
        members << Name(QStringLiteral("child")) + u'[' + children.join(u',') + u']';
    }
    return ObjectText(members);
}

// The order of the tests decides the key: first the field type, then an editable title, then the
// fixed titles. A date field therefore gets its fixed key whatever its title says.
QString TCalsKokubanExporter::CalsKey(const TDataItem2& AItem, bool AIsEizen) {
    switch (AItem.FieldType()) {
    case TKokubanFieldType::kftKoujiName:
        return QStringLiteral("工事名");
    case TKokubanFieldType::kftCompany:
        return QStringLiteral("施工者");
    case TKokubanFieldType::kftDate:
        return QStringLiteral("撮影年月日");
    case TKokubanFieldType::kftComment:
        return QStringLiteral("備考");
    default:
        break;
    }
    // A title the user can edit may happen to equal a CALS title, so such a field keeps its own
    // key and its title is not looked at.
    if (AItem.IsEditableTitle())
        return AItem.Key();
    const QString& title = AItem.Title();
    // These three titles are translated only for eizen. Otherwise 工事種目 is not found in CalsTitles
    // either and the field goes under its own key. An eizen title outside the three, such as 種別,
    // still reaches the common list below.
    if (AIsEizen) {
        if (title == u"工事種目")
            return QStringLiteral("写真-大分類");
        if (title == u"施工状況")
            return QStringLiteral("写真区分");
        if (title == u"詳細")
            return QStringLiteral("工種");
    }
    return CalsTitles.contains(title) ? title : AItem.Key();
}

// ATreeText is inserted as it stands and must already be a JSON object, while the company name,
// organize texts and picture name are raw and get escaped here.
QString TCalsKokubanExporter::JsonText(TKokubanDataItem& AItem, const QString& ACompanyName,
                                       int32_t ACalsReferenceNumber, const QString& ATreeText,
                                       const QStringList& AOrganizeTexts, const QString& APictureName,
                                       bool AIsEizen) {
    // The reset must come before the date is read, or the file would carry the former time. The
    // one value then serves as both mLastModified and mRegistData, so the two are equal in each
    // file.
    AItem.ResetRegistDate();
    const int64_t registered = DateTimeToJstUnixMSec(AItem.RegistDate());
    const TExternalImageData& mamezu = AItem.ExternalImageData();

    QStringList fields;
    for (int i = 0; i < AItem.DataCount(); ++i)
        fields << FieldText(*AItem.GetDataItem(i), AIsEizen);
    QStringList selected;
    // Names and texts are paired by position and the shorter list sets the end: three texts fill
    // daibunrui, kubun and kousyu and leave the other names out, and texts beyond the sixth are
    // ignored.
    for (int i = 0; i < std::min(AOrganizeTexts.size(), SelectOrganizeNames.size()); ++i)
        selected << TextMember(SelectOrganizeNames[i], AOrganizeTexts[i]);

    const QStringList data{
        NumberMember(QStringLiteral("version"), AItem.Version()),
        NumberMember(QStringLiteral("mKokubanVersion"), AItem.KokubanVersion()),
        NumberMember(QStringLiteral("mKokubanType"), AItem.KokubanType()),
        NumberMember(QStringLiteral("kokubanColor"), int(AItem.KokubanColor())),
        NumberMember(QStringLiteral("kokubanAlpha"), AItem.KokubanAlpha()),
        NumberMember(QStringLiteral("fontSizeType"), int(AItem.KokubanFontSizeType())),
        BoolMember(QStringLiteral("useDate"), AItem.UseDate()),
        BoolMember(QStringLiteral("useCompanyName"), AItem.UseConpanyName()),
        TextMember(QStringLiteral("companyName"), ACompanyName),
        BoolMember(QStringLiteral("ExternalImageRegisted"), AItem.ExternalImageRegisted()),
        NumberMember(QStringLiteral("koujiImageIdOld"), AItem.KoujiImageIdOld()),
        NumberMember(QStringLiteral("koujiImageId"), 0),
        TextMember(QStringLiteral("createdKey"), AItem.CreatedKey()),
        NumberMember(QStringLiteral("mLastModified"), registered),
        NumberMember(QStringLiteral("mRegistData"), registered),
        Name(QStringLiteral("externalImageData")) +
            ObjectText({NumberMember(QStringLiteral("Left"), mamezu.Left()),
                        NumberMember(QStringLiteral("Top"), mamezu.Top()),
                        NumberMember(QStringLiteral("Width"), mamezu.Width()),
                        NumberMember(QStringLiteral("Height"), mamezu.Height()),
                        TextMember(QStringLiteral("FilePath"), APictureName)}),
        Name(QStringLiteral("AllItemDatas")) + u'[' + fields.join(u',') + u']',
        NumberMember(QStringLiteral("calsReferenceNumber"), ACalsReferenceNumber),
        Name(QStringLiteral("organizeInfo")) + ATreeText,
        Name(QStringLiteral("selectOrganizeInfo")) + ObjectText(selected),
    };
    return ObjectText({NumberMember(QStringLiteral("version"), 1),
                       TextMember(QStringLiteral("dataType"), "cals"),
                       Name(QStringLiteral("data")) + ObjectText(data)});
}

void TCalsKokubanExporter::Execute() {
    // Everything a run reports is cleared first, so the object can run again without adding to old
    // counts. The delivered marks are kept on the boards and survive this.
    FConnected = false;
    FRegistCount = FErrorCount = 0;
    FErrorMessage.clear();
    FStorageSizeNotEnohgh = FCanceled = false;
    FNeedStorageFreeSize = FUnsentBytes = 0;
    // A missing root counts as 0 here so that the started report can still go out; Export then
    // raises the error for it.
    const int total = FKoujiMasterRoot ? TKoujiMasterUtils::CalcChildsDataCount(FKoujiMasterRoot, true) : 0;
    Report(TCallbackType::ckectStarted, 0, total);
    try {
        Export(total);
    } catch (const std::exception& e) {
        FErrorMessage = RaisedMessage(e);
        // The storage is released before the report, so the callback finds the device connection
        // already given up. Export does the same on its normal way out, but an exception from its
        // loop skips that line.
        FStorage.reset();
        Report(TCallbackType::ckectFailed, 0, total);
    }
}

void TCalsKokubanExporter::Export(int ATotal) {
    // These checks come before the tablet is opened, so a run with missing input fails with
    // Connected still false.
    if (FDevicePnpId.isEmpty())
        throw EInnerError(Text16(Text::PnpIdEmpty));
    if (!FKoujiMasterRoot)
        throw EInnerError(Text16(Text::RootMissing));
    if (!FCallback)
        throw EInnerError(Text16(Text::CallbackMissing));
    TPad2ImportFolder folder = OpenPad2ImportFolder<EInnerError>(FDevicePnpId);
    FStorage = std::move(folder.Storage);
    FReservedFolderId = folder.ReservedFolderId;
    FConnected = true;

    // The targets hold bare pointers into the caller's tree, so the tree must stay alive and
    // unchanged until the run has ended.
    std::vector<TTargetItem> targets;
    TKoujiMasterItemArray nodes;
    TKoujiMasterUtils::ListupHasDataChilds(FKoujiMasterRoot, nodes, true);
    for (TKoujiMasterItem* node : nodes)
        for (TKoujiMasterKokubanData* board : TKoujiMasterKokubanData::Listup(*node))
            if (FKokubanType < 0 || board->KokubanDataItem()->KokubanType() == FKokubanType)
                targets.push_back({node, board->KokubanDataItem(), board});

    // The tree text is the same for every board, so it is built once rather than in each
    // SendBoard.
    const QString treeText = TreeText(*FKoujiMasterRoot);
    const bool isEizen = TOstrabelBookShelf::IsEizen(FCalsReferenceNumber);
    const int count = int(targets.size());
    int lastProgress = 0;
    // Termination is looked at between boards, so a request made while one is being sent takes
    // effect after SendBoard has returned.
    for (int i = 0; i < count && !Terminated(); ++i) {
        // Reported before the delivered test, so skipped boards move the progress too. The count
        // here is of the boards left by the type filter, while the started and closing reports
        // carry the total of the unfiltered tree.
        if (ProgressMoved(i + 1, count, lastProgress))
            Report(TCallbackType::ckectInterim, lastProgress, count);
        const TTargetItem& target = targets[size_t(i)];
        // Sent by an earlier run and not changed since: the tablet has it.
        if (target.Board->Delivered())
            continue;
        try {
            // False means no room and an exception means a failed transfer. Both count as errors,
            // and the board stays unmarked so that a later run tries it again.
            if (SendBoard(target, treeText, isEizen)) {
                ++FRegistCount;
                target.Board->MarkDelivered();
            } else {
                ++FErrorCount;
            }
        } catch (const std::exception& e) {
            ++FErrorCount;
            LogBoardFailure(ClassName, Format(Text::BoardStep, {target.KokubanDataItem->CreatedKey()}), e);
            // With the tablet still present the loop goes on to the next board. Once it is gone
            // each further board would fail too, so the exception is passed on to Execute and ends
            // the run.
            if (!DevicePresent(FDevicePnpId))
                throw;
        }
    }
    FStorage.reset();
    // Tested before the space check, so a cancelled run ends as aborted with an empty ErrorMessage
    // even if some boards had found no room.
    if (Terminated()) {
        FCanceled = true;
        Report(TCallbackType::ckectAborted, 0, ATotal);
        return;
    }
    // A single board without room fails the run, even when others arrived. The loop has gone
    // through all targets by now, so the sum covers each board that was turned away: 3 MiB unsent
    // plus the 100 MiB margin asks for 103 MiB.
    if (FUnsentBytes > 0) {
        FStorageSizeNotEnohgh = true;
        FNeedStorageFreeSize = FUnsentBytes + Pad2SpaceMargin;
        throw EInnerError(Text16(Text::SizeNotEnough));
    }
    // Boards that failed one by one are counted in ErrorCount; the run fails
    // only when none of them reached the tablet.
    if (FErrorCount > 0 && FRegistCount == 0)
        throw EInnerError(PartlyFailedMessage(FErrorCount, count));
    // Also reached when there was nothing to send, because no board matched or all were delivered
    // earlier; both counts are then 0.
    Report(TCallbackType::ckectFinished, 0, ATotal);
}

bool TCalsKokubanExporter::SendBoard(const TTargetItem& ATarget, const QString& ATreeText, bool AIsEizen) {
    TKokubanDataItem& item = *ATarget.KokubanDataItem;
    // One stamp names both files, so the picture and the JSON file of a board differ only in their
    // extension.
    const QString stamp = NextFileStamp();
    const QString picture = item.ExternalImageData().FilePath();
    // A picture path whose file is missing does not stop the board: it goes without a picture and
    // with an empty FilePath.
    const bool hasPicture = MamezuFileExists(picture);
    const QString pictureName = hasPicture ? stamp + ExtractFileExt(picture) : QString();
    const QString text =
        JsonText(item, FCompanyName, FCalsReferenceNumber, ATreeText,
                 TKoujiMasterUtils::ExtractInfoArray(ATarget.KoujiMasterItem), pictureName, AIsEizen);
    if (text.isEmpty())
        throw EInnerError(Text16(Text::JsonEmpty));
    // Converted before the space check because the size is needed in bytes as sent, and Japanese
    // text takes more UTF-8 bytes than it has characters.
    const QByteArray bytes = text.toUtf8();

    // Asked anew for each board and before anything is written, so a board turned away leaves
    // nothing on the tablet. Its text and picture sizes are added up for the message at the end of
    // the run.
    if (!Pad2SpaceEnough(FDevicePnpId)) {
        FUnsentBytes += bytes.size();
        if (hasPicture)
            FUnsentBytes += QFileInfo(picture).size();
        return false;
    }
    // The picture goes first, so a file never names a picture the tablet lacks.
    if (hasPicture)
        SendPicture<EInnerError>(*FStorage, FReservedFolderId, pictureName, picture);
    rtl::TMemoryStream stream;
    stream.WriteBuffer(bytes);
    // The last step that can throw. True is returned only after it, and Export marks the board as
    // delivered on that answer.
    SendBoardFile<EInnerError>(*FStorage, FReservedFolderId, stamp + KokubanExportNames::JsonExt, stream);
    return true;
}
