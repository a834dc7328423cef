#pragma once
// The base of the small dialogs: a borderless form laid as a child over the
// whole client area of its owner window, on a blurred or darkened picture of
// the owner with the dialog picture in the middle. The owner keeps its size
// while the dialog is up.

#include "ui/UnitPaintBox.h"
#include "ui/UnitResizeLock.h"

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QPainter;

class TCustomBackForm : public QWidget {
    Q_OBJECT
public:
    // The design size, replaced by the owner's when the dialog is laid over it.
    static constexpr QSize DesignClientSize{570, 328};

    explicit TCustomBackForm(QWidget* AOwner);
    ~TCustomBackForm() override;

    // Keeps AForm at its size, makes this dialog its child, prepares the
    // background from it (darkened with Shadow, else blurred), shows the
    // dialog and lays it over AForm's whole client area.
    void SetOwnerForm(QWidget* AForm, bool Shadow);
    // Gives the owner its own resize rule back (once; later calls do nothing).
    void RestoreOwnerResize();
    // What the close routines of the kinds do: the owner's resize rule back,
    // then Release.
    void CloseAndRelease();

    // A PNG of the program's resources; EResNotFound when it is not carried.
    static QImage LoadPngResource(const QString& name);

    // The help pages of the web service, opened in the default browser; when
    // the desktop cannot open one, the user is told over AOwner.
    static void OpenFaqPage(QWidget* AOwner = nullptr);
    static void OpenUsbFaqPage(QWidget* AOwner = nullptr);
    static void OpenPdfReaderPage(QWidget* AOwner = nullptr);
    // The address of a help page: the web service's base address,
    // "/redirect/connect/pad3/?type=", the type, "&T=" and the local clock read
    // as if it were UTC, in whole seconds since 1970.
    static QString HelpPageUrl(const QString& type);

    const QImage& BackBmp() const { return FBackBmp; }
    bool ShadowImage() const { return FShadowImage; }

protected:
    // The background, then the dialog picture centred (the support card
    // draws its own card instead).
    virtual void FormPaint(QPainter& painter);
    virtual void DrawDialogPicture(QPainter& painter);
    // Places the controls for the present client size.
    virtual void LayoutDialog() {}

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    // Hides the dialog and deletes it once control is back in the event loop,
    // so it can end from its own event handlers.
    void Release();

private:
    QImage FBackBmp;
    bool FShadowImage = false;
    std::unique_ptr<TResizeLock> FOwnerResize;
};

// The one dialog of a kind that may be up at a time.
template <class TForm>
class TShownDialog {
public:
    // Makes the dialog over the owner's whole client area (blurred, or
    // darkened with AShadow), lets APrepare set it up and shows it; false,
    // and nothing made, when one is up already or there is no owner.
    bool Show(QWidget* AOwner, const std::function<void(TForm&)>& APrepare, bool AShadow = false) {
        if (FForm || !AOwner)
            return false;
        auto* form = new TForm(AOwner);
        FForm = form;
        form->SetOwnerForm(AOwner, AShadow);
        APrepare(*form);
        form->show();
        form->repaint();
        return true;
    }
    // Closes the dialog that is up, if any.
    void Close() {
        if (TForm* form = FForm)
            form->CloseAndRelease();
        FForm.clear();
    }
    TForm* Shown() const { return FForm; }
    // A dialog that closes itself gives up its place.
    void Forget(const TForm* AForm) {
        if (FForm == AForm)
            FForm.clear();
    }

private:
    QPointer<TForm> FForm;
};

// A button of a dialog: a paint box of its picture's size with a hand
// cursor, the picture drawn centred and moved by (1, 1) while pressed.
class TDialogButton : public TPaintBox {
    Q_OBJECT
public:
    TDialogButton(QWidget* parent, const QString& pngName);
    bool Down() const { return FDown; }

private:
    QImage FPicture;
    bool FDown = false;
};

// A label that acts as a link: underlined, hand cursor, a click runs OnClick.
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    TLinkLabel(QWidget* parent, const QString& text, QFont font);
    std::function<void()> OnClick;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool FPressed = false;
};

// A white label of the dialogs in the UI font at the given point size.
QLabel* NewDialogLabel(QWidget* parent, const QString& text, int points);

// The line of the dialogs that leads to the questions often asked: the text,
// then the link.
inline const QString FaqLineText = QStringLiteral("よくある質問は");
inline const QString FaqLinkText = QStringLiteral("こちら");
// Sizes both to their texts and places them as one line, centred in width, at top.
void LayoutFaqLine(QLabel* text, QLabel* link, int width, int top);
