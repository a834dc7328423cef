/*
 * Sends boards to a tablet through one of three exporters, or makes PDF files of them, and reports
 * the outcome to the form. A send checks that nothing is running and that the tablet is free, asks
 * the user, then starts a worker with its settings and callbacks in place. Progress and end
 * reports come back through ExportReport, and the outcome passes through Ended, which calls
 * OnSent. The dialogs answer later through callbacks, so frames are held by QPointer and the busy
 * checks are repeated when a start really happens.
 */
#include "ui/kokuban/UnitKokubanSender.h"

#include "ui/UnitBaseForm.h"
#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitOpenDocument.h"
#include "ui/UnitStandardDialogs.h"
#include "ui/kokuban/UnitCalsKokubanData.h"
#include "ui/kokuban/UnitKokubanData.h"
#include "ui/kokuban/UnitAddMamezuForm.h"
#include "ui/kokuban/UnitNoPdfViewerForm.h"
#include "ui/kokuban/UnitTextAlignDialog.h"

#include "Log/UnitCorvelLogFile.h"
#include "album/UnitKoujiMaster.h"
#include "album/UnitRegistMemory.h"
#include "kokuban_export/UnitCalsKokubanExporter.h"
#include "kokuban_export/UnitKokubanExportUtils.h"
#include "kokuban_export/UnitKokubanExporter.h"
#include "kokuban_export/UnitKokubanExporter2.h"
#include "kokuban_export/UnitKoujiMasterKokuban.h"
#include "kokuban_export/UnitPDFCreator.h"
#include "padlink/UnitPad3Utils.h"
#include "platform/SpecialFolders.h"
#include "platform/SysUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {

const QString ClassName = QStringLiteral("TKokubanSender");

// The boards of the tree of that type the CALS export will send.
int CalsBoardCount(const TKoujiMasterItem* ARoot, int32_t AType) {
    // Without a tree there are no registered boards, and the caller adds the new ones of the page
    // itself.
    if (!ARoot)
        return 0;
    TKoujiMasterItemArray nodes;
    TKoujiMasterUtils::ListupHasDataChilds(ARoot, nodes, true);
    int count = 0;
    for (const TKoujiMasterItem* node : nodes)
        for (const TKoujiMasterKokubanData* board : TKoujiMasterKokubanData::Listup(*node))
            if (board->KokubanDataItem()->KokubanType() == AType)
                ++count;
    return count;
}

} // namespace

TKokubanSender::TKokubanSender(TBaseForm* AForm) : QObject(AForm), FForm(AForm) {
    // A default only: OpenFile is a plain function member, so another opener can be put in its
    // place. OpenPdfFiles stops when it is empty.
    OpenFile = [this](const QString& file) { return OpenDocument(FForm, file); };
}

TKokubanSender::~TKokubanSender() = default;

// One folder for all senders, kept until the program ends. It is returned by reference because
// MakePdfList assigns through it.
QString& TKokubanSender::LastPdfFolder() {
    static QString folder;
    return folder;
}

// True while any of the three exporters is at work. The start routines ask again, because the
// question dialog lies between the first check and the start.
bool TKokubanSender::Sending() const {
    return FForm->WorkerBusy(FExporterPad2.data()) || FForm->WorkerBusy(FExporterPad3.data()) ||
           FForm->WorkerBusy(FCalsKokubanExporter.data());
}

bool TKokubanSender::MakingPdf() const {
    return FForm->WorkerBusy(FPDFCreator.data());
}

// Picks the largest unit that gives at least 1, with one decimal above plain bytes: 1023 stays in
// bytes, 1536 becomes 1.5KB and 1048576 becomes 1.0MB.
QString TKokubanSender::SizeText(int64_t ABytes) {
    if (ABytes < 1024)
        return QStringLiteral("%1バイト").arg(ABytes);
    if (ABytes <= 1048575)
        return QStringLiteral("%1KB").arg(double(ABytes) / 1024, 0, 'f', 1);
    if (ABytes <= 1073741823)
        return QStringLiteral("%1MB").arg(double(ABytes) / 1048576, 0, 'f', 1);
    return QStringLiteral("%1GB").arg(double(ABytes) / 1073741824, 0, 'f', 1);
}

