/*
 * Drives the forms in tests without a person: it sends mouse events, takes pictures, and puts
 * fakes in place of the page view, the opening of links, the system dialogs and the file
 * associations. The fakes record what was asked, and the dialogs answer from lists that the test
 * fills beforehand. Much of the rest deals with work that Qt puts off: ProcessEvents() carries it
 * out, WaitForIdleMoments() waits for the program to come to rest, and TUserScript acts from a
 * timer so that it can go on inside a modal loop.
 */
#include "UiTestSupport.h"

#include "ui/UnitApplicationEvents.h"
#include "ui/UnitConfirmApkUpdateWebForm.h"
#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitConfirmUpdateForm.h"
#include "ui/UnitDisConnect.h"
#include "ui/UnitScreenForm.h"
#include "ui/UnitSupportInfoForm2.h"
#include "ui/kokuban/UnitAddMamezuForm.h"
#include "ui/kokuban/UnitConfirmKokubanForm2.h"
#include "ui/kokuban/UnitNoPdfViewerForm.h"
#include "ui/kokuban/UnitTextAlignDialog.h"

#include "FileFunctions/UnitFileFunctions.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QDir>
#include <QFileInfo>
#include <QEnterEvent>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace uitest {

TOwnerWindow::TOwnerWindow(QSize size) {
    resize(size);
}

void TOwnerWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor colours[] = {QColor(200, 60, 40), QColor(40, 160, 90), QColor(50, 90, 200),
                              QColor(230, 230, 230)};
    // Stripes 40 pixels wide repeat their four colours every 160 pixels; a last stripe beyond the
    // right edge is clipped.
    for (int x = 0, i = 0; x < width(); x += 40, ++i)
        painter.fillRect(x, 0, 40, height(), colours[i % 4]);
}

void Click(QWidget* box) {
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
}

void DoubleClick(QWidget* box) {
    // What the platform delivers for a double click: press, release, double
    // click (the second press), release.
    Click(box);
    QTest::mouseDClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
    Release(box);
}

void Press(QWidget* box) {
    QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
}

void Release(QWidget* box) {
    QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
}

// Sends the event straight to the widget and leaves the real pointer where it is. sendEvent()
// returns after delivery, so the event can live on the stack.
void Enter(QWidget* box) {
    const QPointF at = box->rect().center();
    QEnterEvent event(at, box->mapToGlobal(at), box->mapToGlobal(at));
    QCoreApplication::sendEvent(box, &event);
}

void Leave(QWidget* box) {
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(box, &event);
}

