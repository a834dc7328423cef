/*
 * Walks a tablet's folders on a worker thread and gathers the PDF files found there into a tree of
 * TPDFFolder nodes. Execute connects to the device, lets AnalyzePad2 or AnalyzePad3 find the
 * starting folders, and these feed the recursive Walk. A drawing is reported as soon as it is
 * added, and a last report tells how the run ended. The thread fills FRootFolder without a lock,
 * so ReleaseRootFolder belongs after that last report.
 */
#include "kokuban_export/UnitPDFAnalyzer.h"

#include "WPD/WPDStorage.h"
#include "kokuban_export/UnitKokubanExportUtils.h"
#include "padlink/UnitPad3Utils.h"
#include "padlink/UnitPadLayout.h"
#include "padlink/UnitPadStorage.h"
#include "platform/Json.h"
#include "platform/SysUtils.h"

namespace {

namespace Text {
const QString TarvisolMissing = QStringLiteral("get tarvisol folderId is failed.");
const QString KoujiMissing = QStringLiteral("get kouji folderId is failed.");
const QString KoujiDataNotObject = QStringLiteral("KoujiDataJson is not assigned.");
} // namespace Text

namespace Drawings {
const QString Pad2RootName = QStringLiteral(".zumen");
const QString Pad3RootName = QStringLiteral("Root");
const QString Extension = QStringLiteral(".pdf");
const QString KoujiArray = QStringLiteral("kouji");
const QString KoujiId = QStringLiteral("id");
const QString KoujiName = QStringLiteral("name");
} // namespace Drawings

} // namespace

TPDFAnalyzer::TPDFAnalyzer(const QString& ADevicePnpId, bool AIsPad3, TCallback ACallback, QObject* AParent)
    : TThread(AParent), FDevicePnpId(ADevicePnpId), FIsPad3(AIsPad3), FCallback(std::move(ACallback)) {}

TPDFAnalyzer::~TPDFAnalyzer() {
    // The thread uses the members of this class, so it has to be finished here, before they are
    // destroyed.
    TerminateAndWait();
}

std::unique_ptr<TPDFAnalyzer> TPDFAnalyzer::Creaet(const QString& ADevicePnpId, bool AIsPad3, TCallback ACallback) {
    return std::make_unique<TPDFAnalyzer>(ADevicePnpId, AIsPad3, std::move(ACallback));
}

std::unique_ptr<TPDFFolder> TPDFAnalyzer::ReleaseRootFolder() {
    return std::move(FRootFolder);
}

void TPDFAnalyzer::Report(TPDFImportCallbackType AType, TPDFImportItem* AItem) {
    if (!FCallback)
        return;
    // The lambda borrows this call's arguments, which works because the analyzer waits until the
    // callback has returned.
    Synchronize(
        [&] { FCallback(this, AType, AItem); },
        LastUnlessOneOf(AType, {TPDFImportCallbackType::ctStarted, TPDFImportCallbackType::ctInterim}));
}

void TPDFAnalyzer::run() {
    try {
        Execute();
    } catch (const std::exception& e) {
        // The half-built tree goes before the failure is reported, so a callback that asks for it
        // gets nullptr. An aborted run keeps what it had found so far.
        FRootFolder.reset();
        KokubanExport::OutputThreadFailure(QStringLiteral("TPDFAnalyzer"), e);
        Report(TPDFImportCallbackType::ctFailed, nullptr);
    }
}

void TPDFAnalyzer::Execute() {
    Report(TPDFImportCallbackType::ctStarted, nullptr);
    if (FDevicePnpId.isEmpty())
        throw EInnerError(KokubanExport::Text16(KokubanExport::Text::ImportPnpIdEmpty));
    {
        // The storage lives only in this block and is gone before the final report below.
        const std::unique_ptr<TWPDStorage> storage = PadStorage::Connect<EInnerError>(FDevicePnpId);
        if (FIsPad3)
            AnalyzePad3(*storage);
        else
            AnalyzePad2(*storage);
    }
    Report(Terminated() ? TPDFImportCallbackType::ctAborted : TPDFImportCallbackType::ctCompleted,
           nullptr);
}

