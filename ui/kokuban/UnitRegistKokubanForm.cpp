/*
 * Walks the user through registering a board on a connected tablet, one mode at a time. RowOf's
 * table gives each mode its title, page, button states, entry work and Next handler; SetMainMode
 * applies a row, and NextClicked and BackClicked move between rows. Slow work runs in worker
 * threads, whose reports or termination choose the next mode on the form. The kouji name, its
 * reference number, the tree in FKoujiMasterRoot and the board choice are carried between modes in
 * fields. The form's inputs must be set before its first idle event, which starts the walk.
 */
#include "ui/kokuban/UnitRegistKokubanForm.h"

#include "ui/UnitFirstMenuWizards.h"
#include "ui/UnitWizardMakers.h"

#include "ui/UnitApplicationEvents.h"
#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitDisConnect.h"
#include "ui/UnitOptionalPicture.h"
#include "ui/UnitStandardDialogs.h"
#include "ui/kokuban/UnitAddKokubanFrame.h"
#include "ui/kokuban/UnitCalsKokubanData.h"
#include "ui/kokuban/UnitKokubanData.h"
#include "ui/kokuban/UnitKokubanSender.h"
#include "ui/kokuban/UnitConfirmKokubanForm2.h"
#include "ui/kokuban/UnitFinishedRegistKokubanFrame.h"
#include "ui/kokuban/UnitSelectKokuban.h"
#include "ui/pages/UnitAbortedFrame.h"

#include "Log/UnitCorvelLogFile.h"
#include "ui/pages/UnitInportCsvTree.h"
#include "ui/pages/UnitKoujijName.h"
#include "ui/pages/UnitNoOstrabel.h"
#include "ui/pages/UnitSelectBks2.h"
#include "ui/pages/UnitSelectKijunKind.h"
#include "ui/pages/UnitSelectKouji.h"
#include "ui/pages/UnitSelectOrganizeInfo.h"

#include "WPD/WPDStorage.h"
#include "album/UnitCsvTree.h"
#include "album/UnitOstrabelApplications.h"
#include "album/UnitRegistMemory.h"
#include "foundation/UnitConnectOptions.h"
#include "padlink/UnitKoujiNameGetter.h"
#include "padlink/UnitKoujiNameGetter2.h"
#include "padlink/UnitPad3Utils.h"
#include "padlink/UnitTarvStationPad.h"
#include "padlink/UnitTmplDownloader.h"
#include "kokuban/UnitKokubanTmplUpdator.h"
#include "platform/DateUtils.h"
#include "platform/SpecialFolders.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>

namespace {

using KokubanWizardRules::TBackStep;
namespace Text = KokubanWizardText;

// The folder last chosen in the master download's save dialog, kept for the run.
QString& LastSaveCsvFolder() {
    // Built on first use and empty until a save path has been chosen; AskMasterDownload falls back
    // to the desktop while it is empty or when the folder has gone.
    static QString folder;
    return folder;
}


const QString NoOstrabelText =
    QStringLiteral("電子納品対応の黒板を作成するためには「Ostrabel」のVer17以降がインストールされている必要があります。");

} // namespace

// One mode: its title, its page, its Back and Next, its work on entry and
// what Next does in it.
struct TRegistKokubanForm::TModeRow {
    // KoujiNameOneLine and KoujiName take their text from FKoujiName on entry and ignore Title.
    // Unchanged leaves the previous title standing, so the disconnect notice appears under the
    // title of the step it interrupted.
    enum class TTitle { Plain, Alert, Unchanged, KoujiNameOneLine, KoujiName };
    // Off, on, left as it is, or set by the mode's work.
    enum class TBtn { Off, On, Keep, ByWork };
    // Repeats the row's own index, so that RowOf can check that the table and the enum still
    // agree.
    TMainMode Mode;
    TTitle TitleKind;
    QString Title;
    QWidget* (TRegistKokubanForm::*MakePage)();
    TBtn Back;
    TBtn Next;
    // Runs last in EnterMode, when the page is already in FMainFrame. APage is null for a mode
    // without a page.
    void (TRegistKokubanForm::*Work)(QWidget* APage);
    // Null means that Next does nothing in this mode beyond the device checks in NextClicked.
    void (TRegistKokubanForm::*OnNext)();
};

// Looks the row up by using the mode's enum value as the array index, so the rows must stand in
// the order of TMainMode. A mode added in the middle of the enum needs its row at the same place.
// The assert finds a mismatch only in builds where Q_ASSERT is active.
const TRegistKokubanForm::TModeRow& TRegistKokubanForm::RowOf(TMainMode AMode) {
    using F = TRegistKokubanForm;
    using T = TModeRow::TTitle;
    using B = TModeRow::TBtn;
    using M = TMainMode;
    static const TModeRow table[KokubanWizardRules::MainModeCount] = {
        {M::mmNone, T::Plain, QString(), nullptr, B::Off, B::Off, nullptr, nullptr},
        {M::mmInitialize, T::Plain, QStringLiteral("工事情報を読み込んでいます。"), nullptr, B::On, B::Off,
         &F::InitializeWork, nullptr},
        {M::mmSelectKijun, T::Plain, QStringLiteral("対象工事の要領を選択してください"), &F::MakeSelectKijunPage, B::On,
         B::ByWork, &F::SelectKijunWork, &F::SelectKijunNext},
        {M::mmNoOstrabel, T::Alert, QStringLiteral("「Ostrabel」のVer17以降が必要です。"), &F::MakeNoOstrabelPage, B::On,
         B::Off, nullptr, nullptr},
        {M::mmSelectKijunKouji, T::Plain, QStringLiteral("写真整理情報を取得するOstrabelの本棚を選択してください"),
         &F::MakeSelectBksPage, B::On, B::ByWork, nullptr, &F::SelectKijunKoujiNext},
        {M::mmInportCSVTree, T::Plain, QStringLiteral("写真整理情報を入力したマスタ（CSV）を読み込みます"),
         &F::MakeInportCsvTreePage, B::On, B::Off, nullptr, &F::InportCsvTreeNext},
        {M::mmSelectOrganizeInfo, T::Plain, QStringLiteral("撮影する写真情報を選択してください"),
         &F::MakeSelectOrganizeInfoPage, B::On, B::ByWork, nullptr, &F::SelectOrganizeInfoNext},
        {M::mmSelectData, T::Plain, QStringLiteral("工事を選択してください"), &F::MakeSelectDataPage, B::On,
         B::ByWork, nullptr, &F::SelectDataNext},
        {M::mmKoujiName, T::Plain, QStringLiteral("工事情報を入力してください"), &F::MakeKoujiNamePage, B::On,
         B::ByWork, nullptr, &F::KoujiNameNext},
        {M::mmUpdateTmpls, T::Plain, QStringLiteral("黒板情報を更新しています"), nullptr, B::Off, B::Off,
         &F::UpdateTmplsWork, nullptr},
        {M::mmSelectKokuban, T::Plain, QStringLiteral("黒板を選択してください"), &F::MakeSelectKokubanPage, B::On,
         B::ByWork, &F::SelectKokubanWork, &F::SelectKokubanNext},
        {M::mmAddKokuban, T::Plain, QStringLiteral("ダウンロードする黒板を選択してください"), &F::MakeAddKokubanPage,
         B::On, B::Off, nullptr, &F::AddKokubanNext},
        {M::mmNormalData, T::KoujiNameOneLine, QString(), &F::MakeNormalDataPage, B::Keep, B::Keep,
         &F::NormalDataWork, &F::NormalDataNext},
        {M::mmCalsData, T::KoujiName, QString(), &F::MakeCalsDataPage, B::On, B::On, &F::CalsDataWork,
         &F::CalsDataNext},
        {M::mmDeviceError, T::Unchanged, QString(), nullptr, B::On, B::Off, &F::DeviceErrorWork, nullptr},
        {M::mmAborted, T::Alert, QStringLiteral("作業はキャンセルされました"), &F::MakeAbortedPage, B::On, B::Off,
         nullptr, nullptr},
        {M::mmFailed, T::Alert, QStringLiteral("黒板の登録に失敗しました。"), &F::MakeFailedPage, B::On, B::Off,
         nullptr, nullptr},
        {M::mmFinished, T::Plain, QStringLiteral("黒板の登録が完了しました"), &F::MakeFinishedPage, B::On, B::On,
         nullptr, &F::FinishedNext},
    };
    const TModeRow& row = table[int(AMode)];
    Q_ASSERT(row.Mode == AMode);
    return row;
}