// The wording depends on whether the space was lacking from the outset or ran out after some
// boards had gone; the needed size is put into either text.
QString TKokubanSender::SpaceMessage(int64_t ANeed, bool ANothingSent) {
    return (ANothingSent ? NoSpaceMessage : SpaceGoneMessage).arg(SizeText(ANeed));
}

void TKokubanSender::Message(const QString& AText) {
    ShowConfirmDialog(FForm, AText, true, 0, [](QObject*, bool) {});
}

void TKokubanSender::AskAndStart(int ACount, std::function<void()> AStart) {
    // Next twice in quick succession asks once.
    if (FAsking)
        return;
    // Stays set until the dialog is answered, yes or no; a second call meanwhile returns without a
    // dialog and its AStart is dropped.
    FAsking = true;
    // The sender may be deleted while the dialog is open. The check on self also covers AStart,
    // since the callers' functions capture this.
    QPointer<TKokubanSender> self(this);
    ShowConfirmDialog(FForm, SendQuestion.arg(ACount), false, 0, [self, AStart](QObject*, bool yes) {
        if (!self)
            return;
        // Given back before AStart runs, so that the step it starts can ask a question of its own.
        self->FAsking = false;
        if (yes)
            AStart();
    });
}

void TKokubanSender::SendNormal(const TKokubanSendTarget& ATarget, TKokubanDataFrame& AFrame) {
    if (Sending())
        return;
    // Each kind of tablet has its own test for being busy with an import. A busy one gets a
    // message instead of a send.
    const bool importing = ATarget.Pad3 ? TPad3Utils::PadIsWorking(ATarget.DevicePnpId, false)
                                        : TKokubanExporter::PadIsImporting(ATarget.DevicePnpId);
    if (importing) {
        Message(ImportingMessage);
        return;
    }
    // A null list only counts, which is enough for the question; the boards themselves are fetched
    // after the answer.
    const int count = AFrame.ListupModifiedKokubanData(nullptr);
    if (count == 0) {
        Message(NoBoardMessage);
        return;
    }
    // The target is copied into the function but the frame is only watched: if the page goes
    // before the answer, nothing is sent.
    QPointer<TKokubanDataFrame> frame(&AFrame);
    AskAndStart(count, [this, ATarget, frame] {
        if (!frame)
            return;
        std::vector<TKokubanData*> boards;
        // Listed anew here, so the export takes the boards as they stand at the yes and holds no
        // pointers from before the dialog.
        frame->ListupModifiedKokubanData(&boards);
        StartNormal(ATarget, std::move(boards), ATarget.Pad3);
    });
}

void TKokubanSender::SendCals(const TKokubanSendTarget& ATarget, TCalsKokubanDataFrame& AFrame) {
    if (Sending())
        return;
    const bool importing = ATarget.Pad3 ? TPad3Utils::PadIsWorking(ATarget.DevicePnpId, false)
                                        : TKokubanExporter::PadIsImporting(ATarget.DevicePnpId);
    if (importing) {
        Message(ImportingMessage);
        return;
    }
    QPointer<TCalsKokubanDataFrame> frame(&AFrame);
    // This kind of tablet takes its boards from the kouji tree: the page's boards are registered
    // first, then StartNormal gets an empty list and the exporter works from KoujiMasterRoot.
    if (ATarget.Pad3) {
        const int count = AFrame.KokubanCount();
        if (count == 0) {
            Message(NoBoardMessage);
            return;
        }
        AskAndStart(count, [this, ATarget, frame] {
            if (!frame)
                return;
            frame->RegistKokubanData();
            StartNormal(ATarget, {}, true);
        });
        return;
    }
    // Only the boards of the page's template type go (the grid shows no other).
    const int count = CalsBoardCount(ATarget.KoujiMasterRoot, ATarget.KokubanType) + AFrame.NewKokubanCount();
    AskAndStart(count, [this, ATarget, frame] {
        if (!frame)
            return;
        // Must come before StartCals, whose exporter is handed the tree and not the page's boards.
        // The count above was taken before this step, so new boards were added to it separately: 3
        // in the tree and 2 new ask about 5.
        frame->RegistKokubanData();
        StartCals(ATarget);
    });
}

