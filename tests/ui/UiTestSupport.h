#pragma once
// What the form tests share: an owner window, clicks and hovering on paint
// boxes, a page view that records its navigations, dialog clean-up between
// tests, and the screenshots the test run leaves in build/test/screenshots.

#include "ui/UnitPageView.h"
#include "ui/UnitPaintBox.h"

#include "TestSupport.h"

#include <QImage>
#include <QStringList>
#include <QWidget>

namespace uitest {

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
// screenshot folder of the test run.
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
};

} // namespace uitest