// Wires up the controls but starts no device work: CreateRegistKokubanForm sets the device id and
// the capability flags after this constructor has returned, so the walk waits for the idle
// handler. The entries of FColourButtons must follow the values of TKokubanColor, because
// SetupColourButton finds its entry by the colour's number.
TRegistKokubanForm::TRegistKokubanForm(QWidget* parent)
    : TBaseForm(parent), ApplicationEvents1(new TApplicationEvents(this)), PBGreen(new TPaintBox(this)),
      PBWhite(new TPaintBox(this)), PBBlack(new TPaintBox(this)), PBYellow(new TPaintBox(this)),
      PBAddKokuban(new TPaintBox(this)), PBAddMamezu(new TPaintBox(this)), PBPdf(new TPaintBox(this)),
      PBText(new TPaintBox(this)), FKoujiItems(std::make_unique<TKoujiItems>()),
      FColourButtons{{{PBGreen, TKokubanColor::kcGreen, {}, {}, {}},
                      {PBWhite, TKokubanColor::kcWhite, {}, {}, {}},
                      {PBBlack, TKokubanColor::kcJetBlack, {}, {}, {}},
                      {PBYellow, TKokubanColor::kcYellow, {}, {}, {}}}} {
    setWindowFlag(Qt::Window);
    ApplicationEvents1->OnIdle = [this](QObject*, bool&) {
        if (FFirstInitialized || !isVisible())
            return;
        // Set before the mode change, because entering a mode can process events and another idle
        // call would otherwise start the walk a second time.
        FFirstInitialized = true;
        SetMainMode(TMainMode::mmInitialize);
    };
    for (TColourButton& button : FColourButtons)
        SetupColourButton(button.Box, button.Color);
    PBAddKokuban->setCursor(Qt::PointingHandCursor);
    PBAddKokuban->OnPaint = [this](QPainter& p) { p.drawImage(0, 0, FAddKokubanDown ? FDlKokubanD : FDlKokubanN); };
    PBAddKokuban->OnMouseDown = [this] {
        FAddKokubanDown = true;
        PBAddKokuban->update();
    };
    PBAddKokuban->OnMouseUp = [this] {
        FAddKokubanDown = false;
        PBAddKokuban->update();
    };
    PBAddKokuban->OnClick = [this] { RunButtonAction(QStringLiteral("PBAddKokubanClick"), [this] { AddKokubanClick(); }); };
    // The editing pages' buttons are drawn pressed while the mouse button is down.
    PBAddMamezu->OnPaint = [this](QPainter& p) {
        p.drawImage(0, 0, FAddMamezuDown ? FAddMamezuBmpD : FAddMamezuBmp);
    };
    // The normal picture is drawn 1 pixel in and the pressed one 2 pixels in, which gives the
    // sinking effect. LoadSkin makes the box 2 pixels larger than the picture each way: a 100 x 30
    // picture gets a 102 x 32 box, so the pressed one still fits.
    PBPdf->OnPaint = [this](QPainter& p) {
        if (FPdfDown)
            p.drawImage(2, 2, FPreviewD);
        else
            p.drawImage(1, 1, FPreviewN);
    };
    PBText->OnPaint = [this](QPainter& p) {
        const int offset = FTextDown ? 2 : 1;
        p.drawImage(offset, offset, FTextAlignBmp);
    };
    for (const auto& pressable : {std::pair{PBAddMamezu, &FAddMamezuDown}, std::pair{PBPdf, &FPdfDown},
                                  std::pair{PBText, &FTextDown}}) {
        // The handlers outlive the loop, so they copy the two pointers rather than refer to the
        // loop variable. The flags they point at are members of the form.
        TPaintBox* box = pressable.first;
        bool* down = pressable.second;
        box->OnMouseDown = [box, down] {
            *down = true;
            box->update();
        };
        box->OnMouseUp = [box, down] {
            *down = false;
            box->update();
        };
    }
    for (TPaintBox* box : {PBAddMamezu, PBPdf, PBText})
        box->setCursor(Qt::PointingHandCursor);
    PBAddMamezu->OnClick = [this] { RunButtonAction(QStringLiteral("PBAddMamezuClick"), [this] { AddMamezuClick(); }); };
    PBPdf->OnClick = [this] { RunButtonAction(QStringLiteral("PBPdfClick"), [this] { PdfClick(); }); };
    PBText->OnClick = [this] { RunButtonAction(QStringLiteral("PBTextClick"), [this] { TextAlignClick(); }); };
    // The sender does the export, the PDF list and the page editing dialogs. It answers through
    // these two callbacks: Sent picks the mode after an export, and KoujiUsed keeps the list of
    // kouji up to date.
    FSender = std::make_unique<TKokubanSender>(this);
    FSender->OnSent = [this](const TKokubanSendResult& result) { Sent(result); };
    FSender->OnKoujiUsed = [this](const QString& kouji, int32_t reference) { KoujiUsed(kouji, reference); };
    // The form sees the keys of its controls first.
    qApp->installEventFilter(this);
    FormCreate();
}

// The page has to go before the members do. Pages are given raw pointers to FKoujiItems and
// FKoujiMasterRoot, and the QWidget base would delete a remaining child page only after those
// members had been destroyed.
TRegistKokubanForm::~TRegistKokubanForm() {
    LetWorkersGo();
    delete FMainFrame.data();
    FreeSkin();
}

// The setters run before the form can be shown, and the first idle handler ignores a form that is
// not visible, so mmInitialize finds all the inputs in place.
std::unique_ptr<TRegistKokubanForm> CreateRegistKokubanForm(const TRegistKokubanInputs& AInputs, QWidget* AParent) {
    auto form = std::make_unique<TRegistKokubanForm>(AParent);
    form->SetDevicePnpId(AInputs.DevicePnpId);
    form->SetIsTarvisolPad3(AInputs.IsTarvisolPad3);
    form->SetSupportNewKokubanColor(AInputs.SupportNewKokubanColor);
    form->SetSupportNewEizen(AInputs.SupportNewEizen);
    form->SetCommandBksPath(AInputs.CommandBksPath);
    return form;
}

void TRegistKokubanForm::FormCreate() {
    TBaseForm::FormCreate();
    for (TColourButton& button : FColourButtons)
        button.Box->hide();
    PBAddKokuban->hide();
    PBAddMamezu->hide();
    PBPdf->hide();
    PBText->hide();
    // These sizes come from pictures that LoadSkin fills, so they can be taken only once it has
    // run. LayoutControls in turn needs the sizes to place the buttons from right to left.
    PBAddMamezu->resize(FAddMamezuBmp.size());
    PBAddKokuban->resize(FDlKokubanN.size());
    LayoutControls();
}

void TRegistKokubanForm::LoadSkin() {
    TBaseForm::LoadSkin();
    // The order must match FColourButtons, since the same index picks the name and the entry:
    // index 0 loads BTN_GREEN_N and BTN_GREEN_S into the entry of PBGreen.
    static const char* const names[4] = {"GREEN", "WHITE", "BLACK", "YELLOW"};
    for (size_t i = 0; i < FColourButtons.size(); ++i) {
        FColourButtons[i].Normal = OptionalBitmap(QStringLiteral("BTN_%1_N").arg(QLatin1String(names[i])));
        FColourButtons[i].Selected = OptionalBitmap(QStringLiteral("BTN_%1_S").arg(QLatin1String(names[i])));
        FColourButtons[i].Box->resize(FColourButtons[i].Normal.size());
    }
    FAddMamezuBmp = OptionalBitmap(QStringLiteral("BTN_ADD_MAMEZU_ANY_N"));
    FAddMamezuBmpD = OptionalBitmap(QStringLiteral("BTN_ADD_MAMEZU_ANY_D"));
    FDlKokubanN = OptionalBitmap(QStringLiteral("BTN_DL_KOKUBAN_N"));
    FDlKokubanD = OptionalBitmap(QStringLiteral("BTN_DL_KOKUBAN_D"));
    FPreviewN = OptionalBitmap(QStringLiteral("BTN_PREVIEW_N"));
    FPreviewD = OptionalBitmap(QStringLiteral("BTN_PREVIEW_D"));
    FTextAlignBmp = OptionalBitmap(QStringLiteral("BTN_TEXT_ALIGN"));
    PBPdf->resize(FPreviewN.size() + QSize(2, 2));
    PBText->resize(FTextAlignBmp.size() + QSize(2, 2));
}

void TRegistKokubanForm::FreeSkin() {
    for (TColourButton& button : FColourButtons) {
        button.Normal = QImage();
        button.Selected = QImage();
    }
    FAddMamezuBmp = FAddMamezuBmpD = FDlKokubanN = FDlKokubanD = FPreviewN = FPreviewD = FTextAlignBmp = QImage();
    TBaseForm::FreeSkin();
}

// Cuts the title off 16 pixels before PBText while that button is shown: with PBText at x = 400
// the title's right edge is at most 384. isVisibleTo also answers for a form that is not on screen
// yet, where isVisible would be false.
void TRegistKokubanForm::LayoutTitle() {
    TBaseForm::LayoutTitle();
    if (PBText->isVisibleTo(this)) {
        QRect title = LabelTitle->geometry();
        title.setRight(qMin(title.right(), PBText->x() - 16));
        LabelTitle->setGeometry(title);
    }
}