// Runs a start step and turns a std::exception into a log entry and a message, so a failed start
// does not reach the event loop. False tells that it failed; other kinds of exception pass
// through.
bool TKokubanSender::Guarded(const std::function<void()>& AStep) {
    try {
        AStep();
        return true;
    } catch (const std::exception& e) {
        // The start routine has given the mark back.
        KokubanExport::LogBoardFailure(ClassName, QStringLiteral("StartExport"), e);
        Message(StartFailedMessage);
        return false;
    }
}

void TKokubanSender::StartNormal(const TKokubanSendTarget& ATarget, std::vector<TKokubanData*> ABoards,
                                 bool APad3) {
    // Asked again because another transfer may have begun while the question was open. It also
    // guards FBoards, which must not be replaced under a running export.
    if (Sending() || FForm->TransferRunning())
        return;
    FBoards = std::move(ABoards);
    Guarded([&] {
        WriteKokubanKoujiName(ATarget.KoujiName, ATarget.CalsReferenceNumber);
        // An empty name is not written, so a company stored earlier for the kouji stays and
        // GivenCompanyName can still find it.
        if (!ATarget.CompanyName.isEmpty())
            WriteKokubanCompanyName(ATarget.KoujiName, ATarget.CalsReferenceNumber, ATarget.CompanyName);
        if (APad3) {
            auto* exporter = new TKokubanExporter2(FForm);
            exporter->SetDevicePnpId(ATarget.DevicePnpId);
            exporter->SetKoujiName(ATarget.KoujiName);
            exporter->SetCalsReferenceNumber(ATarget.CalsReferenceNumber);
            exporter->SetCompanyName(ATarget.CompanyName);
            exporter->SetKoujiMasterRoot(ATarget.KoujiMasterRoot);
            exporter->SetKokubanData(FBoards);
            // Copied for the callback, which runs long after ATarget, a reference, has gone out of
            // scope.
            const int32_t reference = ATarget.CalsReferenceNumber;
            const QString pnp = ATarget.DevicePnpId;
            const QString kouji = ATarget.KoujiName;
            exporter->SetCallback([this, reference, pnp, kouji](TKokubanExporter2* sender,
                                                                TWPDCallbackType type, int progress,
                                                                int total) {
                // Reports of an exporter that is no longer the current one are dropped.
                // ExportReport answers true only for an end report, so start and progress stop
                // here.
                if (sender != FExporterPad3.data() ||
                    !ExportReport(type == TWPDCallbackType::wctStarted, type == TWPDCallbackType::wctInterim,
                                  progress, total, kouji, reference))
                    return;
                // The last field stays empty, which makes ExportEnded skip the import folder test;
                // that test belongs to the other kind of tablet.
                ExportEnded({type == TWPDCallbackType::wctAborted, type == TWPDCallbackType::wctFailed,
                             sender->Connected(), sender->StorageSizeErrorRaised(), sender->RegistCount(),
                             sender->ErrorCount(), Pad3SpaceMessage, sender->ErrorMessage(), {}},
                            pnp, reference);
            });
            // With weLastReport the end report above closes the job; the exporter in the second
            // half of this routine is closed by its termination instead.
            FForm->StartWorker(FExporterPad3, exporter, {true, TBaseForm::TWorkerEnd::weLastReport});
            return;
        }
        auto* exporter = new TKokubanExporter(FForm);
        exporter->SetDevicePnpId(ATarget.DevicePnpId);
        exporter->SetKoujiName(ATarget.KoujiName);
        // This tablet keeps no company for a kouji: each board carries it, and
        // a kouji picked from the list comes without the one typed before.
        exporter->SetCompanyName(GivenCompanyName(ATarget));
        exporter->SetKokubanData(FBoards);
        const QString kouji = ATarget.KoujiName;
        // The answer of ExportReport is ignored on purpose: an end report only notes the kouji and
        // hides the progress screen, while the result is made in the termination handler below.
        exporter->SetCallback(
            [this, kouji](TKokubanExporter* sender, TWPDCallbackType type, int progress, int total) {
                // Its termination handler tells how it ended.
                if (sender == FExporterPad2.data())
                    ExportReport(type == TWPDCallbackType::wctStarted, type == TWPDCallbackType::wctInterim,
                                 progress, total, kouji, 0);
            });
        const QString pnp = ATarget.DevicePnpId;
        exporter->SetOnTerminate([this, pnp](TThread* thread) {
            if (thread != FExporterPad2.data())
                return;
            auto* sender = static_cast<TKokubanExporter*>(thread);
            // Starts as finished, and the tests below replace that. Their order matters: a cancel
            // wins over a lost connection, and a lost connection over lack of space, so the user
            // is told one cause.
            TKokubanSendResult result{
                TKokubanSendEnd::ksFinished, sender->RegistCount(), sender->ErrorCount(), {}};
            if (sender->Canceled()) {
                result.End = TKokubanSendEnd::ksAborted;
            } else if (!sender->Connected()) {
                // The test shows its own message when it finds a folder missing, so no further one
                // is needed here.
                result.End = ImportFolderMissing(pnp, QStringLiteral("TKokubanExporter"))
                                 ? TKokubanSendEnd::ksNoImportFolder
                                 : TKokubanSendEnd::ksDeviceError;
            } else if (sender->StorageSizeError()) {
                result.End = TKokubanSendEnd::ksStorageFull;
                Message(SpaceMessage(sender->NeedStorageFreeSize(), sender->PreviousStorageSizeError()));
            } else if (!KokubanExport::DevicePresent(pnp)) {
                // The exporter saw no trouble, but a tablet that is gone by now still counts as a
                // device error.
                result.End = TKokubanSendEnd::ksDeviceError;
            }
            // Cleared before Ended, so that whoever handles OnSent no longer finds this exporter
            // as the current one.
            FExporterPad2.clear();
            FForm->HideProgressScreen();
            Ended(result, 0);
        });
        // Its termination tells how it ended: the wizard stays locked until then.
        FForm->StartWorker(FExporterPad2, exporter, {true, TBaseForm::TWorkerEnd::weTermination});
    });
}

