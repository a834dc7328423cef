#pragma once
// What the form tests share: an owner window, clicks and hovering on paint
// boxes, a page view that records its navigations, dialog clean-up between
// tests, and the screenshots the test run leaves in build/test/screenshots.

#include "ui/UnitBaseForm.h"
#include "ui/UnitPageView.h"
#include "ui/UnitPaintBox.h"
#include "ui/UnitStandardDialogs.h"

#include "platform/FileAssociations.h"

#include "TestSupport.h"

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

class QMessageBox;

namespace uitest {

// A wizard with its title and one page in its page area.
class TPageForm final : public TBaseForm {
public:
    explicit TPageForm(const QString& title) {
        FormCreate();
        SetTitle(title);
        SetVersionText("3.2.0.128");
        SetNeedSepalate(true);
        SetBtnBackEnabled(true);
        SetBtnNextEnabled(true);
    }
    template <class TPage> TPage* Place(TPage* page) {
        page->setParent(this);
        page->setGeometry(PageRect());
        page->show();
        return page;
    }

protected:
    void BackClicked(QObject*) override {}
    void NextClicked(QObject*) override {}
};

// A plain window to lay overlays on, painted in stripes so blurring and
// darkening show.
class TOwnerWindow : public QWidget {
public:
    explicit TOwnerWindow(QSize size = {640, 420});

protected:
    void paintEvent(QPaintEvent* event) override;
};

void Click(QWidget* box);
void DoubleClick(QWidget* box);
void Press(QWidget* box);
void Release(QWidget* box);
void Enter(QWidget* box);
void Leave(QWidget* box);

// Delivers posted events, deferred deletes included, so released dialogs are gone.
void ProcessEvents();

// Closes every overlay dialog kind and lets the released ones go.
void CloseAllDialogs();

// Saves what the widget shows (with its children) as <name>.png in the
// screenshot folder of the test run ("wizard/01-mode" makes the sub-folder).
void SaveScreenshot(QWidget* widget, const QString& name);
QString ScreenshotFolder();

// The picture of a paint box as its OnPaint draws it onto a transparent image.
QImage PaintedBox(TPaintBox* box);

// The bounding box of the pixels of an image that differ from its corner pixel.
QRect InkBounds(const QImage& image);

// A page view that loads nothing: it records what it was asked to show and
// lets a test play the page's navigations.
class TFakePageView : public TPageView {
public:
    explicit TFakePageView(QWidget* parent) : TPageView(parent) {}
    void Navigate(const QUrl& url) override;
    // A navigation of the page; whether the filter let it go on.
    bool PageNavigates(const QUrl& url) { return AcceptNavigation(url); }

    QList<QUrl> Shown;
};

// Installs TFakePageView as the program's page view for the object's lifetime.
class ScopedFakePageView {
public:
    ScopedFakePageView();
    ~ScopedFakePageView();
    TFakePageView* Last() const;

private:
    TPageViewFactory FOld;
};

// Every help page the program opens instead goes here.
class ScopedShellOpen {
public:
    ScopedShellOpen();
    ~ScopedShellOpen();
    QStringList Opened;
    // False: the desktop refuses, as one without a launcher or browser does.
    bool Succeeds = true;
};

// Answers the platform's modal dialogs from queues, in the order they are
// asked, and records every question. A question with no answer queued fails
// the test and is answered as canceled (No for Yes/No).
class ScopedDialogAnswers final : public TStandardDialogs {
public:
    ScopedDialogAnswers();
    ~ScopedDialogAnswers() override;

    TModalResult MessageBox(const TMessageBoxRequest& ARequest) override;
    QStringList OpenFiles(const TOpenFileRequest& ARequest) override;
    // Each answer goes through the request's CanClose; a refused one is
    // followed by the next answer, as a user would pick another name.
    QString SaveFile(const TSaveFileRequest& ARequest) override;
    QString SelectFolder(const TSelectFolderRequest& ARequest) override;

    // Answers to come; an empty text or list answers "canceled".
    QList<TModalResult> MessageAnswers;
    QList<QStringList> OpenAnswers;
    QStringList SaveAnswers;
    QStringList FolderAnswers;

    // What was asked.
    QList<TMessageBoxRequest> Messages;
    QList<TOpenFileRequest> Opens;
    QList<TSaveFileRequest> Saves;
    QList<TSelectFolderRequest> Folders;
    QStringList RefusedSaveNames; // names CanClose turned down

private:
    TScopedStandardDialogs FScope;
};

// Gives the file associations of AExecutables (extension -> program) for the
// object's lifetime; other extensions have none.
class ScopedFileAssociations final : public TFileAssociations {
public:
    explicit ScopedFileAssociations(QMap<QString, QString> AExecutables = {});
    QString AssociatedExecutable(const QString& AExtension) override;
    QMap<QString, QString> Executables;
    QStringList Asked;

private:
    TScopedFileAssociations FScope;
};

// Lets the event loop run until the application has had ACount more idle
// moments; false when they did not come within the limit.
bool WaitForIdleMoments(int ACount = 1, int ATimeoutMs = 30000);

// The platform's message box shown now whose text is AText; null when none is.
QMessageBox* ShownMessageBox(const QString& AText);
// The platform's dialog of class T shown now; null when none is.
QWidget* ShownTopLevel(const char* AClassName);
// Presses the first button of a real message box, as the user does.
void PressButton(QMessageBox* ABox);

// A user walking through the program from inside its event loop: each step
// waits until what the user looks for is there, then acts. An act may run a
// modal loop of its own (a click that opens a wizard or a message box); the
// later steps go on inside it. A step that waits longer than the limit, or a
// run that has not ended that long after the last act, stops the walk and
// calls OnStuck.
class TUserScript : public QObject {
public:
    struct TStep {
        QString What;
        std::function<bool()> Ready;
        std::function<void()> Act;
    };

    explicit TUserScript(QList<TStep> ASteps, int AStepLimitMs = 120000);
    void Start();
    bool Done() const { return FNext >= FSteps.size() && !FStuck && !FActQueued; }
    // The step waited for when the walk stopped (or is waiting now).
    QString Waiting() const;
    std::function<void()> OnStuck;

private:
    void Tick();

    QList<TStep> FSteps;
    qsizetype FNext = 0;
    int FStepLimitMs;
    bool FStuck = false;
    bool FActQueued = false;
    QTimer FTimer;
    QElapsedTimer FSince;
};

} // namespace uitest
