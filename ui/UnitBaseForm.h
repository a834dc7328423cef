#pragma once
// The base of the program's window forms: the skinned background, the painted
// Back, Next, Option, Help and option-Next buttons, the title and version
// lines, the progress overlay, the button and job marks, the reaction to a
// boot command and the option mode with the settings page.
//
// The most derived form calls FormCreate at the end of its constructor, so the
// creation steps reach its overrides.

#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitOptionFrame.h"
#include "ui/UnitPaintBox.h"
#include "ui/UnitProgressForm2.h"
#include "ui/UnitResizeLock.h"

#include <QImage>
#include <QLabel>
#include <QMargins>
#include <QPointer>
#include <QSemaphore>
#include <QWidget>
#include <memory>

// A one-line label that ends its text with an ellipsis when it does not fit.
class TEllipsisLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TBaseForm : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize DesignClientSize{1016, 673};
    // The client area of the smallest window (1024 by 700 with its frame).
    static constexpr QSize MinimumClientSize{1008, 661};
    // Pages lie inside these margins.
    static constexpr QMargins InnerMargins{40, 130, 38, 96};
    static constexpr uint32_t BackgroundColor = 2763048; // dark grey
    static constexpr int FontPixels = 22;

    explicit TBaseForm(QWidget* parent = nullptr);
    ~TBaseForm() override;

    // The creation steps: skin, footer, marks, buttons.
    virtual void FormCreate();

    bool NeedOptionBtn() const;
    void SetNeedOptionBtn(bool Value);
    bool BtnNextEnabled() const;
    void SetBtnNextEnabled(bool Value);
    bool BtnBackEnabled() const;
    void SetBtnBackEnabled(bool Value);
    QString Title() const;
    void SetTitle(const QString& Value);
    void SetAlertTitle(const QString& Value);
    QColor TitleColor() const;
    void SetTitleColor(const QColor& Value);
    bool NeedSepalate() const { return FNeedSepa; }
    void SetNeedSepalate(bool Value);
    bool AcceptResize() const { return FAccesptResize; }
    void SetAcceptResize(bool Value);
    QString Version() const { return FVersion; }

    // The marks, taken without waiting: one button action at a time, and one
    // transfer. True when taken.
    bool TryLockButtons();
    void UnlockButtons();
    bool TryLockJob();
    void UnlockJob();

    // The progress overlay: shown once (a second show keeps the first and its
    // title); the setters do nothing while none is shown.
    void ShowProgressScreen(const QString& ATitle);
    void SetProgressTitle(const QString& ATitle);
    void SetProgressPercent(int AValue);
    void SetProgressPercentAndTitle(int AValue, const QString& ATitle);
    void HideProgressScreen();
    TProgressForm2* ProgressForm() const { return FProgress; }

    // "Version " and the text top right; hidden for an empty text.
    void SetVersionText(const QString& Text);

    // The boot-command message over this form, one at a time.
    void ShowCommandDialog(const QString& Text, bool OneButton, TConfirmDialogCallback Callback);
    void CloseCommandDialog();
    void BringCommandDialogToFront();
    TConfilmDialogForm* CommandDialog() const { return FCmdReceivedForm; }

    void EnterOptionMode();
    void LeaveOptionMode(bool Save);
    TOptionFrame* OptionFrame() const { return FOptionFrame; }

    // A boot command arrived while this form is open.
    virtual void CommandReceived();

    // The client area inside the inner margins.
    QRect PageRect() const;

    TPaintBox* PBBack;
    TPaintBox* PBNext;
    TPaintBox* PBOption;
    TPaintBox* PBHelp;
    TPaintBox* PBOptionNext;
    TEllipsisLabel* LabelTitle;
    QLabel* LabelPadVersion;
    QLabel* LabelFooter;

protected:
    virtual void LoadSkin();
    virtual void FreeSkin();
    virtual void LayoutTitle();
    virtual void LayoutControls();
    virtual void BackClicked(QObject* Sender) = 0;
    virtual void NextClicked(QObject* Sender) = 0;
    virtual void OptionClicked();
    virtual void HelpClicked();
    // Whether the form may close; the base closes the dialogs that lie over it.
    virtual bool FormCloseQuery();
    virtual void FormPaint(QPainter& painter);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // Runs a button's action under the button mark; a click while another
    // action runs (also one reached through a nested event loop) is dropped.
    // An error of the action is logged and shown.
    void RunButtonAction(const QString& Step, const std::function<void()>& Action);

    TBtnStates FHelpStates, FBackStates, FNextStates, FOptionStates, FOptionNextStates;

private:
    void DrawButton(QPainter& painter, const QImage& bitmap, const TBtnStates& states);
    void UpdateProgressResizeLock();

    QString FVersion;
    QImage FHelpBmp, FBackBmp, FBaseBmp, FNextNBmp, FNextDBmp, FOptionBmp, FOptionNextBmp;
    bool FNeedSepa = false;
    QImage FSepaL, FSepaR, FTitleBmp;
    QPointer<TProgressForm2> FProgress;
    QSemaphore FSemaphore{1};
    bool FAccesptResize = true;
    QSemaphore FJobSemaphore{1};
    QPointer<TConfilmDialogForm> FCmdReceivedForm;
    QPointer<TOptionFrame> FOptionFrame;
    QString FOptionPreTitle;
    bool FOptionPreBackBtnVisible = false;
    bool FOptionPreNextBtnVisible = false;
    std::unique_ptr<TResizeLock> FProgressResizeLock;
    bool FCreated = false;
};