// Places the title-row buttons from right to left, starting at the option button, or at the help
// button where there is no option button. Hidden buttons are placed too, because others take their
// position from them: PBText and the colour buttons both start from PBAddKokuban. Call it again
// after a change of visibility, since the footer and the title depend on which buttons are shown.
void TRegistKokubanForm::LayoutControls() {
    TBaseForm::LayoutControls();
    const TPaintBox* anchor = NeedOptionBtn() ? PBOption : PBHelp;
    const int helpCentre = PBHelp->geometry().center().y();
    // Both boxes get the same slot. EnterMode shows PBAddMamezu on the two editing pages and
    // PBAddKokuban on the board choice, so they do not meet.
    for (TPaintBox* box : {PBAddMamezu, PBAddKokuban})
        box->move(anchor->x() - 20 - box->width(), helpCentre - box->height() / 2);
    PBText->move(PBAddKokuban->x() - 20 - PBText->width(), helpCentre - PBText->height() / 2);
    PBPdf->move(PBNext->x() - 20 - PBPdf->width(), PBNext->geometry().center().y() - PBPdf->height() / 2);
    PlaceColourButtons();
    // The footer line gives way to the PDF button beside Next: it is centred
    // between Back and that button instead.
    if (PBPdf->isVisibleTo(this) && LabelFooter->geometry().right() >= PBPdf->x()) {
        // With left = 100, the PDF button at x = 500 and a footer 200 wide, the footer moves to
        // 100 + (500 - 100 - 200) / 2 = 200.
        const int left = PBBack->geometry().right() + 1;
        LabelFooter->move(left + (PBPdf->x() - left - LabelFooter->width()) / 2, LabelFooter->y());
    }
    if (FMainFrame)
        FMainFrame->setGeometry(PageRect());
    // Comes last because the title's right edge depends on where PBText has just been put.
    LayoutTitle();
}

// Fills the row from the right, with 16 pixels between boxes. With PBAddKokuban at x = 500 and
// boxes 40 wide, yellow goes to 444, black to 388, white to 332 and green to 276. Without the new
// colours the two skipped boxes leave no gap: white goes to 444 and green to 388.
void TRegistKokubanForm::PlaceColourButtons() {
    int right = PBAddKokuban->x() - 16;
    const int centre = PBAddKokuban->geometry().center().y();
    for (int i = int(FColourButtons.size()) - 1; i >= 0; --i) {
        TPaintBox* box = FColourButtons[size_t(i)].Box;
        // Entries 2 and 3 are black and yellow, the two colours that depend on
        // FSupportNewKokubanColor.
        if (i >= 2 && !FSupportNewKokubanColor)
            continue;
        box->move(right - box->width(), centre - box->height() / 2);
        right = box->x() - 16;
    }
}

void TRegistKokubanForm::SetupColourButton(TPaintBox* ABox, TKokubanColor AColor) {
    ABox->setCursor(Qt::PointingHandCursor);
    TColourButton& button = FColourButtons[size_t(AColor)];
    BindButtonStates(ABox, button.States);
    // Captures the colour and looks the entry up at each paint, so pictures loaded or freed later
    // are picked up. A pressed button is drawn 1 pixel down and right, and the selected picture is
    // used for the colour in force.
    ABox->OnPaint = [this, AColor](QPainter& p) {
        const TColourButton& b = FColourButtons[size_t(AColor)];
        const int shift = b.States.Contains(TBtnState::bsDown) ? 1 : 0;
        p.drawImage(shift, shift, b.States.Contains(TBtnState::bsSelected) ? b.Selected : b.Normal);
    };
    ABox->OnClick = [this, AColor] { ChooseKokubanColor(AColor); };
}

// May be called in any mode, so the two extra buttons appear only if the board choice is on
// screen. The row is laid out again because the white and green buttons shift when the others come
// or go.
void TRegistKokubanForm::SetSupportNewKokubanColor(bool Value) {
    FSupportNewKokubanColor = Value;
    const bool shown = FMode == TMainMode::mmSelectKokuban;
    PBBlack->setVisible(shown && Value);
    PBYellow->setVisible(shown && Value);
    PlaceColourButtons();
    update();
}

// Derived from the reference number at each call, so the answer changes as soon as another kouji
// or bookshelf is chosen.
bool TRegistKokubanForm::IsEizenKouji() const {
    return TOstrabelBookShelf::IsEizen(FCalsReferenceNumber);
}

// Asks the device afresh at each call. A Pad3 is looked up by its connection; other tablets count
// as present when their storage has a DCIM folder for "TarvCamera".
bool TRegistKokubanForm::PadIsPresent() const {
    if (FIsTarvisolPad3)
        return TPad3Utils::IsPad3Connected(FDevicePnpId);
    return TWPDStorage::CheckDeviceHasDCIMFolder(FDevicePnpId, QStringLiteral("TarvCamera"));
}

void TRegistKokubanForm::ShowMessage(const QString& AText, std::function<void()> AAfter) {
    // The answer is ignored and AAfter runs however the message is closed. An empty AAfter is
    // allowed here, whereas AskQuestion calls its function without a test and so must be given
    // one.
    ShowConfirmDialog(this, AText, true, 0, [after = std::move(AAfter)](QObject*, bool) {
        if (after)
            after();
    });
}

void TRegistKokubanForm::AskQuestion(const QString& AText, std::function<void(bool Yes)> AAnswer) {
    ShowConfirmDialog(this, AText, false, 0, [answer = std::move(AAnswer)](QObject*, bool yes) { answer(yes); });
}

// Brings the bar to 100 and lets it be painted before the screen is hidden. User input is held
// back during that event pass, so a click cannot start another step in the middle of a worker's
// report.
void TRegistKokubanForm::EndReport() {
    SetProgressPercent(100);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    HideProgressScreen();
}

// --- modes

void TRegistKokubanForm::SetMainMode(TMainMode AMode) {
    // Entering the current mode again does nothing: the page is not rebuilt and its work does not
    // run a second time.
    if (AMode == FMode)
        return;
    try {
        EnterMode(AMode);
    } catch (const EWPDStorageError&) {
        // Storage errors thrown while a page is made or its work runs lead to the disconnect
        // notice. This cannot loop: EnterMode has stored the new mode by then, so an error thrown
        // by mmDeviceError's own work ends at the test above.
        SetMainMode(TMainMode::mmDeviceError);
    }
}

// The order of the steps matters. The old page goes first, then FMode changes, then the buttons
// are shown or hidden and laid out, then the title and the Back and Next defaults are set, and
// only then is the new page made. Makers and work functions can therefore read the new FMode and
// override the button defaults.
void TRegistKokubanForm::EnterMode(TMainMode AMode) {
    if (QWidget* old = FMainFrame.data()) {
        old->hide();
        old->setParent(nullptr);
        // Cleared before the delete, so that a call made while the page is being destroyed does
        // not find it as the current page.
        FMainFrame = nullptr;
        delete old;
    }
    FMode = AMode;
    using M = TMainMode;
    SetNeedSepalate(AMode == M::mmSelectData);
    const bool data = AMode == M::mmNormalData || AMode == M::mmCalsData;
    const bool choice = AMode == M::mmSelectKokuban;
    PBAddMamezu->setVisible(data);
    PBPdf->setVisible(data);
    PBText->setVisible(data);
    PBAddKokuban->setVisible(choice);
    PBGreen->setVisible(choice);
    PBWhite->setVisible(choice);
    PBBlack->setVisible(choice && FSupportNewKokubanColor);
    PBYellow->setVisible(choice && FSupportNewKokubanColor);
    // Needs the visibility set just above: the PDF button decides where the footer goes, and
    // PBText how wide the title may be.
    LayoutControls();

    const TModeRow& row = RowOf(AMode);
    switch (row.TitleKind) {
    case TModeRow::TTitle::Plain:
        SetTitle(row.Title);
        break;
    case TModeRow::TTitle::Alert:
        SetAlertTitle(row.Title);
        break;
    case TModeRow::TTitle::KoujiNameOneLine:
        // Line breaks are dropped without a space in their place: "A\r\nB" becomes "AB".
        SetTitle(QString(FKoujiName).remove(u'\r').remove(u'\n'));
        break;
    case TModeRow::TTitle::KoujiName:
        SetTitle(FKoujiName);
        break;
    case TModeRow::TTitle::Unchanged:
        break;
    }
    LayoutTitle();
    // The buttons first: a page's own reports while it is made set them after.
    const auto applyBtn = [](TModeRow::TBtn rule, auto set) {
        // ByWork starts as off, so Next stays disabled until the page or its work finds a valid
        // choice. Keep calls nothing and leaves the button as the previous mode had it.
        if (rule == TModeRow::TBtn::On)
            set(true);
        else if (rule == TModeRow::TBtn::Off || rule == TModeRow::TBtn::ByWork)
            set(false);
    };
    applyBtn(row.Back, [this](bool on) { SetBtnBackEnabled(on); });
    applyBtn(row.Next, [this](bool on) { SetBtnNextEnabled(on); });
    QWidget* page = row.MakePage ? (this->*row.MakePage)() : nullptr;
    if (page) {
        // Set only after the maker has returned, so code that runs while the page is being made
        // finds no current page; the work function below does find it.
        FMainFrame = page;
        page->setParent(this);
        page->setGeometry(PageRect());
        page->show();
        // The page covers the middle of the form and is put at the bottom of the stack so that it
        // does not cover the form's own controls. An open command dialog is then raised above
        // everything again.
        page->lower();
        BringCommandDialogToFront();
    }
    if (row.Work)
        (this->*row.Work)(page);
}