void TPDFAnalyzer::AnalyzePad2(TWPDStorage& AStorage) {
    const QString dcim = AStorage.FindRootFolderId(Pad2Layout::DcimFolder);
    if (dcim.isEmpty())
        throw EInnerError(QString::fromUtf16(KokubanExport::Text::DcimMissing));
    const QString camera = AStorage.FindSubFolderId(dcim, Pad2Layout::CameraFolder);
    if (camera.isEmpty())
        throw EInnerError(QString::fromUtf16(KokubanExport::Text::PhotoMissing));
    const QString zumen = AStorage.FindSubFolderId(camera, KokubanExportNames::ZumenFolder);
    // A missing drawings folder is an ordinary result: the run still ends as completed, just
    // without a tree. The two folders above are required, and their absence fails the run.
    if (zumen.isEmpty())
        return;
    FRootFolder = std::make_unique<TPDFFolder>(nullptr, zumen, Drawings::Pad2RootName);
    Walk(AStorage, *FRootFolder, 0);
}

void TPDFAnalyzer::AnalyzePad3(TWPDStorage& AStorage) {
    const QString tarvisol = AStorage.FindRootFolderId(Pad3Layout::TarvisolFolder);
    if (tarvisol.isEmpty())
        throw EInnerError(Text::TarvisolMissing);
    const QString koujiRoot = AStorage.FindSubFolderId(tarvisol, Pad3Layout::KoujiFolder);
    if (koujiRoot.isEmpty())
        throw EInnerError(Text::KoujiMissing);

    const std::unique_ptr<TJSONObject> koujiData =
        ParseJSONObject(KokubanExport::ReadKoujiData<EInnerError>(AStorage, tarvisol));
    if (!koujiData)
        throw EInnerError(Text::KoujiDataNotObject);
    const TJSONArray* koujis = koujiData->GetArray(Drawings::KoujiArray);
    if (!koujis)
        throw EInnerError(KokubanExport::Text16(KokubanExport::Text::KoujiArrayMissing));

    FRootFolder = std::make_unique<TPDFFolder>(nullptr, koujiRoot, Drawings::Pad3RootName);
    // An entry that lacks an integer id, a folder of its own or a PDF folder inside it is passed
    // over, and the remaining entries are still analyzed.
    for (int i = 0; i < koujis->Count() && !Terminated(); ++i) {
        const auto* kouji = dynamic_cast<const TJSONObject*>(koujis->Items(i));
        if (!kouji)
            continue;
        const TJSONNumber* id = kouji->GetNumber(Drawings::KoujiId);
        int64_t koujiId = 0;
        try {
            if (!id)
                continue;
            koujiId = id->AsInt64();
        } catch (const EConvertError&) {
            continue; // no kouji folder is named by a number that is no integer
        }
        const TJSONString* name = kouji->GetString(Drawings::KoujiName);
        const QString folder = AStorage.FindSubFolderId(koujiRoot, TPad3Utils::KoujiFolderName(koujiId));
        if (folder.isEmpty())
            continue;
        const QString pdf = AStorage.FindSubFolderId(folder, Pad3Layout::PdfFolder);
        if (pdf.isEmpty())
            continue;
        TPDFFolder* child = FRootFolder->AddChild(pdf, name ? name->Value() : QString());
        // The depth is that of the node passed in: this folder already hangs one level below the
        // root, while the second-generation walk starts on the root itself with 0.
        Walk(AStorage, *child, 1);
    }
    // Walk prunes below the nodes it visits, but this root is never passed to it, so its direct
    // children are pruned here.
    FRootFolder->ClearEmptyChilds();
}

void TPDFAnalyzer::Walk(TWPDStorage& AStorage, TPDFFolder& ANode, int ADepth) {
    const TWPDObjectArray objects = AStorage.ListupObjects(ANode.ObjectId());
    for (const auto& object : objects) {
        if (Terminated())
            return;
        if (object->IsFolder()) {
            // A folder at depth 31 still descends to 32; at depth 32 the PDF files are taken but
            // subfolders are skipped.
            if (ADepth < MaxFolderDepth)
                Walk(AStorage, *ANode.AddChild(object->ObjectId(), object->OriginalName()), ADepth + 1);
            continue;
        }
        if (!SameText(ExtractFileExt(object->OriginalName()), Drawings::Extension))
            continue;
        TPDFImportItem* item =
            ANode.AddItem(object->ObjectId(), object->OriginalName(), object->Size(), object->Date());
        Report(TPDFImportCallbackType::ctInterim, item);
    }
    // Pruning follows the recursion, so the children have already dropped their own empty folders
    // when this node checks them.
    ANode.ClearEmptyChilds();
}