void TKokubanSender::StartCals(const TKokubanSendTarget& ATarget) {
    // The same second check as in StartNormal, for the time the question was open.
    if (Sending() || FForm->TransferRunning())
        return;
    Guarded([&] {
        auto* exporter = new TCalsKokubanExporter(FForm);
        exporter->SetDevicePnpId(ATarget.DevicePnpId);
        exporter->SetCalsReferenceNumber(ATarget.CalsReferenceNumber);
        exporter->SetKoujiName(ATarget.KoujiName);
        exporter->SetKokubanColor(ATarget.KokubanColor);
        exporter->SetKoujiMasterRoot(ATarget.KoujiMasterRoot);
        exporter->SetCompanyName(ATarget.CompanyName);
        exporter->SetKokubanType(ATarget.KokubanType);
        const int32_t reference = ATarget.CalsReferenceNumber;
        const QString pnp = ATarget.DevicePnpId;
        const QString kouji = ATarget.KoujiName;
        using TType = TCalsKokubanExporter::TCallbackType;
        exporter->SetCallback(
            [this, reference, pnp, kouji](TCalsKokubanExporter* sender, TType type, int progress, int total) {
                if (sender != FCalsKokubanExporter.data() ||
                    !ExportReport(type == TType::ckectStarted, type == TType::ckectInterim, progress, total,
                                  kouji, reference))
                    return;
                // The space text is built for every end report but shown only when ExportEnded
                // finds lack of space as the cause; with no board registered it takes the wording
                // for nothing sent. The exporter's name switches the import folder test on.
                ExportEnded({type == TType::ckectAborted, type == TType::ckectFailed, sender->Connected(),
                             sender->StorageSizeNotEnohgh(), sender->RegistCount(), sender->ErrorCount(),
                             SpaceMessage(sender->NeedStorageFreeSize(), sender->RegistCount() == 0),
                             sender->ErrorMessage(), QStringLiteral("TCalsKokubanExporter")},
                            pnp, reference);
            });
        FForm->StartWorker(FCalsKokubanExporter, exporter, {true, TBaseForm::TWorkerEnd::weLastReport});
    });
}

