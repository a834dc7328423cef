/*
 * Runs the wizard window as a state machine over TMainMode. SetMainMode swaps the page, applies
 * the mode's row of ModeViews to the heading and buttons, and starts a worker thread for the
 * search and update modes. A worker's finished signal leads back into the form, which stores the
 * result and requests the next mode. The search fills FOstra18AppArray, and the updater changes
 * its items through raw pointers, so the array must not be cleared while an updater exists.
 * Closing goes through closeEvent, which stops the workers.
 */
#include "updater/UnitMainForm.h"

#include "updater/UnitConfirmUpdateFrame.h"
#include "updater/UnitDllUpdater.h"
#include "updater/UnitInfoFrame.h"
#include "updater/UnitJacicDll.h"
#include "updater/UnitLicenseFrame.h"
#include "updater/UnitProcessList.h"

#include "Log/UnitCorvelLogFile.h"
#include "platform/SysUtils.h"
#include "platform/WindowMessages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

const QString TUpdateForm::WindowClassName = QStringLiteral("TUpdateForm");
const QString TUpdateForm::AppTitle = QStringLiteral("Ostrabel18アップデート");

namespace {

using TMainMode = TUpdateForm::TMainMode;
using TBeep = TUpdateDesktop::TBeep;

constexpr QSize ClientSize(634, 452);
constexpr int TopPanelHeight = 66; // the heading and two lines of its text
constexpr int BottomPanelHeight = 48;
constexpr int PictureSize = 50;
constexpr int ButtonWidth = 112;
constexpr int ButtonHeight = 28;
const QString LogCategory = QStringLiteral("TUpdateForm");

const QString NextText = QStringLiteral("次へ(&N) ＞");
const QString EndText = QStringLiteral("終了(&C)");
const QString CancelQuestion = QStringLiteral("アップデート作業は完了していません。ここでアップデートを中止す"
                                              "るとプログラムはインストールされません。\r\n\r\n"
                                              "改めてインストールする場合は、もう一度アップデートを実行してく"
                                              "ださい。\r\n\r\nアップデートを終了しますか？");
const QString AlbumAppRunning = QStringLiteral(
    "『Ostrabel』が起動中です。\r\n起動している『Ostrabel』を終了させてから再度実行してください。");

// What each page shows around its frame.
struct TModeView {
    TMainMode Mode;
    // Without a value the page opens silently.
    std::optional<TBeep> Beep;
    const char16_t* Title;
    const char16_t* Info;
    bool Back;
    const char16_t* Next; // null: hidden
    bool Cancel;
};

// The rows for mmSearch and mmUpdateDll show none of the three buttons, so those modes end when
// their worker does or when the window is closed.
constexpr TModeView ModeViews[] = {
    {TMainMode::mmLicense, std::nullopt, u"仕様許諾契約書の同意",
     u"続行する前に以下の重要な情報をお読みください。", false, u"次へ(&N) ＞", true},
    {TMainMode::mmSearch, std::nullopt, u"インストール準備中..",
     u"ご使用のコンピュータにインストールされている『Ostrabel18』を探しています。しばらくお待ちください。",
     false, nullptr, false},
    {TMainMode::mmSearchFailed, std::nullopt, u"インストールの失敗",
     u"『Ostrabel Version18』の検索に失敗しました。", false, u"終了(&C)", false},
    {TMainMode::mmNoOstra18, TBeep::Error, u"インストールの中止",
     u"ご使用のコンピュータには『Ostrabel Version18』がインストールされていません。", false, u"終了(&C)",
     false},
    {TMainMode::mmAlreadyUpdated, TBeep::Information, u"インストールの中止",
     u"ご使用のコンピュータにインストールされている『Ostrabel Version18』は既にアップデートされています。",
     false, u"終了(&C)", false},
    {TMainMode::mmConfirmUpdate, TBeep::Question, u"インストール準備完了",
     u"ご使用のコンピュータへOstrabel18アップデートをインストールする準備が出来ました。", true,
     u"インストール(&I)", true},
    {TMainMode::mmUpdateDll, std::nullopt, u"インストール状況",
     u"ご使用のコンピュータへOstrabel18アップデートをインストールしています。しばらくお待ちください。", false,
     nullptr, false},
    {TMainMode::mmFinish, TBeep::Information, u"インストール完了",
     u"ご使用のコンピュータへOstrabel18アップデートのインストールが完了しました", false, u"完了(&F)", false},
    {TMainMode::mmFailed, TBeep::Error, u"インストールの失敗",
     u"Ostrabel18アップデートのインストールに失敗しました。", false, u"終了(&C)", false},
};

// Null for a mode without a row; SetMainMode then leaves the heading and buttons as they are and
// builds no page.
const TModeView* FindModeView(TMainMode Mode) {
    const auto it = std::find_if(std::begin(ModeViews), std::end(ModeViews),
                                 [Mode](const TModeView& view) { return view.Mode == Mode; });
    return it == std::end(ModeViews) ? nullptr : it;
}

// The modes in which closing the window asks first.
bool CloseNeedsConfirmation(TMainMode Mode) {
    return Mode == TMainMode::mmLicense || Mode == TMainMode::mmSearch ||
           Mode == TMainMode::mmConfirmUpdate || Mode == TMainMode::mmUpdateDll;
}

// The picture at the right of the heading: a module with an arrow up.
QPixmap HeadingPicture() {
    QPixmap pixmap(PictureSize, PictureSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    constexpr double Drawn = 55; // the drawing's own size, scaled to the picture
    // The factor is 50 / 55, about 0.91, so all coordinates below are in units of the 55 by 55
    // drawing.
    p.scale(PictureSize / Drawn, PictureSize / Drawn);
    QLinearGradient back(0, 0, 0, Drawn);
    back.setColorAt(0, QColor(0x3C, 0x8D, 0xD8));
    back.setColorAt(1, QColor(0x1F, 0x5A, 0xA6));
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawRoundedRect(QRectF(2, 2, Drawn - 4, Drawn - 4), 8, 8);
    // The module: a chip with pins.
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(14, 20, 27, 24), 3, 3);
    for (int i = 0; i < 4; ++i) {
        // The pins start at x 16.5, 23, 29.5 and 36, and the last ends at 39, within the chip's 14
        // to 41. The lower row begins at the chip's bottom edge, 20 + 24 = 44, and the upper one
        // ends at its top edge, 15 + 5 = 20.
        p.drawRect(QRectF(16.5 + i * 6.5, 44, 3, 5));
        p.drawRect(QRectF(16.5 + i * 6.5, 15, 3, 5));
    }
    // The arrow up, in green.
    QPainterPath arrow;
    // The outline is symmetric about x = 27.5, the middle of the drawing: the head spans 19 to 36
    // and the shaft 24 to 31.
    arrow.moveTo(27.5, 23);
    arrow.lineTo(36, 32);
    arrow.lineTo(31, 32);
    arrow.lineTo(31, 41);
    arrow.lineTo(24, 41);
    arrow.lineTo(24, 32);
    arrow.lineTo(19, 32);
    arrow.closeSubpath();
    p.setBrush(QColor(0x2E, 0xA0, 0x43));
    p.drawPath(arrow);
    return pixmap;
}

QFrame* Separator(QWidget* Parent) {
    auto* line = new QFrame(Parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QPushButton* WizardButton(const QString& Text, QWidget* Parent) {
    auto* button = new QPushButton(Text, Parent);
    button->setFixedSize(ButtonWidth, ButtonHeight);
    button->setAutoDefault(false);
    // A hidden button keeps its place, so the others do not move.
    QSizePolicy policy = button->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    button->setSizePolicy(policy);
    return button;
}

QMessageBox::StandardButton RunMessageBox(QWidget* Parent, QMessageBox::Icon Icon, const QString& Text,
                                          QMessageBox::StandardButtons Buttons) {
    QMessageBox box(Icon, TUpdateForm::AppTitle, TBaseFrame::DisplayText(Text), Buttons, Parent);
    // The system's boxes answer in Japanese, with plain buttons.
    const std::pair<QMessageBox::StandardButton, QString> texts[] = {
        {QMessageBox::Yes, QStringLiteral("はい(&Y)")}, {QMessageBox::No, QStringLiteral("いいえ(&N)")}};
    for (const auto& [which, text] : texts) {
        // Null for a button the box was not given, such as No in the box of ShowError.
        if (QAbstractButton* button = box.button(which)) {
            button->setText(text);
            button->setIcon(QIcon());
        }
    }
    // exec runs an event loop of its own, so timers and the workers' finished signals are still
    // handled while the box is open. The form's mode can therefore have changed by the time the
    // answer arrives.
    return QMessageBox::StandardButton(box.exec());
}

} // namespace

// The kind is ignored, because QApplication has a single beep.
void TUpdateDesktop::Beep(TBeep) {
    QApplication::beep();
}

bool TUpdateDesktop::AskWarning(QWidget* Parent, const QString& Text) {
    return RunMessageBox(Parent, QMessageBox::Warning, Text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void TUpdateDesktop::ShowError(QWidget* Parent, const QString& Text) {
    RunMessageBox(Parent, QMessageBox::Critical, Text, QMessageBox::Yes);
}

// Without a Desktop the form makes a plain TUpdateDesktop for its boxes and sounds. The controls
// are built before the first mode is set, because SetMainMode writes to the labels and buttons.
TUpdateForm::TUpdateForm(const TOstrabelApplications& Applications, std::unique_ptr<TUpdateDesktop> Desktop,
                         QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      FApplications(Applications),
      FDesktop(Desktop ? std::move(Desktop) : std::make_unique<TUpdateDesktop>()) {
    setObjectName(WindowClassName);
    setWindowTitle(AppTitle);
    QFont font;
    font.setFamilies({QStringLiteral("Meiryo"), QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")});
    font.setPixelSize(13);
    // Set before BuildControls, which derives the bold title font from it.
    setFont(font);
    setFixedSize(ClientSize);
    BuildControls();
    // Relies on the fixed size set above: for 634 by 452 pixels the window's own centre is (316,
    // 225), which is taken off the screen's centre to get the top left corner. Without a screen
    // the window is not moved.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    winId(); // the window exists from here on, as a second start finds it
    FBusWindow = std::make_unique<TBusWindow>(WindowClassName, AppTitle);
    // windowHandle gives null until the native window has been created, so this must follow winId.
    FBusWindow->SetWindow(windowHandle());
    FBusWindow->SetHandler([this](const TWindowMessage& m) { return HandleMessage(m); });
    // A failed registration is only logged; the wizard itself works without it.
    if (!FBusWindow->Register())
        AddLog(LogCategory, QStringLiteral("The window could not be registered for other programs."));

    // The end of the session quits the application, which closes the window.
    qApp->installEventFilter(this);
    SetMainMode(TMainMode::mmLicense);
}

TUpdateForm::~TUpdateForm() {
    // The workers stop first: the updater holds raw pointers to the items that ClearAppArray
    // destroys.
    StopWork();
    ClearAppArray();
}

void TUpdateForm::BuildControls() {
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    auto* pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("PnlTop"));
    pnlTop->setFixedHeight(TopPanelHeight);
    // A child widget does not fill its background by default, so without this the white of the
    // palette would not show.
    pnlTop->setAutoFillBackground(true);
    QPalette white = pnlTop->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    pnlTop->setPalette(white);
    auto* top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(20, 7, 10, 5);
    auto* headings = new QVBoxLayout;
    headings->setSpacing(2);
    LBTitle = new QLabel(pnlTop);
    LBTitle->setObjectName(QStringLiteral("LBTitle"));
    QFont bold = font();
    bold.setBold(true);
    LBTitle->setFont(bold);
    LBTitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    LBInfo = new QLabel(pnlTop);
    LBInfo->setObjectName(QStringLiteral("LBInfo"));
    LBInfo->setWordWrap(true);
    LBInfo->setContentsMargins(16, 0, 0, 0);
    LBInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    headings->addWidget(LBTitle);
    headings->addWidget(LBInfo, 1);
    top->addLayout(headings, 1);
    auto* picture = new QLabel(pnlTop);
    picture->setObjectName(QStringLiteral("ImgPicture"));
    picture->setPixmap(HeadingPicture());
    picture->setFixedSize(PictureSize, PictureSize);
    top->addWidget(picture, 0, Qt::AlignVCenter);
    main->addWidget(pnlTop);
    main->addWidget(Separator(this));

    FPageHost = new QWidget(this);
    FPageHost->setObjectName(QStringLiteral("PnlPage"));
    auto* host = new QVBoxLayout(FPageHost);
    host->setContentsMargins(0, 0, 0, 0);
    // The only stretching row. The panels take 66 and 48 of the 452 pixels, which leaves the page
    // 338 less the two separators.
    main->addWidget(FPageHost, 1);

    main->addWidget(Separator(this));
    auto* pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(QStringLiteral("PnlBottom"));
    pnlBottom->setFixedHeight(BottomPanelHeight);
    auto* bottom = new QHBoxLayout(pnlBottom);
    bottom->setContentsMargins(10, 0, 12, 0);
    bottom->setSpacing(0);
    BtnBack = WizardButton(QStringLiteral("＜ 戻る(&B)"), pnlBottom);
    BtnNext = WizardButton(NextText, pnlBottom);
    BtnNext->setDefault(true);
    BtnCancel = WizardButton(QStringLiteral("キャンセル"), pnlBottom);
    bottom->addStretch(1);
    bottom->addWidget(BtnBack);
    bottom->addWidget(BtnNext);
    bottom->addSpacing(10);
    bottom->addWidget(BtnCancel);
    main->addWidget(pnlBottom);

    connect(BtnNext, &QPushButton::clicked, this, [this] { BtnNextClick(); });
    connect(BtnBack, &QPushButton::clicked, this, [this] { BtnBackClick(); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { ConfirmCancel(); });
    // Escape is the cancel button, as in a dialog.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        // The button is hidden during the search, the update and on the result pages, so Escape
        // does nothing there.
        if (BtnCancel->isVisible() && BtnCancel->isEnabled())
            BtnCancel->click();
    });
}

// Setting the current mode again does nothing, so its page is not rebuilt and its worker is not
// started a second time. The worker is started last, once the page swap is complete.
void TUpdateForm::SetMainMode(TMainMode M) {
    if (M == FMainMode)
        return;
    if (FMainFrame) {
        // Hiding takes the old page out of the layout's space at once, while deleteLater keeps the
        // object alive until control is back in the event loop, in case one of its own handlers is
        // still running.
        FMainFrame->hide();
        FMainFrame->deleteLater();
        FMainFrame = nullptr;
    }
    FMainMode = M;
    const TModeView* view = FindModeView(M);
    if (!view)
        return;
    if (view->Beep)
        FDesktop->Beep(*view->Beep);
    LBTitle->setText(QString::fromUtf16(view->Title));
    LBInfo->setText(QString::fromUtf16(view->Info));
    BtnBack->setVisible(view->Back);
    BtnNext->setVisible(view->Next != nullptr);
    if (view->Next)
        BtnNext->setText(QString::fromUtf16(view->Next));
    // The license page may have left the button disabled. This comes before the new page is built,
    // so that a new license page can disable it again.
    BtnNext->setEnabled(true);
    BtnCancel->setVisible(view->Cancel);

    TBaseFrame* page = nullptr;
    switch (M) {
    case TMainMode::mmLicense: {
        auto* license = new TLicenseFrame;
        license->SetOnAgree([this](TLicenseFrame*, bool agree) { BtnNext->setEnabled(agree); });
        // Called after the callback is set, so the button follows the starting choice: disabled on
        // the first visit if FLicenseAgree is false, enabled when the user comes back after
        // agreeing.
        license->SetLicenseAgree(FLicenseAgree);
        page = license;
        break;
    }
    case TMainMode::mmSearchFailed: {
        auto* info = new TInfoFrame;
        // FFailedMsg must be filled before this mode is requested, because the page copies it here
        // once.
        info->SetInfoText(QStringLiteral("検索中にエラーが発生しました。\r\n") + FFailedMsg);
        page = info;
        break;
    }
    case TMainMode::mmNoOstra18: {
        auto* info = new TInfoFrame;
        info->SetInfoText(
            QStringLiteral("このプログラムは『Ostrabel Version18』をアップデートします。\r\n『Ostrabel "
                           "Version18』がインストール"
                           "されていないコンピュータでは、このプログラムを実行することは出来ません。"));
        page = info;
        break;
    }
    case TMainMode::mmAlreadyUpdated: {
        auto* confirm = new TConfirmUpdateFrame;
        confirm->SetTitleText(
            QStringLiteral("アップデートは不要です。「終了」をクリックしてプログラムを終了させてください。"));
        // This mode is requested only when no install has gusNeedUpdate, so that status is not
        // asked for.
        confirm->SetOstra18AppItems(
            FOstra18AppArray, {TOstra18UpdateStatus::gusUnknown, TOstra18UpdateStatus::gusAlreadyUpdated});
        page = confirm;
        break;
    }
    case TMainMode::mmConfirmUpdate: {
        auto* confirm = new TConfirmUpdateFrame;
        confirm->SetTitleText(
            QStringLiteral("インストールを続行するには「インストール」を、設定の確認や変更を行うには"
                           "「戻る」をクリックしてください。"));
        confirm->SetOstra18AppItems(
            FOstra18AppArray, {TOstra18UpdateStatus::gusNeedUpdate, TOstra18UpdateStatus::gusAlreadyUpdated});
        page = confirm;
        break;
    }
    case TMainMode::mmFinish: {
        auto* confirm = new TConfirmUpdateFrame;
        confirm->SetTitleText(QStringLiteral(
            "インストールが完了しました。「終了」をクリックしてプログラムを終了させてください。"));
        confirm->SetOstra18AppItems(FOstra18AppArray, {TOstra18UpdateStatus::gusJustUpdated});
        page = confirm;
        break;
    }
    case TMainMode::mmFailed: {
        auto* confirm = new TConfirmUpdateFrame;
        confirm->SetTitleText(QStringLiteral("インストール中にエラーが発生しました。\r\n") + FFailedMsg);
        // The updater stops at its first failure, so it gives at most one install this status.
        confirm->SetOstra18AppItems(FOstra18AppArray, {TOstra18UpdateStatus::gusUpdateFailed});
        page = confirm;
        break;
    }
    // The search and update modes have no page; the host stays empty while the worker runs.
    default:
        break;
    }
    if (page)
        ShowPage(page);

    if (M == TMainMode::mmSearch)
        StartSearch();
    else if (M == TMainMode::mmUpdateDll)
        StartUpdate();
}

void TUpdateForm::ShowPage(TBaseFrame* Page) {
    FMainFrame = Page;
    // The pages are created without a parent. The layout puts them under FPageHost, which owns
    // them from then on.
    FPageHost->layout()->addWidget(Page);
    Page->show();
    // Comes after show, when the page has a place in the layout whose width the wrapped labels can
    // use.
    Page->UpdateControls();
}

// Puts the change off until control is back in the event loop, so the handler that asked for it
// can return first. Requests made before the timer fires collapse into one and the last wins:
// mmSearch followed by mmLicense gives only mmLicense.
void TUpdateForm::RequestMainMode(TMainMode M) {
    FNextMainMode = M;
    if (FNextModeExists)
        return;
    FNextModeExists = true;
    QTimer::singleShot(0, this, [this] { ApplyPendingMode(); });
}

void TUpdateForm::ApplyPendingMode() {
    if (!FNextModeExists)
        return;
    // Cleared before the change, because SetMainMode can request another mode itself, as
    // StartSearch does when there is no version; that request then gets its own timer.
    FNextModeExists = false;
    SetMainMode(FNextMainMode);
}

void TUpdateForm::BtnNextClick() {
    switch (FMainMode) {
    case TMainMode::mmLicense:
        // The cast gives null when the current page is not a license page, and the click is then
        // ignored.
        if (auto* license = qobject_cast<TLicenseFrame*>(FMainFrame); license && license->LicenseAgree()) {
            // Remembered so that the choice is still set when the user returns with the back
            // button.
            FLicenseAgree = true;
            RequestMainMode(TMainMode::mmSearch);
        }
        break;
    case TMainMode::mmSearchFailed:
    case TMainMode::mmNoOstra18:
    case TMainMode::mmAlreadyUpdated:
    case TMainMode::mmFinish:
    case TMainMode::mmFailed:
        CloseForm();
        break;
    case TMainMode::mmConfirmUpdate:
        try {
            // Checked at the click and not only during the search, since the album may have been
            // started in between. On a hit the page stays, so the user can end the album and click
            // again.
            if (IsAlbumAppRunning()) {
                FDesktop->ShowError(this, AlbumAppRunning);
                break;
            }
        } catch (const std::exception& e) {
            // Without the process list the update must not start either.
            AddErrorLog(QStringLiteral("IsAlbumAppRunning"), e);
            FDesktop->ShowError(this,
                                ExceptionRaisedText(e));
            break;
        }
        // Entered at once instead of through RequestMainMode, which hides the button before
        // another click can be handled. The button is not part of the page, so swapping the page
        // inside its own handler does no harm.
        SetMainMode(TMainMode::mmUpdateDll);
        break;
    default:
        break;
    }
}

void TUpdateForm::BtnBackClick() {
    if (FMainMode == TMainMode::mmConfirmUpdate)
        RequestMainMode(TMainMode::mmLicense);
}

bool TUpdateForm::AskCancel() {
    return FDesktop->AskWarning(this, CancelQuestion);
}

void TUpdateForm::ConfirmCancel() {
    if (AskCancel())
        CloseForm();
}

void TUpdateForm::CloseForm() {
    // Tells closeEvent that the question is settled, so the user is not asked a second time.
    FCanClose = true;
    close();
}

void TUpdateForm::closeEvent(QCloseEvent* Event) {
    // Asked here rather than by closing again from the answer: a close
    // request cannot start another one while it runs.
    if (!FCanClose && CloseNeedsConfirmation(FMainMode)) {
        if (!AskCancel()) {
            Event->ignore();
            return;
        }
        // A yes is kept, so a further close request does not ask again.
        FCanClose = true;
    }
    // Can hold up the window for as long as the install in hand takes, because StopWork waits for
    // the threads.
    StopWork();
    Event->accept();
}

bool TUpdateForm::eventFilter(QObject* Watched, QEvent* Event) {
    // Nobody is there to answer when the session ends.
    if (Watched == qApp && Event->type() == QEvent::Quit)
        EndSession();
    // The event is not swallowed, so the application still gets to quit.
    return QWidget::eventFilter(Watched, Event);
}

void TUpdateForm::StartSearch() {
    if (FOstra18Searcher)
        return;
    // The user can come back to the license page and search again, so the earlier result is
    // dropped first.
    ClearAppArray();
    const QString reference = TJacicDll::DllVersion();
    if (reference.isEmpty()) {
        // Compared with nothing, every install would look up to date.
        FFailedMsg = Format(u"%s raised : %s",
                            {QStringLiteral("EInnerError"), QStringLiteral("the new dll has no version.")});
        AddLog(LogCategory, FFailedMsg);
        RequestMainMode(TMainMode::mmSearchFailed);
        return;
    }
    FOstra18Searcher = std::make_unique<TOstra18Searcher>(reference, FApplications);
    // The captured pointer only tells SearcherTerminate which searcher finished; it is compared
    // there before anything is read through it.
    const TOstra18Searcher* searcher = FOstra18Searcher.get();
    connect(FOstra18Searcher.get(), &QThread::finished, this,
            [this, searcher] { SearcherTerminate(searcher); });
    FOstra18Searcher->start();
}

void TUpdateForm::SearcherTerminate(const TOstra18Searcher* Sender) {
    // The signal crosses threads through the event queue and can arrive after StopWork has
    // destroyed its searcher. The stale pointer then matches nothing and is not followed.
    if (!Sender || Sender != FOstra18Searcher.get())
        return;
    // Taken out of the member so that StartSearch can make a new one; this searcher is destroyed
    // when the function returns.
    const std::unique_ptr<TOstra18Searcher> searcher = std::move(FOstra18Searcher);
    if (searcher->Failed()) {
        FFailedMsg = searcher->FailedMsg();
        RequestMainMode(TMainMode::mmSearchFailed);
        return;
    }
    FOstra18AppArray = searcher->ReleaseAppItemArray();
    // One install that needs the update is enough: with three found and one of them gusNeedUpdate,
    // the confirm page comes. mmAlreadyUpdated is left for a list that has entries but none to
    // update, including those of unknown status.
    if (FOstra18AppArray.empty())
        RequestMainMode(TMainMode::mmNoOstra18);
    else if (std::any_of(FOstra18AppArray.begin(), FOstra18AppArray.end(), [](const auto& item) {
                 return item->UpdateStatus() == TOstra18UpdateStatus::gusNeedUpdate;
             }))
        RequestMainMode(TMainMode::mmConfirmUpdate);
    else
        RequestMainMode(TMainMode::mmAlreadyUpdated);
}

void TUpdateForm::StartUpdate() {
    if (FDllUpdater)
        return;
    FDllUpdater = std::make_unique<TDLLUpdater>();
    // Must come before start, because the thread reads the list without a lock. It holds pointers
    // into FOstra18AppArray, which therefore has to stay unchanged until the updater is gone.
    FDllUpdater->SetTargetApps(FOstra18AppArray);
    const TDLLUpdater* updater = FDllUpdater.get();
    connect(FDllUpdater.get(), &QThread::finished, this, [this, updater] { UpdaterTerminate(updater); });
    FDllUpdater->start();
}

void TUpdateForm::UpdaterTerminate(const TDLLUpdater* Sender) {
    // StopWork empties FDllUpdater, so a finished signal still queued from a stopped run matches
    // nothing and brings up no finish page.
    if (!Sender || Sender != FDllUpdater.get())
        return;
    const std::unique_ptr<TDLLUpdater> updater = std::move(FDllUpdater);
    // Read without a lock, since run has returned by the time finished is emitted.
    if (updater->Failed()) {
        FFailedMsg = updater->FailedMsg();
        RequestMainMode(TMainMode::mmFailed);
    } else {
        RequestMainMode(TMainMode::mmFinish);
    }
}

void TUpdateForm::StopWork() {
    if (FDllUpdater) {
        // The install in hand is finished or rolled back; the others are left alone.
        FDllUpdater->Terminate();
        // Blocks the GUI thread until run has returned, so the items the updater points to are no
        // longer in use afterwards.
        FDllUpdater->wait();
        FDllUpdater.reset();
    }
    FOstra18Searcher.reset(); // waits for the search to end
}

// Looks for the executables of every install found, not just those to be updated. An exception
// while the processes are listed goes through to BtnNextClick, which then refuses to start.
bool TUpdateForm::IsAlbumAppRunning() const {
    TProcessList processes;
    ListupProcesses(processes);
    QStringList exePaths;
    for (const auto& item : FOstra18AppArray)
        exePaths << item->AppExePath();
    return IsAnyAppRunning(processes, exePaths);
}

void TUpdateForm::ClearAppArray() {
    FOstra18AppArray.clear();
}

// Returns 0 for a message dealt with here and no value for the rest, including system commands
// other than restore.
std::optional<int64_t> TUpdateForm::HandleMessage(const TWindowMessage& Message) {
    switch (Message.Msg) {
    case WindowMessage::WM_SYSCOMMAND:
        if (Message.WParam != WindowMessage::SC_RESTORE)
            return std::nullopt;
        showNormal();
        return 0;
    case WindowMessage::WM_CLOSE:
        // Goes through closeEvent, so a close message sent to the window meets the same question
        // as the user's own click.
        close();
        return 0;
    default:
        return std::nullopt;
    }
}
