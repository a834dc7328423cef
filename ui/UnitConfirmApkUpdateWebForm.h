#pragma once
// The app-update page: the web service's page in an embedded browser over the
// owner window. The page answers by navigating to one of two signal
// addresses, "update" or "close", which end the dialog instead of loading.

#include "ui/UnitCustomBackForm.h"
#include "ui/UnitPageView.h"

#include <QUrl>
#include <functional>

class TConfirmApkUpdateWebForm : public TCustomBackForm {
    Q_OBJECT
public:
    using TCallback = std::function<void(QObject* Sender, bool ret)>;

    explicit TConfirmApkUpdateWebForm(QWidget* AOwner);

    // The browser becomes AWidth by AHeight, centred, and loads AUrl.
    void SetUrl(const QString& AUrl, int AWidth, int AHeight);
    TCallback Callback() const { return FCallback; }
    void SetCallback(TCallback Value) { FCallback = std::move(Value); }

    TPageView* WebBrowser1;

protected:
    void LayoutDialog() override;

private:
    // Before each navigation: a signal address is cancelled and ends the
    // dialog (once control is back in the event loop, not inside the browser).
    bool BeforeNavigate(const QUrl& url);
    void CloseWith(bool ret);

    TCallback FCallback;
    QSize FBrowserSize{0, 0};
    bool FClosing = false;
};

// Shows the page over AOwner unless one is up already (false then).
bool ShowApkUpdateWebForm(QWidget* AOwner, const QString& AUrl, int AWidth,
                          TConfirmApkUpdateWebForm::TCallback Callback, int AHeight);
void CloseApkUpdateWebForm();
TConfirmApkUpdateWebForm* ShownApkUpdateWebForm();

// Whether an address is the signal address, compared whole and without regard
// to case.
bool IsSignalAddress(const QUrl& url, const QString& signalAddress);