// Handles the start and progress reports itself and answers false. Any other report is an end,
// whether good, aborted or failed: the kouji is noted as used, the progress screen goes, and true
// tells the caller to work out the result.
bool TKokubanSender::ExportReport(bool AStarted, bool AInterim, int AProgress, int ATotal, const QString& AKouji,
                                  int32_t AReference) {
    if (AStarted) {
        FForm->ShowProgressScreen(SendingTitle.arg(ATotal));
        return false;
    }
    if (AInterim) {
        FForm->SetProgressPercent(AProgress);
        return false;
    }
    if (OnKoujiUsed)
        OnKoujiUsed(AKouji, AReference);
    FForm->HideProgressScreen();
    return true;
}

void TKokubanSender::ExportEnded(const TExportEnd& AEnd, const QString& APnp, int32_t AReference) {
    // A report that is neither aborted nor failed keeps this value, and Ended may still lower it
    // because of its error count.
    TKokubanSendResult result{TKokubanSendEnd::ksFinished, AEnd.RegistCount, AEnd.ErrorCount, {}};
    if (AEnd.Aborted) {
        result.End = TKokubanSendEnd::ksAborted;
    } else if (AEnd.Failed) {
        // The missing folder is looked for first, because it too shows up as no connection. It is
        // tried only for an exporter that gave its name; when the folder is there or the tablet is
        // gone, the next branch reports a device error.
        if (!AEnd.Connected && !AEnd.Pad2Exporter.isEmpty() && ImportFolderMissing(APnp, AEnd.Pad2Exporter)) {
            result.End = TKokubanSendEnd::ksNoImportFolder;
        } else if (!AEnd.Connected || !KokubanExport::DevicePresent(APnp)) {
            result.End = TKokubanSendEnd::ksDeviceError;
        } else if (AEnd.StorageFull) {
            result.End = TKokubanSendEnd::ksStorageFull;
            Message(AEnd.SpaceMessage);
        } else {
            // No known cause is left, so the exporter's own text goes to the page through the
            // result.
            result.End = TKokubanSendEnd::ksFailed;
            result.ErrorMessage = AEnd.ErrorMessage;
        }
    }
    Ended(result, AReference);
}

// More than a test: when a folder is missing it also writes the log and shows the message. Call it
// once per ended export, or the user is told twice.
bool TKokubanSender::ImportFolderMissing(const QString& APnp, const QString& AExporter) {
    // A tablet that is gone is the device error's business.
    if (!KokubanExport::DevicePresent(APnp))
        return false;
    const QString missing = KokubanExport::MissingPad2ImportFolder(APnp);
    // An empty name means that no folder is missing, so the lost connection has another cause.
    if (missing.isEmpty())
        return false;
    AddLog(ClassName, Format(u"%s failed. (%s is not found)", {AExporter, missing}));
    Message(NoImportFolderMessage.arg(missing));
    return true;
}

void TKokubanSender::Ended(const TKokubanSendResult& AResult, int32_t AReferenceNumber) {
    (void)AReferenceNumber;
    // Worked on as a copy, because the end may change from finished to partly below and OnSent
    // must get the changed one.
    TKokubanSendResult result = AResult;
    // Boards that could not be made are told; the wizard does not say all went.
    if (result.End == TKokubanSendEnd::ksFinished && result.ErrorCount > 0) {
        // Eight boards registered with two errors end here as partly done, so the form is not
        // marked as succeeded. Errors in an aborted or failed send do not change its end.
        result.End = TKokubanSendEnd::ksPartly;
        Message(PartlyMessage.arg(result.RegistCount).arg(result.ErrorCount));
    }
    if (result.End == TKokubanSendEnd::ksFinished)
        FForm->MarkTransferSucceeded();
    if (OnSent)
        OnSent(result);
}