QWidget* TRegistKokubanForm::MakeSelectKijunPage() {
    auto* page = new TSelectKijunKindFrame(this);
    // The kind is set before the handler is attached, so setting it is not reported back.
    // SelectKijunWork sets Next for the starting choice.
    page->SetSelectedKijunKind(FKijunKind);
    page->SetOnSelectKijun([this](QObject*, TOstrabelKijunKind kind) {
        FKijunKind = kind;
        SetBtnNextEnabled(kind != TOstrabelKijunKind::gkkUnknown);
    });
    return page;
}

void TRegistKokubanForm::SelectKijunWork(QWidget*) {
    // Coming back to this page drops the number of the kouji chosen before, so a normal kouji does
    // not inherit a CALS number.
    FCalsReferenceNumber = 0;
    SetBtnNextEnabled(FKijunKind != TOstrabelKijunKind::gkkUnknown);
}

QWidget* TRegistKokubanForm::MakeNoOstrabelPage() {
    auto* page = new TNoOstrabelFrame(this);
    page->SetText(NoOstrabelText);
    return page;
}

// Offers the bookshelves that fit the chosen kind; CALS covers three groups. The selection handler
// copies name, folder, number and company from the shelf into the form, and clears all four when
// nothing is selected, so the fields follow the list.
QWidget* TRegistKokubanForm::MakeSelectBksPage() {
    auto* page = new TSelectBksFrame2(this);
    TOstrabelKijunGroups groups;
    switch (FKijunKind) {
    case TOstrabelKijunKind::gkkUnknown:
        groups = {TOstrabelKijunGroup::gkgUnknown};
        break;
    case TOstrabelKijunKind::gkkNormal:
        groups = {TOstrabelKijunGroup::gkgNormal};
        break;
    case TOstrabelKijunKind::gkkCals:
        groups = {TOstrabelKijunGroup::gkgKokudo, TOstrabelKijunGroup::gkgNourin, TOstrabelKijunGroup::gkgKousoku};
        break;
    }
    page->SetOnSelect([this](QObject*, const TOstrabelBookShelf* shelf) {
        FKoujiName = shelf ? shelf->BookShelfName() : QString();
        FBookShelfDirectory = shelf ? shelf->DataFolderPath() : QString();
        FCalsReferenceNumber = shelf ? shelf->KijunNo() : 0;
        FCompanyName = shelf ? shelf->Juchuusha() : QString();
        SetBtnNextEnabled(!FKoujiName.isEmpty());
    });
    page->SetBookShelfGroups(groups);
    page->SelectBks(FKoujiName, FBookShelfDirectory, FCalsReferenceNumber);
    // A name alone is not enough: row 0 leaves Next disabled, as does a shelf from an earlier
    // visit that is no longer in the list.
    SetBtnNextEnabled(!FKoujiName.isEmpty() && page->CurrentRow() > 0);
    return page;
}

QWidget* TRegistKokubanForm::MakeInportCsvTreePage() {
    auto* page = new TInportCsvTreeFrame(this);
    // Only a path to an existing file enables Next. InportCsvTreeNext tests the path again,
    // because the file can disappear between the choice and the click.
    page->SetOnPathChanged([this, page](QObject*) { SetBtnNextEnabled(QFileInfo(page->CsvFilePath()).isFile()); });
    return page;
}

QWidget* TRegistKokubanForm::MakeSelectOrganizeInfoPage() {
    auto* page = new TSelectOrganizeInfoFrame(this);
    // The page works on the form's tree through a raw pointer, so FKoujiMasterRoot must not be
    // reset or replaced while this page is up.
    page->SetKoujiMasterRoot(FKoujiMasterRoot.get(), IsCals(), IsEizenKouji());
    page->SetOnChanged([this](QObject*, bool selected) { SetBtnNextEnabled(selected); });
    SetBtnNextEnabled(page->HasSelected());
    return page;
}

QWidget* TRegistKokubanForm::MakeSelectDataPage() {
    auto* page = new TSelectDataFrame(this);
    // Attached before the list is filled and the earlier kouji selected: nothing else here sets
    // Next, so the report of that selection is what enables it.
    page->SetOnSelected([this](QObject*, bool selected) { SetBtnNextEnabled(selected); });
    page->SetKoujiItems(FKoujiItems.get(), {TOstrabelKijunGroup::gkgUnknown, TOstrabelKijunGroup::gkgNormal});
    page->SelectKoujiName(FKoujiName);
    return page;
}

QWidget* TRegistKokubanForm::MakeKoujiNamePage() {
    auto* page = new TKoujiNameFrame(this);
    page->SetKoujiInfo(FKoujiName, FCompanyName, IsCals());
    page->SetOnKoujiNameChanged([this](QObject*, const QString& name) {
        FKoujiName = name;
        SetBtnNextEnabled(!name.isEmpty());
    });
    page->SetOnCompanyNameChanged([this](QObject*, const QString& name) { FCompanyName = name; });
    SetBtnNextEnabled(!FKoujiName.isEmpty());
    // The maker runs before EnterMode shows the page, and a hidden field cannot take the focus at
    // once. The queued call runs after the page is shown, and the guarded pointer covers a page
    // that has been deleted by then.
    QMetaObject::invokeMethod(page->MemoKoujiName, [memo = QPointer<QWidget>(page->MemoKoujiName)] {
        if (memo && memo->isVisible())
            memo->setFocus();
    }, Qt::QueuedConnection);
    return page;
}

QWidget* TRegistKokubanForm::MakeSelectKokubanPage() {
    return new TSelectKokubanFrame(this);
}

// Restores the colour and board type stored for this name and reference number. The colour is
// settled first because InitKokubans takes FKokubanColor, which ChooseKokubanColor may have
// changed to one this tablet supports.
void TRegistKokubanForm::SelectKokubanWork(QWidget* APage) {
    auto* page = static_cast<TSelectKokubanFrame*>(APage);
    // The stored number is clamped before the cast: 300 becomes 255, which ChooseKokubanColor
    // turns into green, and -1 becomes 0.
    ChooseKokubanColor(TKokubanColor(qBound(0, ReadKokubanColor(FKoujiName, FCalsReferenceNumber), 255)));
    page->InitKokubans(FDLKokubanTypes, FNotUseKokubanTypes, FKokubanColor);
    page->SetKokubanType(ReadKokubanType(FKoujiName, FCalsReferenceNumber));
    page->SetOnSelectKokuban([this](QObject*, int32_t type, TKokubanColor) { SetBtnNextEnabled(type >= 0); });
    // The stored type was set before the handler was attached, so Next is worked out here. A
    // negative type means that no board is selected.
    SetBtnNextEnabled(page->KokubanType() >= 0);
}

QWidget* TRegistKokubanForm::MakeAddKokubanPage() {
    auto* page = new TAddKokubanFrame(this);
    page->SetOnSelect([this](QObject*, const TTmplCacheItemArray& selected) { SetBtnNextEnabled(!selected.empty()); });
    return page;
}

QWidget* TRegistKokubanForm::MakeAbortedPage() {
    return new TAbortedFrame(this);
}

QWidget* TRegistKokubanForm::MakeFailedPage() {
    auto* page = new TAbortedFrame(this);
    // FErrorMessage has to be filled before the mode changes, as Sent does.
    page->SetText(FErrorMessage);
    return page;
}

QWidget* TRegistKokubanForm::MakeFinishedPage() {
    return new TFinishedRegistKokubanFrame(this);
}

QWidget* TRegistKokubanForm::MakeNormalDataPage() {
    return new TKokubanDataFrame(this);
}

QWidget* TRegistKokubanForm::MakeCalsDataPage() {
    return new TCalsKokubanDataFrame(this);
}

void TRegistKokubanForm::NormalDataWork(QWidget* APage) {
    // The tree is handed over only if the user agreed to use it in SelectDataNext. Otherwise the
    // page gets null, even when a tree from an earlier import is still held.
    static_cast<TKokubanDataFrame*>(APage)->SetKokubanData(FKoujiName, FKokubanType, FKokubanColor,
                                                           FUseNormalInfo ? FKoujiMasterRoot.get() : nullptr);
}

void TRegistKokubanForm::CalsDataWork(QWidget* APage) {
    auto* page = static_cast<TCalsKokubanDataFrame*>(APage);
    // Attached before SetData, so that the reports made while the page prepares its boards reach
    // the progress screen.
    page->SetCallback([this](QObject*, TCalsKokubanDataCallbackType type, int progress) {
        switch (type) {
        case TCalsKokubanDataCallbackType::ckdctStarted:
            ShowProgressScreen(Text::PreparingData);
            break;
        case TCalsKokubanDataCallbackType::ckdctInterim:
            SetProgressPercent(progress);
            break;
        case TCalsKokubanDataCallbackType::ckdctFinished:
            HideProgressScreen();
            break;
        }
    });
    page->SetData(FKoujiMasterRoot.get(), IsEizenKouji(), FKokubanType, FKokubanColor);
}