void ProcessEvents() {
    // processEvents() may leave deleteLater() objects alone, so their events are sent by name.
    // Handlers and destructors can post more events, hence three rounds; a longer chain would need
    // another call.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Meant for teardown, where it is not known which dialogs a test opened, so each close is called
// regardless. The last ProcessEvents() carries out the deletions they put off.
void CloseAllDialogs() {
    CloseConfirmDialog();
    CloseDisConnectForm();
    CloseConfirmUpdateForm();
    CloseApkUpdateWebForm();
    TSuppotInfoForm2::CloseSupportInfo();
    TScreenForm::CloseScreenForm();
    CloseConfirmKokubanForm();
    CloseAddMamezuForm();
    TTextAlignDialog::CloseDialog();
    TNoPdfViewerForm::CloseNoPdfInfo();
    DiscardQueuedConfirmDialogs(nullptr);
    ProcessEvents();
}

QString ScreenshotFolder() {
    return QStringLiteral(TARVISOL_BINARY_DIR "/screenshots");
}

void SaveScreenshot(QWidget* widget, const QString& name) {
    const QString file = ScreenshotFolder() + "/" + name + ".png";
    // The name may contain a subfolder, as in scroll_bars/kouji_list, so the file's own parent
    // folder is made. A failed ASSERT leaves only this function and the calling test goes on.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    const QImage shot = widget->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(file)) << name.toStdString();
}

QImage PaintedBox(TPaintBox* box) {
    QImage image(box->size(), QImage::Format_ARGB32_Premultiplied);
    // Starts from full transparency, so pixels that the handler did not touch can be told apart; a
    // box without a handler stays transparent throughout.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (box->OnPaint)
        box->OnPaint(painter);
    return image;
}

QRect InkBounds(const QImage& image) {
    // Takes the top left pixel as background, so that corner must be free of ink. Ink at (3,5) and
    // (7,6) gives a rectangle at (3,5), 5 wide and 2 high; a plain image gives a null one.
    const QRgb background = image.pixel(0, 0);
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

void TFakePageView::Navigate(const QUrl& url) {
    Shown << url;
}

namespace {
// The view belongs to its parent, which may delete it early; a QPointer then turns null, and so
// does what Last() returns.
QPointer<TFakePageView> gLastFake;
} // namespace

// Keeps the factory found at the start, so nested scopes hand back the right one as long as they
// end in reverse order.
ScopedFakePageView::ScopedFakePageView() : FOld(PageViewFactory()) {
    PageViewFactory() = [](QWidget* parent) -> TPageView* {
        auto* view = new TFakePageView(parent);
        gLastFake = view;
        return view;
    };
}

ScopedFakePageView::~ScopedFakePageView() {
    PageViewFactory() = FOld;
}

TFakePageView* ScopedFakePageView::Last() const {
    return gLastFake;
}

ScopedShellOpen::ScopedShellOpen() {
    // The handler captures this object, so the destructor has to take it out again. Succeeds lets
    // a test choose whether opening appears to work.
    SetShellOpenHandler([this](const QUrl& url) {
        Opened << url.toString();
        return Succeeds;
    });
}

ScopedShellOpen::~ScopedShellOpen() {
    SetShellOpenHandler({});
}

namespace {

template <class T> bool TakeAnswer(QList<T>& answers, T& answer, const char* kind) {
    // A missing answer is a test failure but not an exception: the caller gets false and returns
    // something harmless, so the code under test can finish.
    if (answers.isEmpty()) {
        ADD_FAILURE() << "No answer queued for the " << kind;
        return false;
    }
    answer = answers.takeFirst();
    return true;
}

} // namespace

ScopedDialogAnswers::ScopedDialogAnswers() : FScope(*this) {}

ScopedDialogAnswers::~ScopedDialogAnswers() = default;

TModalResult ScopedDialogAnswers::MessageBox(const TMessageBoxRequest& ARequest) {
    Messages << ARequest;
    TModalResult answer{};
    if (TakeAnswer(MessageAnswers, answer, "message box"))
        return answer;
    // Reached only when no answer was queued: No for a yes/no box and Cancel for the others, so
    // that the run declines and goes on.
    return ARequest.Buttons == TMsgDlgButtons::mbYesNo ? TModalResult::mrNo : TModalResult::mrCancel;
}

QStringList ScopedDialogAnswers::OpenFiles(const TOpenFileRequest& ARequest) {
    Opens << ARequest;
    QStringList answer;
    TakeAnswer(OpenAnswers, answer, "open dialog");
    return answer;
}

QString ScopedDialogAnswers::SaveFile(const TSaveFileRequest& ARequest) {
    Saves << ARequest;
    QString answer;
    // Acts like a dialog that stays open when a name is refused. With the answers a and b, and
    // CanClose refusing a, a goes to RefusedSaveNames and b is returned. An empty answer means
    // cancel; running out of answers is a failure and also returns an empty name.
    while (TakeAnswer(SaveAnswers, answer, "save dialog") && !answer.isEmpty()) {
        if (!ARequest.CanClose || ARequest.CanClose(answer))
            return answer;
        RefusedSaveNames << answer;
    }
    return {};
}

QString ScopedDialogAnswers::SelectFolder(const TSelectFolderRequest& ARequest) {
    Folders << ARequest;
    QString answer;
    TakeAnswer(FolderAnswers, answer, "folder choice");
    return answer;
}

ScopedFileAssociations::ScopedFileAssociations(QMap<QString, QString> AExecutables)
    : Executables(std::move(AExecutables)), FScope(*this) {}

QString ScopedFileAssociations::AssociatedExecutable(const QString& AExtension) {
    Asked << AExtension;
    // Looks up in lower case, so the map's keys must be lower case, while Asked keeps the spelling
    // of the request. An unknown extension gives an empty string.
    return Executables.value(AExtension.toLower());
}

bool WaitForIdleMoments(int ACount, int ATimeoutMs) {
    // An idle moment follows an event: each wait gives one.
    TApplicationEvents events;
    for (int i = 0; i < ACount; ++i) {
        // The count is read before the event is queued, so the idle moment that follows cannot be
        // missed. The timeout holds for each moment: three moments of 1000 ms may take 3000 ms.
        const quint64 before = TApplicationEvents::IdleCount();
        QTimer::singleShot(0, &events, [] {});
        if (!testsupport::ProcessEventsUntil([&] { return TApplicationEvents::IdleCount() > before; }, ATimeoutMs))
            return false;
    }
    return true;
}

QMessageBox* ShownMessageBox(const QString& AText) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible() && box->text() == AText)
            return box;
    return nullptr;
}

// inherits() also accepts classes derived from the named one, so the name may be that of a base
// class.
QWidget* ShownTopLevel(const char* AClassName) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->inherits(AClassName))
            return widget;
    return nullptr;
}

void PressButton(QMessageBox* ABox) {
    ASSERT_NE(ABox, nullptr);
    // constFirst() on an empty list is undefined, so a box without buttons has to stop here.
    ASSERT_FALSE(ABox->buttons().isEmpty());
    Click(ABox->buttons().constFirst());
}

TUserScript::TUserScript(QList<TStep> ASteps, int AStepLimitMs)
    : FSteps(std::move(ASteps)), FStepLimitMs(AStepLimitMs) {
    FTimer.setInterval(10);
    connect(&FTimer, &QTimer::timeout, this, [this] { Tick(); });
}

void TUserScript::Start() {
    FSince.start();
    FTimer.start();
}

QString TUserScript::Waiting() const {
    // FNext moves on as soon as an act is queued, so while an act runs this already names the step
    // after it.
    return FNext < FSteps.size() ? FSteps[FNext].What : QStringLiteral("the end of the run");
}

void TUserScript::Tick() {
    // With an act queued but not yet begun, the next step's Ready() would be asked too early,
    // before the act had any effect.
    if (FStuck || FActQueued)
        return;
    if (FNext < FSteps.size() && FSteps[FNext].Ready()) {
        // The act may open a modal loop: it runs from an event of its own, so
        // that this timer, which Qt does not fire again while its handler
        // runs, takes the next step inside that loop.
        FActQueued = true;
        QTimer::singleShot(0, this, [this, act = FSteps[FNext++].Act] {
            // Cleared before the act and not after it: an act that opens a modal loop returns only
            // when the loop ends, and until then each tick would be turned away.
            FActQueued = false;
            // Each step gets the full limit, counted from the start of the act before it.
            FSince.restart();
            if (act)
                act();
        });
        return;
    }
    // A step not reached, or a run that goes on after the last act.
    if (FSince.elapsed() <= FStepLimitMs)
        return;
    // After the last act the limit still counts, so the script has to be destroyed within it or
    // OnStuck is called. Flag and timer are set first, so OnStuck runs once even if it starts an
    // event loop.
    FStuck = true;
    FTimer.stop();
    if (OnStuck)
        OnStuck();
}

} // namespace uitest