void TKokubanSender::MakePdfList(const TKokubanSendTarget& ATarget, TKokubanDataFrame* ANormal,
                                 TCalsKokubanDataFrame* ACals, bool AIsCalsKind) {
    if (!TNoPdfViewerForm::CheckPdfViewer()) {
        TNoPdfViewerForm::ShowNoPdfInfo(FForm);
        return;
    }
    if (MakingPdf())
        return;
    // The normal frame wins when both are given; with neither the count is 0 and the message below
    // ends the call.
    const int count = ANormal ? ANormal->ModifiedDataCount() : ACals ? ACals->KokubanCount() : 0;
    if (count <= 0) {
        Message(NoPdfBoardMessage);
        return;
    }
    if (LastPdfFolder().isEmpty()) {
        QString pictures = SpecialFolderPath(TSpecialFolder::MyPictures);
        // Trailing slashes are taken off, but the size test keeps a lone root slash from becoming
        // an empty path.
        while (pictures.size() > 1 && pictures.endsWith(u'/'))
            pictures.chop(1);
        LastPdfFolder() = pictures;
    }
    TSaveFileRequest request;
    request.Owner = FForm;
    request.Title = PdfDialogTitle;
    request.Filter = PdfFilter;
    request.InitialDir = LastPdfFolder();
    // Month, day, hour, minute and second make the proposed name: 5 March, 14:25:30 gives
    // 0305142530 after the head.
    request.FileName =
        PdfFileHead + QDateTime::currentDateTime().toString(QStringLiteral("MMddhhmmss")) + ".pdf";
    request.DefaultExt = QStringLiteral("pdf");
    // Asked with the name the user has chosen; false, given for a No to overwriting, refuses that
    // name. The board count goes along with the name because the creator can save a list of files.
    request.CanClose = [count](const QString& name) {
        if (!TPDFCreator::PdfFileExists(name, count))
            return true;
        return MessageDlg(nullptr, OverwriteQuestion, OverwriteCaption, TMsgDlgType::mtWarning,
                          TMsgDlgButtons::mbYesNo) == TModalResult::mrYes;
    };
    const QString path = SaveFileDialog(request);
    if (path.isEmpty())
        return;
    // Remembered only once a path was chosen, so a cancelled dialog keeps the former folder.
    LastPdfFolder() = QFileInfo(path).absolutePath();
    StartPdf(ATarget, path, ANormal, ACals, AIsCalsKind);
}

// The name typed on the page comes first; only when it is empty is the one stored for this kouji
// and reference number read.
QString TKokubanSender::GivenCompanyName(const TKokubanSendTarget& ATarget) {
    if (!ATarget.CompanyName.isEmpty())
        return ATarget.CompanyName;
    return ReadKokubanCompanyName(ATarget.KoujiName, ATarget.CalsReferenceNumber, {});
}