// Gathers the current choices for one job of the sender. The tree is passed as a raw pointer, so
// the form has to keep it for as long as the job uses it.
TKokubanSendTarget TRegistKokubanForm::SendTarget() const {
    TKokubanSendTarget target;
    target.DevicePnpId = FDevicePnpId;
    target.KoujiName = FKoujiName;
    target.CompanyName = FCompanyName;
    target.CalsReferenceNumber = FCalsReferenceNumber;
    target.KoujiMasterRoot = FKoujiMasterRoot.get();
    target.KokubanColor = FKokubanColor;
    target.KokubanType = FKokubanType;
    target.Pad3 = FIsTarvisolPad3;
    return target;
}

// Starts the export and leaves the mode alone; the change of page comes later from Sent.
void TRegistKokubanForm::NormalDataNext() {
    if (auto* page = Page<TKokubanDataFrame>(); page && FSender)
        FSender->SendNormal(SendTarget(), *page);
}

void TRegistKokubanForm::CalsDataNext() {
    if (auto* page = Page<TCalsKokubanDataFrame>(); page && FSender)
        FSender->SendCals(SendTarget(), *page);
}

// Turns the end of an export into the next mode. Finished, aborted, disconnected and failed each
// have their own; the remaining ends stay on the editing page, so the user's entries are kept and
// Next can be used again.
void TRegistKokubanForm::Sent(const TKokubanSendResult& AResult) {
    switch (AResult.End) {
    case TKokubanSendEnd::ksFinished:
        SetMainMode(TMainMode::mmFinished);
        break;
    case TKokubanSendEnd::ksAborted:
        SetMainMode(TMainMode::mmAborted);
        break;
    case TKokubanSendEnd::ksDeviceError:
        SetMainMode(TMainMode::mmDeviceError);
        break;
    case TKokubanSendEnd::ksFailed:
        // Stored first, since MakeFailedPage reads it during the mode change.
        FErrorMessage = AResult.ErrorMessage;
        SetMainMode(TMainMode::mmFailed);
        break;
    case TKokubanSendEnd::ksPartly:
    case TKokubanSendEnd::ksStorageFull:
    case TKokubanSendEnd::ksNoImportFolder:
        break;
    }
}

void TRegistKokubanForm::KoujiUsed(const QString& AKoujiName, int32_t AReferenceNumber) {
    // The list is not read again after the finished page: the kouji heads it
    // by its date, a newly typed one included.
    if (TKoujiItem* kouji = FKoujiItems->FindKoujiItem(AKoujiName, AReferenceNumber, 0, true))
        kouji->SetLastDate(Now());
}

void TRegistKokubanForm::PdfClick() {
    if (FSender && (FMode == TMainMode::mmNormalData || FMode == TMainMode::mmCalsData))
        FSender->MakePdfList(SendTarget(), Page<TKokubanDataFrame>(), Page<TCalsKokubanDataFrame>(), IsCals());
}

// True means that the key was used. Only Escape can be, and only when it closed the sender's
// dialog; otherwise the key goes on to the control that has the focus.
bool TRegistKokubanForm::FormKeyDown(int AKey) {
    return AKey == Qt::Key_Escape && FSender && TKokubanSender::CloseMamezuDialogOnEscape();
}

// Installed on the application, so it sees the events of all windows and has to pick out its own.
// The widget test comes before the cast because key presses are also delivered to objects that are
// not widgets, such as QWindow. Returning true stops the key from reaching the control.
bool TRegistKokubanForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if ((widget == this || isAncestorOf(widget)) && FormKeyDown(static_cast<QKeyEvent*>(event)->key()))
            return true;
    }
    return TBaseForm::eventFilter(watched, event);
}

void TRegistKokubanForm::AddMamezuClick() {
    if (FSender)
        FSender->AddMamezu(Page<TKokubanDataFrame>(), Page<TCalsKokubanDataFrame>());
}

void TRegistKokubanForm::TextAlignClick() {
    if (FSender)
        FSender->EditTextLayout(Page<TKokubanDataFrame>(), Page<TCalsKokubanDataFrame>());
}

// The form closes whichever answer the notice gives. The guarded pointer covers a form that is
// destroyed while the notice is still open.
void TRegistKokubanForm::DeviceErrorWork(QWidget*) {
    ShowDisConnectForm(this, [self = QPointer<TRegistKokubanForm>(this)](QObject*, TConfirmDisConnectResult) {
        if (self)
            self->close();
    });
}

// Loads the bookshelf named on the command, if its folder exists, and then reads the kouji list
// from the tablet. The shelf is applied later, in KoujiListRead, since it needs the finished list.
// One that cannot be loaded is dropped, and the walk goes on as if none had been named.
void TRegistKokubanForm::InitializeWork(QWidget*) {
    if (!FCommandBksPath.isEmpty() && QFileInfo(FCommandBksPath).isDir()) {
        FCommandBks = std::make_unique<TOstrabelBookShelf>(FCommandBksPath);
        try {
            FCommandBks->LoadData();
        } catch (const std::exception&) {
            FCommandBks.reset();
        }
    }
    ReadKoujiList();
}

// --- Next and Back

void TRegistKokubanForm::NextClicked(QObject*) {
    // A finished registration needs nothing more from the tablet, so unplugging it on that page
    // does not lead to the disconnect notice.
    if (FMode != TMainMode::mmFinished && !PadIsPresent()) {
        SetMainMode(TMainMode::mmDeviceError);
        return;
    }
    // A tablet that is busy ends the wizard: the form closes once the message has been answered.
    if (TTarvStationPadUtils::PadIsWorking(FDevicePnpId, FIsTarvisolPad3)) {
        ShowMessage(Text::PadWorking, [self = QPointer<TRegistKokubanForm>(this)] {
            if (self)
                self->close();
        });
        return;
    }
    const TModeRow& row = RowOf(FMode);
    if (row.OnNext)
        (this->*row.OnNext)();
}

void TRegistKokubanForm::BackClicked(QObject*) {
    // Keeps the board and colour in the fields when the user steps back. They are not written to
    // the stored settings here; that waits for the confirmation in SelectKokubanNext.
    if (FMode == TMainMode::mmSelectKokuban)
        if (auto* page = Page<TSelectKokubanFrame>()) {
            FKokubanType = page->KokubanType();
            FKokubanColor = page->KokubanColor();
        }
    // The way back depends on how the user came: the kind, the use of the CSV tree, whether
    // organizing information is in use, and whether an existing kouji was picked. Those fields
    // must be right before a mode is entered, or Back leads to the wrong page.
    const TBackStep step = KokubanWizardRules::BackStep(FMode, FKijunKind, GetUseCSVTree(), FUseNormalInfo,
                                                        FExistKokuban);
    switch (step.Kind) {
    case TBackStep::TKind::Close:
        close();
        break;
    case TBackStep::TKind::Enter:
        SetMainMode(step.Mode);
        break;
    case TBackStep::TKind::Nothing:
        break;
    }
}

void TRegistKokubanForm::SelectKijunNext() {
    // Only versions above 16 pass: 17 goes on to the bookshelves, 16 goes to the page that asks
    // for a newer version. An unknown kind matches neither branch and stays here.
    if (IsCals())
        SetMainMode(OstrabelApplications().UseAppMajorVersion() > 16 ? TMainMode::mmSelectKijunKouji
                                                                     : TMainMode::mmNoOstrabel);
    else if (FKijunKind == TOstrabelKijunKind::gkkNormal)
        SetMainMode(TMainMode::mmSelectData);
}

void TRegistKokubanForm::SelectKijunKoujiNext() {
    // An empty refusal means that the shelf may be used. Otherwise its text is shown and the page
    // stays up for another choice.
    const QString refusal = KokubanWizardRules::CalsBookShelfRefusal(FKoujiName, FCalsReferenceNumber,
                                                                     FSupportNewEizen, FKoujiItems.get());
    if (!refusal.isEmpty()) {
        ShowMessage(refusal);
        return;
    }
    StartMasterImport();
}

void TRegistKokubanForm::InportCsvTreeNext() {
    auto* page = Page<TInportCsvTreeFrame>();
    const QString path = page ? page->CsvFilePath() : QString();
    if (!path.isEmpty() && QFileInfo(path).isFile())
        StartCsvTreeImport(path);
    else
        ShowMessage(Text::CsvNotFound);
}

void TRegistKokubanForm::SelectOrganizeInfoNext() {
    // Tested again on the tree itself, not only through the page's report, because the next modes
    // rely on a selected entry.
    if (FKoujiMasterRoot && FKoujiMasterRoot->HasSelectedChild())
        SetMainMode(TMainMode::mmUpdateTmpls);
    else
        ShowMessage(Text::NothingSelected);
}

