/*
 * Puts a web page over an owner window and reads the user's answer from where that page tries to
 * navigate. The navigation filter passes ordinary addresses through; a signal address is refused,
 * and a queued call then closes the form and hands true or false to the callback. One shared
 * holder tracks the page that is up, and the free functions work through it.
 */
#include "ui/UnitConfirmApkUpdateWebForm.h"

#include "ui/UnitUiSettings.h"


namespace {
TShownDialog<TConfirmApkUpdateWebForm> gApkUpdateWebForm;
} // namespace

bool IsSignalAddress(const QUrl& url, const QString& signalAddress) {
    // Without this an empty address would equal an unset setting and count as a signal.
    if (signalAddress.isEmpty())
        return false;
    // Both in the same written form, so "http://host" and "http://host/" or an
    // escaped and an unescaped path compare alike.
    const QString target = url.toString(QUrl::FullyEncoded);
    const QString signal = QUrl(signalAddress).toString(QUrl::FullyEncoded);
    return target.compare(signal, Qt::CaseInsensitive) == 0;
}

TConfirmApkUpdateWebForm::TConfirmApkUpdateWebForm(QWidget* AOwner)
    : TCustomBackForm(AOwner), WebBrowser1(CreatePageView(this)) {
    WebBrowser1->SetNavigationFilter([this](const QUrl& url) { return BeforeNavigate(url); });
    LayoutDialog();
}

void TConfirmApkUpdateWebForm::SetUrl(const QString& AUrl, int AWidth, int AHeight) {
    FBrowserSize = QSize(std::max(0, AWidth), std::max(0, AHeight));
    LayoutDialog();
    WebBrowser1->Navigate(QUrl(AUrl));
}

void TConfirmApkUpdateWebForm::LayoutDialog() {
    // A browser wider than the form is cut evenly: 1200 in 1000 gives left -100.
    WebBrowser1->setGeometry((width() - FBrowserSize.width()) / 2, (height() - FBrowserSize.height()) / 2,
                             FBrowserSize.width(), FBrowserSize.height());
}

bool TConfirmApkUpdateWebForm::BeforeNavigate(const QUrl& url) {
    std::optional<bool> answer;
    if (IsSignalAddress(url, UiSettings::ApkUpdateSignalUrl()))
        answer = true;
    else if (IsSignalAddress(url, UiSettings::ApkCloseSignalUrl()))
        answer = false;
    if (!answer)
        return true;
    // Bound to this form, so the call is dropped if the form is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, ret = *answer] { CloseWith(ret); }, Qt::QueuedConnection);
    return false;
}

void TConfirmApkUpdateWebForm::CloseWith(bool ret) {
    // The page can reach a signal address again before the queued call runs; only the first answer
    // counts.
    if (FClosing)
        return;
    FClosing = true;
    hide();
    RestoreOwnerResize();
    // The callback may show the next page.
    gApkUpdateWebForm.Forget(this);
    if (FCallback)
        FCallback(this, ret);
    Release();
}

bool ShowApkUpdateWebForm(QWidget* AOwner, const QString& AUrl, int AWidth,
                          TConfirmApkUpdateWebForm::TCallback Callback, int AHeight) {
    return gApkUpdateWebForm.Show(AOwner, [&](TConfirmApkUpdateWebForm& form) {
        form.SetUrl(AUrl, AWidth, AHeight);
        form.SetCallback(std::move(Callback));
    });
}

void CloseApkUpdateWebForm() {
    gApkUpdateWebForm.Close();
}

TConfirmApkUpdateWebForm* ShownApkUpdateWebForm() {
    return gApkUpdateWebForm.Shown();
}