void TKokubanSender::StartPdf(const TKokubanSendTarget& ATarget, const QString& APath,
                              TKokubanDataFrame* ANormal, TCalsKokubanDataFrame* ACals, bool AIsCalsKind) {
    // Both lists are emptied because the choice below goes by which one holds something: boards
    // left from an earlier normal run would otherwise be taken in place of the CALS items.
    FPdfBoards.clear();
    FPdfItems.clear();
    if (ANormal)
        ANormal->ListupModifiedKokubanData(&FPdfBoards);
    else if (ACals)
        ACals->LitupKokubanData(FPdfItems);
    if (FPdfBoards.empty() && FPdfItems.empty())
        return;
    auto* creator = new TPDFCreator(FForm);
    if (!FPdfBoards.empty())
        creator->SetKokubanDataItems(FPdfBoards);
    else
        creator->SetKokubanDataItems(FPdfItems);
    // For the CALS kind the target's name is used even when empty; the other kind falls back on
    // the stored one.
    creator->SetCompanyName(AIsCalsKind ? ATarget.CompanyName : GivenCompanyName(ATarget));
    creator->SetPDFFilePath(APath);
    using TType = TPDFCreator::TPDFCreatorCallbackType;
    creator->SetCallback([this](TPDFCreator* sender, TType type, int progress) {
        if (sender != FPDFCreator.data())
            return;
        switch (type) {
        case TType::pcctStarted:
            FForm->ShowProgressScreen(PdfProgressTitle);
            break;
        case TType::pcctInterim:
            FForm->SetProgressPercent(progress);
            break;
        case TType::pcctCompleted: {
            FForm->HideProgressScreen();
            FForm->MarkTransferSucceeded();
            // Kept in the sender, because the answer to the question comes later and must not
            // depend on the creator still being there.
            FSavedPDFFileList = sender->GetSaveFileList();
            QPointer<TKokubanSender> self(this);
            ShowConfirmDialog(FForm, PdfDoneQuestion, false, 0, [self](QObject*, bool yes) {
                if (!self || !yes)
                    return;
                self->OpenPdfFiles(self->FSavedPDFFileList, 0);
            });
            break;
        }
        case TType::pcctAborted:
            FForm->HideProgressScreen();
            Message(PdfAbortedMessage);
            break;
        case TType::pcctFailed:
            FForm->HideProgressScreen();
            Message(PdfFailedMessage);
            break;
        }
    });
    // The list is made under the transfer mark: a close or a boot command
    // waits for it like for an export.
    FForm->StartWorker(FPDFCreator, creator, {true, TBaseForm::TWorkerEnd::weLastReport});
}

void TKokubanSender::OpenPdfFiles(const QStringList& AFiles, int AIndex) {
    // Ends after the last file, and also at the first one that does not open, so one failure is
    // not repeated for the rest.
    if (AIndex >= AFiles.size() || !OpenFile || !OpenFile(AFiles[AIndex]))
        return;
    // The desktop gets a moment before each further file.
    QTimer::singleShot(100, this, [this, AFiles, AIndex] { OpenPdfFiles(AFiles, AIndex + 1); });
}

void TKokubanSender::AddMamezu(TKokubanDataFrame* ANormal, TCalsKokubanDataFrame* ACals) {
    // The dialog may outlive the page, so the chosen files go to whichever frame still exists, and
    // to none when it is gone.
    QPointer<TKokubanDataFrame> normal(ANormal);
    QPointer<TCalsKokubanDataFrame> cals(ACals);
    ShowAddMamezuForm(FForm, [normal, cals](QObject*, bool ret, const QStringList& files) {
        if (!ret || files.isEmpty())
            return;
        if (normal)
            normal->SetMamezuFiles(files);
        else if (cals)
            cals->SetMamezuFiles(files);
    });
}

void TKokubanSender::EditTextLayout(TKokubanDataFrame* ANormal, TCalsKokubanDataFrame* ACals) {
    // One frame is needed, since the current layout is read from it before the dialog opens.
    if (!ANormal && !ACals)
        return;
    QPointer<TKokubanDataFrame> normal(ANormal);
    QPointer<TCalsKokubanDataFrame> cals(ACals);
    const TKokubanTextInfo current = ANormal ? ANormal->KokubanTextInfo() : ACals->KokubanTextInfo();
    TTextAlignDialog::ShowDialog(FForm, current, [normal, cals](QObject*, bool ok, const TKokubanTextInfo& info) {
        if (!ok)
            return;
        if (normal)
            normal->SetKokubanTextInfo(info);
        else if (cals)
            cals->SetKokubanTextInfo(info);
    });
}

// True means that the key was used up by closing the dialog, so the caller should not act on it
// again.
bool TKokubanSender::CloseMamezuDialogOnEscape() {
    if (!AddMamezuFormShown())
        return false;
    CloseAddMamezuForm();
    return true;
}