// Takes the choice from the list and decides between three ways on. An empty name stands for a new
// kouji and goes to the name page. An existing kouji whose name matches the loaded tree first
// raises the question whether to use that tree. Any other goes straight to the template update.
void TRegistKokubanForm::SelectDataNext() {
    auto* page = Page<TSelectDataFrame>();
    if (page == nullptr)
        return;
    FKoujiName = page->KoujiName();
    FCompanyName.clear();
    FCalsReferenceNumber = page->ReferenceNumber();
    // Reset on each pass, so that an earlier yes does not carry over to a kouji for which the
    // question is not asked.
    FUseNormalInfo = false;
    if (FKoujiName.isEmpty()) {
        FExistKokuban = false;
        SetMainMode(TMainMode::mmKoujiName);
        return;
    }
    FExistKokuban = true;
    // The tree stays in memory between walks, so its name must match the chosen kouji. Case does
    // not matter: "Site A" and "SITE A" count as the same.
    if (FKoujiMasterRoot && FKoujiMasterRoot->HasChild() &&
        FKoujiMasterRoot->Name().compare(FKoujiName, Qt::CaseInsensitive) == 0) {
        AskQuestion(Text::UseOrganizeInfo, [self = QPointer<TRegistKokubanForm>(this)](bool yes) {
            // The answer arrives after this method has returned. If the wizard has left the page
            // by then, the answer is dropped rather than pulling the user back.
            if (!self || self->FMode != TMainMode::mmSelectData)
                return;
            self->FUseNormalInfo = yes;
            self->SetMainMode(yes ? TMainMode::mmSelectOrganizeInfo : TMainMode::mmUpdateTmpls);
        });
        return;
    }
    SetMainMode(TMainMode::mmUpdateTmpls);
}

// Checks the typed name, then goes to the master import for CALS or to the template update for a
// normal kouji. The name is already in FKoujiName, which the page's handler updates with each
// change.
void TRegistKokubanForm::KoujiNameNext() {
    auto* page = Page<TKoujiNameFrame>();
    if (page == nullptr || !page->IsValidKoujiName(FKoujiName)) {
        ShowMessage(Text::EnterKoujiName);
        return;
    }
    if (IsCals()) {
        StartMasterImport();
        return;
    }
    // Outside Pad3, a normal kouji may not share its name with an entry that has a number other
    // than 0.
    if (!FIsTarvisolPad3 && KokubanWizardRules::SameNameWithOtherNumber(FKoujiItems.get(), FKoujiName, 0)) {
        ShowMessage(Text::SameNameExists);
        return;
    }
    // Must be set before the template update, because the modes after it use the name together
    // with this number to find the stored colour and board type.
    FCalsReferenceNumber =
        KokubanWizardRules::TypedKoujiReferenceNumber(FKoujiItems.get(), FKoujiName, FIsTarvisolPad3);
    SetMainMode(TMainMode::mmUpdateTmpls);
}

// Asks for confirmation with a picture of the board, then stores the choice and opens the editing
// page that fits the kind. A no leaves the page as it is.
void TRegistKokubanForm::SelectKokubanNext() {
    auto* page = Page<TSelectKokubanFrame>();
    if (page == nullptr || page->KokubanType() < 0)
        return;
    ShowConfirmKokubanForm(this, page->GetSelectedKokubanImage(),
                           [self = QPointer<TRegistKokubanForm>(this)](QObject*, bool yes) {
                               if (!yes || !self || self->FMode != TMainMode::mmSelectKokuban)
                                   return;
                               auto* shown = self->Page<TSelectKokubanFrame>();
                               if (shown == nullptr)
                                   return;
                               // Read again from the page when the answer comes, so what is stored
                               // is the page's selection at that moment.
                               self->FKokubanType = shown->KokubanType();
                               self->FKokubanColor = shown->KokubanColor();
                               // Stored under the kouji's name and number, the same key that
                               // SelectKokubanWork reads when this kouji is opened again.
                               WriteKokubanType(self->FKoujiName, self->FCalsReferenceNumber, self->FKokubanType);
                               WriteKokubanColor(self->FKoujiName, self->FCalsReferenceNumber,
                                                 uint8_t(self->FKokubanColor));
                               self->SetMainMode(self->IsCals() ? TMainMode::mmCalsData : TMainMode::mmNormalData);
                           });
}

void TRegistKokubanForm::FinishedNext() {
    // The tree object itself is kept for the next walk; for CALS its data is passed through
    // ClearDatas before the kind is chosen again.
    if (IsCals() && FKoujiMasterRoot)
        TKoujiMasterUtils::ClearDatas(FKoujiMasterRoot.get(), true);
    SetMainMode(TMainMode::mmSelectKijun);
}

// --- colours and templates

void TRegistKokubanForm::ChooseKokubanColor(TKokubanColor AColor) {
    if (AColor > TKokubanColor::kcYellow || (AColor > TKokubanColor::kcWhite && !FSupportNewKokubanColor))
        AColor = TKokubanColor::kcGreen;
    FKokubanColor = AColor;
    for (TColourButton& button : FColourButtons) {
        if (button.Color == AColor)
            button.States.Include(TBtnState::bsSelected);
        else
            button.States.Exclude(TBtnState::bsSelected);
        button.Box->update();
    }
    // Called from SelectKokubanWork too, where it colours the new page before its boards are set
    // up.
    if (auto* page = Page<TSelectKokubanFrame>())
        page->SetKokubanColor(AColor);
}

void TRegistKokubanForm::AddKokubanClick() {
    SetMainMode(TMainMode::mmAddKokuban);
}

// --- threads

bool TRegistKokubanForm::WorkerRunning() const {
    return WorkLocked();
}

// Lets go of each worker the form may have started. A new kind of worker needs its pointer in this
// list, or it is missed both when the form closes and when it is destroyed.
void TRegistKokubanForm::LetWorkersGo() {
    for (QPointer<TThread>* ref :
         {&FKoujiNameGetter, &FKoujiNameGetter2, &FKoujiMasterImporter, &FKokubanTmplUpdator,
          &FTmplDownloader, &FCsvTreeInporter, &FCsvTreeExporter})
        LetWorkerGo(*ref);
}

bool TRegistKokubanForm::FormCloseQuery() {
    // An export or PDF list under way reads the page's boards and holds the
    // transfer mark: the form base puts the close off until it has ended.
    TBaseForm::FormCloseQuery();
    LetWorkersGo();
    // The confirmation is a separate form, so it is closed along with the wizard.
    CloseConfirmKokubanForm();
    return true;
}

// Fills FKoujiItems from the tablet with the getter that fits its model. The reports add entries
// and note a failure; the decision what comes next is left to the termination handler, which
// passes the result to KoujiListRead.
void TRegistKokubanForm::ReadKoujiList() {
    FKoujiItems->Clear();
    FKoujiListFailed = false;
    if (FIsTarvisolPad3) {
        if (WorkerBusy(FKoujiNameGetter2.data()))
            return;
        auto* getter = new TKoujiNameGetter2(this);
        getter->SetDevicePnpId(FDevicePnpId);
        getter->SetNeedPhoto(false);
        getter->SetCallback([this](TKoujiNameGetter2* sender, TWPDCallbackType type, const TKoujiNameItem2* item,
                                   int32_t progress) {
            // A worker that has been let go, or replaced, can still have a report on its way.
            // Comparing it with the current pointer drops such reports; the other workers'
            // handlers do the same.
            if (sender != FKoujiNameGetter2)
                return;
            switch (type) {
            case TWPDCallbackType::wctStarted:
                ShowProgressScreen(Text::Reading);
                break;
            case TWPDCallbackType::wctInterim:
                SetProgressPercent(progress);
                // Entries without a name are skipped: in SelectDataNext an empty name stands for a
                // new kouji.
                if (item && !item->KoujiName().isEmpty())
                    if (TKoujiItem* kouji =
                            FKoujiItems->FindKoujiItem(item->KoujiName(), item->ReferenceNumber(), 0, true)) {
                        kouji->SetLastDate(item->LastModified());
                        kouji->SetCompanyName(item->CompanyName());
                    }
                break;
            case TWPDCallbackType::wctFailed:
                // Only noted here. The message waits for termination, where a cancel or an
                // unplugged tablet takes precedence over it.
                FKoujiListFailed = true;
                EndReport();
                break;
            default:
                EndReport();
                break;
            }
        });
        getter->SetOnTerminate([this](TThread* sender) {
            if (sender != FKoujiNameGetter2)
                return;
            auto* getter = static_cast<TKoujiNameGetter2*>(sender);
            // Cleared before KoujiListRead, because that call can change the mode and the form
            // should no longer count this getter as current. The local pointer still serves for
            // the results.
            FKoujiNameGetter2 = nullptr;
            KoujiListRead(getter->Canceled(),
                          FKoujiListFailed || getter->LoadKoujiDataJsonFailed() || getter->PartlyRead());
        });
        // Its termination picks the next page: the wizard stays locked until then.
        StartWorker(FKoujiNameGetter2, getter, {false, TWorkerEnd::weTermination});
        return;
    }
    if (WorkerBusy(FKoujiNameGetter.data()))
        return;
    auto* getter = new TKoujiNameGetter(this);
    getter->SetDevicePnpId(FDevicePnpId);
    getter->SetNeedPhoto(false);
    getter->SetCallback([this](TKoujiNameGetter* sender, TKoujiNameGetter::TCallbackType type,
                               const TKoujiNameItem* item, int32_t progress) {
        if (sender != FKoujiNameGetter)
            return;
        using C = TKoujiNameGetter::TCallbackType;
        switch (type) {
        case C::kngStart:
            ShowProgressScreen(Text::Reading);
            break;
        case C::kngInterim:
            // Unlike the Pad3 getter, this one reports items and progress separately and has no
            // company name to store.
            if (item && !item->KoujiName().isEmpty())
                if (TKoujiItem* kouji = FKoujiItems->FindKoujiItem(item->KoujiName(), item->ReferenceNumber(), 0, true))
                    kouji->SetLastDate(item->LastModified());
            break;
        case C::kngProgress:
            SetProgressPercent(progress);
            break;
        case C::kngFailed:
            FKoujiListFailed = true;
            EndReport();
            break;
        case C::kngFinish:
        case C::kngAborted:
            EndReport();
            break;
        }
    });
    getter->SetOnTerminate([this](TThread* sender) {
        if (sender != FKoujiNameGetter)
            return;
        auto* getter = static_cast<TKoujiNameGetter*>(sender);
        FKoujiNameGetter = nullptr;
        KoujiListRead(getter->Canceled(), FKoujiListFailed || getter->PartlyRead());
    });
    StartWorker(FKoujiNameGetter, getter, {false, TWorkerEnd::weTermination});
}

