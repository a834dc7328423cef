#pragma once
// The updater's window: a wizard that shows the agreement, searches the
// version-18 installs of the album program, shows which of them need the new
// authenticity module, replaces it (refusing while the album program runs)
// and reports the result. Threads and button events ask for the next page;
// it is entered at the next idle moment.

#include "updater/UnitBaseFrame.h"

#include "album/UnitOstra18Utils.h"
#include "album/UnitOstrabelApplications.h"

#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

class QCloseEvent;
class TBusWindow;
class TDLLUpdater;
struct TWindowMessage;

// What the wizard asks of the desktop: the system's sounds and message boxes.
class TUpdateDesktop {
public:
    enum class TBeep { Error, Information, Question };

    virtual ~TUpdateDesktop() = default;
    virtual void Beep(TBeep Kind);
    // A warning box with Yes and No; whether Yes was chosen.
    virtual bool AskWarning(QWidget* Parent, const QString& Text);
    // An error box with only a Yes button.
    virtual void ShowError(QWidget* Parent, const QString& Text);
};

class TUpdateForm : public QWidget {
    Q_OBJECT
public:
    enum class TMainMode {
        mmNone,
        mmLicense,
        mmSearch,
        mmSearchFailed,
        mmNoOstra18,
        mmAlreadyUpdated,
        mmConfirmUpdate,
        mmUpdateDll,
        mmFinish,
        mmFailed
    };

    // The class name and title under which a second start finds this window.
    static const QString WindowClassName;
    static const QString AppTitle;

    explicit TUpdateForm(const TOstrabelApplications& Applications = OstrabelApplications(),
                         std::unique_ptr<TUpdateDesktop> Desktop = nullptr, QWidget* Parent = nullptr);
    ~TUpdateForm() override;

    TMainMode MainMode() const { return FMainMode; }
    TBaseFrame* MainFrame() const { return FMainFrame; }
    QString TitleText() const { return LBTitle->text(); }
    QString InfoText() const { return LBInfo->text(); }
    const TOstra18AppArray& AppArray() const { return FOstra18AppArray; }
    const QString& FailedMsg() const { return FFailedMsg; }
    // Whether a search or an update runs.
    bool WorkRunning() const { return FOstra18Searcher || FDllUpdater; }

    // Enters M at once.
    void SetMainMode(TMainMode M);
    // Enters M at the next idle moment.
    void RequestMainMode(TMainMode M);
    // Asks whether to give up; Yes closes the window.
    void ConfirmCancel();
    void CloseForm();
    // The session ends: the window may close without asking (the update in
    // hand is still finished first). The application's quit calls it.
    void EndSession() { FCanClose = true; }

    QLabel* LBTitle;
    QLabel* LBInfo;
    QPushButton* BtnBack;
    QPushButton* BtnNext;
    QPushButton* BtnCancel;

protected:
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void BuildControls();
    void ApplyPendingMode();
    void ShowPage(TBaseFrame* Page);
    void BtnNextClick();
    void BtnBackClick();
    bool AskCancel();
    void StartSearch();
    void SearcherTerminate(const TOstra18Searcher* Sender);
    void StartUpdate();
    void UpdaterTerminate(const TDLLUpdater* Sender);
    // Waits for the threads; an update stops after the install it works on.
    void StopWork();
    bool IsAlbumAppRunning() const;
    void ClearAppArray();
    std::optional<int64_t> HandleMessage(const TWindowMessage& Message);

    const TOstrabelApplications& FApplications;
    std::unique_ptr<TUpdateDesktop> FDesktop;
    TMainMode FMainMode = TMainMode::mmNone;
    TMainMode FNextMainMode = TMainMode::mmNone;
    bool FNextModeExists = false;
    TBaseFrame* FMainFrame = nullptr;
    bool FLicenseAgree = false;
    std::unique_ptr<TOstra18Searcher> FOstra18Searcher;
    TOstra18AppArray FOstra18AppArray;
    std::unique_ptr<TDLLUpdater> FDllUpdater;
    QString FFailedMsg;
    bool FCanClose = false;
    QWidget* FPageHost = nullptr;
    std::unique_ptr<TBusWindow> FBusWindow;
};