// The order of the tests decides what the user sees. A cancel wins over everything. A missing
// tablet comes before a failed read, since pulling the cable also makes the read fail and the
// disconnect notice fits better. Only a complete list leads on to the bookshelf from the command
// or to the first page.
void TRegistKokubanForm::KoujiListRead(bool ACanceled, bool AFailed) {
    HideProgressScreen();
    if (ACanceled) {
        SetMainMode(TMainMode::mmAborted);
    } else if (!PadIsPresent()) {
        SetMainMode(TMainMode::mmDeviceError);
    } else if (AFailed) {
        // A list read in part would pass for the whole list: the walk stops.
        FKoujiItems->Clear();
        ShowMessage(Text::KoujiListFailed, [self = QPointer<TRegistKokubanForm>(this)] {
            if (self)
                self->close();
        });
    } else if (FCommandBks) {
        ApplyCommandBookShelf();
    } else {
        SetMainMode(TMainMode::mmSelectKijun);
    }
}

void TRegistKokubanForm::ApplyCommandBookShelf() {
    // Moved out of the field, so the shelf is applied once and a later pass starts at the first
    // page. The local pointer keeps it alive while its values are copied.
    const std::unique_ptr<TOstrabelBookShelf> shelf = std::move(FCommandBks);
    FKijunKind = TOstrabelBookShelf::IsCals(shelf->KijunNo()) ? TOstrabelKijunKind::gkkCals
                                                             : TOstrabelKijunKind::gkkNormal;
    FKoujiName = shelf->BookShelfName();
    FBookShelfDirectory = shelf->DataFolderPath();
    if (IsCals()) {
        FCalsReferenceNumber = shelf->KijunNo();
        // Opens the bookshelf page with the shelf preselected and then acts as if Next had been
        // clicked, so the refusal rules apply here too. If the shelf is refused, the user is
        // already on the page where another can be chosen.
        SetMainMode(TMainMode::mmSelectKijunKouji);
        NextClicked(PBNext);
        return;
    }
    FCalsReferenceNumber = 0;
    // Adds the shelf's kouji to the list if the tablet does not have it, so that the data page can
    // select it when the import has finished.
    FKoujiItems->FindKoujiItem(FKoujiName, 0, 0, true);
    FExistKokuban = true;
    StartMasterImport();
}

// Reads the organizing information of the chosen bookshelf in a worker. The old tree is dropped at
// once, so a failed or aborted import leaves no tree from another kouji behind. FMasterImportEnded
// records whether a final report came.
void TRegistKokubanForm::StartMasterImport() {
    if (WorkerBusy(FKoujiMasterImporter.data()))
        return;
    FKoujiMasterRoot.reset();
    FMasterImportEnded = false;
    auto* importer = new TKoujiMasterImporter(this);
    importer->SetKoujiName(FKoujiName);
    importer->SetBookShelfFolderPath(FBookShelfDirectory);
    importer->SetInitialSelect(true);
    importer->SetIsEizenKouji(IsEizenKouji());
    // Set only for CALS kouji that are not Eizen; normal and Eizen kouji leave it false.
    importer->SetOnlyOneChild(IsCals() && !IsEizenKouji());
    importer->SetCallback([this](QObject* sender, TKoujiMasterImporter::TCallbackType type, int progress) {
        if (sender != FKoujiMasterImporter)
            return;
        MasterImportReport(int(type), progress);
    });
    importer->SetOnTerminate([this](TThread* sender) {
        if (sender != FKoujiMasterImporter)
            return;
        FKoujiMasterImporter = nullptr;
        // A bookshelf folder that is not there ends the importer without a word.
        if (!FMasterImportEnded)
            MasterImportReport(int(TKoujiMasterImporter::TCallbackType::kmiFailed), 100);
    });
    StartWorker(FKoujiMasterImporter, importer);
}

// Start and interim reports only move the progress screen and return early. The other types end
// the import: they set the flag that keeps the termination handler from reporting a failure as
// well, hide the progress and choose the next step.
void TRegistKokubanForm::MasterImportReport(int AType, int AProgress) {
    using C = TKoujiMasterImporter::TCallbackType;
    switch (C(AType)) {
    case C::kmiStarted:
        ShowProgressScreen(Text::MasterImporting);
        return;
    case C::kmiInterim:
        SetProgressPercent(AProgress);
        return;
    default:
        break;
    }
    FMasterImportEnded = true;
    HideProgressScreen();
    switch (C(AType)) {
    case C::kmiFailed:
        // A CALS kouji cannot go on without this information, so the page stays up behind the
        // message. A normal kouji can, and goes straight to the template update.
        if (IsCals())
            ShowMessage(Text::MasterImportFailed);
        else
            SetMainMode(TMainMode::mmUpdateTmpls);
        break;
    case C::kmiAborted:
        ShowMessage(Text::MasterImportAborted);
        break;
    case C::kmiFinished:
        // The result has to be taken during this report, because the termination handler clears
        // the pointer to the importer.
        if (auto* importer = qobject_cast<TKoujiMasterImporter*>(FKoujiMasterImporter.data()))
            FKoujiMasterRoot = importer->ReleaseResult();
        if (!IsCals()) {
            // Passes the data page by code: SelectDataNext then finds the fresh tree, compares its
            // name with the kouji and asks whether to use it.
            SetMainMode(TMainMode::mmSelectData);
            NextClicked(PBNext);
        } else if (GetUseCSVTree()) {
            AskMasterDownload();
        } else if (FKoujiMasterRoot && FKoujiMasterRoot->HasChild()) {
            SetMainMode(TMainMode::mmSelectOrganizeInfo);
        } else {
            ShowMessage(Text::NoOrganizeInfo);
        }
        break;
    default:
        break;
    }
}

// Offers to save the master as a CSV file before one is read in. A no goes straight to the page
// that reads a CSV. A yes asks for a path and starts the export, whose completion leads to the
// same page; cancelling the save dialog changes nothing.
void TRegistKokubanForm::AskMasterDownload() {
    const bool hasChildren = FKoujiMasterRoot && FKoujiMasterRoot->HasChild();
    AskQuestion(KokubanWizardRules::MasterDownloadQuestion(hasChildren, FCalsReferenceNumber),
                [self = QPointer<TRegistKokubanForm>(this)](bool yes) {
                    if (!self)
                        return;
                    if (!yes) {
                        self->SetMainMode(TMainMode::mmInportCSVTree);
                        return;
                    }
                    QString folder = LastSaveCsvFolder();
                    if (folder.isEmpty() || !QFileInfo(folder).isDir())
                        folder = SpecialFolderPath(TSpecialFolder::Desktop);
                    TSaveFileRequest request;
                    request.Owner = self;
                    request.Filter = Text::CsvFilter;
                    request.DefaultExt = QStringLiteral("csv");
                    request.InitialDir = folder;
                    request.FileName = Text::CsvFileName;
                    const QString path = SaveFileDialog(request);
                    // The save dialog runs its own event loop, in which the form can be destroyed,
                    // so the guarded pointer is tested a second time.
                    if (path.isEmpty() || !self)
                        return;
                    LastSaveCsvFolder() = QFileInfo(path).absolutePath();
                    self->StartCsvTreeExport(path);
                });
}

// Writes the tree to the chosen file in a worker. Its last report decides what happens next;
// termination merely clears the pointer.
void TRegistKokubanForm::StartCsvTreeExport(const QString& APath) {
    if (WorkerBusy(FCsvTreeExporter.data()))
        return;
    auto* exporter = new TCsvTreeExporter(this);
    exporter->SetKoujiMasterRoot(FKoujiMasterRoot.get());
    exporter->SetCalsReferenceNumber(FCalsReferenceNumber);
    exporter->SetCSVFilePath(APath);
    // The exporter reads the tree: it keeps it alive until it is gone.
    connect(exporter, &QObject::destroyed, exporter, [tree = FKoujiMasterRoot] { Q_UNUSED(tree); });
    exporter->SetCallback([this](QObject* sender, TCsvTreeExporter::TCallbackType type, int progress) {
        if (sender != FCsvTreeExporter)
            return;
        CsvTreeExportReport(int(type), progress);
    });
    exporter->SetOnTerminate([this](TThread* sender) {
        if (sender == FCsvTreeExporter)
            FCsvTreeExporter = nullptr;
    });
    StartWorker(FCsvTreeExporter, exporter);
}

void TRegistKokubanForm::CsvTreeExportReport(int AType, int AProgress) {
    using C = TCsvTreeExporter::TCallbackType;
    switch (C(AType)) {
    case C::cectStarted:
        ShowProgressScreen(Text::CsvExporting);
        break;
    case C::cectInterim:
        SetProgressPercent(AProgress);
        break;
    case C::cectCompleted:
        HideProgressScreen();
        // Goes on to the page that reads the CSV back in. An aborted or failed export shows its
        // message and leaves the mode unchanged.
        SetMainMode(TMainMode::mmInportCSVTree);
        break;
    case C::cectAborted:
        HideProgressScreen();
        ShowMessage(Text::CsvExportAborted);
        break;
    case C::cectFailed:
        HideProgressScreen();
        ShowMessage(Text::CsvExportFailed);
        break;
    }
}

// Builds a new tree from the CSV file in a worker. The name and number of the chosen kouji are
// passed along, and the result is picked up in CsvTreeImportReport.
void TRegistKokubanForm::StartCsvTreeImport(const QString& ACsvFilePath) {
    if (WorkerBusy(FCsvTreeInporter.data()))
        return;
    auto* importer = new TCsvTreeImporter(this);
    importer->SetKoujiName(FKoujiName);
    importer->SetCalsReferenceNumber(FCalsReferenceNumber);
    importer->SetInitialSelect(true);
    importer->SetCSVFilePath(ACsvFilePath);
    importer->SetCallback([this](QObject* sender, TCsvTreeImporter::TCallbackType type, int progress) {
        if (sender != FCsvTreeInporter)
            return;
        CsvTreeImportReport(int(type), progress);
    });
    importer->SetOnTerminate([this](TThread* sender) {
        if (sender == FCsvTreeInporter)
            FCsvTreeInporter = nullptr;
    });
    StartWorker(FCsvTreeInporter, importer);
}

void TRegistKokubanForm::CsvTreeImportReport(int AType, int AProgress) {
    using C = TCsvTreeImporter::TCallbackType;
    // Fetched once for the branches below that need it: the completed one takes the tree from it
    // and the failed one the reason. The cast gives null if the worker is no longer current.
    auto* importer = qobject_cast<TCsvTreeImporter*>(FCsvTreeInporter.data());
    switch (C(AType)) {
    case C::cictStarted:
        ShowProgressScreen(Text::CsvImporting);
        break;
    case C::cictInterim:
        SetProgressPercent(AProgress);
        break;
    case C::cictCompleted:
        HideProgressScreen();
        // The old tree is given up only when a new one is complete; an aborted or failed import
        // leaves it in place. If the importer is gone, the result is no tree and the message below
        // is shown.
        FKoujiMasterRoot.reset();
        if (importer)
            FKoujiMasterRoot = importer->ReleaseResult();
        if (FKoujiMasterRoot && FKoujiMasterRoot->HasChild())
            SetMainMode(TMainMode::mmSelectOrganizeInfo);
        else
            ShowMessage(Text::CsvNoOrganizeInfo);
        break;
    case C::cictAborted:
        HideProgressScreen();
        ShowMessage(Text::CsvImportAborted);
        break;
    case C::cictFailed:
        HideProgressScreen();
        ShowMessage(importer ? KokubanWizardRules::CsvTreeFailedMessage(KokubanWizardRules::CsvTreeFailureOf(*importer),
                                                                       IsEizenKouji())
                             : Text::CsvImportFailed);
        break;
    }
}

// Brings the board templates up to date and learns which boards the tablet offers. The mode has
// both buttons off, so the way on is the termination handler: to the board choice, the cancel page
// or the disconnect notice.
void TRegistKokubanForm::UpdateTmplsWork(QWidget*) {
    FDLKokubanTypes.clear();
    FNotUseKokubanTypes.clear();
    if (WorkerBusy(FKokubanTmplUpdator.data()))
        return;
    auto* updator = new TKokubanTmplUpdator(
        FDevicePnpId,
        [this](TKokubanTmplUpdator* sender, TKokubanTmplUpdator::TCallbackType type, int progress) {
            if (sender != FKokubanTmplUpdator)
                return;
            using C = TKokubanTmplUpdator::TCallbackType;
            if (type == C::ctStart)
                ShowProgressScreen(Text::Reading);
            else if (type == C::ctInterim)
                SetProgressPercent(progress);
            else
                EndReport();
        },
        this);
    updator->SetIsTarvisolPad3(FIsTarvisolPad3);
    updator->SetOnTerminate([this](TThread* sender) {
        if (sender != FKokubanTmplUpdator)
            return;
        auto* updator = static_cast<TKokubanTmplUpdator*>(sender);
        FKokubanTmplUpdator = nullptr;
        HideProgressScreen();
        if (updator->Canceled()) {
            SetMainMode(TMainMode::mmAborted);
        } else if (PadIsPresent()) {
            // Copied before the mode changes, since SelectKokubanWork hands both lists to the new
            // page on entry. If the tablet is gone they stay empty.
            FDLKokubanTypes = updator->DLKokubanTypes();
            FNotUseKokubanTypes = updator->NotUseKokubanTypes();
            SetMainMode(TMainMode::mmSelectKokuban);
        } else {
            SetMainMode(TMainMode::mmDeviceError);
        }
    });
    StartWorker(FKokubanTmplUpdator, updator, {false, TWorkerEnd::weTermination});
}

// Starts the download of the selected boards. It does nothing while a download or another transfer
// is running, or when nothing is selected.
void TRegistKokubanForm::AddKokubanNext() {
    auto* page = Page<TAddKokubanFrame>();
    if (page == nullptr || WorkerBusy(FTmplDownloader.data()) || TransferRunning() ||
        page->SelectedTmpls().empty())
        return;
    auto* downloader = new TTmplDownloader(this);
    downloader->SetDevicePnpId(FDevicePnpId);
    downloader->SetIsTarvisolPad3(FIsTarvisolPad3);
    downloader->SetDLTmpls(page->SelectedTmpls());
    downloader->SetCallback([this](TTmplDownloader* sender, TTmplDownloader::TCallbackType type, int32_t progress) {
        if (sender != FTmplDownloader)
            return;
        DownloadReport(int(type), progress);
    });
    // The download writes to the tablet: it holds the transfer mark, so a
    // boot command does not close the wizard under it.
    StartWorker(FTmplDownloader, downloader, {true, TWorkerEnd::weLastReport});
}

// Shows the download's progress and its end. An aborted or failed download stays on the page, so
// the selection can be tried again.
void TRegistKokubanForm::DownloadReport(int AType, int AProgress) {
    using C = TTmplDownloader::TCallbackType;
    auto* downloader = qobject_cast<TTmplDownloader*>(FTmplDownloader.data());
    switch (C(AType)) {
    case C::tdctStarted:
        ShowProgressScreen(Text::Downloading);
        break;
    case C::tdctInterim:
        SetProgressPercent(AProgress);
        break;
    case C::tdctCompleted:
        HideProgressScreen();
        MarkTransferSucceeded();
        ShowMessage(Text::Downloaded.arg(downloader ? downloader->DLCount() : 0),
                    [self = QPointer<TRegistKokubanForm>(this)] {
                        // Goes through the template update again, because the board choice shows
                        // the lists read there and would miss the new boards. The mode is tested
                        // because the message may be answered after the user has left the page.
                        if (self && self->FMode == TMainMode::mmAddKokuban)
                            self->SetMainMode(TMainMode::mmUpdateTmpls);
                    });
        break;
    case C::tdctAborted:
        HideProgressScreen();
        ShowMessage(Text::DownloadAborted);
        break;
    case C::tdctFailed:
        HideProgressScreen();
        ShowMessage(Text::DownloadFailed);
        break;
    }
}

void InstallRegistKokubanFormMaker() {
    // Registers the maker with the first menu, which can then open this wizard without knowing the
    // form's type. The inputs are passed by position, so their order here must match the fields of
    // TRegistKokubanInputs; two neighbouring flags that were swapped would still compile.
    FirstMenuWizards::RegistKokubanForm = [](QWidget* AOwner, const TKokubanWizardInputs& AInputs) {
        return TFirstMenuWizard{CreateRegistKokubanForm({AInputs.DevicePnpId, AInputs.IsTarvisolPad3,
                                                         AInputs.SupportNewKokubanColor, AInputs.SupportNewEizen,
                                                         AInputs.CommandBksPath},
                                                        AOwner),
                                {}, {}};
    };
}
